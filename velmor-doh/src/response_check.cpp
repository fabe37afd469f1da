#include "velmor-doh/response_check.hpp"

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "velmor-doh/public_ipv4.hpp"

namespace velmor::doh {

namespace {

constexpr std::string_view kDnsMessageType = "application/dns-message";

bool blank(char c) { return c == ' ' || c == '\t'; }

// Names arrive escaped (see DnsQuestion), and escapes hold no letters, so
// folding the text folds exactly the labels' ASCII letters.
std::string folded(std::string_view name) {
  std::string text(name);
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool counts(const DnsRecord& record) { return record.klass == kClassIn && record.ttl > 0; }

}  // namespace

bool accepts_content_type(std::optional<std::string_view> header) {
  if (!header) return false;
  for (const char c : *header) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x21 || b > 0x7E) && !blank(c)) return false;
  }
  std::string_view type = header->substr(0, header->find(';'));
  while (!type.empty() && blank(type.front())) type.remove_prefix(1);
  while (!type.empty() && blank(type.back())) type.remove_suffix(1);
  return type == kDnsMessageType;
}

base::Result<std::optional<std::uint32_t>> usable_address(const DnsMessage& response, std::uint16_t query_id,
                                                          std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);  // as the query was encoded
  const std::string wanted = folded(host);
  const auto& h = response.header;
  const auto& questions = response.questions;
  if (h.id != query_id || !h.qr || h.opcode != 0 || h.tc || h.rcode != 0 || questions.size() != 1 ||
      questions[0].type != kTypeA || questions[0].klass != kClassIn || folded(questions[0].name) != wanted) {
    return base::fail(std::string(kResponseMismatchText));
  }

  // The names that stand for the host: everything reachable from the
  // question name over counting CNAME records. Each name is expanded once,
  // so a cycle of CNAMEs ends the walk like a chain does.
  std::unordered_map<std::string, std::vector<std::string>> aliases;
  for (const auto& record : response.answers) {
    const auto* target = std::get_if<std::string>(&record.data);
    if (target && record.type == kTypeCname && counts(record)) {
      aliases[folded(record.owner)].push_back(folded(*target));
    }
  }
  std::unordered_set<std::string> names{wanted};
  std::vector<std::string> pending{wanted};
  while (!pending.empty()) {
    const std::string name = std::move(pending.back());
    pending.pop_back();
    const auto found = aliases.find(name);
    if (found == aliases.end()) continue;
    for (const auto& target : found->second) {
      if (names.insert(target).second) pending.push_back(target);
    }
  }

  // Repeats dropped from the usable addresses would not change which one
  // comes first, so the first is all that is looked for.
  for (const auto& record : response.answers) {
    const auto* address = std::get_if<std::uint32_t>(&record.data);
    if (address && record.type == kTypeA && counts(record) && is_public_ipv4(*address) &&
        names.contains(folded(record.owner))) {
      return std::optional<std::uint32_t>(*address);
    }
  }
  return std::optional<std::uint32_t>();
}

}  // namespace velmor::doh
