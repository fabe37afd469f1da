#include "installer-delta/delta_refusal.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "installer-delta-test/installed_release.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_writer.hpp"

namespace velmor::delta {
namespace {

using delta_test::Files;

const std::string kEngine = delta_test::code_like(1, 8192);
const std::string kTool = delta_test::code_like(2, 2048);

// Base files of every kind of record: kept (notes.txt), copied (tool.dll to
// lib/tool.dll), patched (velmor.exe); one no record reads (old.txt).
const Files kBase = {{"velmor.exe", kEngine}, {"tool.dll", kTool}, {"notes.txt", "notes\n"}, {"old.txt", "obsolete\n"}};
const Files kNext = {{"velmor.exe", kEngine.substr(0, 5000) + "fix" + kEngine.substr(5000)},
                     {"lib/tool.dll", kTool},
                     {"notes.txt", "notes\n"}};

// The decision over every shape of installation: only one that holds each
// base file a record reads, as the base release shipped it, takes the
// delta; anything else gives one reason.
TEST(DeltaRefusal, OnlyTheInstallationTheDeltaWasMadeFromTakesIt) {
  const auto made = make_delta(delta_test::release("6.0.2", kBase), delta_test::release("6.1.0", kNext));
  ASSERT_TRUE(made) << made.error();
  const auto damaged = [](std::string bytes) {
    bytes[bytes.size() / 2] ^= 1;
    return bytes;
  };
  const struct {
    const char* what;
    std::string installed_version;
    std::string release_version;
    std::function<void(Files&)> change;
    std::optional<std::string> refusal;
  } cases[] = {
      {"the base as shipped", "6.0.2", "6.1.0", [](Files&) {}, std::nullopt},
      {"a file no record reads damaged", "6.0.2", "6.1.0", [&](Files& f) { f["old.txt"] = "changed"; }, std::nullopt},
      {"another installed version", "6.0.1", "6.1.0", [](Files&) {},
       "the delta is made from version 6.0.2, not the installed 6.0.1"},
      {"another published version", "6.0.2", "6.2.0", [](Files&) {},
       "the delta makes version 6.1.0, not the published 6.2.0"},
      {"a patched base damaged", "6.0.2", "6.1.0", [&](Files& f) { f["velmor.exe"] = damaged(kEngine); },
       "base file velmor.exe differs from the one the delta was made against"},
      {"a patched base already new", "6.0.2", "6.1.0", [&](Files& f) { f["velmor.exe"] = kNext.at("velmor.exe"); },
       "base file velmor.exe differs from the one the delta was made against"},
      {"a copied base missing", "6.0.2", "6.1.0", [](Files& f) { f.erase("tool.dll"); },
       "base file tool.dll is missing"},
      {"a kept file shortened", "6.0.2", "6.1.0", [](Files& f) { f["notes.txt"] = "notes"; },
       "base file notes.txt differs from the one the delta was made against"},
  };
  for (const auto& c : cases) {
    Files installed = kBase;
    c.change(installed);
    delta_test::InstalledRelease release;
    delta_test::install_with_delta(release, installed, made->bytes);
    ASSERT_TRUE(release.delta && release.root) << c.what;
    EXPECT_EQ(
        delta_refusal(*release.delta, c.installed_version, c.release_version, installed_files_below(*release.root)),
        c.refusal)
        << c.what;
  }
}

// What is not a regular file of its own at a base path is not read as one.
TEST(DeltaRefusal, ALinkOrDirectoryAtABasePathIsNotFollowed) {
  const auto made = make_delta(delta_test::release("6.0.2", kBase), delta_test::release("6.1.0", kNext));
  ASSERT_TRUE(made) << made.error();
#ifdef _WIN32
  const bool kinds[] = {false};
#else
  const bool kinds[] = {true, false};
#endif
  for (const bool link : kinds) {
    Files installed = kBase;
    installed.erase("velmor.exe");
    delta_test::InstalledRelease release;
    delta_test::install_with_delta(release, installed, made->bytes);
    ASSERT_TRUE(release.delta && release.root);
    if (link) {
      // The base bytes themselves, behind a link.
      test_support::write_text(release.dir.path() / "elsewhere.exe", kEngine);
      std::filesystem::create_symlink(release.dir.path() / "elsewhere.exe", release.app() / "velmor.exe");
    } else {
      std::filesystem::create_directory(release.app() / "velmor.exe");
    }
    const auto refusal =
        delta_refusal(*release.delta, "6.0.2", "6.1.0", installed_files_below(*release.root)).value_or("");
    EXPECT_TRUE(refusal.starts_with("base file velmor.exe cannot be read: ")) << link << ": " << refusal;
  }
}

}  // namespace
}  // namespace velmor::delta
