// installer-pack delta over every kind of release it reads: what it writes
// rebuilds the new release byte for byte from the old one, and whatever it
// refuses leaves the output as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "installer-base/input_file.hpp"
#include "installer-base/mapped_file.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle-test/fixtures.hpp"
#include "installer-delta-test/releases.hpp"
#include "installer-delta/delta_apply.hpp"
#include "installer-delta/delta_format.hpp"
#include "installer-pack/payload_directory.hpp"
#include "pack_run.hpp"
#include "velmor-test/files.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using delta_test::Files;
using testing::read_text;

// Defined before kOld and kNew, which copy from it during start-up; objects in one source file are
// initialized in the order they stand. It must hold at least 40000 bytes, or the substr calls in
// kNew throw.
const std::string kEngine = delta_test::code_like(1, 8192);
// Must hold at least 9100 bytes for the cut that kNew makes.
const std::string kLibrary = delta_test::code_like(2, 4096);

// Unchanged, changed, renamed with its version, moved, added and removed;
// each release brings its own uninstaller, so that a full installer packs
// the same files as the other kinds (else its stub goes there).
const Files kOld = {{"velmor.exe", kEngine},
                    {"Uninstall.exe", "MZ the release's uninstaller"},
                    {"engine-6.0.dll", kLibrary},
                    {"notes.txt", "release notes\n"},
                    {"gone.txt", "removed in the next release\n"},
                    {"data/moved.bin", delta_test::code_like(3, 256)}};
// velmor.exe gains three bytes at offset 40000 and the library loses the 100 bytes from 9000 to
// 9099, so all that follows is shifted. lib/moved.bin counts as moved only because code_like gives
// the same bytes for the same arguments.
const Files kNew = {{"velmor.exe", kEngine.substr(0, 40000) + "fix" + kEngine.substr(40000)},
                    {"Uninstall.exe", "MZ the release's uninstaller"},
                    {"engine-6.1.dll", kLibrary.substr(0, 9000) + kLibrary.substr(9100)},
                    {"notes.txt", "release notes\n"},
                    {"lib/moved.bin", delta_test::code_like(3, 256)},
                    {"added.txt", "new in 6.1.0\n"}};

// The numeric values become part of file names in release(): 0, 1 and 2 in this order. Tests spell
// out names such as "to-0.tar.zst" and "from-2.json", so reordering the enumerators breaks them.
enum class Kind { UpdatePackage, FullInstaller, Directory };
constexpr Kind kKinds[] = {Kind::UpdatePackage, Kind::FullInstaller, Kind::Directory};
// Gives the words the command itself prints for a kind, since the report is compared with them.
const char* name_of(Kind k) {
  return k == Kind::UpdatePackage   ? "update package"
         : k == Kind::FullInstaller ? "full installer"
                                    : "payload directory";
}

// Collects a rebuilt file in memory. Pieces are appended in the order they arrive, so it works for
// one write or many, and the empty status tells the caller to go on.
struct MemoryDestination : bundle::Destination {
  std::string bytes;
  base::Status write(std::span<const std::uint8_t> b) override {
    bytes.append(reinterpret_cast<const char*>(b.data()), b.size());
    return {};
  }
};

// The members are public because the refusal cases are built by free functions and lambdas, which
// call p, release and write_payload from outside the class.
class DeltaCommandTest : public ::testing::Test {
 public:
  std::string p(const std::string& name) const { return (dir_.path() / name).string(); }

  // Replaces out_ and err_ on each call. release() calls it too, so the releases must be built
  // before the run whose messages a test checks.
  int run(const std::vector<std::string>& args) {
    auto r = testing::run_pack(args);
    out_ = std::move(r.out);
    err_ = std::move(r.err);
    return r.code;
  }

  // Adds and overwrites files but removes none. A caller that wants a smaller tree under a name
  // already used must clear it first.
  void write_payload(const std::string& name, const Files& files) {
    for (const auto& [path, bytes] : files) test_support::write_text(fs::path(p(name)) / fs::path(path), bytes);
  }

