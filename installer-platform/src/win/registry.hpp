#pragma once
// HKEY_LOCAL_MACHINE in the 64-bit view, with errors in the form
// "<operation> failed with Win32 error <code>".

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::platform::registry {

inline constexpr DWORD kMaxValueSize = 1048576;

std::string error_text(std::string_view operation, LONG code);

// Read rights; nothing when the key does not exist.
base::Result<std::optional<base::UniqueKey>> open_for_read(std::string_view path);
base::Result<std::optional<base::UniqueKey>> open_for_write(std::string_view path);
// Read, create-subkey and set-value rights.
base::Result<base::UniqueKey> create(std::string_view path);

// Nothing when the value does not exist.
base::Result<std::optional<std::string>> read_string(HKEY key, std::string_view name);
// Nothing when missing or not a 4-byte REG_DWORD.
base::Result<std::optional<std::uint32_t>> read_dword(HKEY key, std::string_view name);

base::Status write_string(HKEY key, std::string_view name, std::string_view value);
base::Status write_dword(HKEY key, std::string_view name, std::uint32_t value);
// A missing value is fine.
base::Status delete_value(HKEY key, std::string_view name);
// Deletes `name` under `parent` with everything below it; a missing tree is fine.
base::Status delete_tree(std::string_view parent, std::string_view name);

// Opens `path` and reads one string value; nothing when either is missing.
base::Result<std::optional<std::string>> read_string_at(std::string_view path, std::string_view name);

}  // namespace velmor::platform::registry
