#include "installer-pack/text_files.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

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

base::Status replace_file(const std::filesystem::path& path, const std::string& bytes) {
  const std::filesystem::path partial(path.native() + base::utf8_to_os(".partial"));
  std::error_code ec;
  if (auto written = write_text(partial, bytes); !written) {
    std::filesystem::remove(partial, ec);
    return written;
  }
  std::filesystem::rename(partial, path, ec);
  if (ec) {
    const auto reason = ec.message();
    std::filesystem::remove(partial, ec);
    return base::fail("cannot rename " + base::shown_path(partial) + " to " + base::shown_path(path) + ": " + reason);
  }
  return {};
}

}  // namespace velmor::pack
