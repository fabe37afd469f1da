// Every hostile payload of the corpus in tests/hostile (made by its
// make_corpus.py), whichever way it arrives (full installer, update package,
// payload directory), is refused with its reason, and nothing outside the
// installation directory changes; where the names alone show the harm,
// nothing is written at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "files_only_effects.hpp"
#include "installer-bundle/manifest.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-platform/file_effects.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

using testing::FilesOnly;

// Every entry below `root` with its size and time of change; `skip` and
// `also_skip` (and what lies below them) left out.
using Listing = std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>>;
Listing list(const fs::path& root, const fs::path& skip, const fs::path& also_skip = {}) {
  Listing out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec), end;
       !ec && it != end; it.increment(ec)) {
    const auto& path = it->path();
    const auto below = [&](const fs::path& p) {
      return !p.empty() && (path == p || path.native().starts_with(p.native() + fs::path::preferred_separator));
    };
    if (below(skip) || below(also_skip)) {
      it.disable_recursion_pending();
      continue;
    }
    std::error_code e;
    const auto size = it->is_regular_file(e) ? it->file_size(e) : 0;
    out[path] = {size, it->last_write_time(e)};
  }
  return out;
}

// The installation from `file` into `target`: "installed", or where and why it stopped.
std::string install_from(const fs::path& file, const fs::path& target) {
  InstallRequest request;
  request.install_directory = target;
  std::uint64_t total = 0;
  const auto name = file.filename().string();
  if (name.ends_with(".manifest.json")) {
    auto manifest = bundle::load_manifest(file);
    if (!manifest) return "inspection: " + manifest.error();
    request.source = {PayloadSource::Kind::Directory,
                      fs::path(file.native().substr(0, file.native().size() - 14)) += ".files",
                      {},
                      {}};
    request.manifest = manifest->manifest;
    total = manifest->total_size;
  } else {
    const bool package = name.ends_with(".tar.zst");
    base::Result<bundle::PayloadDescriptor> inspected = base::fail("no payload bundle");
    if (package) {
      inspected = bundle::inspect_update_package(file);
    } else if (auto bundled = bundle::inspect_bundle_payload(file); !bundled) {
      inspected = base::fail(bundled.error());
    } else if (*bundled) {
      inspected = std::move(**bundled);
    }
    if (!inspected) return "inspection: " + inspected.error();
    request.source = {package ? PayloadSource::Kind::UpdatePackage : PayloadSource::Kind::Bundle, file, {}, {}};
    request.manifest = inspected->manifest.manifest;
    total = inspected->manifest.total_size;
  }
  FilesOnly effects;
  auto opened = effects.open_payload(request, total, [](auto, auto) { return base::Status{}; });
  if (!opened) return "opening: " + opened.error();
  if (auto made = effects.create_directory(target); !made) return "directory: " + made.error();
  auto placed = effects.place_files(request, default_placement_hooks(), [](std::uint64_t) { return base::Status{}; });
  if (!placed) return "placing: " + placed.error();
  return "installed";
}

// What each case must end with, by how it arrives.
struct Expected {
  std::string bundle, package, directory;
  // Whether files may have been placed before the lie showed: never when the
  // names alone give the payload away.
  bool placed = false;
  // The file that lies, which must not be left behind.
  std::string liar;
};

// `n` bytes of 200-byte names joined by slashes, as the corpus makes them.
std::string names(std::size_t n) {
  const std::string chunk = std::string(200, 'x') + "/";
  std::string out;
  for (std::size_t i = 0; i < n / chunk.size() - (n % chunk.size() == 0 ? 1 : 0); ++i) out += chunk;
  return out + std::string(n - out.size(), 'x');
}

