#pragma once
// A base release installed in a temporary directory beside a delta to the
// next release, read as the updater reads it: the delta through its handle,
// the installation held.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "installer-base/held_directory.hpp"
#include "installer-base/input_file.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_format.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::delta_test {

struct InstalledRelease {
  test_support::TempDirectory dir{"delta-installed"};
  std::optional<base::InputFile> delta_file;
  std::optional<delta::Delta> delta;
  std::optional<base::HeldDirectory> root;

  std::filesystem::path app() const { return dir.path() / "app"; }

  // Every file below app(), by relative path with '/'.
  Files files() const {
    Files out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(app())) {
      if (entry.is_regular_file())
        out[entry.path().lexically_relative(app()).generic_string()] = test_support::read_all(entry.path());
    }
    return out;
  }
};

// `base` installed at app(), the delta from it to `next` read (fails the
// calling test's assertions through the returned nullopt members).
inline void install_with_delta(InstalledRelease& out, const Files& base, const std::string& delta_bytes) {
  for (const auto& [path, bytes] : base) test_support::write_text(out.app() / path, bytes);
  test_support::write_text(out.dir.path() / "update.delta", delta_bytes);
  auto file = base::InputFile::open(out.dir.path() / "update.delta");
  if (!file) return;
  out.delta_file.emplace(std::move(*file));
  auto read = delta::read_delta(*out.delta_file);
  if (!read) return;
  out.delta.emplace(std::move(*read));
  auto held = base::HeldDirectory::open(out.app());
  if (held) out.root.emplace(std::move(*held));
}

}  // namespace velmor::delta_test
