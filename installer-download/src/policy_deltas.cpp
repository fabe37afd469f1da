/*
 * Reads the optional deltas of an update policy and checks their signatures. read_policy_deltas
 * decodes the policy body again for its delta list and sorts the entries into offered ones and log
 * lines about ignored ones, so a bad delta does not make the policy fail. Offered entries are not
 * yet verified: verify_delta does that later, over the text that delta_statement builds from the
 * release and the delta.
 */
#include "installer-download/policy_deltas.hpp"

#include <algorithm>
#include <map>

#include "installer-base/json_reader.hpp"
#include "installer-download/version_number.hpp"

namespace velmor::download {

// Defined beside the policy's own reader.
const base::json::Schema& json_schema(const PolicySignature*);

namespace {

namespace json = base::json;

struct DeltaEntry {
  std::string base_version;
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  std::vector<PolicySignature> signatures;
};

// Decoded from the whole policy body, which also holds the policy's own keys, so its schema has to
// skip unknown ones.
struct DeltaList {
  std::vector<DeltaEntry> deltas;
};

const json::Schema& json_schema(const DeltaEntry*) {
  static constexpr json::Field fields[] = {
      json::required<&DeltaEntry::base_version>("baseVersion"),
      json::required<&DeltaEntry::url>("url"),
      json::required<&DeltaEntry::size>("size"),
      json::required<&DeltaEntry::sha256>("sha256"),
      json::defaulted<&DeltaEntry::signatures>("signatures"),
  };
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

const json::Schema& json_schema(const DeltaList*) {
  static constexpr json::Field fields[] = {json::defaulted<&DeltaList::deltas>("deltas")};
  static constexpr json::Schema schema{fields, json::UnknownKeys::Skip};
  return schema;
}

// Takes exactly 64 characters, the hex form of 32 bytes. Upper case is refused, so a digest has a
// single spelling and can be compared and signed as text.
bool is_lower_hex_digest(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// The entry as an offer, or why it is not one.
base::Result<PublishedDelta> check_entry(DeltaEntry& entry, const SignedRelease& release) {
  if (!is_version_number(entry.base_version)) return base::fail("base version is invalid");
  if (entry.base_version == release.version) return base::fail("its base is the release itself");
  auto url = download_address(entry.url);
  if (!url) return base::fail(url.error());
  if (entry.size == 0 || !is_lower_hex_digest(entry.sha256)) return base::fail("integrity fields are invalid");
  // Equal size is refused as well: for a full package of 1000 bytes, a delta of 999 passes and one
  // of 1000 does not.
  if (entry.size >= release.size) return base::fail("it is not smaller than the full package");
  return PublishedDelta{DeltaOffer{std::move(entry.base_version), std::move(*url), entry.size, std::move(entry.sha256)},
                        std::move(entry.signatures)};
}

}  // namespace

PolicyDeltas read_policy_deltas(std::string_view body, const SignedRelease& release) {
  PolicyDeltas out;
  DeltaList list;
  if (auto read = json::decode_document(body, list); !read) {
    out.ignored.push_back("update policy deltas ignored: " + read.error());
    return out;
  }
  // Too many entries drop the whole list, not just the surplus; a list of exactly the maximum is
  // still read.
  if (list.deltas.size() > kMaxPolicyDeltas) {
    out.ignored.push_back("update policy deltas ignored: more than " + std::to_string(kMaxPolicyDeltas) + " deltas");
    return out;
  }
  std::map<std::string, std::size_t> per_base;
  // Counted before any entry is checked, so both entries of a pair are dropped, even if one would
  // have failed anyway. With bases 1.0.0, 1.0.0 and 1.1.0, only the third goes on to check_entry.
  for (const auto& entry : list.deltas) ++per_base[entry.base_version];
  for (std::size_t i = 0; i < list.deltas.size(); ++i) {
    auto& entry = list.deltas[i];
    // Entries are numbered from 1 in the log, by their place in the published list.
    const auto named = "update policy delta " + std::to_string(i + 1) + " ignored: ";
    // Which of two would be meant is not ours to guess.
    if (per_base[entry.base_version] > 1) {
      out.ignored.push_back(named + "another delta has the base version " + entry.base_version);
      continue;
    }
    auto checked = check_entry(entry, release);
    if (!checked) {
      out.ignored.push_back(named + checked.error());
      continue;
    }
    out.offered.push_back(std::move(*checked));
  }
  return out;
}

// Signing and verifying both build their bytes here, so a change to the order, the names or the
// first line breaks existing signatures. The release fields tie a delta to one release, and the
// expiry line is left out entirely when there is none.
std::string delta_statement(const SignedRelease& release, const DeltaOffer& delta,
                            std::optional<std::string_view> expires) {
  std::string out = "velmor-delta-statement-v1\n";
  append_release_fields(out, release);
  append_statement_line(out, "baseVersion", delta.base_version);
  append_statement_line(out, "deltaSize", std::to_string(delta.size));
  append_statement_line(out, "deltaSha256", delta.sha256);
  if (expires) append_statement_line(out, "expires", *expires);
  return out;
}

base::Result<std::string> verify_delta(const SignedRelease& release, const PublishedDelta& delta,
                                       std::span<const PublisherKey> keys, std::chrono::system_clock::time_point now,
                                       Expiry expiry) {
  // verify_statement calls this once for each signature it tries, as each entry may have its own
  // expiry and so its own text.
  auto key = verify_statement(
      [&](std::optional<std::string_view> expires) { return delta_statement(release, delta.offer, expires); },
      delta.signatures, keys, now, expiry);
  if (!key) return base::fail("delta for base " + delta.offer.base_version + ": " + key.error());
  return key;
}

}  // namespace velmor::download
