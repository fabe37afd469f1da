// The registration steps against the real registry, files and shell links
// of Windows (or Wine), read back through the system's own interfaces.
#include <windows.h>

#include <sddl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "installer-base/os_string.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/com.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "installer-platform/known_folders.hpp"
#include "installer-platform/registration.hpp"
#include "installer-platform/shortcuts.hpp"
#include "installer-platform/state_files.hpp"
#include "velmor-test/registry.hpp"
#include "velmor-test/temp_directory.hpp"
#include "win/registry.hpp"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using base::TriState;

// The test's own key under HKEY_LOCAL_MACHINE. SetUp and TearDown delete its whole tree, so it
// must stay a name that no installed product uses.
constexpr const wchar_t* kKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\velmor-registration-test";
// Shared with the programs installed on the machine: the tests write and delete one named value
// here and must not delete the tree.
constexpr const wchar_t* kRun = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
// The command is this key's unnamed value. The clean-up is checked on the class key three levels
// up, morvel, which has to go as a whole.
constexpr const wchar_t* kUrlCommand = L"Software\\Classes\\morvel\\shell\\open\\command";

// The string, checked to be REG_SZ stored with its terminating zero.
std::string string_value(const wchar_t* key, const wchar_t* name) {
  // A missing value becomes a text that no expected value equals, so the comparison fails with a
  // readable message instead of reading an empty optional.
  auto v = test_support::registry_value(key, name);
  if (!v) return "<missing>";
  EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ)) << base::from_wide_lossy(name);
  EXPECT_GE(v->bytes.size(), 2u);
  // Two bytes make one unit, so "10001" stored with its zero is 12 bytes and 6 units.
  std::wstring text(reinterpret_cast<const wchar_t*>(v->bytes.data()), v->bytes.size() / 2);
  // Has to be checked before the loop below strips the zeros, after which a value stored without
  // one looks the same.
  EXPECT_TRUE(!text.empty() && text.back() == L'\0') << base::from_wide_lossy(name) << " lacks its terminating zero";
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return base::from_wide_lossy(text);
}

// An absent value stays distinct from a stored 0, so comparing with 0u fails when nothing was
// written. The checks are EXPECT because ASSERT returns without a value, which does not compile in
// a function that returns one.
std::optional<DWORD> dword_value(const wchar_t* key, const wchar_t* name) {
  auto v = test_support::registry_value(key, name);
  if (!v) return std::nullopt;
  EXPECT_EQ(v->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(v->bytes.size(), 4u);
  DWORD d = 0;
  std::memcpy(&d, v->bytes.data(), 4);
  return d;
}

// Creates the key when it does not exist yet; a null name sets the key's unnamed value. The size
// is in bytes and counts the terminating zero, so "1" is written as 4 bytes. A failing ASSERT
// leaves this helper but not the calling test.
void set_string(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_SZ, value.c_str(),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
}

void set_dword(const wchar_t* key, const wchar_t* name, DWORD value) {
  ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, REG_DWORD, &value, 4), ERROR_SUCCESS);
}

// Looks in the 64-bit view of the registry, whatever the bitness of the test program. Any failure
// to open counts as absent. An opened handle goes to the owner, which closes it on return.
bool key_exists(const wchar_t* key) {
  HKEY h = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ | KEY_WOW64_64KEY, &h) != ERROR_SUCCESS) return false;
  const base::UniqueKey owner(h);
  return true;
}

// The target of a shell link, read back through IShellLinkW.
std::string link_target(const std::string& link) {
  // Declared before the COM pointers so that it is destroyed after them: they have to be released
  // while the apartment still exists.
  base::ComApartment apartment;
  base::ComPtr<IShellLinkW> shell_link;
  // Each failing call returns a text in angle brackets, which a Windows path cannot hold, so it
  // cannot pass for a target and the failed comparison shows which call went wrong.
  if (FAILED(
          CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell_link.put_void()))) {
    return "<no shell link object>";
  }
  base::ComPtr<IPersistFile> file;
  if (FAILED(shell_link->QueryInterface(IID_IPersistFile, file.put_void()))) return "<no persist file>";
  if (FAILED(file->Load(base::to_wide(link).value().c_str(), STGM_READ))) return "<unreadable link>";
  wchar_t path[MAX_PATH] = {};
  // Reads the path stored in the link without resolving it, so the tests can expect velmor.exe
  // although they do not create it.
  if (FAILED(shell_link->GetPath(path, MAX_PATH, nullptr, 0))) return "<no path>";
  return base::from_wide_lossy(path);
}