  // The arguments that name `files` packed as `kind` at `version`.
  std::vector<std::string> release(const std::string& role, Kind kind, const Files& files, const char* version) {
    // Role "from" with an update package gives the directory from-0 and the package
    // from-0.tar.zst, so the two roles and the three kinds do not overwrite each other.
    const auto name = role + "-" + std::to_string(static_cast<int>(kind));
    write_payload(name, files);
    // Only the two packing commands get these fields; the manifest command below is given the
    // version alone.
    const std::vector<std::string> fields{"--version", version, "--level", "1"};
    auto with = [&](std::vector<std::string> args) {
      args.insert(args.end(), fields.begin(), fields.end());
      return args;
    };
    switch (kind) {
      case Kind::UpdatePackage:
        // EXPECT is used here because gtest's ASSERT macros need a function that returns void.
        EXPECT_EQ(run(with({"update-package", "--payload", p(name), "-o", p(name + ".tar.zst")})), 0) << err_;
        return {"--" + role, p(name + ".tar.zst")};
      case Kind::FullInstaller:
        bundle::testing::write_file(p("Setup.exe"), bundle::testing::make_pe());
        EXPECT_EQ(run(with({"bundle", "--stub", p("Setup.exe"), "--payload", p(name), "-o", p(name + ".exe")})), 0)
            << err_;
        return {"--" + role, p(name + ".exe")};
      case Kind::Directory:
        // The manifest goes beside the directory, not into it, because delta refuses a directory
        // with a file that its manifest does not list.
        EXPECT_EQ(run({"manifest", p(name), "--version", version, "-o", p(name + ".json")}), 0) << err_;
        return {"--" + role, p(name), "--" + role + "-manifest", p(name + ".json")};
    }
    return {};
  }

  // Every file of the new release made from `installed` through the delta,
  // as the updater reads it: the delta through its handle, each base file
  // mapped.
  base::Result<Files> apply(const std::string& delta_path, const Files& installed, delta::Delta* read_back = nullptr) {
    // The base files come from the map passed in and not from a tree that release() wrote, so the
    // result depends only on the delta and on these files.
    write_payload("installed", installed);
    auto file = base::InputFile::open(delta_path);
    if (!file) return base::fail(file.error());
    auto d = delta::read_delta(*file);
    if (!d) return base::fail(d.error());
    Files made;
    for (const auto& record : d->records) {
      // Declared before `mapped`, which is made from it, so that the mapping is destroyed first.
      // Both are new for each record and stay empty when the record needs no base.
      std::optional<base::InputFile> base_file;
      std::optional<base::MappedFile> mapped;
      if (delta::uses_base(record.kind)) {
        // An unchanged file has the same path in both releases, so the new manifest's path finds
        // it. Other records name their base: lib/moved.bin is read from data/moved.bin.
        // delta::Kind is not the Kind of this test.
        const auto path = record.kind == delta::Kind::Unchanged ? d->manifest.manifest.files[record.file_index].path
                                                                : record.base_path;
        auto opened = base::InputFile::open(fs::path(p("installed")) / fs::path(path));
        if (!opened) return base::fail(opened.error());
        base_file.emplace(std::move(*opened));
        auto view = base::MappedFile::map(*base_file);
        if (!view) return base::fail(view.error());
        mapped.emplace(std::move(*view));
      }
      MemoryDestination out;
      // A record without a base gets an empty span; the open delta file is passed along for each
      // record, so it must outlive the loop.
      auto s = delta::apply_file(*d, record, *file, mapped ? mapped->bytes() : std::span<const std::uint8_t>{}, out);
      if (!s) return base::fail(s.error());
      made[d->manifest.manifest.files[record.file_index].path] = std::move(out.bytes);
    }
    // Comes last because the loop reads its records and manifest from the object moved away here.
    if (read_back != nullptr) *read_back = std::move(*d);
    return made;
  }

