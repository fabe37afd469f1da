// Access rules on real files under Windows (or Wine).
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <string>

#include "installer-base/held_directory.hpp"
#include "installer-base/sha256.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/access_rules.hpp"
#include "installer-platform/placement.hpp"
#include "velmor-test/access_lists.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// Allowed rights per group SID string on `path`, and the number of entries.
struct Grants {
  // Zero by default, so when the list cannot be read the mask checks in the tests fail instead of
  // passing by accident.
  ACCESS_MASK all = 0, restricted = 0;
  // Counts entries of every type, inherited ones too, so tests compare it with an earlier count,
  // not with a fixed number.
  DWORD entries = 0;
};

// Masks are ORed over a group's allow entries, so split rights add up: 0x00120089 and 0x001200A0
// give 0x001200A9.
Grants grants_of(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  Grants g;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &sd) != ERROR_SUCCESS) {
    return g;
  }
  // `dacl` points into this descriptor, so the descriptor has to live until the loop is done and
  // the list is not freed by itself.
  const base::UniqueLocal free_sd(sd);
  // A null DACL means the file has no list at all, so there is no entry count to read.
  if (dacl == nullptr) return g;
  PSID all = nullptr, restricted = nullptr;
  ConvertStringSidToSidW(L"S-1-15-2-1", &all);
  ConvertStringSidToSidW(L"S-1-15-2-2", &restricted);
  const base::UniqueLocal free_all(all), free_restricted(restricted);
  g.entries = dacl->AceCount;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(dacl, i, &ace);
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    // The header is common to all entry types, but the mask and SID may be read at these offsets
    // only once the type is known.
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    // The SID is stored inside the entry beginning at SidStart, hence the address of that field.
    if (EqualSid(&allowed->SidStart, all)) g.all |= allowed->Mask;
    if (EqualSid(&allowed->SidStart, restricted)) g.restricted |= allowed->Mask;
  }
  return g;
}

// Adds an allow entry for "all application packages" by hand.
bool grant_first_group_by_hand(const fs::path& file) {
  PSID all = nullptr;
  ConvertStringSidToSidW(L"S-1-15-2-1", &all);
  const base::UniqueLocal free_all(all);
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  bool ok = GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &sd) == ERROR_SUCCESS;
  // Kept to the end of the function, because SetEntriesInAclW still reads `dacl` out of this
  // memory.
  const base::UniqueLocal free_sd(sd);
  PACL merged = nullptr;
  if (ok) {
    EXPLICIT_ACCESS_W e{};
    e.grfAccessPermissions = kPackageAccessMask;
    // GRANT_ACCESS adds to what the list holds for the group, where SET_ACCESS would replace it.
    e.grfAccessMode = GRANT_ACCESS;
    e.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    e.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID this field carries a SID pointer in spite of its string type.
    e.Trustee.ptstrName = static_cast<LPWSTR>(all);
    // SetNamedSecurityInfoW takes a non-const name, so it gets a copy.
    std::wstring name = file.wstring();
    // The file's list is written only if the merge succeeded.
    ok = SetEntriesInAclW(1, &e, dacl, &merged) == ERROR_SUCCESS &&
         SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, merged,
                               nullptr) == ERROR_SUCCESS;
  }
  const base::UniqueLocal free_merged(merged);
  return ok;
}

class AccessRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "install" / "bin");
    std::ofstream(root_ / "install" / "bin" / "a.dll") << "a";
    std::ofstream(root_ / "install" / "bin" / "b.dll") << "b";
  }
  // The installation directory held, as an installation holds it.
  const base::HeldDirectory& install() {
    // Opened on first use, after SetUp has made the directory, and then shared by all calls in the
    // test.
    if (!install_) install_.emplace(base::HeldDirectory::open(root_ / "install").value());
    return *install_;
  }
  // Order matters: `root_` refers into `temp_`, and `install_`, declared later, is destroyed
  // first, so the directory handle is closed before `temp_` goes.
  test_support::TempDirectory temp_{"access"};
  const fs::path& root_ = temp_.path();
  std::optional<base::HeldDirectory> install_;
  std::vector<std::string> log_;
};

