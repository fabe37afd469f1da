#pragma once
// Whole files written and read back by the tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace velmor::test_support {

// Creates the parent directories; replaces an existing file.
inline void write_text(const std::filesystem::path& p, const std::string& text) {
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Empty for a file that cannot be read.
inline std::string read_all(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace velmor::test_support
