// Publishing a signed release: keys made here or by openssl, signatures made
// here or elsewhere, and every policy written is one the installer's own
// reader and verifier accept under the publisher's keys.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "installer-bundle-test/fixtures.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-download/update_policy.hpp"
#include "installer-pack/command_line.hpp"
#include "installer-pack/policy_command.hpp"
#include "installer-pack/signing_key.hpp"
#include "pack_run.hpp"

namespace velmor::pack {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using bundle::testing::TempDir;

using testing::read_text;

// Takes one update package through the ways of signing its policy: with a key file, with two keys,
// or with a signature made outside and passed in as text. The policy() helper leaves out the
// expiry and the output path, so tests choose them, and run() stores the output of the latest
// command. Accepted policies then go through installer_verdict(), which reads the file, loads a
// list of public keys and verifies the release at a chosen time. The remaining tests cover refused
// input, key ids and the expiry option by itself.
class PolicySigningTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "payload");
    std::ofstream(dir_.path() / "payload" / "velmor.exe", std::ios::binary) << "MZ client";
    ASSERT_EQ(run({"update-package", "--payload", p("payload"), "--version", "6.1.0", "--level", "1", "-o",
                   p("update.tar.zst")}),
              0)
        << err_;
  }

  // Replaces out_ and err_ each time, so a value needed later, such as a key id, must be copied
  // out before the next run.
  int run(const std::vector<std::string>& args) {
    auto result = testing::run_pack(args);
    out_ = std::move(result.out);
    err_ = std::move(result.err);
    return result.code;
  }

  // Has neither --expires nor -o: some rows below depend on the expiry being absent, and the
  // output is a policy in one test and a statement in another.
  std::vector<std::string> policy(std::vector<std::string> extra) {
    std::vector<std::string> args{
        "policy", p("update.tar.zst"), "--version", "6.1.0", "--url", "https://cdn.example.com/u.tar.zst"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // What the installer decides about the written policy under `keys_pem`.
  base::Result<std::string> installer_verdict(const std::string& keys_pem,
                                              system_clock::time_point now = system_clock::now()) {
    // Fails with the first error of the three steps: reading the policy, reading the keys,
    // verifying. On success the value is the id of the key whose signature was accepted. Taking
    // the time as a parameter lets a test look at the same file from a later day.
    auto read = download::read_policy(read_text(p("policy.json")), "prod");
    if (!read) return base::fail(read.error());
    auto keys = download::read_publisher_keys(keys_pem);
    if (!keys) return base::fail(keys.error());
    return download::verify_release(read->signed_release, read->signatures, *keys, now, download::Expiry::Required);
  }

  std::string p(const char* name) const { return (dir_.path() / name).string(); }

  TempDir dir_;
  std::string out_, err_;
};

TEST_F(PolicySigningTest, KeygenThenSignThenTheInstallerAccepts) {
  ASSERT_EQ(run({"keygen", "-o", p("publisher.key")}), 0) << err_;
  const auto key = read_signing_key(p("publisher.key")).value();
  EXPECT_NE(out_.find("id " + key.public_key.id), std::string::npos) << out_;
  const auto public_pem = public_key_pem(key.public_key);
  EXPECT_NE(out_.find(public_pem), std::string::npos) << out_;
#ifndef _WIN32
  // The whole permission set is compared, so the file must be exactly 0600: one extra bit for
  // group or others fails the check. Windows has no such bits to compare.
  EXPECT_EQ(fs::status(p("publisher.key")).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
#endif
  ASSERT_EQ(run({"keyid", p("publisher.key")}), 0) << err_;
  // Compared whole, not searched: scripts can take the output as the id and one newline, with
  // nothing around it.
  EXPECT_EQ(out_, key.public_key.id + "\n");
  // A key is never replaced.
  const auto before = read_text(p("publisher.key"));
  // Uses the path of the existing key. The exit code alone would not show that the file survived,
  // hence the comparison with the bytes read before.
  EXPECT_EQ(run({"keygen", "-o", p("publisher.key")}), 1);
  EXPECT_NE(err_.find("a key is never replaced"), std::string::npos) << err_;
  EXPECT_EQ(read_text(p("publisher.key")), before);

  ASSERT_EQ(run(policy({"--signing-key", p("publisher.key"), "--expires", "30d", "-o", p("policy.json")})), 0) << err_;
  EXPECT_NE(out_.find("signed by key " + key.public_key.id + ", expires "), std::string::npos) << out_;
  EXPECT_EQ(installer_verdict(public_pem).value(), key.public_key.id);
  // The same file and keys as the line above, only 31 days on, one day past the 30 it was signed
  // for.
  EXPECT_EQ(installer_verdict(public_pem, system_clock::now() + days(31)).error(),
            "update policy signature has expired");
  // Another publisher's keys do not accept it.
  const auto stranger = public_key_pem(generate_signing_key()->public_key);
  // The key list is well formed but unrelated to the signer, so the failure comes from the
  // signature and not from reading the keys.
  EXPECT_EQ(installer_verdict(stranger).error(), "update policy signature is invalid");
}

// Rotation: the policy carries the old and the new key's signatures while
// installers that know either are in use.
TEST_F(PolicySigningTest, TwoKeysSignOnePolicy) {
  const auto old_key = generate_signing_key().value(), new_key = generate_signing_key().value();
  ASSERT_TRUE(write_private_key(p("old.key"), old_key));
  ASSERT_TRUE(write_private_key(p("new.key"), new_key));
  ASSERT_EQ(run(policy({"--signing-key", p("old.key"), "--signing-key", p("new.key"), "--expires", "30d", "-o",
                        p("policy.json")})),
            0)
      << err_;
  // Each verdict gets a list with a single key, as an installer knowing only that publisher key
  // would. Acceptance must therefore not depend on which signature comes first or on the other one
  // being recognised.
  EXPECT_EQ(installer_verdict(public_key_pem(old_key.public_key)).value(), old_key.public_key.id);
  EXPECT_EQ(installer_verdict(public_key_pem(new_key.public_key)).value(), new_key.public_key.id);
}

// A key made and used by openssl alone: the statement is printed here,
// signed there, and its signature added here.
TEST_F(PolicySigningTest, AKeyKeptElsewhereSignsThePrintedStatement) {
  // A non-zero status also covers a shell that does not find the program, so machines without
  // openssl skip the test instead of failing it.
  if (std::system("openssl version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openssl here";
  const auto sh = [&](const std::string& command) { return std::system(command.c_str()); };
  // Joined with && because the second command reads the file the first one writes; a failure of
  // either gives a non-zero status.
  ASSERT_EQ(sh("openssl genpkey -algorithm ed25519 -out " + p("hsm.key") + " && openssl pkey -in " + p("hsm.key") +
               " -pubout -out " + p("keys.pem")),
            0);
  const auto key = read_signing_key(p("hsm.key")).value();  // openssl's file reads here too
  // The key id, from either of openssl's files, names the signature.
  ASSERT_EQ(run({"keyid", p("keys.pem")}), 0) << err_;
  // Cuts off the newline, since the id becomes the first half of the signature entry. It is copied
  // here because the next run overwrites out_.
  const auto key_id = out_.substr(0, out_.find('\n'));
  EXPECT_EQ(out_, key.public_key.id + "\n");
  ASSERT_EQ(run({"keyid", p("hsm.key")}), 0) << err_;
  EXPECT_EQ(out_, key.public_key.id + "\n");
  // The same absolute expiry both times.
  const auto expires = download::format_expiry(floor<seconds>(system_clock::now()) + days(100));
  // One day earlier but still in the future, so it is refused for not matching the signature and
  // not for being past.
  const auto other_expiry = download::format_expiry(floor<seconds>(system_clock::now()) + days(99));
  ASSERT_EQ(run(policy({"--print-statement", "--expires", expires, "-o", p("statement.txt")})), 0) << err_;
  EXPECT_FALSE(fs::exists(p("policy.json")));
  // Ed25519 signs the message itself rather than a digest made beforehand, which is why openssl
  // gets -rawin and the statement file must be used byte for byte.
  ASSERT_EQ(sh("openssl pkeyutl -sign -rawin -inkey " + p("hsm.key") + " -in " + p("statement.txt") + " -out " +
               p("signature.bin")),
            0);
  const auto raw = read_text(p("signature.bin"));
  // The span only points into raw, which has to stay alive until the encoding is done.
  const auto signature =
      download::encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(raw.data()), raw.size()));
  const auto entry = key_id + ":" + signature;

  // Without the key list it is refused, with the wrong expiry it does not verify.
  EXPECT_EQ(run(policy({"--signature", entry, "--expires", expires, "-o", p("policy.json")})), 1);
  EXPECT_NE(err_.find("--signature needs --publisher-keys"), std::string::npos) << err_;
  EXPECT_EQ(run(policy({"--signature", entry, "--expires", other_expiry, "--publisher-keys", p("keys.pem"), "-o",
                        p("policy.json")})),
            1);
  EXPECT_NE(err_.find("does not verify over the statement of this release"), std::string::npos) << err_;
  // Has to stand before the accepted run below, which does write the file.
  EXPECT_FALSE(fs::exists(p("policy.json")));

  // With the expiry used for printing, the command arrives at the same statement that openssl
  // signed, so the signature now verifies.
  ASSERT_EQ(run(policy({"--signature", entry, "--expires", expires, "--publisher-keys", p("keys.pem"), "-o",
                        p("policy.json")})),
            0)
      << err_;
  EXPECT_EQ(installer_verdict(read_text(p("keys.pem"))).value(), key.public_key.id);
}

TEST_F(PolicySigningTest, BadSigningInputIsRefusedAndNothingIsWritten) {
  // Holds a PUBLIC KEY block: the wrong kind for --signing-key, while the rows about --signature
  // pass it as their key list.
  std::ofstream(p("not-a-key.pem"))
      << "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VwAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
         "-----END PUBLIC KEY-----\n";
  // Sixteen lower-case characters, the form the rows treat as a good id, so that those with a bad
  // signature fail on the signature. Changing the first one to a capital makes the id itself the
  // error.
  const auto id = std::string(16, 'a');
  const struct {
    std::vector<std::string> extra;
    // Several rows are wrong in two ways, and the text fixes which is reported. With 0d, or with
    // no expiry at all, the complaint is about the expiry although the key file is unusable too,
    // so the expiry is judged first. The four base64 characters after the colon can hold three
    // bytes at most, far from the 64 required.
    std::string error;
  } cases[] = {
      {{"--signing-key", p("missing.key"), "--expires", "30d"}, "cannot read"},
      {{"--signing-key", p("not-a-key.pem"), "--expires", "30d"}, "not one PEM PRIVATE KEY block"},
      {{"--signing-key", p("not-a-key.pem"), "--expires", "0d"}, "--expires must be"},
      // A signature that never expires would be refused by every installer.
      {{"--signing-key", p("missing.key")}, "--expires is required to sign a policy"},
      {{"--signature", id + ":c2ln", "--publisher-keys", p("not-a-key.pem")}, "--expires is required"},
      {{"--print-statement"}, "--expires is required"},
      {{"--signature", id + ":c2ln", "--expires", "30d", "--publisher-keys", p("not-a-key.pem")},
       "is not the base64 of a 64-byte"},
      {{"--signature", "A" + id.substr(1) + ":c2ln", "--expires", "30d", "--publisher-keys", p("not-a-key.pem")},
       "--signature must be"},
      {{"--signature", id, "--expires", "30d", "--publisher-keys", p("not-a-key.pem")}, "--signature must be"},
  };
  for (const auto& c : cases) {
    auto args = policy(c.extra);
    // Appended here because policy() names no output; the path is the one checked for absence
    // below.
    args.insert(args.end(), {"-o", p("policy.json")});
    EXPECT_EQ(run(args), 1) << c.error;
    EXPECT_NE(err_.find(c.error), std::string::npos) << err_;
    EXPECT_FALSE(fs::exists(p("policy.json")));
  }
  // Asking to print the statement and to sign it in one run exits with 2, not the 1 of the rows
  // above. The key file named here does not exist, yet that is not what decides the exit code.
  EXPECT_EQ(run(policy({"--print-statement", "--signing-key", p("x.key")})), 2);
}

TEST_F(PolicySigningTest, KeyIdOfEachKeyOfAListAndNoneOfWhatIsNoKey) {
  const auto first = generate_signing_key().value(), second = generate_signing_key().value();
  // Two public blocks in one file form a valid list, and the ids must come out in the order of the
  // blocks.
  std::ofstream(p("two.pem")) << public_key_pem(first.public_key) << public_key_pem(second.public_key);
  ASSERT_EQ(run({"keyid", p("two.pem")}), 0) << err_;
  EXPECT_EQ(out_, first.public_key.id + "\n" + second.public_key.id + "\n");
  std::ofstream(p("text.pem")) << "not a key\n";
  // Unlike public keys, private keys may not be listed: two blocks in one file are refused.
  std::ofstream(p("two.key")) << private_key_pem(first) << private_key_pem(second);
  // The block's label is a correct one, so the refusal has to come from the key data inside. The
  // row below expects only the file's path in the message, not the wording after it.
  std::ofstream(p("x25519.pem"))
      << "-----BEGIN PUBLIC KEY-----\nMCowBQYDK2VuAyEA11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=\n"
         "-----END PUBLIC KEY-----\n";
  const struct {
    const char* file;
    std::string error;
  } cases[] = {
      {"missing.pem", "cannot read"},
      {"text.pem", p("text.pem") + ": holds no PEM PRIVATE KEY or PUBLIC KEY block"},
      {"two.key", p("two.key") + ": not one PEM PRIVATE KEY block"},
      {"x25519.pem", p("x25519.pem") + ": "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run({"keyid", p(c.file)}), 1) << c.file;
    EXPECT_NE(err_.find("installer-pack: error: " + c.error), std::string::npos) << err_;
    // A refused file must leave standard output empty, so that a script capturing the id does not
    // pick up part of an answer.
    EXPECT_EQ(out_, "") << c.file;
  }
}

TEST(PolicyExpiry, DaysFromNowOrAUtcTime) {
  // A fixed time makes the results exact, and the half second shows that fractions are dropped: 30
  // days after 10:00:00.5 on 15 December is written as 10:00:00 on 14 January.
  const auto now = system_clock::time_point(sys_days{2026y / December / 15} + 10h + 500ms);
  EXPECT_EQ(expiry_from_option("30d", now).value(), "2027-01-14T10:00:00Z");
  EXPECT_EQ(expiry_from_option("2027-02-01T00:00:00Z", now).value(), "2027-02-01T00:00:00Z");
  // At most a year ahead, whichever way it is written.
  EXPECT_EQ(expiry_from_option("365d", now).value(), "2027-12-15T10:00:00Z");
  // Exactly 365 days ahead, the last time accepted; the list below has the same time one second
  // later, which is refused.
  EXPECT_EQ(expiry_from_option("2027-12-15T10:00:00Z", now).value(), "2027-12-15T10:00:00Z");
  // Covers both ends of the range (0d and 366d), a missing number, a negative one, a missing or
  // unknown unit, and a date that is not in the calendar, 30 February.
  for (const std::string bad :
       {"0d", "366d", "3650d", "d", "-1d", "30", "1w", "2027-02-30T00:00:00Z", "2027-12-15T10:00:01Z"}) {
    EXPECT_FALSE(expiry_from_option(bad, now)) << bad;
  }
}

}  // namespace
}  // namespace velmor::pack