// The icon a shell link names and its index; empty when it names none.
std::pair<std::string, int> link_icon(const std::string& link) {
  // Same order as in link_target: the apartment has to outlive the pointers.
  base::ComApartment apartment;
  base::ComPtr<IShellLinkW> shell_link;
  if (FAILED(
          CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, shell_link.put_void()))) {
    return {"<no shell link object>", -1};
  }
  base::ComPtr<IPersistFile> file;
  if (FAILED(shell_link->QueryInterface(IID_IPersistFile, file.put_void()))) return {"<no persist file>", -1};
  if (FAILED(file->Load(base::to_wide(link).value().c_str(), STGM_READ))) return {"<unreadable link>", -1};
  wchar_t path[MAX_PATH] = {};
  int index = -1;
  if (FAILED(shell_link->GetIconLocation(path, MAX_PATH, &index))) return {"<no icon location>", -1};
  // Without an icon path the index means nothing and is set to 0, so that "no icon" compares equal
  // to one fixed pair, an empty name and 0.
  return {base::from_wide_lossy(path), path[0] == L'\0' ? 0 : index};
}

// Works on the real machine, in HKEY_LOCAL_MACHINE, the public desktop and the common Start menu,
// so the account has to be allowed to write there; the installation directory is temporary. Some
// tests change v_ and register again to see what a second run does.
class RegistrationWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "install");
    fs::create_directories(root_ / "elsewhere");
    // The results are ignored because the keys are normally absent. Deleting them here too clears
    // what an aborted run left behind.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\morvel");
    // The installation directory as UTF-8 text, from which the tests build the paths they expect
    // in registry values and links.
    directory_ = base::os_to_utf8_lossy((root_ / "install").native());

    v_.application_executable = "velmor.exe";
    v_.channel = "10001";
    v_.company_name = "Velmor Software Ltd.";
    v_.conflict_executables = {"velmor.exe"};
    // The non-ASCII name takes the strings through UTF-8 and UTF-16 in both directions. It also
    // names the Start menu folder that remove_links deletes.
    v_.display_name = "维尔莫注册测试";
    v_.game_directory = "C:\\Velmor\\KelanoDownload";
    // Written with a forward slash; the links are expected to hold default\app.ico.
    v_.shortcut_icon = "default/app.ico";
    v_.uninstaller_executable = "Uninstall.exe";
    v_.uninstall_registry_key = base::from_wide_lossy(kKey);
    v_.website = "https://www.velmor.com/";
    v_.startup = TriState::Yes;
    v_.desktop_shortcut = TriState::Yes;
    // The product identifier is also the name of the autostart value under kRun, and the version
    // ends up as DisplayVersion.
    manifest_ = {1, "velmor-registration-test", "6.0.2", "x64", "velmor.exe", ".receipt.json", {}};

    desktop_ = known_folder_path(KnownFolder::PublicDesktop).value();
    programs_ = known_folder_path(KnownFolder::CommonPrograms).value();
    // Has to come last: the layout is worked out from v_, directory_, desktop_ and programs_.
    remove_links();
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey);
    remove_links();
  }
  void remove_links() {
    // The error-code overloads keep a link that does not exist from throwing out of SetUp or
    // TearDown.
    std::error_code ec;
    fs::permissions(layout().desktop.link, fs::perms::owner_write, fs::perm_options::add, ec);
    // Deletes recursively because one test puts a directory with content where this link belongs.
    fs::remove_all(base::utf8_to_os(layout().desktop.link), ec);
    // Follows the present display name: a test that changes it has to delete the folder of the
    // other name itself.
    fs::remove_all(base::utf8_to_os(programs_ + "\\" + v_.display_name), ec);
  }
  // Worked out anew on each call, so it follows changes to v_.
  ShortcutLayout layout() const { return shortcut_layout(v_, directory_, desktop_, programs_); }

  RegistrationResult run() {
    const auto install = base::HeldDirectory::open(root_ / "install").value();
    return register_installation(v_, install, manifest_);
  }

  test_support::TempDirectory temp_{"registration"};
  // Reads temp_, so it has to be declared after it: members are initialised in declaration order.
  const fs::path& root_ = temp_.path();
  std::string directory_, desktop_, programs_;
  RegistrationValues v_;
  bundle::PayloadManifest manifest_;
};

