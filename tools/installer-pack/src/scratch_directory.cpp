#include "scratch_directory.hpp"

#include <array>
#include <system_error>

#include "installer-base/os_string.hpp"
#include "installer-base/system_random.hpp"

namespace velmor::pack {

namespace fs = std::filesystem;

namespace {

std::string hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const auto b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

}  // namespace

base::Result<ScratchDirectory> ScratchDirectory::make(std::string_view label) {
  std::error_code ec;
  const auto parent = fs::temp_directory_path(ec);
  if (ec) return base::fail("no temporary directory: " + ec.message());
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<std::uint8_t, 8> random{};
    if (auto s = base::system_random(random); !s) return base::fail(s.error());
    const auto path = parent / base::utf8_to_os("installer-pack-" + std::string(label) + "-" + hex(random));
    // False when the name is taken: a new name is drawn.
    if (fs::create_directory(path, ec)) return ScratchDirectory(path);
    if (ec) return base::fail("cannot make a directory in " + base::shown_path(parent) + ": " + ec.message());
  }
  return base::fail("cannot make a directory in " + base::shown_path(parent) + ": every name drawn was taken");
}

ScratchDirectory::ScratchDirectory(ScratchDirectory&& other) noexcept : path_(std::move(other.path_)) {
  other.path_.clear();
}

ScratchDirectory::~ScratchDirectory() {
  if (path_.empty()) return;
  std::error_code ec;
  fs::remove_all(path_, ec);
}

}  // namespace velmor::pack
