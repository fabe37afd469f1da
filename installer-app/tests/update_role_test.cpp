/*
 * Checks choose_without_payload_role, which decides whether a run is the uninstaller, the
 * uninstaller's copy, an in-place update or the online installer. The answer depends on where the
 * executable really lies: folders are matched by file identity and not by spelling, and the files
 * that count must be regular files with a single link. FakeEffects answers the function's
 * questions from maps, and the fixture fills it with a state that gives an in-place update. The
 * table tests alter a copy of that state for each case and compare the role, and for refused
 * updates the reason as well.
 */
#include "installer-app/update_role.hpp"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "installer-base/os_string.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::app {
namespace {

namespace fs = std::filesystem;
using base::FileKind;

// A file system of named entries and one Uninstall key; every question is
// recorded.
class FakeEffects final : public UpdateRoleEffects {
 public:
  base::Result<fs::path> resolved_executable;
  // Holds one of three answers: an error when the key cannot be read, an empty optional when
  // nothing is registered, or the recorded folder.
  base::Result<std::optional<fs::path>> registered = std::optional<fs::path>();
  // A stored error stands for a path that cannot be examined, a stored empty optional for one that
  // does not exist.
  std::map<fs::path, base::Result<std::optional<base::FileIdentity>>> identities;
  std::map<fs::path, base::Result<FileLinks>> files;
  std::optional<fs::path> private_directory;
  std::vector<std::string> asked;

  base::Result<fs::path> executable() override {
    asked.push_back("executable");
    return resolved_executable;
  }
  base::Result<std::optional<fs::path>> registered_location(std::string_view key) override {
    asked.push_back("registered " + std::string(key));
    return registered;
  }
  base::Result<std::optional<base::FileIdentity>> identity(const fs::path& path) override {
    asked.push_back("identity " + base::shown_path(path));
    auto found = identities.find(path);
    // A path without an entry is answered as not existing, which is a valid answer and not an
    // error.
    return found == identities.end() ? std::optional<base::FileIdentity>() : found->second;
  }
  base::Result<FileLinks> file_links(const fs::path& file) override {
    asked.push_back("file " + base::shown_path(file));
    auto found = files.find(file);
    // A file without an entry gets a default FileLinks; the cases that erase the client or the
    // receipt expect that to be read as "does not exist".
    return found == files.end() ? FileLinks{} : found->second;
  }
  // Not added to asked, so the order check below says nothing about this question.
  std::optional<fs::path> installer_directory() override { return private_directory; }
};

class UpdateRole : public ::testing::Test {
 protected:
  // The stub in an installation that the Uninstall key records under
  // another spelling of the same folder.
  UpdateRole() {
    fake_.resolved_executable = executable_;
    fake_.registered = std::optional<fs::path>(registered_);
    // Two paths with one identity stand for two spellings of one folder, so a comparison of the
    // path text would fail these tests.
    fake_.identities.emplace(install_, kInstall);
    fake_.identities.emplace(registered_, kInstall);
    fake_.identities.emplace(downloads_, kDownloads);
    // Downloads gets a full client and receipt too, so a run from there can be refused only
    // because of its folder.
    for (const auto& file : {client(install_), receipt(install_), client(downloads_), receipt(downloads_)}) {
      fake_.files.emplace(file, FileLinks{FileKind::RegularFile, 1});
    }
  }

  fs::path client(const fs::path& directory) const {
    return directory / base::utf8_to_os(configuration_.installer.application_executable);
  }
  fs::path receipt(const fs::path& directory) const {
    return directory / base::utf8_to_os(configuration_.manifest_identity().receipt_file_name);
  }
  // Runs on the fixture's own fake; the table tests call the function directly with a changed
  // copy.
  WithoutPayloadChoice choose() { return choose_without_payload_role(configuration_, fake_); }