TEST_F(RegistrationWinTest, UninstallKeyValuesAndTheirTypes) {
  v_.update_executable_version = "3.1.0";
  auto result = run();
  // The streamed text is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(result.failed_steps.empty()) << result.failed_steps.front();
  EXPECT_EQ(result.log_lines,
            (std::vector<std::string>{
                "registration step completed: channel files", "registration step completed: install state",
                "registration step completed: registry", "registration step completed: shortcuts"}));
  EXPECT_EQ(string_value(kKey, L"ChannelName"), "10001");
  // The one conflicting executable, velmor.exe, is stored with an asterisk appended.
  EXPECT_EQ(string_value(kKey, L"ConflictList"), "velmor.exe*");
  EXPECT_EQ(string_value(kKey, L"DisplayIcon"), directory_ + "\\velmor.exe");
  EXPECT_EQ(string_value(kKey, L"DisplayName"), "维尔莫注册测试");
  EXPECT_EQ(string_value(kKey, L"DisplayVersion"), "6.0.2");
  EXPECT_EQ(string_value(kKey, L"InstallLocation"), directory_);
  EXPECT_EQ(string_value(kKey, L"Publisher"), "Velmor Software Ltd.");
  // Quoted, unlike DisplayIcon and InstallLocation, because it is a command line that a space in
  // the directory would otherwise split.
  EXPECT_EQ(string_value(kKey, L"UninstallString"), "\"" + directory_ + "\\Uninstall.exe\"");
  EXPECT_EQ(string_value(kKey, L"URLInfoAbout"), "https://www.velmor.com/");
  EXPECT_EQ(string_value(kKey, L"UpdateExeVersion"), "3.1.0");
  EXPECT_EQ(dword_value(kKey, L"DesktopShortcut"), 1u);
  // The name is the opposite of the choice: startup Yes is stored as 0, while DesktopShortcut
  // stores Yes as 1.
  EXPECT_EQ(dword_value(kKey, L"DisableAutorun"), 0u);

  {
    // The block closes the file before the second run writes it again; on Windows an open reader
    // can block its replacement.
    std::ifstream channel(root_ / "install" / "state.channel.dat");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(channel), {}), "10001");
  }
  EXPECT_TRUE(fs::exists(root_ / "install" / "state.install.json"));

  // Reinstalled without a version and with both choices unknown: the version
  // goes, the recorded choices stay as they were.
  v_.update_executable_version.reset();
  v_.startup = TriState::Unset;
  v_.desktop_shortcut = TriState::Unset;
  // The new name shows that ordinary values are overwritten in the same run that leaves the two
  // choices alone.
  v_.display_name = "维尔莫注册测试二";
  const auto second = run();
  EXPECT_TRUE(second.failed_steps.empty()) << second.failed_steps.front();
  EXPECT_EQ(string_value(kKey, L"DisplayName"), "维尔莫注册测试二");
  EXPECT_FALSE(test_support::registry_value(kKey, L"UpdateExeVersion"));
  EXPECT_EQ(dword_value(kKey, L"DesktopShortcut"), 1u);
  EXPECT_EQ(dword_value(kKey, L"DisableAutorun"), 0u);
  // Puts the first name back so that TearDown finds the first folder; the second folder is deleted
  // by hand below.
  v_.display_name = "维尔莫注册测试";
  std::error_code ec;
  fs::remove_all(base::utf8_to_os(programs_ + "\\维尔莫注册测试二"), ec);

  auto choices = read_recorded_install_choices(v_.uninstall_registry_key);
  ASSERT_TRUE(choices) << choices.error();
  EXPECT_EQ(choices->install_directory, directory_);
  EXPECT_EQ(choices->startup, TriState::Yes);
  EXPECT_EQ(choices->desktop_shortcut, TriState::Yes);
}

