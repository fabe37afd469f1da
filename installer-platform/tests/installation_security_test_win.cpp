// The installation's descriptors as the system converts them, an existing
// installation brought to them through handles, and the survey of what is
// there. Where no access list is kept on files (Wine), only the calls and
// what they leave in the tree can be seen, and the tests say so.
#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "installer-base/held_directory.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/directory_claim.hpp"
#include "installer-platform/installation_security.hpp"
#include "velmor-test/access_lists.hpp"
#include "velmor-test/answered_links.hpp"
#include "velmor-test/files.hpp"
#include "velmor-test/links.hpp"
#include "velmor-test/temp_directory.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;

// Equality compares SID, mask and flags together, and vectors of entries compare element by
// element, so a list with the right entries in another order still fails the expectations below.
struct Ace {
  std::string sid;
  DWORD mask = 0;
  BYTE flags = 0;
  bool operator==(const Ace&) const = default;
};

// The system allocates the text, which has to be released with LocalFree once the UTF-8 copy is
// made. A SID that cannot be converted gives a marker that equals none of the expected SIDs, so
// the caller's comparison fails and shows it.
std::string sid_text(PSID sid) {
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "<bad sid>";
  const base::UniqueLocal free_text(text);
  return base::os_to_utf8_lossy(text);
}

struct Read {
  std::string owner;
  bool is_protected = false;
  std::vector<Ace> aces;
};

// The system calls return pointers into `d`, so everything kept is copied into strings and numbers
// here, and the result stays usable after the descriptor is freed. Failed calls are recorded as
// test failures without ending the read.
Read read_descriptor(PSECURITY_DESCRIPTOR d) {
  Read out;
  PSID owner = nullptr;
  BOOL defaulted = FALSE, present = FALSE;
  PACL dacl = nullptr;
  EXPECT_TRUE(GetSecurityDescriptorOwner(d, &owner, &defaulted));
  if (owner != nullptr) out.owner = sid_text(owner);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(GetSecurityDescriptorControl(d, &control, &revision));
  // The protected bit means that the parent's inheritable entries are not merged into this list.
  out.is_protected = (control & SE_DACL_PROTECTED) != 0;
  EXPECT_TRUE(GetSecurityDescriptorDacl(d, &present, &dacl, &defaulted));
  // With no list, or a null one, `dacl` stays null and the result has no entries, just as for an
  // empty list.
  for (DWORD i = 0; dacl != nullptr && i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    EXPECT_TRUE(GetAce(dacl, i, &raw));
    const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(raw);
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // The SID is stored inline at the end of the entry, so the address of `SidStart` is the SID
    // itself. That layout belongs to access-allowed entries, which is why the type is checked
    // first.
    out.aces.push_back({sid_text(const_cast<DWORD*>(&ace->SidStart)), ace->Mask, ace->Header.AceFlags});
  }
  return out;
}

// Asks for the owner and the access list only, as one descriptor that the caller of the API must
// free. The error is the return value, not GetLastError. On failure the test is marked failed and
// an empty Read comes back, so the comparisons that follow still run.
Read read_path(const fs::path& path) {
  PSECURITY_DESCRIPTOR d = nullptr;
  const DWORD error =
      GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &d);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_SUCCESS)) << path.string();
  const base::UniqueLocal free_d(d);
  return d != nullptr ? read_descriptor(d) : Read{};
}

// Entries with both flags pass to files and to subdirectories alike.
constexpr BYTE kBoth = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
const std::vector<Ace> kInstallationAces = {{"S-1-5-18", FILE_ALL_ACCESS, kBoth},
                                            {"S-1-5-32-544", FILE_ALL_ACCESS, kBoth},
                                            {"S-1-5-32-545", 0x1200A9, kBoth},
                                            {"S-1-15-2-1", 0x1200A9, kBoth},
                                            {"S-1-15-2-2", 0x1200A9, kBoth}};
// The third entry has no inheritance flags, so it applies to the directory alone and not to what
// is made in it. The fourth is the reverse: inherit-only and for objects, it grants nothing on the
// directory itself and takes effect on files created there.
const std::vector<Ace> kRuntimeAces = {{"S-1-5-18", FILE_ALL_ACCESS, kBoth},
                                       {"S-1-5-32-544", FILE_ALL_ACCESS, kBoth},
                                       {"S-1-5-32-545", 0x1200AB, 0},
                                       {"S-1-3-4", 0x13019F, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE}};

// What the conversion keeps: the owner, the protection and every entry.
TEST(InstallationSecurityWin, DescriptorsAsConverted) {
  auto security = InstallationSecurity::create();
  ASSERT_TRUE(security) << security.error();
  for (const auto& [descriptor, aces] : {std::pair{security->installation_directory(), &kInstallationAces},
                                         std::pair{security->runtime_directory(), &kRuntimeAces}}) {
    // Validity is asserted before anything is read, since the getters rely on a well-formed
    // descriptor. The const_cast is needed only because the Windows functions take non-const
    // pointers.
    ASSERT_TRUE(IsValidSecurityDescriptor(const_cast<void*>(descriptor)));
    const auto read = read_descriptor(const_cast<void*>(descriptor));
    EXPECT_EQ(read.owner, "S-1-5-32-544");
    EXPECT_TRUE(read.is_protected);
    EXPECT_EQ(read.aces, *aces);
  }
}

