#include "installer-platform/replaced_image.hpp"

#include "installer-base/unicode.hpp"

namespace velmor::platform {

std::string replaced_image_name(std::string_view file_name, std::uint32_t pid) {
  return std::string(file_name) + "." + std::to_string(pid) + ".old";
}

bool is_replaced_image(const base::OsString& name, const base::OsString& executable_name) {
  using Char = base::OsString::value_type;
  const base::OsString suffix{Char('.'), Char('o'), Char('l'), Char('d')};
  // Room is needed for the name, a dot, at least one digit and the suffix. For "setup.exe" that is
  // 9 + 1 + 1 + 4 = 15, so "setup.exe.7.old" just fits and "setup.exe.old", with 13, is refused.
  if (executable_name.empty() || name.size() < executable_name.size() + 1 + 1 + suffix.size()) return false;
  // Windows names ignore case: "Setup.exe.7.old" belongs to a running "setup.exe".
  if (!base::same_name_ignoring_case(name.substr(0, executable_name.size()), executable_name) ||
      name[executable_name.size()] != Char('.')) {
    return false;
  }
  if (!base::same_name_ignoring_case(name.substr(name.size() - suffix.size()), suffix)) return false;
  // Whatever lies between the dot and the suffix must be ASCII digits, so "setup.exe.bak.old" is
  // not taken for a replaced image.
  for (auto i = executable_name.size() + 1; i < name.size() - suffix.size(); ++i) {
    if (name[i] < Char('0') || name[i] > Char('9')) return false;
  }
  return true;
}

}  // namespace velmor::platform