TEST_F(RegistrationWinTest, AutostartAndUrlClassCleanUpOnlyTouchThisInstallation) {
  // The two commands differ only in the directory of the executable, so what goes is decided by
  // the path and not by the value's name.
  const auto inside = L"\"" + (root_ / "install" / "velmor.exe").wstring() + L"\" --autostart";
  const auto elsewhere = L"\"" + (root_ / "elsewhere" / "velmor.exe").wstring() + L"\" --autostart";
  const std::wstring product = L"velmor-registration-test";

  set_string(kRun, product.c_str(), inside);
  // The path is unquoted here and quoted in the second half, so both forms of command line are
  // covered.
  set_string(kUrlCommand, nullptr, (root_ / "install" / "velmor.exe").wstring() + L" \"%1\"");
  EXPECT_TRUE(run().failed_steps.empty());
  // Goes although v_.startup is Yes: registration drops an autostart command that points into the
  // installation whatever the choice.
  EXPECT_FALSE(test_support::registry_value(kRun, product.c_str()));
  EXPECT_FALSE(key_exists(L"Software\\Classes\\morvel"));

  set_string(kRun, product.c_str(), elsewhere);
  set_string(kUrlCommand, nullptr, L"\"" + (root_ / "elsewhere" / "velmor.exe").wstring() + L"\" \"%1\"");
  EXPECT_TRUE(run().failed_steps.empty());
  EXPECT_EQ(string_value(kRun, product.c_str()), base::from_wide_lossy(elsewhere));
  EXPECT_TRUE(key_exists(kUrlCommand));
  // TearDown covers neither of these. A Run value left behind would be started at the next logon.
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kRun, product.c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\morvel");
}

// A parent key that cannot be opened for the deletion fails with the
// deletion's name, as every failure of the clean-up does: a name over the
// registry's limit, and a key whose access list allows only reading (where
// the system enforces it; Wine does not).
TEST(RegistryTree, AParentThatCannotBeOpenedNamesTheDeletion) {
  const wchar_t* parent = L"SOFTWARE\\velmor-registry-read-only";
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, parent);
  const auto make_descriptor = [](const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
    // The conversion allocates the descriptor with LocalAlloc, so its owner has to be the one that
    // frees local memory.
    return base::UniqueLocal(descriptor);
  };
  // A protected list, so nothing is inherited from SOFTWARE, whose one entry grants everyone read
  // access to the key.
  const auto read_only = make_descriptor(L"D:P(A;;KR;;;WD)");
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), read_only.get(), FALSE};
  HKEY made = nullptr;
  // The access asked for at creation is granted to this handle whatever the new list says.
  // WRITE_DAC on it is what allows the list to be replaced below.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, parent, 0, nullptr, 0, KEY_READ | WRITE_DAC | KEY_WOW64_64KEY,
                            &attributes, &made, nullptr),
            ERROR_SUCCESS);
  base::UniqueKey key(made);
  std::vector<std::string> failures;
  // The first name has a 300-character component, over the registry's limit of 255; the second is
  // the read-only key just made.
  for (const auto& name : {"SOFTWARE\\" + std::string(300, 'v'), base::from_wide_lossy(parent)}) {
    if (auto deleted = registry::delete_tree(name, "morvel"); !deleted) failures.push_back(deleted.error());
  }
  const auto writable = make_descriptor(L"D:P(A;;KA;;;WD)");
  // Done before the results are judged, so that the key can be deleted even when the test skips or
  // fails afterwards.
  EXPECT_EQ(RegSetKeySecurity(key.get(), DACL_SECURITY_INFORMATION, writable.get()), ERROR_SUCCESS);
  key.reset();
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, parent);
  if (failures.empty()) GTEST_SKIP() << "this system opened both parents";
  for (const auto& failure : failures) {
    // Only the start is compared, since the two parents fail for different reasons and so with
    // different error numbers.
    EXPECT_TRUE(failure.starts_with("delete registry tree failed with Win32 error ")) << failure;
  }
}

