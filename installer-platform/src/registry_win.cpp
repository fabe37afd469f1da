/*
 * Wraps the Win32 registry calls for keys under HKEY_LOCAL_MACHINE, converting between UTF-8 and
 * UTF-16 and turning error codes into result values. Opening and reading report a missing key or
 * value as an empty optional, and deleting one that is missing succeeds, so callers need no
 * separate existence check. Keys are opened or created in the 64-bit view; what is written and
 * what is read back must keep to the same view. Handles are returned in an owning UniqueKey, while
 * the functions that take an HKEY only borrow it.
 */
#include "win/registry.hpp"

#include <cstring>
#include <vector>

#include "installer-base/utf.hpp"

namespace velmor::platform::registry {

namespace {

// Used for key and value names. Text that does not convert becomes an empty name here, whereas
// write_string reports a conversion failure in the data it stores.
std::wstring wide(std::string_view text) {
  // Names come from the configuration and the manifest, which are valid UTF-8.
  return base::to_wide(text).value_or(std::wstring());
}

// `operation` names a failure: the step the key is opened for.
base::Result<std::optional<base::UniqueKey>> open(std::string_view path, REGSAM rights,
                                                  std::string_view operation = "open registry key") {
  // KEY_WOW64_64KEY is added for all callers, so a 32-bit process is not redirected to its own
  // view and sees the same keys as a 64-bit one.
  HKEY key = nullptr;
  const LONG rc = RegOpenKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, rights | KEY_WOW64_64KEY, &key);
  if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return std::optional<base::UniqueKey>();
  if (rc != ERROR_SUCCESS) return base::fail(error_text(operation, rc));
  return std::optional<base::UniqueKey>(base::UniqueKey(key));
}

// The value's type and bytes; nothing when it does not exist.
struct RawValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// Asks for the size first, then for the data. The value may change between the two calls: if it
// vanishes the result is empty, and if it grows beyond the buffer the second call fails and that
// error is returned.
base::Result<std::optional<RawValue>> read_raw(HKEY key, std::string_view name) {
  const auto wname = wide(name);
  RawValue value;
  DWORD size = 0;
  LONG rc = RegQueryValueExW(key, wname.c_str(), nullptr, &value.type, nullptr, &size);
  if (rc == ERROR_FILE_NOT_FOUND) return std::optional<RawValue>();
  if (rc != ERROR_SUCCESS) return base::fail(error_text("query registry value size", rc));
  // Checked before allocating, so an oversized value costs no memory.
  if (size > kMaxValueSize)
    return base::fail("registry value is larger than " + std::to_string(kMaxValueSize) + " bytes");
  value.bytes.resize(size);
  rc = RegQueryValueExW(key, wname.c_str(), nullptr, &value.type, value.bytes.data(), &size);
  if (rc == ERROR_FILE_NOT_FOUND) return std::optional<RawValue>();
  if (rc != ERROR_SUCCESS) return base::fail(error_text("read registry value", rc));
  // The second call sets size to the bytes it delivered, which may be fewer than the first call
  // announced.
  value.bytes.resize(size);
  return std::optional<RawValue>(std::move(value));
}

}  // namespace

// LONG is signed, so the cast prints the code in the unsigned form in which Win32 errors are
// listed.
std::string error_text(std::string_view operation, LONG code) {
  return std::string(operation) + " failed with Win32 error " + std::to_string(static_cast<unsigned long>(code));
}

base::Result<std::optional<base::UniqueKey>> open_for_read(std::string_view path) { return open(path, KEY_READ); }

base::Result<std::optional<base::UniqueKey>> open_for_write(std::string_view path) {
  return open(path, KEY_READ | KEY_WRITE);
}