TEST_F(AccessRulesTest, GrantsBothGroupsOnceAndThenWritesNothing) {
  auto context = AccessContext::create([&](std::string_view l) { log_.emplace_back(l); });
  ASSERT_TRUE(context) << (log_.empty() ? "" : log_[0]);
  // On a file system that drops the lists the entry counts below could not change, so the test is
  // skipped instead of failing.
  if (!test_support::keeps_access_lists(root_ / "scratch"))
    GTEST_SKIP() << "access lists written to files are not kept here";
  const auto file = root_ / "install" / "bin" / "a.dll";

  const auto before = grants_of(file);
  ASSERT_TRUE(context->grant(install(), file.lexically_relative(root_ / "install").string()));
  const auto first = grants_of(file);
  EXPECT_EQ(first.entries, before.entries + 2);  // the entries it had, inherited ones too, stay
  EXPECT_EQ(first.all & kPackageAccessMask, kPackageAccessMask);
  EXPECT_EQ(first.restricted & kPackageAccessMask, kPackageAccessMask);
  ASSERT_TRUE(context->grant(install(), file.lexically_relative(root_ / "install").string()));
  EXPECT_EQ(grants_of(file).entries, first.entries);  // already covered: nothing written
}

TEST_F(AccessRulesTest, AFileGrantingOneGroupGetsExactlyOneEntry) {
  auto context = AccessContext::create([](std::string_view) {});
  ASSERT_TRUE(context);
  if (!test_support::keeps_access_lists(root_ / "scratch"))
    GTEST_SKIP() << "access lists written to files are not kept here";
  const auto file = root_ / "install" / "bin" / "b.dll";
  ASSERT_TRUE(grant_first_group_by_hand(file));
  // Taken after the hand-made grant, so the one entry expected on top can only be the other
  // group's.
  const auto before = grants_of(file);
  ASSERT_TRUE(context->grant(install(), file.lexically_relative(root_ / "install").string()));
  const auto after = grants_of(file);
  EXPECT_EQ(after.entries, before.entries + 1);
  EXPECT_EQ(after.restricted & kPackageAccessMask, kPackageAccessMask);
}

// Judges by the log alone and not by stored lists, so it needs no check whether lists are kept.
TEST_F(AccessRulesTest, SharedDirectoriesAreTreatedOncePerRun) {
  auto context = AccessContext::create([](std::string_view) {});
  ASSERT_TRUE(context);
  std::vector<std::string> log;
  const auto logger = [&](std::string_view l) { log.emplace_back(l); };
  context->apply(install(), "bin/a.dll", logger);
  context->apply(install(), "bin/b.dll", logger);
  context->apply(install(), "bin/missing.dll", logger);
  ASSERT_EQ(log.size(), 1u);  // only the missing file fails; "bin" is not looked at again
  EXPECT_TRUE(log[0].starts_with("application package access for ")) << log[0];
  EXPECT_NE(log[0].find("missing.dll: read DACL: "), std::string::npos) << log[0];
}

// Many files in one directory: the directory is granted with the first and
// never looked at again, each file once.
TEST_F(AccessRulesTest, ADirectoryOfAThousandFilesIsTreatedOnce) {
  auto context = AccessContext::create([](std::string_view) {});
  ASSERT_TRUE(context);
  fs::create_directories(root_ / "install" / "many");
  for (int i = 0; i < 1000; ++i) std::ofstream(root_ / "install" / "many" / ("f" + std::to_string(i) + ".dll")) << i;
  std::vector<std::string> log;
  const auto logger = [&](std::string_view l) { log.emplace_back(l); };
  std::size_t granted = 0;
  for (int i = 0; i < 1000; ++i) granted += context->apply(install(), "many/f" + std::to_string(i) + ".dll", logger);
  // 1000 files and their directory: the first call counts 2, the other 999 count 1 each.
  EXPECT_EQ(granted, 1001u);
  // The streamed `log.front()` is evaluated only when the expectation fails, that is, when the log
  // has a line.
  EXPECT_TRUE(log.empty()) << log.front();
  EXPECT_EQ(context->apply(install(), "many/f0.dll", logger), 0u);
}