TEST_F(RegistrationWinTest, RecordedChoicesReadBack) {
  const auto key = v_.uninstall_registry_key;
  auto none = read_recorded_install_choices(key);
  // A missing key is no error: the read succeeds with no directory and unknown choices, as on a
  // first installation.
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->install_directory);
  EXPECT_EQ(none->startup, TriState::Unset);

  // The temporary stream is closed at the end of this statement, so the file is complete when the
  // read looks at it.
  std::ofstream(root_ / "file") << "x";
  set_string(kKey, L"InstallLocation", (root_ / "file").wstring());
  // A nonzero value other than 1 also counts as disabled, so 7 reads as startup No.
  set_dword(kKey, L"DisableAutorun", 7);
  set_dword(kKey, L"DesktopShortcut", 0);
  auto file = read_recorded_install_choices(key);
  ASSERT_TRUE(file) << file.error();
  // A location that names a file is dropped without an error, and the two choices beside it are
  // still read.
  EXPECT_FALSE(file->install_directory);
  EXPECT_EQ(file->startup, TriState::No);
  EXPECT_EQ(file->desktop_shortcut, TriState::No);

  set_string(kKey, L"InstallLocation", L"  " + (root_ / "install").wstring() + L"  ");
  set_string(kKey, L"DesktopShortcut", L"1");  // not a DWORD: unknown
  auto trimmed = read_recorded_install_choices(key);
  ASSERT_TRUE(trimmed) << trimmed.error();
  // The spaces around the stored path are trimmed before the directory is looked up.
  EXPECT_EQ(trimmed->install_directory, directory_);
  EXPECT_EQ(trimmed->desktop_shortcut, TriState::Unset);

  set_string(kKey, L"InstallLocation", (root_ / "gone").wstring());
  // A well-formed path whose directory is gone gives an empty result, while the path with ".."
  // below is an error that quotes it.
  EXPECT_FALSE(read_registered_install_location(key).value());
  set_string(kKey, L"InstallLocation", L"C:\\a\\..\\b");
  EXPECT_EQ(read_registered_install_location(key).error(),
            "registered install location is not an absolute directory: C:\\a\\..\\b");
  set_dword(kKey, L"InstallLocation", 1);
  EXPECT_EQ(read_registered_install_location(key).error(), "registry value InstallLocation is not a valid REG_SZ");
}

// Raw value bytes: the size limit, UTF-16 that does not decode, and a pair
// that does, read through the registered location.
TEST_F(RegistrationWinTest, RegistryValueErrorForms) {
  // Writes exactly the units given and adds no zero, so each case brings its own.
  const auto set_raw = [](const std::u16string& units) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"InstallLocation", REG_SZ, units.data(),
                              static_cast<DWORD>(units.size() * 2)),
              ERROR_SUCCESS);
  };
  const std::string at_limit(524287, 'a');  // with its zero, 1048576 bytes
  // The result is the error text, or "none" for a location that reads but does not exist. One unit
  // over the limit makes 524289 units, 1048578 bytes. The literal with "b" is split because the
  // hex escape would take the b as another digit.
  const struct {
    std::u16string units;
    std::string result;
  } cases[] = {
      {std::u16string(524287, u'a') + u'\0', "registered install location is not an absolute directory: " + at_limit},
      {std::u16string(524288, u'a') + u'\0', "registry value is larger than 1048576 bytes"},
      {u"C:\\a\xD800"
       u"b" +
           std::u16string(1, u'\0'),
       "invalid utf-16: lone surrogate found"},
      {u"C:\\a\xDC00" + std::u16string(1, u'\0'), "invalid utf-16: lone surrogate found"},
      {u"C:\\gone\xD83D\xDE00" + std::u16string(1, u'\0'), "none"},
  };
  for (const auto& c : cases) {
    set_raw(c.units);
    const auto read = read_registered_install_location(v_.uninstall_registry_key);
    const std::string got = read ? (*read ? **read : "none") : read.error();
    // Compared with EXPECT_TRUE because EXPECT_EQ would print strings of half a million characters
    // on failure; the first 100 are enough.
    EXPECT_TRUE(got == c.result) << c.units.size() << " units: " << got.substr(0, 100);
  }
  // The choices read the location first and fail with it.
  set_raw(u"C:\\a\xD800" + std::u16string(1, u'\0'));
  const auto choices = read_recorded_install_choices(v_.uninstall_registry_key);
  ASSERT_FALSE(choices);
  EXPECT_EQ(choices.error(), "invalid utf-16: lone surrogate found");
}

// The floor is the version registration wrote, read as written: absent only
// when nothing is registered, never a value that does not read.
TEST_F(RegistrationWinTest, RegisteredVersionReadBack) {
  const auto key = v_.uninstall_registry_key;
  EXPECT_EQ(read_registered_version(key).value(), std::nullopt);
  set_dword(kKey, L"DesktopShortcut", 1);
  // The key now exists without a DisplayVersion, which counts as nothing registered just as a
  // missing key does.
  EXPECT_EQ(read_registered_version(key).value(), std::nullopt);

  EXPECT_TRUE(run().failed_steps.empty());
  EXPECT_EQ(read_registered_version(key).value(), "6.0.2");
  set_string(kKey, L"DisplayVersion", L" 6.0.2-beta ");
  // The spaces stay, unlike those around InstallLocation, which are trimmed.
  EXPECT_EQ(read_registered_version(key).value(), " 6.0.2-beta ");
  set_dword(kKey, L"DisplayVersion", 602);
  EXPECT_EQ(read_registered_version(key).error(), "registry value DisplayVersion is not a valid REG_SZ");
}

