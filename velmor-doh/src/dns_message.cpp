#include "velmor-doh/dns_message.hpp"

#include <optional>

namespace velmor::doh {

namespace {

constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kMaxLabel = 63;
constexpr std::size_t kMaxName = 255;  // on the wire, length bytes and the root included
// One pointer per label of the longest name, and one more; a name needing
// more can only be a chain of pointers to pointers.
constexpr int kMaxPointers = 128;

static_assert(kHeaderSize + kMaxName + 4 <= kMaxDnsMessage, "a query always fits the 16-bit message size");

constexpr std::string_view kTruncated = "DNS message truncated";
constexpr std::string_view kLabelTooLong = "DNS label is longer than 63 bytes";
constexpr std::string_view kNameTooLong = "DNS name is longer than 255 bytes";

std::uint16_t load_be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

std::uint32_t load_be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void put_be16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

bool plain_name_byte(std::uint8_t b) { return b >= 0x21 && b <= 0x7E && b != '.' && b != '\\'; }

void append_label(std::string& text, std::span<const std::uint8_t> label) {
  for (const std::uint8_t b : label) {
    if (plain_name_byte(b)) {
      text += static_cast<char>(b);
    } else if (b == '.' || b == '\\') {
      text += '\\';
      text += static_cast<char>(b);
    } else {
      text += '\\';
      text += static_cast<char>('0' + b / 100);
      text += static_cast<char>('0' + b / 10 % 10);
      text += static_cast<char>('0' + b % 10);
    }
  }
}

class Decoder {
 public:
  explicit Decoder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::size_t position() const { return pos_; }
  bool has(std::size_t n) const { return bytes_.size() - pos_ >= n; }

  std::uint16_t u16() {
    const auto v = load_be16(bytes_.data() + pos_);
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    const auto v = load_be32(bytes_.data() + pos_);
    pos_ += 4;
    return v;
  }

  // Reads the name at the current position and moves past its in-place part.
  // Every pointer must land before the run of labels it ends, so each jump
  // goes strictly further back and no input can make the walk circle.
  base::Result<std::string> name() {
    std::string text;
    std::size_t at = pos_;
    std::size_t run_start = pos_;
    std::optional<std::size_t> resume;  // where the message goes on after the name
    std::size_t wire = 1;
    int pointers = 0;
    for (;;) {
      if (at >= bytes_.size()) return base::fail(std::string(kTruncated));
      const std::uint8_t length = bytes_[at];
      if ((length & 0xC0) == 0xC0) {
        if (bytes_.size() - at < 2) return base::fail(std::string(kTruncated));
        const std::size_t target = std::size_t{length & 0x3Fu} << 8 | bytes_[at + 1];
        if (target > at) return base::fail("DNS name compression pointer points forward");
        if (target >= run_start) return base::fail("DNS name compression loop");
        if (++pointers > kMaxPointers) return base::fail("DNS name has too many compression pointers");
        if (!resume) resume = at + 2;
        at = run_start = target;
        continue;
      }
      // 0x40 and 0x80 mark extended and reserved label types, which no
      // answer to a plain A query carries.
      if (length & 0xC0) return base::fail(std::string(kLabelTooLong));
      if (length == 0) {
        if (!resume) resume = at + 1;
        break;
      }
      if (bytes_.size() - at - 1 < length) return base::fail(std::string(kTruncated));
      wire += std::size_t{length} + 1;
      if (wire > kMaxName) return base::fail(std::string(kNameTooLong));
      if (!text.empty()) text += '.';
      append_label(text, bytes_.subspan(at + 1, length));
      at += 1 + std::size_t{length};
    }
    pos_ = *resume;
    if (text.empty()) text = ".";
    return text;
  }

  base::Result<DnsQuestion> question() {
    DnsQuestion q;
    auto name = this->name();
    if (!name) return base::fail(name.error());
    q.name = std::move(*name);
    if (!has(4)) return base::fail(std::string(kTruncated));
    q.type = u16();
    q.klass = u16();
    return q;
  }