  // The two folders share the first number and differ in the second; a case below does the
  // reverse, so both numbers have to be compared.
  static constexpr base::FileIdentity kInstall{7, 100};
  static constexpr base::FileIdentity kDownloads{7, 200};
  const presentation::ApplicationConfiguration configuration_ = presentation::load_active_configuration().value();
  const fs::path install_ = fs::path("/drive/Program Files/velmor");
  const fs::path registered_ = fs::path("/drive/PROGRA~1/VELMOR");
  const fs::path downloads_ = fs::path("/drive/Users/me/Downloads");
  // Has to be declared after install_, because members are initialised in the order of their
  // declaration.
  const fs::path executable_ = install_ / "VelmorUpdate.exe";
  FakeEffects fake_;
};

// The registered installation, matched by identity whatever its spelling;
// the update runs from the final path, not from the path it was started by.
TEST_F(UpdateRole, TheRegisteredInstallationIsUpdated) {
  const auto choice = choose();
  EXPECT_EQ(choice.role, WithoutPayloadRole::InPlaceUpdate);
  EXPECT_EQ(choice.executable, executable_);
  EXPECT_EQ(choice.log_line, "");
  // The uninstaller's rule is asked first, then the update's.
  const auto uninstaller = registered_ / "Uninstall.exe";
  // After the executable come four questions for the uninstaller's rule: the key, the registered
  // folder, the running file and the registered Uninstall.exe. The update's rule then examines the
  // client and the receipt, reads the key again and compares the two folders. A change in the
  // number or order of questions fails here even if the role stays right.
  EXPECT_EQ(fake_.asked, (std::vector<std::string>{
                             "executable", "registered " + configuration_.installer.uninstall_registry_key,
                             "identity " + base::shown_path(registered_), "identity " + base::shown_path(executable_),
                             "identity " + base::shown_path(uninstaller), "file " + base::shown_path(client(install_)),
                             "file " + base::shown_path(receipt(install_)),
                             "registered " + configuration_.installer.uninstall_registry_key,
                             "identity " + base::shown_path(registered_), "identity " + base::shown_path(install_)}));
}

// Every other folder, file or answer runs the online installer, with the
// reason in one line.
TEST_F(UpdateRole, AnythingElseIsTheOnlineInstallerWithItsReason) {
  const auto planted = downloads_ / "Setup.exe";
  const std::string prefix = "in-place update not chosen: ";
  struct Case {
    std::string name;
    std::function<void(FakeEffects&)> arrange;
    std::string reason;
  };
  // Each entry changes one answer in a state that would otherwise give an in-place update, so the
  // expected reason shows which answer decided.
  const std::vector<Case> cases = {
      {"planted files in a folder that is not registered", [&](FakeEffects& f) { f.resolved_executable = planted; },
       base::shown_path(downloads_) + " is not the registered installation " + base::shown_path(registered_)},
      {"no installation registered", [](FakeEffects& f) { f.registered = std::optional<fs::path>(); },
       "no installation is registered"},
      {"another installation registered",
       [&](FakeEffects& f) {
         // {8, 100} against {7, 100}: the second number still matches, so only the first tells the
         // two folders apart.
         f.identities.insert_or_assign(registered_, base::FileIdentity{8, 100});
       },
       base::shown_path(install_) + " is not the registered installation " + base::shown_path(registered_)},
      {"the registered folder is gone",
       [&](FakeEffects& f) { f.identities.insert_or_assign(registered_, std::optional<base::FileIdentity>()); },
       "the registered installation " + base::shown_path(registered_) + " does not exist"},
      {"the Uninstall key unreadable", [](FakeEffects& f) { f.registered = base::fail("access denied (os error 5)"); },
       "the registered installation cannot be read: access denied (os error 5)"},
      {"the executable's folder unreadable",
       [&](FakeEffects& f) { f.identities.insert_or_assign(install_, base::fail("sharing (os error 32)")); },
       base::shown_path(install_) + " cannot be examined: sharing (os error 32)"},
      {"the executable's own file unresolved", [](FakeEffects& f) { f.resolved_executable = base::fail("gone"); },
       "the executable's own file cannot be resolved: gone"},
      {"receipt only", [&](FakeEffects& f) { f.files.erase(client(install_)); },
       base::shown_path(client(install_)) + " does not exist"},
      {"client only", [&](FakeEffects& f) { f.files.erase(receipt(install_)); },
       base::shown_path(receipt(install_)) + " does not exist"},
      {"client is a directory",
       [&](FakeEffects& f) {
         f.files.insert_or_assign(client(install_), FileLinks{FileKind::Directory, 1});
       },
       base::shown_path(client(install_)) + " is a directory"},
      {"receipt is a link",
       [&](FakeEffects& f) {
         // The link count stays 1 here, so the kind alone has to cause the refusal.
         f.files.insert_or_assign(receipt(install_), FileLinks{FileKind::Link, 1});
       },
       base::shown_path(receipt(install_)) + " is a link"},
      {"client is a device",
       [&](FakeEffects& f) {
         // A kind that is neither directory nor link gets the general wording.
         f.files.insert_or_assign(client(install_), FileLinks{FileKind::Other, 1});
       },
       base::shown_path(client(install_)) + " is not a regular file"},
      {"client with a second hard link",
       [&](FakeEffects& f) {
         // The kind is right but the count is 2: the same file can be reached under another name,
         // so its place in the folder is not enough.
         f.files.insert_or_assign(client(install_), FileLinks{FileKind::RegularFile, 2});
       },
       base::shown_path(client(install_)) + " has 2 links"},
      {"receipt with a second hard link",
       [&](FakeEffects& f) {
         f.files.insert_or_assign(receipt(install_), FileLinks{FileKind::RegularFile, 2});
       },
       base::shown_path(receipt(install_)) + " has 2 links"},
      {"receipt unreadable",
       [&](FakeEffects& f) { f.files.insert_or_assign(receipt(install_), base::fail("denied (os error 5)")); },
       base::shown_path(receipt(install_)) + " cannot be examined: denied (os error 5)"},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that neither a changed answer nor a recorded question carries
    // over to the next.
    FakeEffects fake = fake_;
    c.arrange(fake);
    const auto choice = choose_without_payload_role(configuration_, fake);
    EXPECT_EQ(choice.role, WithoutPayloadRole::OnlineInstaller) << c.name;
    EXPECT_EQ(choice.log_line, prefix + c.reason) << c.name;
  }
}

// The uninstaller is the registered installation's own file; its copy is
// the file of its name in the installer directory. Any other file, a second
// name or a link of either, or no registration, is neither.
TEST_F(UpdateRole, TheUninstallerAndItsCopyAreTheRegisteredFilesOnly) {
  const auto uninstaller = install_ / "Uninstall.exe";
  const auto registered_uninstaller = registered_ / "Uninstall.exe";
  const auto temp = fs::path("/drive/Windows/Temp/velmor-installer");
  const auto copy = temp / "uninstaller-copy.exe";
  constexpr base::FileIdentity kUninstaller{7, 101}, kTemp{7, 300}, kCopy{7, 301};
  // Sets up a state in which both the uninstaller and its copy are recognised; the executable
  // passed in decides which of the two is running.
  const auto arrange = [&](FakeEffects& f, const fs::path& executable) {
    f.resolved_executable = executable;
    f.private_directory = temp;
    f.identities.insert_or_assign(uninstaller, kUninstaller);
    f.identities.insert_or_assign(registered_uninstaller, kUninstaller);
    f.identities.insert_or_assign(temp, kTemp);
    f.identities.insert_or_assign(copy, kCopy);
    // Only the spelling under install_ gets a file entry, so the link check has to look at the
    // running file and not at the registered spelling of it.
    f.files.insert_or_assign(uninstaller, FileLinks{FileKind::RegularFile, 1});
    f.files.insert_or_assign(copy, FileLinks{FileKind::RegularFile, 1});
  };
  struct Case {
    std::string name;
    fs::path executable;
    std::function<void(FakeEffects&)> change;
    WithoutPayloadRole role;
  };
  const std::vector<Case> cases = {
      {"the uninstaller", uninstaller, [](FakeEffects&) {}, WithoutPayloadRole::Uninstaller},
      {"its copy", copy, [](FakeEffects&) {}, WithoutPayloadRole::UninstallerCopy},
      {"the uninstaller with a second name", uninstaller,
       [&](FakeEffects& f) {
         // With two links it no longer counts as the uninstaller, but the client and receipt
         // beside it are still good, so the run falls through to an in-place update.
         f.files.insert_or_assign(uninstaller, FileLinks{FileKind::RegularFile, 2});
       },
       WithoutPayloadRole::InPlaceUpdate},
      {"the copy with a second name", copy,
       [&](FakeEffects& f) {
         // The installer directory holds no client or receipt, so a refused copy cannot become an
         // update and ends as the online installer.
         f.files.insert_or_assign(copy, FileLinks{FileKind::RegularFile, 2});
       },
       WithoutPayloadRole::OnlineInstaller},
      {"a link to the uninstaller planted in Downloads", downloads_ / "Uninstall.exe",
       [&](FakeEffects& f) {
         // The identity is the uninstaller's own, so it is the kind Link that has to refuse this
         // one.
         f.identities.insert_or_assign(downloads_ / "Uninstall.exe", kUninstaller);
         f.files.insert_or_assign(downloads_ / "Uninstall.exe", FileLinks{FileKind::Link, 1});
       },
       WithoutPayloadRole::OnlineInstaller},
      {"a copy elsewhere under the copy's name", downloads_ / "uninstaller-copy.exe",
       [&](FakeEffects& f) {
         // The file is regular with one link, but it has no identity entry and lies outside the
         // installer directory; the right name alone is not enough.
         f.files.insert_or_assign(downloads_ / "uninstaller-copy.exe", FileLinks{FileKind::RegularFile, 1});
       },
       WithoutPayloadRole::OnlineInstaller},
      {"no registered installation", copy, [](FakeEffects& f) { f.registered = std::optional<fs::path>(); },
       WithoutPayloadRole::OnlineInstaller},
      {"the registered folder gone", uninstaller,
       [&](FakeEffects& f) { f.identities.insert_or_assign(registered_, std::optional<base::FileIdentity>()); },
       WithoutPayloadRole::OnlineInstaller},
      {"no installer directory", copy, [](FakeEffects& f) { f.private_directory.reset(); },
       WithoutPayloadRole::OnlineInstaller},
  };
  for (const auto& c : cases) {
    FakeEffects fake = fake_;
    arrange(fake, c.executable);
    // Has to run after arrange, which would otherwise put the normal answers back, such as a link
    // count of 1 over the 2 set by a case.
    c.change(fake);
    const auto choice = choose_without_payload_role(configuration_, fake);
    EXPECT_EQ(choice.role, c.role) << c.name;
    if (c.role == WithoutPayloadRole::Uninstaller || c.role == WithoutPayloadRole::UninstallerCopy) {
      // The installation is given in the spelling of the Uninstall key, while the executable keeps
      // its own resolved path: for the uninstaller, registered_ against a file under install_.
      EXPECT_EQ(choice.installation, registered_) << c.name;
      EXPECT_EQ(choice.executable, c.executable) << c.name;
    }
  }
}

}  // namespace
}  // namespace velmor::app