// The SID conversion failing, for either group: no context, one warning
// line with the system's text, and placement goes on without the rules.
TEST_F(AccessRulesTest, FailingSidConversionLeavesOneWarningAndPlacementGoesOn) {
  // Static so that the lambda can use them without a capture; they outlive a run and must be set
  // again before each one.
  static int calls = 0;
  static int failing_call = 0;
  const AccessContext::SidFromString failing = [](const wchar_t* text, void** sid) {
    if (++calls == failing_call) {
      // The expected warning ends with this error's text, so it has to be the last error when the
      // lambda returns.
      SetLastError(ERROR_INVALID_SID);
      return false;
    }
    return ConvertStringSidToSidW(text, sid) != FALSE;
  };
  const std::string unavailable = "application package access unavailable: create application package SID: " +
                                  base::system_error_text(ERROR_INVALID_SID);
  // 1 fails the first conversion and 2 the second; both must give the same single line.
  for (const int failing_at : {1, 2}) {
    calls = 0;
    failing_call = failing_at;
    std::vector<std::string> log;
    EXPECT_FALSE(AccessContext::create([&](std::string_view l) { log.emplace_back(l); }, failing));
    EXPECT_EQ(log, std::vector<std::string>{unavailable}) << failing_at;
  }

  // The loop leaves `calls` beyond 1, so without this reset the first conversion would not fail
  // again.
  calls = 0;
  failing_call = 1;
  std::vector<std::string> log;
  auto hooks = default_placement_hooks();
  hooks.log = [&](std::string_view l) { log.emplace_back(l); };
  hooks.recorder = access_rule_recorder(install(), hooks.log, failing);
  // An empty recorder is what placement gets when the rules are unavailable; the steps below show
  // that it still places the file.
  EXPECT_FALSE(hooks.recorder);
  PlacementTarget target(install(), hooks);
  const std::string content = "dll";
  // Size and hash are computed from the very bytes written below, so the manifest entry and the
  // content agree.
  const bundle::PayloadFile file{"bin/d.dll", content.size(), base::to_hex(base::sha256(content))};
  auto destination = target.prepare(file);
  ASSERT_TRUE(destination) << destination.error();
  ASSERT_TRUE((*destination)->write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
  ASSERT_TRUE(target.commit(file, std::move(*destination)));
  ASSERT_TRUE(target.finish());
  // The recorder puts "install warning: " before the text that AccessContext::create logs by
  // itself.
  EXPECT_EQ(log, std::vector<std::string>{"install warning: " + unavailable});
  // Read back from disk to show that the file arrived under its final name with its full content.
  std::ifstream in(root_ / "install" / "bin" / "d.dll", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), content);
}

// Placement records every file through the access rule's recorder; a
// failing path is a warning, not an error.
TEST_F(AccessRulesTest, PlacementAppliesTheRulesToWhatItRecords) {
  std::vector<std::string> log;
  auto hooks = default_placement_hooks();
  hooks.log = [&](std::string_view l) { log.emplace_back(l); };
  hooks.recorder = access_rule_recorder(install(), hooks.log);
  ASSERT_TRUE(hooks.recorder);
  EXPECT_EQ(hooks.recorder->access(), kAccessRuleRights);
  PlacementTarget target(install(), hooks);
  const std::string content = "dll";
  const bundle::PayloadFile file{"bin/c.dll", content.size(), base::to_hex(base::sha256(content))};
  auto destination = target.prepare(file);
  ASSERT_TRUE(destination) << destination.error();
  ASSERT_TRUE((*destination)->write({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()}));
  ASSERT_TRUE(target.commit(file, std::move(*destination)));
  ASSERT_TRUE(target.finish());
  EXPECT_TRUE(log.empty()) << log.front();
  // Asked this late so that placement and the empty log are checked even where lists are not kept.
  if (!test_support::keeps_access_lists(root_ / "scratch")) {
    GTEST_SKIP() << "access lists written to files are not kept here: what placement granted is unchecked";
  }
  const auto granted = grants_of(root_ / "install" / "bin" / "c.dll");
  EXPECT_EQ(granted.all & kPackageAccessMask, kPackageAccessMask);
  EXPECT_EQ(granted.restricted & kPackageAccessMask, kPackageAccessMask);
}

}  // namespace
}  // namespace velmor::platform