  bundle::testing::TempDir dir_;
  std::string out_, err_;
};

// Where two release() calls stand among the arguments, the language does not fix which runs first,
// so neither may rely on the other.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Each kind of old release to each kind of new one: the same delta bytes,
// naming the base by its version and manifest, rebuilding the new release.
TEST_F(DeltaCommandTest, EveryKindOfReleaseGivesTheDeltaThatRebuildsTheNewOne) {
  // Holds the bytes from the first of the nine pairs; the deltas of the other eight must equal
  // them.
  std::optional<std::string> first;
  for (const auto from : kKinds) {
    for (const auto to : kKinds) {
      SCOPED_TRACE(std::string(name_of(from)) + " to " + name_of(to));
      const auto args = joined(joined({"delta", "-o", p("update.delta")}, release("from", from, kOld, "6.0.0")),
                               release("to", to, kNew, "6.1.0"));
      ASSERT_EQ(run(args), 0) << err_;
      EXPECT_NE(out_.find("delta from 6.0.0 (" + std::string(name_of(from)) + ") to 6.1.0 (" + name_of(to) + ")"),
                std::string::npos)
          << out_;
      // Five of the six files in kNew: Uninstall.exe and notes.txt are unchanged, lib/moved.bin is
      // copied, velmor.exe and engine-6.1.dll are patched. The sixth, added.txt, is stored whole.
      EXPECT_NE(out_.find("files: 2 unchanged, 1 copied, 2 patched ("), std::string::npos) << out_;
      EXPECT_NE(out_.find("  lib/moved.bin: copied from data/moved.bin\n"), std::string::npos) << out_;
      EXPECT_NE(out_.find("  engine-6.1.dll: "), std::string::npos) << out_;
      EXPECT_NE(out_.find(" against engine-6.0.dll, "), std::string::npos) << out_;
      EXPECT_NE(out_.find("  added.txt: whole, "), std::string::npos) << out_;

      delta::Delta read;
      const auto made = apply(p("update.delta"), kOld, &read);
      ASSERT_TRUE(made) << made.error();
      EXPECT_EQ(*made, kNew);
      EXPECT_EQ(read.base_version, "6.0.0");
      // This file exists only once a directory has served as the old release, so the result is
      // looked at only in those rounds.
      auto old_manifest = bundle::load_manifest(p("from-2.json"));
      if (from == Kind::Directory) {
        ASSERT_TRUE(old_manifest) << old_manifest.error();
        // Checked for directories only, but since all nine deltas have the same bytes, the hash
        // holds for the other kinds of old release as well.
        EXPECT_EQ(read.base_manifest_sha256, base::sha256(serialize_manifest(old_manifest->manifest)));
      }
      const auto bytes = read_text(p("update.delta"));
      if (!first) first = bytes;
      EXPECT_EQ(bytes, *first);
      EXPECT_FALSE(fs::exists(p("update.delta.partial")));
    }
  }
}

// The system's temporary folder for this process, until dropped.
class TemporaryFolder {
 public:
  // Changes the environment of the whole process, so it must live only around the runs that need
  // it.
  explicit TemporaryFolder(const std::string& path) {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      // The value is copied at once, because the pointer from getenv may no longer be valid after
      // the variable is set. An empty optional records that the variable was not set.
      saved_.emplace_back(value != nullptr ? std::optional<std::string>(value) : std::nullopt);
      set(name, path.c_str());
    }
  }
  // saved_ has one entry for each name, in the order of kNames, so the same index serves both; a
  // variable that was unset becomes unset again.
  ~TemporaryFolder() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
  }

 private:
#ifdef _WIN32
  // Windows looks at TMP before TEMP when it chooses the temporary folder, so both are replaced.
  static constexpr const char* kNames[] = {"TMP", "TEMP"};
  // _putenv_s removes a variable when given an empty string, so null has the same effect here as
  // unsetenv has elsewhere.
  static void set(const char* name, const char* value) { _putenv_s(name, value != nullptr ? value : ""); }
