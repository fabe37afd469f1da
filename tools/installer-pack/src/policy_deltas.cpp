/*
 * Describes the delta files offered beside a release and adds them, signed, to a policy document
 * that is otherwise complete. published_deltas makes an offer of each file and its address, with
 * base version, size and digest taken from the file. with_deltas signs the offers, writes them
 * into the JSON and returns the text only if the download code reads every one of them back. Both
 * need the same release: the first compares versions with it, the second signs for it.
 */
#include "installer-pack/policy_deltas.hpp"

#include <nlohmann/json.hpp>

#include <set>

#include "installer-base/file_digest.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-delta/delta_format.hpp"
#include "installer-download/address.hpp"
#include "installer-download/update_policy.hpp"

namespace velmor::pack {

namespace {

base::Result<download::DeltaOffer> published_delta(const DeltaOption& option, const download::SignedRelease& release) {
  const auto shown = base::shown_path(option.file);
  auto url = download::download_address(option.url);
  if (!url) return base::fail("--delta-url " + option.url + ": " + url.error());
  // The file stays open and locked until the digest is taken, so the manifest, size and digest all
  // belong to the same bytes.
  auto file = base::InputFile::open_locked(option.file);
  if (!file) return base::fail(shown + ": " + file.error());
  auto delta = delta::read_delta(*file);
  if (!delta) return base::fail(shown + ": " + delta.error());
  // The manifest inside a delta is that of the version it produces. For release 2.1.0, a delta
  // whose manifest says 2.0.9 is refused here.
  if (delta->manifest.manifest.version != release.version) {
    return base::fail(shown + " makes version " + delta->manifest.manifest.version + ", not the release's " +
                      release.version);
  }
  auto size = file->length();
  if (!size) return base::fail(shown + ": " + size.error());
  auto digest = base::whole_file_digest(*file);
  if (!digest) return base::fail(shown + ": " + digest.error());
  return download::DeltaOffer{delta->base_version, std::move(*url), *size, base::to_hex(*digest)};
}

}  // namespace

base::Result<std::vector<download::DeltaOffer>> published_deltas(std::span<const DeltaOption> options,
                                                                 const download::SignedRelease& release) {
  std::vector<download::DeltaOffer> offers;
  std::set<std::string> bases;
  for (const auto& option : options) {
    auto offer = published_delta(option, release);
    if (!offer) return base::fail(offer.error());
    // insert reports false when the version is already in the set. Two deltas from 1.4.0 are
    // refused even if the files differ, because the release takes one per base version.
    if (!bases.insert(offer->base_version).second) {
      return base::fail("two deltas are made from version " + offer->base_version + ": give one per base version");
    }
    offers.push_back(std::move(*offer));
  }
  return offers;
}

base::Result<std::string> with_deltas(std::string_view document, const download::SignedRelease& release,
                                      std::span<const download::DeltaOffer> offers,
                                      std::span<const download::SigningKey> keys,
                                      const std::optional<std::string>& expires) {
  // Without offers the document goes back byte for byte, with no "deltas" member.
  if (offers.empty()) return std::string(document);
  // With exceptions turned off, a parse error gives a discarded value, tested below. ordered_json
  // keeps the members in the order in which they were written.
  auto json = nlohmann::ordered_json::parse(document, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return base::fail("the policy document does not read back");
  // Replaces a "deltas" member if there is one. `list` refers into `json`, and adding another
  // member to `json` while it is in use could move what it refers to.
  auto& list = json["deltas"] = nlohmann::ordered_json::array();
  for (const auto& offer : offers) {
    auto signatures = nlohmann::ordered_json::array();
    for (const auto& key : keys) {
      // Each key signs each delta separately, so two deltas and two keys give four signatures, all
      // with the same expiry.
      const auto s = download::sign_delta(key, release, offer, expires);
      nlohmann::ordered_json entry = {{"keyId", s.key_id}, {"signature", s.signature}};
      if (s.expires) entry["expires"] = *s.expires;
      signatures.push_back(std::move(entry));
    }
    list.push_back({{"baseVersion", offer.base_version},
                    {"url", offer.url.url},
                    {"size", offer.size},
                    {"sha256", offer.sha256},
                    {"signatures", std::move(signatures)}});
  }
  auto text = json.dump(2) + "\n";
  // What the installer would skip must not be published.
  auto read = download::read_policy(text, release.environment);
  if (!read) return base::fail("the policy document does not read back: " + read.error());
  // read_policy can succeed and still pass over a delta, so its first reason for doing so becomes
  // the error. The count below catches a delta that went missing without a reason.
  if (!read->deltas.ignored.empty()) return base::fail(read->deltas.ignored.front());
  if (read->deltas.offered.size() != offers.size()) return base::fail("the policy's deltas do not read back");
  return text;
}

}  // namespace velmor::pack
