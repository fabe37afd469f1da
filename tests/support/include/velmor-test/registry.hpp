#pragma once
// Values read straight from the 64-bit view of HKEY_LOCAL_MACHINE, to check
// what the installer wrote without its own readers.

#ifdef _WIN32
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace velmor::test_support {

struct RegistryValue {
  DWORD type = 0;
  std::vector<BYTE> bytes;  // exactly as stored
};

inline std::optional<RegistryValue> registry_value(const std::wstring& key, const wchar_t* name) {
  constexpr DWORD flags = RRF_RT_ANY | RRF_NOEXPAND | RRF_SUBKEY_WOW6464KEY;
  RegistryValue v;
  DWORD size = 0;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, flags, &v.type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  v.bytes.resize(size);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, flags, &v.type, v.bytes.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  v.bytes.resize(size);
  return v;
}

// The text of a REG_SZ value without its terminating zero; nothing when the
// value is missing or of another type.
inline std::optional<std::wstring> registry_text(const std::wstring& key, const wchar_t* name) {
  const auto v = registry_value(key, name);
  if (!v || v->type != REG_SZ) return std::nullopt;
  std::wstring text(reinterpret_cast<const wchar_t*>(v->bytes.data()), v->bytes.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

}  // namespace velmor::test_support
#endif