std::map<std::string, Expected> expectations() {
  std::map<std::string, Expected> out;
  const auto refused = [&](const std::string& name, const std::string& reason) {
    out[name] = {"inspection: " + reason, "inspection: " + reason, "inspection: " + reason, false, ""};
  };
  const auto unsafe = [&](const std::string& name, const std::string& path) {
    refused(name, "payload path is unsafe: " + path);
  };
  unsafe("parent-escape", "../evil.dll");
  unsafe("parent-inside", "bin/../../evil.dll");
  unsafe("absolute-slash", "/evil.dll");
  unsafe("absolute-backslash", "\\evil.dll");
  unsafe("unc", "\\\\host\\share\\evil.dll");
  unsafe("drive-absolute", "C:/evil.dll");
  unsafe("drive-relative", "C:evil.dll");
  unsafe("stream", "velmor.exe:evil.dll");
  unsafe("device-con", "CON");
  unsafe("device-nul-extension", "bin/nul.txt");
  unsafe("device-com1", "COM1.dll");
  unsafe("device-blank-before-extension", "LPT1 .log");
  unsafe("device-superscript", "COM\xC2\xB9.dll");
  unsafe("device-console", "CONIN$");
  unsafe("trailing-dot", "evil.");
  unsafe("trailing-blank", "evil ");
  unsafe("long-name", std::string(256, 'a'));
  unsafe("long-path", "p/" + names(32767));
  refused("case-twins", "payload path is duplicated: data.bin");
  refused("duplicate", "payload path is duplicated: data.bin");
  refused("separator-twins", "payload path is duplicated: bin\\a.dll");
  refused("file-and-directory", "payload path is duplicated: data");
  refused("receipt-name", "install receipt collides with a payload file: .velmor-install-receipt.json");
  // Contents that lie about themselves show only as they stream.
  const std::string count = "opening: installer payload archive file count does not match its manifest";
  out["size-lie-short"] = {"placing: installer payload size mismatch: data.bin",
                           "placing: update package size mismatch: data.bin",
                           "placing: payload hash mismatch: data.bin", true, "data.bin"};
  out["size-lie-long"] = out["size-lie-short"];
  out["digest-lie"] = {"placing: installer payload hash mismatch: data.bin",
                       "placing: update package hash mismatch: data.bin", "placing: payload hash mismatch: data.bin",
                       true, "data.bin"};
  out["missing-entry"] = {count, "placing: update package is missing files listed in its manifest",
                          "placing: read payload ", true, "data.bin"};
  // A payload directory is what its manifest names: a file beside it is not installed.
  out["unnamed-entry"] = {count, "placing: update package entry is unexpected or duplicated: extra.dll", "installed",
                          true, "extra.dll"};
  out["entry-twice"] = {count, "placing: update package entry is unexpected or duplicated: data.bin", "", true, ""};
  out["link-symbolic"] = {"", "placing: update package entry type is unsafe: Symlink", "", true, "link.dll"};
  out["link-hard"] = {"", "placing: update package entry type is unsafe: Link", "", true, "link.dll"};
  return out;
}

TEST(HostilePayloads, AreRefusedAndTouchNothingOutside) {
  const fs::path corpus = VELMOR_HOSTILE_CORPUS;
  test_support::TempDirectory dir("hostile");
  const auto outside = dir.path() / "outside";
  fs::create_directories(outside);
  test_support::write_text(outside / "sentinel.dll", "outside");
  const auto target = dir.path() / "target" / "velmor";
#ifdef _WIN32
  // What a payload could reach beyond this test's own directory: the drive,
  // but for the user profiles, whose folders lead into the Unix home under
  // Wine (this test's directory is checked case by case anyway).
  const auto drive = list("C:\\", dir.path(), "C:\\users");
#endif
  const auto expected = expectations();
  std::size_t tried = 0;
  for (const auto& [name, want] : expected) {
    const std::pair<std::string, const std::string*> ways[] = {
        {".bundle", &want.bundle}, {".tar.zst", &want.package}, {".manifest.json", &want.directory}};
    for (const auto& [extension, outcome] : ways) {
      const auto file = corpus / (name + extension);
      ASSERT_EQ(fs::exists(file), !outcome->empty()) << file;
      if (outcome->empty()) continue;
      ++tried;
      const auto before = list(dir.path(), dir.path() / "target");
      const auto got = install_from(file, target);
      EXPECT_TRUE(got.starts_with(*outcome)) << file.filename() << ": " << got;
      EXPECT_EQ(list(dir.path(), dir.path() / "target"), before) << file.filename() << " changed something outside";
      if (!want.placed) {
        EXPECT_FALSE(fs::exists(dir.path() / "target")) << file.filename() << " was written";
      }
      if (!want.liar.empty()) {
        EXPECT_FALSE(fs::exists(target / want.liar)) << file.filename() << " left " << want.liar;
      }
      EXPECT_FALSE(fs::exists(target / ".velmor-install-receipt.json")) << file.filename();
      fs::remove_all(dir.path() / "target");
    }
  }
  // Every file of the corpus is a case of the table.
  EXPECT_EQ(tried, static_cast<std::size_t>(std::distance(fs::directory_iterator(corpus), fs::directory_iterator()) -
                                            std::count_if(fs::directory_iterator(corpus), fs::directory_iterator(),
                                                          [](const auto& e) { return e.is_directory(); })));
#ifdef _WIN32
  EXPECT_EQ(list("C:\\", dir.path(), "C:\\users"), drive) << "the drive changed";
#endif
}

}  // namespace
}  // namespace velmor::platform
