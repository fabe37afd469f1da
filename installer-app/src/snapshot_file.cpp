#include "installer-app/snapshot_file.hpp"

#include "installer-base/held_directory.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/output_file.hpp"

namespace velmor::app {

namespace fs = std::filesystem;

namespace {

template <typename Refused>
base::Status write_and_close(base::OutputFile file, std::span<const std::uint8_t> bytes, const Refused& refused) {
  if (auto written = file.write(bytes); !written) {
    (void)file.discard();
    return refused(written.error());
  }
  if (auto closed = file.flush_and_close(); !closed) return refused(closed.error());
  return {};
}

}  // namespace

base::Status write_new_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  const auto refused = [&](const std::string& why) {
    return base::fail("snapshot " + base::shown_path(path) + ": " + why);
  };
  std::error_code error;
  const auto absolute = fs::absolute(path, error).lexically_normal();
  if (error || !absolute.has_filename()) return refused("not a file path");
  // The root cannot be a link; a file right in it needs no directory held.
  if (absolute.parent_path() == absolute.root_path()) {
    auto file = base::OutputFile::create_new(absolute);
    if (!file) return refused(file.error().text);
    return write_and_close(std::move(*file), bytes, refused);
  }
  auto relative = base::os_to_utf8(absolute.relative_path().native());
  if (!relative) return refused("not valid Unicode");
  // Every directory from the top down is reached through held handles, so
  // no link on the way is followed and none can be swapped in meanwhile.
  const auto top = relative->find_first_of("/\\");
  auto held = base::HeldDirectory::open(absolute.root_path() / base::utf8_to_os(relative->substr(0, top)));
  if (!held) return refused(held.error());
  const std::string_view below = std::string_view(*relative).substr(top + 1);
  if (const auto slash = below.find_last_of("/\\"); slash != std::string_view::npos) {
    if (auto made = held->directory(below.substr(0, slash), true); !made) return refused(made.error());
  }
  auto file = held->create_file(below, true);
  if (!file) return refused(file.error().text);
  return write_and_close(std::move(*file), bytes, refused);
}

}  // namespace velmor::app