#else
  static constexpr const char* kNames[] = {"TMPDIR"};
  static void set(const char* name, const char* value) {
    if (value != nullptr)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
#endif
  std::vector<std::optional<std::string>> saved_;
};

// A fresh temporary folder of its own, so that what the command unpacks can
// be seen to go: after a delta, and after a new release refused once the
// old one was unpacked.
TEST_F(DeltaCommandTest, WhatItUnpacksIsRemoved) {
  // Both releases are packed before the folder is switched, so whatever appears in tmp comes from
  // the delta runs.
  const auto from = release("from", Kind::FullInstaller, kOld, "6.0.0");
  const auto to = release("to", Kind::Directory, kNew, "6.1.0");
  fs::create_directories(p("tmp"));
  // The results are kept for checks after the block, when the environment is already restored.
  int code = 0, refused = 0;
  bool unpacked_removed = false;
  {
    const TemporaryFolder folder(p("tmp"));
    code = run(joined(joined({"delta", "-o", p("update.delta")}, from), to));
    // Must be read before the second run, which uses the same folder.
    unpacked_removed = fs::is_empty(p("tmp"));
    // Only the case of one letter differs from the listed file. The length stays the same, so the
    // change shows in the hash and not in the size.
    test_support::write_text(fs::path(p("to-2")) / "notes.txt", "Release notes\n");
    refused = run(joined(joined({"delta", "-o", p("refused.delta")}, from), to));
  }
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(unpacked_removed);
  EXPECT_EQ(refused, 1);
  EXPECT_NE(err_.find("notes.txt is not the file its manifest describes"), std::string::npos) << err_;
  EXPECT_TRUE(fs::is_empty(p("tmp")));
  EXPECT_FALSE(fs::exists(p("refused.delta")));
}

// Where the delta cannot be written or put in place: nothing half written
// is left, and a directory in the way stays as it was.
TEST_F(DeltaCommandTest, AnOutputThatCannotBeWrittenLeavesNothing) {
  // Both packages are good, so the failures below come from the output path alone.
  const auto pair =
      joined(release("from", Kind::UpdatePackage, kOld, "6.0.0"), release("to", Kind::UpdatePackage, kNew, "6.1.0"));
  // The parent directory does not exist, and the command must not create it.
  const auto missing = fs::path(p("missing")) / "update.delta";
  EXPECT_EQ(run(joined({"delta", "-o", missing.string()}, pair)), 1);
  EXPECT_NE(err_.find("cannot write "), std::string::npos) << err_;
  EXPECT_FALSE(fs::exists(p("missing")));

  // A directory that is not empty holds the output's name. The delta can be written, and the
  // failure comes only when it is to be renamed into place.
  test_support::write_text(fs::path(p("taken")) / "kept.txt", "kept");
  EXPECT_EQ(run(joined({"delta", "-o", p("taken")}, pair)), 1);
  EXPECT_NE(err_.find("cannot rename "), std::string::npos) << err_;
  EXPECT_EQ(read_text(fs::path(p("taken")) / "kept.txt"), "kept");
  EXPECT_FALSE(fs::exists(p("taken.partial")));
}

struct Refusal {
  // Also the key into kDetails, so the two spellings must match exactly for the detail to be
  // checked.
  const char* name;
  // Writes what the case needs and returns the arguments after "delta".
  std::function<std::vector<std::string>(DeltaCommandTest&)> args;
  const char* error;  // the start of standard error's text after "installer-pack: error: "
  // 1 is a failure of the work, 2 a usage error. The test also uses 2 to choose the message's
  // prefix and to leave out -o.
  int code = 1;
};

// The contents are kOld and kNew whatever the versions, so cases about version order differ from a
// good pair in the version numbers alone.
std::vector<std::string> pair_of(DeltaCommandTest& t, const char* from_version, const char* to_version,
                                 Kind kind = Kind::UpdatePackage) {
  return joined(t.release("from", kind, kOld, from_version), t.release("to", kind, kNew, to_version));
}

