/*
 * Reads and writes whole text files in binary mode, so line endings stay as they are, and names
 * the path in its errors.
 */
#include "installer-pack/text_files.hpp"

#include <fstream>
#include <iterator>

#include "installer-base/os_string.hpp"

namespace velmor::pack {

base::Result<std::string> read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::fail("cannot read " + base::shown_path(path));
  std::string text(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return base::fail("cannot read " + base::shown_path(path));
  return text;
}

base::Status write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing flushes the buffer, so the check below also sees late write errors.
  out.close();
  if (!out) return base::fail("cannot write " + base::shown_path(path));
  return {};
}

}  // namespace velmor::pack
