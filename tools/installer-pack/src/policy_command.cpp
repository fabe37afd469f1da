/*
 * Writes the update policy of a release, or prints the statement to be signed elsewhere.
 * read_policy_request turns the arguments into a PolicyRequest and run_policy carries it out: it
 * settles the expiry and reads the artifact, then either prints the statement and stops, or
 * gathers the signatures made here and those given, checks each one and writes the document. The
 * output file is written only after all checks have passed. One `now` serves the whole run, so the
 * expiry and the checks agree on the time.
 */
#include "installer-pack/policy_command.hpp"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "commands.hpp"
#include "installer-base/os_string.hpp"
#include "installer-download/release_signing.hpp"
#include "installer-pack/signing_key.hpp"
#include "installer-pack/text_files.hpp"
#include "release_environment.hpp"

namespace velmor::pack {

namespace {

// A signature that lasts longer is a policy that can be replayed for longer.
constexpr int kMaxExpiryDays = 365;

// Key ids are compared as text further on, so upper-case digits are refused rather than left to
// match no key.
bool is_key_id(std::string_view text) {
  return text.size() == 16 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

// KEYID:BASE64 has no room for an expiry, so it comes from --expires and must be the one the
// signer's statement named. A different one makes the signature fail in check_signatures.
base::Result<download::PolicySignature> given_signature(std::string_view text,
                                                        const std::optional<std::string>& expires) {
  const auto colon = text.find(':');
  // Without a colon, substr(0, npos) yields the whole text. The npos test below then refuses it,
  // before colon + 1 could wrap round to 0 and take the text for a signature.
  const auto id = text.substr(0, colon);
  if (colon == std::string_view::npos || !is_key_id(id)) {
    return base::fail("--signature must be KEYID:BASE64 with a key id of 16 lower-case hex digits: " +
                      std::string(text));
  }
  const auto signature = text.substr(colon + 1);
  // Decoded only to check the form and the length; the base64 text itself is what goes into the
  // PolicySignature.
  const auto bytes = download::decode_base64(signature);
  if (!bytes || bytes->size() != download::kEd25519SignatureSize) {
    return base::fail("--signature of key " + std::string(id) + " is not the base64 of a 64-byte Ed25519 signature");
  }
  return download::PolicySignature{std::string(id), std::string(signature), expires};
}

base::Result<std::vector<download::PublisherKey>> read_key_list(const std::filesystem::path& path) {
  auto text = read_text(path);
  if (!text) return base::fail(text.error());
  // The parser sees text only, so the path is added to its errors here.
  auto keys = download::read_publisher_keys(*text);
  if (!keys) return base::fail(base::shown_path(path) + ": " + keys.error());
  return keys;
}

namespace {

// Why a signature by a listed key fails, as far as can be told: a relative
// --expires gives another expiry each time; otherwise something the
// statement covers differs from what was signed.
std::string unverified_signature(const download::SignedRelease& release, const download::PolicySignature& signature,
                                 const PolicyRequest& request, const std::string& verdict) {
  const auto prefix = "the signature of key " + signature.key_id;
  // Compares with the exact message of verify_release. If that wording changes, each failure takes
  // this plain form and the explanations below are no longer given.
  if (verdict != "update policy signature is invalid") return prefix + ": " + verdict;
  const auto expires = signature.expires.value_or("none");
  // A statement printed with 30d and a run with 30d one minute later have expiries one minute
  // apart, so the signature cannot verify. Giving the printed UTC time makes both runs use the
  // same text.
  if (request.expires && request.expires->ends_with('d')) {
    return prefix + " does not verify: --expires " + *request.expires + " makes the expiry " + expires +
           ", not the one the statement was printed with; give that statement's UTC expiry to --expires";
  }
  return prefix + " does not verify over the statement of this release (version " + release.version + ", environment " +
         release.environment + ", expires " + expires + ", size " + std::to_string(release.size) + ", SHA-256 " +
         release.sha256 + "): it was made over another statement, of another artifact, version, environment or expiry";
}

// Each signature on its own, so that one bad signature beside a good one
// is not published unnoticed; each cause told in its own words.
base::Status check_signatures(const download::SignedRelease& release,
                              const std::vector<download::PolicySignature>& signatures,
                              const std::vector<download::PublisherKey>& keys, const PolicyRequest& request,
                              std::chrono::system_clock::time_point now) {
  for (const auto& signature : signatures) {
    // Asked only when a key list was given. Without one, the keys are those that signed in this
    // run, and run_policy has already refused signatures from outside.
    if (request.publisher_keys &&
        std::none_of(keys.begin(), keys.end(), [&](const auto& k) { return k.id == signature.key_id; })) {
      return base::fail("key " + signature.key_id + " is not in " + base::shown_path(*request.publisher_keys) +
                        ": installers that hold only these keys refuse its signature");
    }
    auto verified = download::verify_release(release, std::span(&signature, 1), keys, now, download::Expiry::Required);
    if (!verified) return base::fail(unverified_signature(release, signature, request, verified.error()));
  }
  return {};
}

}  // namespace

// Tries a number of days first, then a UTC time. With 30d at noon on 1 March the result is noon on
// 31 March; fractions of a second are dropped before the days are added.
base::Result<std::string> expiry_from_option(std::string_view text, std::chrono::system_clock::time_point now) {
  using namespace std::chrono;
  // The length limit leaves 1 to 4 digits, so stoi gets a number and cannot overflow. Counts out
  // of range, such as 0d or 366d, go on to the time form below.
  if (text.ends_with('d') && text.size() >= 2 && text.size() <= 5 &&
      text.substr(0, text.size() - 1).find_first_not_of("0123456789") == std::string_view::npos) {
    const int count = std::stoi(std::string(text.substr(0, text.size() - 1)));
    if (count >= 1 && count <= kMaxExpiryDays) return download::format_expiry(floor<seconds>(now) + days{count});
  }
  // A valid time comes back as the very text given, so that it matches a statement signed
  // elsewhere. One already past gets its own message, while one too far ahead falls to the general
  // one.
  if (auto time = download::parse_expiry(text); time && *time <= now + days{kMaxExpiryDays}) {
    if (*time <= now) return base::fail("--expires " + std::string(text) + " is past: installers refuse the signature");
    return std::string(text);
  }
  return base::fail(
      "--expires must be a number of days from 1 to " + std::to_string(kMaxExpiryDays) +
      " (such as 30d) or a UTC time at most that far ahead, such as 2027-01-31T00:00:00Z: " + std::string(text));
}

// `statement` receives nothing but the statement's text, so it can be passed straight to a signer;
// the summary of a written policy goes to `report`.
base::Status run_policy(const PolicyRequest& request, std::chrono::system_clock::time_point now,
                        std::ostream& statement, std::ostream& report) {
  // Stays empty only for an unsigned policy. Otherwise this one value goes into the printed
  // statement, each signature made here, each one given and each delta's signatures.
  std::optional<std::string> expires;
  if (request.expires) {
    auto parsed = expiry_from_option(*request.expires, now);
    if (!parsed) return base::fail(parsed.error());
    expires = std::move(*parsed);
  } else if (request.print_statement || !request.signing_keys.empty() || !request.signatures.empty()) {
    // Installers refuse a policy signature that never expires.
    return base::fail("--expires is required to sign a policy (such as 30d)");
  }
  auto artifact = published_artifact(request.artifact, request.fields);
  if (!artifact) return base::fail(artifact.error());
  const auto* release = &artifact->release;
  if (request.print_statement) {
    const auto text = download::release_statement(*release, expires);
    if (!request.out) {
      statement << text;
      return {};
    }
    return write_text(*request.out, text);
  }
  // The command line refuses this earlier as a usage error; a PolicyRequest built another way is
  // caught here.
  if (!request.out) return base::fail("missing -o");

  // The public halves in own_keys serve to check the signatures when no key list is given. The
  // signing keys are kept because each delta is signed later, in with_deltas.
  std::vector<download::PolicySignature> signatures;
  std::vector<download::PublisherKey> own_keys;
  std::vector<download::SigningKey> signing;
  for (const auto& path : request.signing_keys) {
    auto key = read_signing_key(path);
    if (!key) return base::fail(key.error());
    signatures.push_back(download::sign_release(*key, *release, expires));
    own_keys.push_back(key->public_key);
    signing.push_back(*key);
  }
  // Signed here or not at all: a delta has a statement of its own.
  if (!request.deltas.empty() && signing.empty()) return base::fail("--delta needs --signing-key");
  auto deltas = published_deltas(request.deltas, *release);
  if (!deltas) return base::fail(deltas.error());
  for (const auto& text : request.signatures) {
    auto signature = given_signature(text, expires);
    if (!signature) return base::fail(signature.error());
    signatures.push_back(std::move(*signature));
  }
  // A given list replaces the keys of this run instead of adding to them, so a signature made here
  // by a key missing from the list is refused as well. Without a list, a given signature would
  // have only this run's keys to be checked against, hence the error below.
  std::vector<download::PublisherKey> keys = own_keys;
  if (request.publisher_keys) {
    auto list = read_key_list(*request.publisher_keys);
    if (!list) return base::fail(list.error());
    keys = std::move(*list);
  } else if (!request.signatures.empty()) {
    return base::fail("--signature needs --publisher-keys, the key list to check it against");
  }
  if (auto checked = check_signatures(*release, signatures, keys, request, now); !checked) return checked;

  // policy_document accepts the release part first; with_deltas then adds to that text and reads
  // the whole back again. Without deltas it returns the text unchanged.
  auto document = policy_document(*artifact, request.fields, signatures, keys, now);
  if (document) document = with_deltas(*document, *release, *deltas, signing, expires);
  if (!document) return base::fail(document.error());
  if (auto written = write_text(*request.out, *document); !written) return written;
  report << base::shown_path(*request.out) << ": release " << release->version << " at " << request.fields.url;
  if (signatures.empty()) {
    report << ", unsigned: installers refuse it until it is signed\n";
    return {};
  }
  report << ", signed by key";
  for (const auto& s : signatures) report << " " << s.key_id;
  if (expires) report << ", expires " << *expires;
  report << "\n";
  return {};
}

namespace {

// Relies on there being a first positional argument. Wrong use is returned as an error here, so
// run_policy is not started on it.
CommandResult<PolicyRequest> read_policy_request(const Arguments& a) {
  PolicyRequest r;
  r.artifact = std::filesystem::path(a.positional()[0]);
  r.print_statement = a.has("--print-statement");
  // Only a printed statement can do without -o, since it then goes to the statement stream.
  if (!r.print_statement && !a.has("-o")) return usage_error("missing -o");
  r.out = a.path("-o");
  auto version = a.text("--version");
  if (!version) return std::unexpected(version.error());
  r.fields.version = std::move(*version);
  auto url = a.required_text("--url");
  if (!url) return std::unexpected(url.error());
  r.fields.url = std::move(*url);
  auto environment = read_release_environment(a);
  if (!environment) return std::unexpected(environment.error());
  r.fields.environment = std::move(environment->name);
  r.fields.identity = std::move(environment->identity);
  auto expires = a.text("--expires");
  if (!expires) return std::unexpected(expires.error());
  r.expires = std::move(*expires);
  r.publisher_keys = a.path("--publisher-keys");
  r.signing_keys = a.paths("--signing-key");
  auto signatures = a.texts("--signature");
  if (!signatures) return std::unexpected(signatures.error());
  r.signatures = std::move(*signatures);
  const auto delta_files = a.paths("--delta");
  auto delta_urls = a.texts("--delta-url");
  if (!delta_urls) return std::unexpected(delta_urls.error());
  // Files and addresses pair up by position: the second --delta takes the second --delta-url.
  // Equal counts keep the loop below within both lists.
  if (delta_files.size() != delta_urls->size()) return usage_error("each --delta needs its --delta-url");
  for (std::size_t i = 0; i < delta_files.size(); ++i) r.deltas.push_back({delta_files[i], (*delta_urls)[i]});
  if (r.print_statement && (!r.signing_keys.empty() || !r.signatures.empty())) {
    return usage_error("--print-statement writes the statement to sign, not a signed policy");
  }
  return r;
}

}  // namespace

CommandStatus run_policy_command(const Arguments& a) {
  const auto request = read_policy_request(a);
  if (!request) return std::unexpected(request.error());
  // Both streams are standard output, but they do not mix: a run that prints the statement returns
  // before it reports anything.
  return work_status(run_policy(*request, std::chrono::system_clock::now(), std::cout, std::cout));
}

}  // namespace velmor::pack