// A payload directory with a manifest written for it by hand.
std::vector<std::string> with_manifest(DeltaCommandTest& t, const std::string& role, const Files& files,
                                       const std::string& product, const std::string& version) {
  // The manifest is filled in here instead of by the manifest command, so that product and version
  // can be chosen freely, such as "next". Sizes and hashes are taken from the files written, so
  // the directory itself matches.
  t.write_payload(role, files);
  bundle::PayloadManifest m;
  m.schema_version = 1;
  m.product_id = product;
  m.version = version;
  m.architecture = "x64";
  m.entry_executable = "velmor.exe";
  m.receipt_file_name = ".velmor-install-receipt.json";
  for (const auto& [path, bytes] : files) m.files.push_back({path, bytes.size(), base::to_hex(base::sha256(bytes))});
  test_support::write_text(t.p(role + ".json"), serialize_manifest(m));
  return {"--" + role, t.p(role), "--" + role + "-manifest", t.p(role + ".json")};
}

std::vector<std::string> damaged_directory(DeltaCommandTest& t, const std::function<void(Files&)>& change) {
  auto args = pair_of(t, "6.0.0", "6.1.0", Kind::Directory);
  // The element after "--to" is the directory's path. The search compares whole strings, so it
  // does not stop at "--to-manifest".
  const auto to = std::find(args.begin(), args.end(), "--to");
  Files files = kNew;
  change(files);
  // write_payload removes nothing, so without this a file erased by `change` would still be there.
  // The manifest stays as it was made for kNew.
  fs::remove_all(*(to + 1));
  t.write_payload("to-2", files);
  return args;
}

std::vector<std::string> flipped(DeltaCommandTest& t, Kind kind, std::size_t from_end) {
  auto args = pair_of(t, "6.0.0", "6.1.0", kind);
  const auto to = std::find(args.begin(), args.end(), "--to");
  auto bytes = read_text(*(to + 1));
  // from_end counts back from the end, 1 being the last byte, and must lie between 1 and the
  // file's size. One bit changes and the length stays the same, unlike in the truncated case.
  bytes[bytes.size() - from_end] ^= 0x10;
  test_support::write_text(*(to + 1), bytes);
  return args;
}