  base::Result<DnsRecord> record() {
    DnsRecord r;
    auto owner = name();
    if (!owner) return base::fail(owner.error());
    r.owner = std::move(*owner);
    if (!has(10)) return base::fail(std::string(kTruncated));
    r.type = u16();
    r.klass = u16();
    r.ttl = u32();
    // RFC 2181: a TTL with the top bit set counts as zero.
    if (r.ttl & 0x80000000u) r.ttl = 0;
    const std::size_t length = u16();
    if (!has(length)) return base::fail(std::string(kTruncated));
    const std::size_t end = pos_ + length;
    if (r.type == kTypeA) {
      // Read as an address in every class: the answer to an IN question
      // has no business carrying another class's layout.
      if (length != 4) return base::fail("DNS A record data is not 4 bytes");
      r.data = u32();
    } else if (r.type == kTypeCname) {
      auto target = name();
      if (!target) return base::fail(target.error());
      if (pos_ != end) return base::fail("DNS CNAME record data is not one name");
      r.data = std::move(*target);
    } else {
      pos_ = end;
    }
    return r;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace

base::Result<std::vector<std::uint8_t>> encode_query(std::uint16_t id, std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return base::fail("DNS name is empty");
  // Each dot becomes a length byte; one more leads the first label, and the
  // root's zero ends the name.
  if (host.size() + 2 > kMaxName) return base::fail(std::string(kNameTooLong));

  std::vector<std::uint8_t> out;
  out.reserve(512);
  put_be16(out, id);
  put_be16(out, 0x0100);  // RD
  put_be16(out, 1);
  put_be16(out, 0);
  put_be16(out, 0);
  put_be16(out, 0);
  std::size_t start = 0;
  for (;;) {
    const auto dot = host.find('.', start);
    const auto label = host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (label.empty()) return base::fail("DNS name has an empty label");
    if (label.size() > kMaxLabel) return base::fail(std::string(kLabelTooLong));
    out.push_back(static_cast<std::uint8_t>(label.size()));
    for (const char c : label) {
      // Names read back are compared as text, so a byte that reads back
      // escaped could never match.
      if (!plain_name_byte(static_cast<std::uint8_t>(c))) return base::fail("DNS name has an invalid character");
      out.push_back(static_cast<std::uint8_t>(c));
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  out.push_back(0);
  put_be16(out, kTypeA);
  put_be16(out, kClassIn);
  return out;
}

base::Result<DnsMessage> decode_message(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxDnsMessage) return base::fail("DNS message is longer than 65535 bytes");
  Decoder in(bytes);
  if (!in.has(kHeaderSize)) return base::fail(std::string(kTruncated));
  DnsMessage message;
  auto& h = message.header;
  h.id = in.u16();
  const std::uint16_t flags = in.u16();
  h.qr = flags & 0x8000;
  h.opcode = static_cast<std::uint8_t>(flags >> 11 & 0xF);
  h.aa = flags & 0x0400;
  h.tc = flags & 0x0200;
  h.rd = flags & 0x0100;
  h.ra = flags & 0x0080;
  h.rcode = static_cast<std::uint8_t>(flags & 0xF);
  const std::uint16_t questions = in.u16();
  const std::uint16_t answers = in.u16();
  const std::uint16_t authority = in.u16();
  const std::uint16_t additional = in.u16();

  // No reserve from the counts: they are the sender's word, the data is not.
  for (std::uint16_t i = 0; i < questions; ++i) {
    auto q = in.question();
    if (!q) return base::fail(q.error());
    message.questions.push_back(std::move(*q));
  }
  for (std::uint16_t i = 0; i < answers; ++i) {
    auto r = in.record();
    if (!r) return base::fail(r.error());
    message.answers.push_back(std::move(*r));
  }
  for (std::uint32_t i = 0; i < std::uint32_t{authority} + additional; ++i) {
    if (auto r = in.record(); !r) return base::fail(r.error());
  }
  // Bytes past the counted records mean the counts and the data disagree;
  // such a message is refused like any other broken one.
  if (in.position() != bytes.size()) return base::fail("DNS message has trailing bytes");
  return message;
}

}  // namespace velmor::doh