// Opens the key if it already exists and creates it otherwise, so earlier values remain. The
// rights include reading and setting values but not deleting the key itself.
base::Result<base::UniqueKey> create(std::string_view path) {
  HKEY key = nullptr;
  const LONG rc =
      RegCreateKeyExW(HKEY_LOCAL_MACHINE, wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
  if (rc != ERROR_SUCCESS) return base::fail(error_text("create registry key", rc));
  return base::UniqueKey(key);
}

// A value of another type is an error rather than absent, and that includes REG_EXPAND_SZ. An odd
// byte count is refused because it cannot be whole UTF-16 units.
base::Result<std::optional<std::string>> read_string(HKEY key, std::string_view name) {
  auto raw = read_raw(key, name);
  if (!raw) return base::fail(raw.error());
  if (!*raw) return std::optional<std::string>();
  const auto& v = **raw;
  if (v.type != REG_SZ || v.bytes.size() % 2 != 0) {
    return base::fail("registry value " + std::string(name) + " is not a valid REG_SZ");
  }
  std::u16string text(v.bytes.size() / 2, u'\0');
  // The registry does not guarantee a terminator, so zeros at the end are stripped if there are
  // any: 6 bytes holding "ab" and a zero become 3 units, then 2. A zero in the middle stays.
  if (!v.bytes.empty()) std::memcpy(text.data(), v.bytes.data(), v.bytes.size());
  while (!text.empty() && text.back() == u'\0') text.pop_back();
  auto utf8 = base::utf16_to_utf8(text);
  // An unpaired surrogate has no UTF-8 form, so the read fails instead of returning altered text.
  if (!utf8) return base::fail(std::string(base::kLoneSurrogateText));
  return std::optional<std::string>(std::move(*utf8));
}

// More lenient than read_string: a wrong type or a size other than 4 bytes counts as no value, not
// as an error.
base::Result<std::optional<std::uint32_t>> read_dword(HKEY key, std::string_view name) {
  auto raw = read_raw(key, name);
  if (!raw) return base::fail(raw.error());
  if (!*raw || (*raw)->type != REG_DWORD || (*raw)->bytes.size() != 4) return std::optional<std::uint32_t>();
  std::uint32_t value = 0;
  std::memcpy(&value, (*raw)->bytes.data(), 4);
  return std::optional<std::uint32_t>(value);
}

base::Status write_string(HKEY key, std::string_view name, std::string_view value) {
  auto converted = base::to_wide(value);
  if (!converted) return base::fail(converted.error());
  const auto& data = *converted;
  // REG_SZ data is stored with its terminator, so one unit is added: "ab" takes (2 + 1) * 2 = 6
  // bytes. c_str() guarantees that the extra unit is there.
  const DWORD bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
  const LONG rc =
      RegSetValueExW(key, wide(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), bytes);
  if (rc != ERROR_SUCCESS) return base::fail(error_text("write registry value", rc));
  return {};
}

base::Status write_dword(HKEY key, std::string_view name, std::uint32_t value) {
  const DWORD data = value;
  const LONG rc = RegSetValueExW(key, wide(name).c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), 4);
  if (rc != ERROR_SUCCESS) return base::fail(error_text("write registry value", rc));
  return {};
}

// A value that is already gone counts as deleted, so the call can be repeated.
base::Status delete_value(HKEY key, std::string_view name) {
  const LONG rc = RegDeleteValueW(key, wide(name).c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return base::fail(error_text("delete registry value", rc));
  return {};
}

// Removes the key called name under parent with everything below it. A missing parent or child is
// success, so a run that was interrupted can be repeated.
base::Status delete_tree(std::string_view parent, std::string_view name) {
  // DELETE is requested along with read and write for the removal below, and the operation text
  // makes a failed open report the whole task.
  auto key = open(parent, KEY_READ | KEY_WRITE | DELETE, "delete registry tree");
  if (!key) return base::fail(key.error());
  if (!*key) return {};
  const LONG rc = RegDeleteTreeW((*key)->get(), wide(name).c_str());
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND) {
    return base::fail(error_text("delete registry tree", rc));
  }
  // RegDeleteTreeW empties the key; the key itself goes with RegDeleteKeyExW.
  const LONG gone = RegDeleteKeyExW((*key)->get(), wide(name).c_str(), KEY_WOW64_64KEY, 0);
  // The child may already be gone by this point, so the not-found codes are accepted here as well.
  if (gone != ERROR_SUCCESS && gone != ERROR_FILE_NOT_FOUND && gone != ERROR_PATH_NOT_FOUND) {
    return base::fail(error_text("delete registry tree", gone));
  }
  return {};
}

// Opens the key just for this read; the handle closes on return. A missing key and a missing value
// look the same to the caller.
base::Result<std::optional<std::string>> read_string_at(std::string_view path, std::string_view name) {
  auto key = open_for_read(path);
  if (!key) return base::fail(key.error());
  if (!*key) return std::optional<std::string>();
  return read_string((*key)->get(), name);
}

}  // namespace velmor::platform::registry