// Binary mode keeps the bytes as given, without newline translation. The parent directory must
// exist already, as a stream does not make one.
void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }

// Wine may answer success and make no link at all.
bool planted_junction(const fs::path& link, const fs::path& target) {
  if (!test_support::make_junction(link, target)) return false;
  const DWORD attributes = GetFileAttributesW(link.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the reparse bit alone would also seem present
  // for a path that does not exist. Hence the separate comparison.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// An installation users could write, with a junction out of it: brought to
// the list through the held directory's handle, the junction left alone and
// named, what lies outside untouched, the runtime directories there or made
// with their own list.
TEST(InstallationSecurityWin, AnExistingInstallationIsBroughtToTheList) {
  test_support::TempDirectory dir("installation-security");
  const auto root = dir.path() / "Velmor";
  const auto outside = dir.path() / "outside";
  fs::create_directories(root / "bin");
  fs::create_directories(root / "logs");
  fs::create_directories(outside);
  write(root / "velmor.exe", "MZ");
  write(root / "bin" / "core.dll", "MZ");
  write(root / "logs" / "client.log", "log");
  write(outside / "victim.txt", "theirs");
  const bool junction = planted_junction(root / "bin" / "elsewhere", outside);
  // Taken before any list is applied, as the baseline for the comparison at the end of the test.
  const auto outside_before = read_path(outside / "victim.txt");

  auto security = InstallationSecurity::create();
  ASSERT_TRUE(security) << security.error();
  // Held as the installation holds it.
  auto held = base::HeldDirectory::open_existing(root);
  ASSERT_TRUE(held && *held);
  const auto handle = (*held)->native_handle();
  const std::vector<std::string> runtime = {"logs", "cache"};
  std::vector<std::string> skipped;
  ASSERT_TRUE(security->apply_to(handle));
  auto reset = security->reset_below(handle, runtime, [&](std::string_view path) { skipped.emplace_back(path); });
  ASSERT_TRUE(reset) << reset.error();
  // `logs` exists already and `cache` does not, so this one loop covers both opening a runtime
  // directory and making it.
  for (const auto& name : runtime) ASSERT_TRUE((*held)->directory(name, true, security->runtime_directory()));
  auto ours = InstallationSecurity::made_by_administrators(handle);
  ASSERT_TRUE(ours) << ours.error();
  EXPECT_TRUE(*ours);

  // Skipped paths are expected relative to the held root, with backslashes. Where no junction
  // could be planted, nothing may be reported.
  EXPECT_EQ(skipped, junction ? std::vector<std::string>{"bin\\elsewhere"} : std::vector<std::string>{});
  // Collects why part of the test could not be checked. GTEST_SKIP returns from the test at once,
  // so the reason is kept until every expectation that can still run has run.
  std::string unchecked;
  EXPECT_TRUE(fs::is_directory(root / "cache"));
  EXPECT_EQ(test_support::read_all(outside / "victim.txt"), "theirs");
  EXPECT_EQ(test_support::read_all(root / "logs" / "client.log"), "log");

  if (!junction) unchecked = "no junction is made here: a link left alone is unchecked";
  if (!test_support::keeps_access_lists(dir.path() / "probe")) {
    GTEST_SKIP() << unchecked << (unchecked.empty() ? "" : "; ")
                 << "no access list is kept on files here: the lists set are unchecked";
  }
  const auto top = read_path(root);
  EXPECT_EQ(top.owner, "S-1-5-32-544");
  EXPECT_TRUE(top.is_protected);
  EXPECT_EQ(top.aces, kInstallationAces);
  for (const auto& inside : {root / "velmor.exe", root / "bin", root / "bin" / "core.dll"}) {
    const auto read = read_path(inside);
    EXPECT_EQ(read.owner, "S-1-5-32-544") << inside.string();
    EXPECT_FALSE(read.is_protected) << inside.string();
    // Without this, an empty list would pass the loop below, which checks nothing when there are
    // no entries.
    EXPECT_FALSE(read.aces.empty()) << inside.string();
    // Below the top directory each entry must be an inherited one: an explicit entry left from
    // before the reset would lack this flag.
    for (const auto& ace : read.aces) EXPECT_NE(ace.flags & INHERITED_ACE, 0) << inside.string();
  }
  for (const auto& name : runtime) {
    const auto read = read_path(root / name);
    EXPECT_TRUE(read.is_protected) << name;
    EXPECT_EQ(read.aces, kRuntimeAces) << name;
  }
  const auto outside_after = read_path(outside / "victim.txt");
  EXPECT_EQ(outside_after.owner, outside_before.owner);
  EXPECT_EQ(outside_after.aces, outside_before.aces);
  if (!unchecked.empty()) GTEST_SKIP() << unchecked;
}

// Real entries that the system reports as a junction and a symbolic link:
// the reset walk names them and does not enter them, the survey calls the
// directory a link.
TEST(InstallationSecurityWin, WhatAnswersAsALinkIsLeftAlone) {
  test_support::TempDirectory dir("answered-installation");
  const auto root = dir.path() / "Velmor";
  fs::create_directories(root / "bin" / "planted" / "deeper");
  write(root / "bin" / "planted" / "victim.txt", "theirs");
  write(root / "planted.txt", "theirs");
  write(root / "bin" / "core.dll", "MZ");
  auto security = InstallationSecurity::create();
  ASSERT_TRUE(security) << security.error();
  auto held = base::HeldDirectory::open_existing(root);
  ASSERT_TRUE(held && *held);
  // Created after the real entries are made and the root is opened, so it covers only the reset
  // and the survey. Being declared later, it is also destroyed before `held` and `dir`.
  const test_support::AnsweredLinks answered;
  std::vector<std::string> skipped;
  auto reset =
      security->reset_below((*held)->native_handle(), {}, [&](std::string_view path) { skipped.emplace_back(path); });
  ASSERT_TRUE(reset) << reset.error();
  // The order in which the walk meets entries is no part of the expectation.
  std::ranges::sort(skipped);
  EXPECT_EQ(skipped, (std::vector<std::string>{"bin\\planted", "planted.txt"}));
  auto survey = survey_directory(root / "bin" / "planted", "SOFTWARE\\velmor-answered-test");
  ASSERT_TRUE(survey) << survey.error();
  EXPECT_EQ(survey->kind, DirectorySurvey::Kind::Link);
  // The directory really holds `deeper` and `victim.txt`, so an empty list shows that the survey
  // did not list behind what it took for a link.
  EXPECT_TRUE(survey->names.empty());
}

TEST(InstallationSecurityWin, SurveyTellsWhatIsThere) {
  test_support::TempDirectory dir("directory-survey");
  const auto key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmor-survey-test";
  fs::create_directories(dir.path() / "installed" / "bin");
  write(dir.path() / "installed" / "velmor.exe", "MZ");
  write(dir.path() / "file", "x");
  const bool junction = planted_junction(dir.path() / "junction", dir.path() / "installed");

  auto missing = survey_directory(dir.path() / "absent", key);
  ASSERT_TRUE(missing) << missing.error();
  EXPECT_EQ(missing->kind, DirectorySurvey::Kind::Missing);
  auto file = survey_directory(dir.path() / "file", key);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->kind, DirectorySurvey::Kind::Other);

  // Nothing has been written under the key yet, so the directory is found but not registered. This
  // is the counterpart to the survey after the registry write.
  auto unregistered = survey_directory(dir.path() / "installed", key);
  ASSERT_TRUE(unregistered) << unregistered.error();
  EXPECT_EQ(unregistered->kind, DirectorySurvey::Kind::Directory);
  EXPECT_FALSE(unregistered->registered);
  auto names = unregistered->names;
  std::ranges::sort(names);
  EXPECT_EQ(names, (std::vector<std::string>{"bin", "velmor.exe"}));

  // Registered under another spelling: the same directory all the same.
  const auto wide_key = base::utf8_to_os(key);
  auto location = (dir.path() / "INSTALLED").wstring();
  // The size is in bytes and includes the terminating null: a path of 10 characters is passed as
  // 11 * 2 = 22. The call creates the key if it is missing, and writing under HKEY_LOCAL_MACHINE
  // needs elevated rights.
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, wide_key.c_str(), L"InstallLocation", REG_SZ, location.c_str(),
                            static_cast<DWORD>((location.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  auto registered = survey_directory(dir.path() / "installed", key);
  auto other = survey_directory(dir.path() / "installed" / "bin", key);
  // Both surveys are taken while the value exists, and the key is removed before their results are
  // asserted, because a failing ASSERT returns at once and would leave the key on the machine.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, wide_key.c_str());
  ASSERT_TRUE(registered) << registered.error();
  EXPECT_TRUE(registered->registered);
  ASSERT_TRUE(other) << other.error();
  // `bin` lies inside the registered directory but is not that directory, so registration must
  // match the location itself and not a parent.
  EXPECT_FALSE(other->registered);

  // The link comes last because the skip ends the test, and all other kinds are checked by then.
  if (!junction) GTEST_SKIP() << "no junction is made here: the survey of a link is unchecked";
  auto link = survey_directory(dir.path() / "junction", key);
  ASSERT_TRUE(link) << link.error();
  EXPECT_EQ(link->kind, DirectorySurvey::Kind::Link);
}

}  // namespace
}  // namespace velmor::platform
