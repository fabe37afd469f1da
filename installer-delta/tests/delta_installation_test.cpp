#include "installer-delta/delta_installation.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "installer-delta-test/installed_release.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_writer.hpp"

namespace velmor::delta {
namespace {

using delta_test::Files;

const std::string kEngine = delta_test::code_like(1, 8192);
const std::string kTool = delta_test::code_like(2, 2048);

const Files kBase = {{"velmor.exe", kEngine},
                     {"tool.dll", kTool},
                     {"notes.txt", "notes\n"},
                     {"engine-1.0.dll", kTool + kEngine},
                     {"old.txt", "obsolete\n"}};
const Files kNext = {{"velmor.exe", kEngine.substr(0, 5000) + "fix" + kEngine.substr(5000)},
                     {"lib/tool.dll", kTool},
                     {"notes.txt", "notes\n"},
                     {"engine-1.1.dll", kTool + "new" + kEngine},
                     {"data/new.txt", "added\n"}};

std::string made_delta(const Files& base = kBase, const Files& next = kNext) {
  auto made = make_delta(delta_test::release("6.0.2", base), delta_test::release("6.1.0", next));
  EXPECT_TRUE(made) << made.error();
  return made ? made->bytes : std::string();
}

// The file's identity where the test can see it; 0 elsewhere.
std::uint64_t inode_of(const std::filesystem::path& p) {
#ifndef _WIN32
  struct stat s {};
  return ::stat(p.c_str(), &s) == 0 ? s.st_ino : 0;
#else
  (void)p;
  return 0;
#endif
}

// Staging writes beside the targets and changes none; the commit puts the
// new release in place. Unchanged files keep their very file; obsolete ones
// stay for the installation's own removal; nothing staged is left.
TEST(DeltaInstallation, StageThenCommitGivesTheNewReleaseAndTouchesNothingUnchanged) {
  delta_test::InstalledRelease release;
  delta_test::install_with_delta(release, kBase, made_delta());
  ASSERT_TRUE(release.delta && release.root);
  const auto kept = inode_of(release.app() / "notes.txt");
  std::vector<std::string> replaced;
  InstallationHooks hooks;
  hooks.replaced = [&](std::string_view target, const base::OutputFile& file) {
    EXPECT_GE(file.native_handle(), 0) << target;
    replaced.emplace_back(target);
  };
  DeltaInstallation installation(*release.delta, *release.delta_file, *release.root, std::move(hooks));
  std::uint64_t reported = 0;
  ASSERT_TRUE(installation.stage([&](std::uint64_t written) {
    reported = written;
    return base::Status{};
  }));
  EXPECT_EQ(reported, installation.bytes_to_write());
  EXPECT_EQ(installation.bytes_to_write(), kNext.at("velmor.exe").size() + kTool.size() +
                                               kNext.at("engine-1.1.dll").size() + std::string("added\n").size());
  Files staged = kBase;
  for (const auto& path : {"velmor.exe", "lib/tool.dll", "engine-1.1.dll", "data/new.txt"}) {
#ifdef _WIN32
    // Held without sharing until renamed: nobody else can read or change it.
    staged[std::string(path) + ".delta-new"] = "";
#else
    staged[std::string(path) + ".delta-new"] = kNext.at(path);
#endif
  }
  EXPECT_EQ(release.files(), staged) << "nothing but the staged files is written before the commit";
  EXPECT_FALSE(installation.replaced_any());

  ASSERT_TRUE(installation.commit());
  EXPECT_TRUE(installation.replaced_any());
  // Each written file is handed on while still open, in manifest order.
  EXPECT_EQ(replaced, (std::vector<std::string>{"data/new.txt", "engine-1.1.dll", "lib/tool.dll", "velmor.exe"}));
  Files expected = kNext;
  expected["tool.dll"] = kTool;
  expected["engine-1.0.dll"] = kBase.at("engine-1.0.dll");
  expected["old.txt"] = kBase.at("old.txt");
  EXPECT_EQ(release.files(), expected);
  EXPECT_EQ(inode_of(release.app() / "notes.txt"), kept);
}

// Any failure while staging (a damaged patch, a base changed after the
// decision, a cancel) leaves every target as it was and nothing staged.
TEST(DeltaInstallation, AFailedStageLeavesTheInstallationAsItWas) {
  const auto delta = made_delta();
  std::string damaged_patch = delta;
  damaged_patch[damaged_patch.size() - 40] ^= 0x20;
  const struct {
    const char* what;
    std::string delta;
    std::function<void(delta_test::InstalledRelease&)> change;
    bool cancel;
  } cases[] = {
      {"a damaged patch", damaged_patch, [](auto&) {}, false},
      {"a base file damaged after the decision", delta,
       [](delta_test::InstalledRelease& r) { test_support::write_text(r.app() / "engine-1.0.dll", kTool + "x"); },
       false},
      {"a cancel", delta, [](auto&) {}, true},
  };
  for (const auto& c : cases) {
    delta_test::InstalledRelease release;
    delta_test::install_with_delta(release, kBase, c.delta);
    ASSERT_TRUE(release.delta && release.root) << c.what;
    c.change(release);
    const auto before = release.files();
    DeltaInstallation installation(*release.delta, *release.delta_file, *release.root,
                                   {[&]() -> base::Status {
                                      if (c.cancel) return base::fail("cancelled");
                                      return {};
                                    },
                                    {}});
    EXPECT_FALSE(installation.stage({})) << c.what;
    EXPECT_FALSE(installation.replaced_any()) << c.what;
    EXPECT_EQ(release.files(), before) << c.what;
  }
}

// A commit stopped between two renames (as a kill would stop it) leaves each
// file whole: the new one where the rename happened, else the old one.
TEST(DeltaInstallation, ACommitStoppedHalfwayLeavesEveryFileOldOrNew) {
  for (std::size_t stop_at = 0; stop_at < 4; ++stop_at) {
    delta_test::InstalledRelease release;
    delta_test::install_with_delta(release, kBase, made_delta());
    ASSERT_TRUE(release.delta && release.root);
    std::size_t renames = 0;
    {
      DeltaInstallation installation(*release.delta, *release.delta_file, *release.root,
                                     {{}, [&](std::string_view) -> base::Status {
                                        if (renames++ == stop_at) return base::fail("killed");
                                        return {};
                                      }});
      ASSERT_TRUE(installation.stage({}));
      EXPECT_EQ(installation.commit().error(), "killed");
      EXPECT_EQ(installation.replaced_any(), stop_at > 0);
    }
    std::size_t now_new = 0;
    for (const auto& [path, bytes] : release.files()) {
      SCOPED_TRACE(path);
      EXPECT_FALSE(path.ends_with(".delta-new"));
      const bool old = kBase.contains(path) && kBase.at(path) == bytes;
      const bool fresh = kNext.contains(path) && kNext.at(path) == bytes;
      EXPECT_TRUE(old || fresh);
      if (fresh && !old) ++now_new;
    }
    EXPECT_EQ(now_new, stop_at) << "stopped before rename " << stop_at;
  }
}

// What a killed run left at a staging name is replaced, not trusted; a link
// there is refused, and its target not written.
TEST(DeltaInstallation, WhatLiesAtAStagingNameIsNeverWrittenThrough) {
  {
    delta_test::InstalledRelease release;
    delta_test::install_with_delta(release, kBase, made_delta());
    ASSERT_TRUE(release.delta && release.root);
    test_support::write_text(release.app() / "velmor.exe.delta-new", "left by a killed run, longer than before");
    DeltaInstallation installation(*release.delta, *release.delta_file, *release.root, {});
    ASSERT_TRUE(installation.stage({}));
    ASSERT_TRUE(installation.commit());
    EXPECT_EQ(test_support::read_all(release.app() / "velmor.exe"), kNext.at("velmor.exe"));
  }
#ifndef _WIN32
  // Links planted by an unprivileged user are the Windows tests' (they need
  // rights a Wine prefix does not model).
  delta_test::InstalledRelease release;
  delta_test::install_with_delta(release, kBase, made_delta());
  ASSERT_TRUE(release.delta && release.root);
  test_support::write_text(release.dir.path() / "victim", "not the installer's");
  std::filesystem::create_symlink(release.dir.path() / "victim", release.app() / "velmor.exe.delta-new");
  DeltaInstallation installation(*release.delta, *release.delta_file, *release.root, {});
  const auto staged = installation.stage({});
  ASSERT_FALSE(staged);
  EXPECT_TRUE(staged.error().starts_with("stage velmor.exe.delta-new: ")) << staged.error();
  EXPECT_EQ(test_support::read_all(release.dir.path() / "victim"), "not the installer's");
  EXPECT_EQ(test_support::read_all(release.app() / "velmor.exe"), kEngine);
#endif
}

}  // namespace
}  // namespace velmor::delta
