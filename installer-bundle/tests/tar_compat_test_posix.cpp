// Update packages made by the system's tar programs, as a release engineer
// might make them by hand, and our own update packages read by them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/update_package_writer.hpp"

namespace velmor::bundle {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// SetUp stages a package tree and its manifest, pack or the writer turns it into p.tar.zst, and
// read_back passes that file through the installer's reader and compares the contents with files_.
class TarCompatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string long_dir(60, 'd');
    // The long name has 60 + 1 + 70 + 4 = 135 bytes, too many for the 100-byte name field, but it
    // splits at the slash into a prefix of 60 and a name of 74, so even plain ustar can store it.
    files_ = {{"velmor.exe", "MZ client"},
              {long_dir + "/" + std::string(70, 'f') + ".dll", "a name over a hundred bytes"},
              {"数据/配置.json", "{}"},
              {"empty.txt", ""}};
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& [path, data] : files_) {
      // Size and hash are taken from the same string that is written to the stage, so manifest and
      // files agree.
      list.push_back({{"path", path}, {"size", data.size()}, {"sha256", hex_sha256(data)}});
      write(stage() / "__installer" / "files" / path, data);
    }
    write(stage() / "__installer" / "payload-manifest.json", nlohmann::ordered_json{{"schemaVersion", 1},
                                                                                    {"productId", "velmor"},
                                                                                    {"version", "1"},
                                                                                    {"architecture", "x64"},
                                                                                    {"entryExecutable", "velmor.exe"},
                                                                                    {"receiptFileName", ".r.json"},
                                                                                    {"files", list}}
                                                                 .dump());
  }

  fs::path stage() const { return dir_ / "stage"; }

  static void write(const fs::path& p, const std::string& data) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of this statement, so the data is on disk before a
    // tar program reads it.
    std::ofstream(p, std::ios::binary) << data;
  }

  // Runs `tool` in the staging directory; the manifest goes first.
  bool pack(const std::string& tool, const std::string& extra = "") {
    // Running inside the stage keeps the stored names relative, starting at __installer. The
    // package goes one level up, outside the tree being packed and where read_back looks for it.
    const std::string command = "cd '" + stage().string() + "' && " + tool + " --zstd -cf ../p.tar.zst " + extra +
                                " __installer/payload-manifest.json __installer/files >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
  }

  struct Run {
    int status = -1;
    std::string out, err;
  };
  // Runs `command` in the test directory.
  Run run(const std::string& command) {
    Run r;
    // Zero means that both the cd and the command succeeded. The error stream gets its own file so
    // that a test can tell warnings from the listing.
    r.status = std::system(("cd '" + dir_.path().string() + "' && " + command + " >out.txt 2>err.txt").c_str());
    r.out = read(dir_ / "out.txt");
    r.err = read(dir_ / "err.txt");
    return r;
  }

  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    // getline drops the newline, and a final newline adds no empty line, so the result compares
    // directly with a list of names.
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  std::string read_back() {
    auto d = inspect_update_package(dir_ / "p.tar.zst");
    if (!d) return d.error();
    auto opened = open_for_extraction(*d);
    if (!opened) return opened.error();
    RecordingTarget target;
    auto status = extract(*opened, target);
    if (!status) return status.error();
    for (const auto& [path, data] : files_) {
      if (target.committed[path] != data) return "content differs: " + path;
    }
    return "ok";
  }

  TempDir dir_;
  std::vector<std::pair<std::string, std::string>> files_;
};

TEST_F(TarCompatTest, GnuTarAndBsdtarInEveryFormat) {
  const std::pair<const char*, const char*> makers[] = {{"tar", "--format=ustar"},     {"tar", "--format=gnu"},
                                                        {"tar", "--format=pax"},       {"bsdtar", "--format=ustar"},
                                                        {"bsdtar", "--format=gnutar"}, {"bsdtar", "--format=pax"}};
  for (const auto& [tool, format] : makers) {
    if (!pack(tool, format)) {
      // Skipping to the next pair keeps read_back away from a package that an earlier pair left
      // behind, and the remaining formats still run.
      ADD_FAILURE() << tool << " " << format << " could not pack";
      continue;
    }
    EXPECT_EQ(read_back(), "ok") << tool << " " << format;
  }
}

