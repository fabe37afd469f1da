/*
 * Returns the constants embedded in the build. Four accessors hand out a view of one constant,
 * while the DoH servers are decoded from JSON on each call and paired with their roots by
 * position. The order of the entries therefore matters: the first is the pinned one. Text that
 * does not decode gives an empty list.
 */
#include "velmor-deployment/deployment.hpp"

#include <string>

#include "installer-base/json_reader.hpp"

namespace velmor::deployment {

namespace embedded {
extern const std::string_view api_bases;
extern const std::string_view doh_servers;
extern const std::string_view doh_self_certificate;
extern const std::string_view trust_anchors;
extern const std::string_view publisher_keys;
extern const std::string_view name;
}  // namespace embedded

namespace {

struct ServerEntry {
  std::string label;
  std::string url;
};

namespace json = base::json;

// The unnamed pointer only carries the entry type and is never read. The schema is static because
// the returned reference outlives the call.
const json::Schema& json_schema(const ServerEntry*) {
  static constexpr json::Field fields[] = {json::required<&ServerEntry::label>("label"),
                                           json::required<&ServerEntry::url>("url")};
  static constexpr json::Schema schema{fields, json::UnknownKeys::Refuse};
  return schema;
}

}  // namespace

std::string_view name() { return embedded::name; }
std::string_view api_bases() { return embedded::api_bases; }
std::string_view trust_anchors() { return embedded::trust_anchors; }
std::string_view publisher_keys() { return embedded::publisher_keys; }

std::vector<doh::DohServer> doh_servers() {
  // Compiled in and checked by the deployment's test: it always reads.
  std::vector<ServerEntry> entries;
  if (!json::decode_document(embedded::doh_servers, entries)) return {};
  std::vector<doh::DohServer> servers;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The primary trusts its pinned certificate only.
    const auto trust = i == 0 ? embedded::doh_self_certificate : embedded::trust_anchors;
    servers.push_back({entries[i].label, entries[i].url, std::string(trust), i == 0});
  }
  return servers;
}

}  // namespace velmor::deployment
