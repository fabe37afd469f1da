#pragma once
// A command line as the process receives it, from UTF-8 words.

#include <initializer_list>
#include <string_view>
#include <vector>

#include "installer-base/os_string.hpp"

namespace velmor::test_support {

inline std::vector<base::OsString> os_arguments(std::initializer_list<std::string_view> words) {
  std::vector<base::OsString> out;
  for (auto w : words) out.push_back(base::utf8_to_os(w));
  return out;
}

}  // namespace velmor::test_support