TEST_F(TarCompatTest, RefusesLinksDevicesAndFifos) {
  const auto files = stage() / "__installer" / "files";
  // Each case pairs a function that creates one special file with the type name expected at the
  // end of the reader's error.
  const std::pair<std::function<bool()>, std::string> cases[] = {
      {[&] { return symlink("velmor.exe", (files / "link").c_str()) == 0; }, "Symlink"},
      // Sorted after its target, so that the target is the stored copy.
      {[&] { return link((files / "velmor.exe").c_str(), (files / "zz-hard").c_str()) == 0; }, "Link"},
      {[&] { return mkfifo((files / "fifo").c_str(), 0644) == 0; }, "Fifo"},
      {[&] { return mknod((files / "char").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; }, "Char"},
      {[&] { return mknod((files / "block").c_str(), S_IFBLK | 0644, makedev(7, 0)) == 0; }, "Block"},
  };
  for (const auto& [make, type] : cases) {
    // Clearing all five names leaves only the current case's special file in the stage, so the
    // error can come from no other. Removing a name that does not exist is no error.
    for (const char* name : {"link", "zz-hard", "fifo", "char", "block"}) fs::remove(files / name);
    // Creating device nodes usually needs elevated rights; without them the case is reported as a
    // failure and the others go on.
    if (!make()) {
      ADD_FAILURE() << "cannot create a " << type << " here";
      continue;
    }
    ASSERT_TRUE(pack("tar", "--format=pax --sort=name"));
    EXPECT_EQ(read_back(), "update package entry type is unsafe: " + type);
  }
}

// Names go in as the pax standard's UTF-8 path records: GNU tar and bsdtar
// list each one exactly and warn about nothing (an unknown header keyword,
// for one), and the installer still reads the package.
TEST_F(TarCompatTest, SystemTarProgramsReadOurUpdatePackages) {
  // Declared before the writer because the sink appends to it by reference.
  Bytes tar;
  UpdatePackageWriter writer([&](std::span<const std::uint8_t> b) {
    tar.insert(tar.end(), b.begin(), b.end());
    return base::Status{};
  });
  // The staged manifest is reused, so its sizes and hashes match the data written below.
  ASSERT_TRUE(writer.begin(read(stage() / "__installer" / "payload-manifest.json")));
  // Collects the expected listing in writing order, manifest first. The exact comparison below
  // also means that the writer adds no directory entries, which a listing would show.
  std::vector<std::string> names = {std::string(kManifestEntryName)};
  for (const auto& [path, data] : files_) {
    ASSERT_TRUE(writer.add_file(path, data.size()));
    ASSERT_TRUE(writer.write(bytes_of(data)));
    names.push_back(std::string(kUpdatePackageFilesPrefix) + path);
  }
  ASSERT_TRUE(writer.finish());
  // Stored under the name that pack uses, so read_back and both listers open this package.
  write_file(dir_ / "p.tar.zst", zstd_compress(tar));

  for (const char* lister : {"tar --zstd -tf", "bsdtar -tf"}) {
    // In a plain C locale GNU tar would list the non-ASCII name as octal escapes, and the
    // comparison would fail. The assignment precedes the lister itself, after run's cd, so it
    // applies to that program.
    const auto listed = run(std::string("LC_ALL=C.UTF-8 ") + lister + " p.tar.zst");
    EXPECT_EQ(listed.status, 0) << lister;
    EXPECT_EQ(listed.err, "") << lister;
    EXPECT_EQ(lines(listed.out), names) << lister;
  }
  EXPECT_EQ(read_back(), "ok");
}

}  // namespace
}  // namespace velmor::bundle