TEST_F(RegistrationWinTest, ShortcutsAreCreatedReplacedAndRemoved) {
  ASSERT_TRUE(shortcuts_step(v_, directory_)) << "first run";
  const auto l = layout();
  EXPECT_EQ(link_target(l.desktop.link), directory_ + "\\velmor.exe");
  EXPECT_EQ(link_target(l.start_menu.link), directory_ + "\\velmor.exe");
  EXPECT_EQ(link_target(l.uninstall.link), directory_ + "\\Uninstall.exe");

  // A second run replaces the links, even a read-only one.
  SetFileAttributesW(base::to_wide(l.start_menu.link).value().c_str(), FILE_ATTRIBUTE_READONLY);
  // Windows refuses to overwrite or delete a read-only file, so this succeeds only if the step
  // deals with the attribute first.
  auto again = shortcuts_step(v_, directory_);
  EXPECT_TRUE(again) << again.error();
  EXPECT_EQ(link_target(l.start_menu.link), directory_ + "\\velmor.exe");

  // Unknown leaves the desktop alone; no removes the link, read-only or not.
  v_.desktop_shortcut = TriState::Unset;
  ASSERT_TRUE(shortcuts_step(v_, directory_));
  EXPECT_TRUE(fs::exists(base::utf8_to_os(l.desktop.link)));
  SetFileAttributesW(base::to_wide(l.desktop.link).value().c_str(), FILE_ATTRIBUTE_READONLY);
  v_.desktop_shortcut = TriState::No;
  ASSERT_TRUE(shortcuts_step(v_, directory_));
  EXPECT_FALSE(fs::exists(base::utf8_to_os(l.desktop.link)));
  EXPECT_TRUE(remove_shortcut(l.desktop.link));  // already gone: fine
}

// The branding's icon and the uninstaller's go into the links when their
// files are there; without them the links name no icon (the target's).
TEST_F(RegistrationWinTest, LinksCarryTheIconsThatExist) {
  const auto l = layout();
  ASSERT_TRUE(shortcuts_step(v_, directory_));
  // The configured icon file does not exist yet, so the step has to leave it out rather than store
  // a path that leads nowhere.
  for (const auto* link : {&l.desktop.link, &l.start_menu.link, &l.uninstall.link}) {
    EXPECT_EQ(link_icon(*link), (std::pair<std::string, int>{"", 0})) << *link;
  }
  fs::create_directories(root_ / "install" / "default");
  // The content is not a real icon: the file's presence is what decides.
  std::ofstream(root_ / "install" / "default" / "app.ico") << "icon";
  std::ofstream(root_ / "install" / "Unsetup.ico") << "icon";
  ASSERT_TRUE(shortcuts_step(v_, directory_));
  const std::pair<std::string, int> branding{directory_ + "\\default\\app.ico", 0};
  EXPECT_EQ(link_icon(l.desktop.link), branding);
  EXPECT_EQ(link_icon(l.start_menu.link), branding);
  // The uninstall link takes Unsetup.ico from the installation directory and not the branding's
  // icon.
  EXPECT_EQ(link_icon(l.uninstall.link), (std::pair<std::string, int>{directory_ + "\\Unsetup.ico", 0}));
}

TEST_F(RegistrationWinTest, AFailingDesktopLinkLeavesTheStartMenuLinks) {
  const auto l = layout();
  // A directory with content where the desktop link belongs cannot be replaced.
  fs::create_directories(base::utf8_to_os(l.desktop.link + "\\inside"));
  auto result = run();
  // The failure comes back as one failed step, although the other two links of that step were
  // made.
  ASSERT_EQ(result.failed_steps.size(), 1u);
  EXPECT_TRUE(result.failed_steps[0].starts_with("shortcuts: " + l.desktop.link + ": ")) << result.failed_steps[0];
  EXPECT_EQ(result.failed_steps[0].find("; "), std::string::npos);
  EXPECT_EQ(link_target(l.start_menu.link), directory_ + "\\velmor.exe");
  EXPECT_EQ(link_target(l.uninstall.link), directory_ + "\\Uninstall.exe");
  // Shortcuts are the last step, so their failure is the last line of the log.
  EXPECT_EQ(result.log_lines.back(), "registration step failed: " + result.failed_steps[0]);
}

}  // namespace
}  // namespace velmor::platform