const std::vector<Refusal> kRefusals = {
    {"older", [](auto& t) { return pair_of(t, "6.1.0", "6.0.0"); },
     "--to must be newer than --from: 6.0.0 is not newer than 6.1.0"},
    {"same version", [](auto& t) { return pair_of(t, "6.1.0", "6.1.0.0", Kind::FullInstaller); },
     "--to must be newer than --from: 6.1.0.0 is not newer than 6.1.0"},
    {"not a version number",
     [](auto& t) {
       return joined(with_manifest(t, "from", kOld, "velmor", "6.0.0"), with_manifest(t, "to", kNew, "velmor", "next"));
     },
     "--to version next is not a version number"},
    {"another product",
     [](auto& t) {
       // The versions are in the right order here, so the product is the only thing left to
       // refuse.
       return joined(with_manifest(t, "from", kOld, "velmor", "6.0.0"), with_manifest(t, "to", kNew, "other", "6.1.0"));
     },
     "--from and --to are releases of different products (velmor, other)"},
    {"no such file",
     [](auto& t) {
       // Neither file exists; the message must name --from, the first of the two.
       return std::vector<std::string>{"--from", t.p("none.exe"), "--to", t.p("x")};
     },
     "--from "},
    {"neither kind of package",
     [](auto& t) {
       test_support::write_text(t.p("notes.txt"), "not a package");
       return joined({"--from", t.p("notes.txt")}, t.release("to", Kind::UpdatePackage, kNew, "6.1.0"));
     },
     "--from "},
    {"a directory without its manifest",
     [](auto& t) {
       t.write_payload("plain", kOld);
       return joined({"--from", t.p("plain")}, t.release("to", Kind::UpdatePackage, kNew, "6.1.0"));
     },
     "--from "},
    {"a manifest beside a package",
     [](auto& t) {
       // The file given as a manifest does exist, so the refusal comes from the option standing
       // beside a package.
       auto args = pair_of(t, "6.0.0", "6.1.0");
       return joined(args, {"--to-manifest", t.p("from-0.tar.zst")});
     },
     "--to "},
    {"a directory file changed after its manifest",
     [](auto& t) { return damaged_directory(t, [](Files& f) { f["notes.txt"][0] = 'R'; }); }, "--to "},
    {"a directory file the manifest does not list",
     [](auto& t) { return damaged_directory(t, [](Files& f) { f["stray.txt"] = "x"; }); }, "--to "},
    {"a directory without a listed file",
     [](auto& t) { return damaged_directory(t, [](Files& f) { f.erase("added.txt"); }); }, "--to "},
    {"a damaged update package", [](auto& t) { return flipped(t, Kind::UpdatePackage, 40); }, "--to "},
    {"a damaged full installer", [](auto& t) { return flipped(t, Kind::FullInstaller, 200); }, "--to "},
    {"a truncated update package",
     [](auto& t) {
       auto args = pair_of(t, "6.0.0", "6.1.0");
       const auto bytes = read_text(t.p("to-0.tar.zst"));
       test_support::write_text(t.p("to-0.tar.zst"), bytes.substr(0, bytes.size() / 2));
       return args;
     },
     "--to "},
    {"no output named",
     [](auto& t) {
       // These paths do not exist either, yet the missing -o is what gets reported: usage is
       // checked before any release is opened.
       return std::vector<std::string>{"--from", t.p("a"), "--to", t.p("b")};
     },
     "missing -o", 2},
};

// The detail each refusal must name, beside its start.
const std::map<std::string, std::string> kDetails = {
    {"no such file", "none.exe: no such file or directory"},
    {"neither kind of package", "file is neither a full installer nor an update package"},
    {"a directory without its manifest", "a payload directory needs its manifest (--from-manifest FILE)"},
    {"a manifest beside a package", "a package carries its own manifest: --to-manifest is for a payload directory"},
    {"a directory file changed after its manifest", "notes.txt is not the file its manifest describes"},
    {"a directory file the manifest does not list", "stray.txt is not in its manifest"},
    {"a directory without a listed file", "its manifest lists added.txt, which is not there"},
};

TEST_F(DeltaCommandTest, EachRefusalSaysWhyAndLeavesTheOutputAsItWas) {
  for (const auto& c : kRefusals) {
    SCOPED_TRACE(c.name);
    // Files left by one case would change the next: a stray.txt still in to-2 would be listed by
    // the manifest that the next case makes.
    for (const auto& entry : fs::directory_iterator(dir_.path())) fs::remove_all(entry.path());
    auto args = joined({"delta"}, c.args(*this));
    // The usage case is about the missing -o, so it must not get one.
    if (c.code != 2) args = joined(args, {"-o", p("update.delta")});
    // Written after the builders have run and just before the command, as the earlier output that
    // a refusal must leave alone.
    test_support::write_text(p("update.delta"), "the delta published before");
    EXPECT_EQ(run(args), c.code) << out_;
    const auto shown = c.code == 2 ? "installer-pack delta: " : "installer-pack: error: ";
    EXPECT_TRUE(err_.starts_with(shown + std::string(c.error))) << err_;
    // Cases without an entry are checked by the start of their message alone.
    if (kDetails.contains(c.name)) {
      EXPECT_NE(err_.find(kDetails.at(c.name)), std::string::npos) << err_;
    }
    EXPECT_EQ(out_.find("delta from"), std::string::npos) << out_;
    EXPECT_EQ(read_text(p("update.delta")), "the delta published before");
    EXPECT_FALSE(fs::exists(p("update.delta.partial")));
  }
}

}  // namespace
}  // namespace velmor::pack
