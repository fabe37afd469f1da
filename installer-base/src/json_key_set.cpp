#include "json_key_set.hpp"

#include <algorithm>
#include <array>
#include <random>

#include "installer-base/byte_order.hpp"
#include "installer-base/utf.hpp"

namespace velmor::base::json {

namespace {

// Expects a hex digit; other characters are not detected, so the literal must have been checked
// before.
unsigned hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return static_cast<unsigned>(c - 'A' + 10);
}

char32_t hex4(std::string_view s, std::size_t at) {
  char32_t v = 0;
  for (std::size_t i = 0; i < 4; ++i) v = v * 16 + hex_digit(s[at + i]);
  return v;
}

// SipHash-1-3 under a key drawn once per process: a document cannot be
// written so that its keys collide and turn the set quadratic.
std::array<std::uint64_t, 2> draw_hash_key() {
  std::array<std::uint64_t, 2> key{};
  try {
    std::random_device device;
    // The device yields 32 bits at a time, so each half of the key takes two draws.
    for (auto& k : key) k = (std::uint64_t{device()} << 32) ^ device();
  } catch (const std::exception&) {
    key[0] = reinterpret_cast<std::uintptr_t>(&key);  // an address at least varies with each run
  }
  return key;
}

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::size_t hash_of(std::string_view key) {
  // Drawn on first use and then fixed: under a changed key, entries already placed would no longer
  // be found.
  static const std::array<std::uint64_t, 2> k = draw_hash_key();
  SipState s{k[0] ^ 0x736f6d6570736575, k[1] ^ 0x646f72616e646f6d, k[0] ^ 0x6c7967656e657261,
             k[1] ^ 0x7465646279746573};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(key.data());
  // A key of 13 bytes has 8 in whole words; the other 5 go into the tail.
  const std::size_t whole = key.size() - key.size() % 8;
  for (std::size_t i = 0; i < whole; i += 8) s.absorb(base::load_le64(bytes + i));
  std::array<std::uint8_t, 8> tail{};
  std::copy(bytes + whole, bytes + key.size(), tail.begin());
  // The tail holds at most 7 bytes, which leaves the top byte for the length. It keeps keys apart
  // that differ only in trailing zero bytes.
  s.absorb(base::load_le64(tail.data()) | std::uint64_t{key.size()} << 56);
  s.v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) s.round();
  return static_cast<std::size_t>(s.v0 ^ s.v1 ^ s.v2 ^ s.v3);
}

}  // namespace

// Searches backwards from the closing mark. In "a\"b" the mark before b follows one backslash and
// is part of the text; the one before a follows none and opens the key.
std::uint32_t key_start(std::string_view document, std::size_t close) {
  // A quotation mark inside a literal follows an odd run of backslashes.
  std::size_t i = close;
  while (i > 0) {
    --i;
    if (document[i] != '"') continue;
    std::size_t backslashes = 0;
    while (backslashes < i && document[i - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) break;
  }
  return static_cast<std::uint32_t>(i);
}

// Without escapes the result points into the document and scratch is untouched; otherwise it
// points into scratch and lasts only until scratch changes. There are no bounds checks, so the
// literal must be complete.
std::string_view decode_literal(std::string_view document, std::size_t start, std::string& scratch) {
  std::size_t i = start + 1;
  const std::size_t begin = i;
  while (document[i] != '"' && document[i] != '\\') ++i;
  if (document[i] == '"') return document.substr(begin, i - begin);

  scratch.assign(document.substr(begin, i - begin));
  while (document[i] != '"') {
    if (document[i] != '\\') {
      scratch.push_back(document[i++]);
      continue;
    }
    const char e = document[i + 1];
    i += 2;
    switch (e) {
      case 'b':
        scratch.push_back('\b');
        break;
      case 'f':
        scratch.push_back('\f');
        break;
      case 'n':
        scratch.push_back('\n');
        break;
      case 'r':
        scratch.push_back('\r');
        break;
      case 't':
        scratch.push_back('\t');
        break;
      case 'u': {
        char32_t c = hex4(document, i);
        i += 4;
        if (c >= 0xD800 && c <= 0xDBFF) {  // the parser has checked the low half follows
          c = 0x10000 + ((c - 0xD800) << 10) + (hex4(document, i + 2) - 0xDC00);
          i += 6;
        }
        append_utf8(scratch, c);
        break;
      }
      default:
        scratch.push_back(e);
        break;  // '"', '\\', '/'
    }
  }
  return scratch;
}

bool KeySet::insert(std::string_view document, std::uint32_t start, std::string_view key) {
  // Keeps the table at most half full, so probing always meets an empty slot and ends. With 8
  // slots the fifth key makes it grow to 16. The first insert also gets its slots here.
  if ((size_ + 1) * 2 > slots_.size()) grow(document);
  const std::size_t mask = slots_.size() - 1;
  std::string scratch;
  // The slot count is a power of two, so the mask acts as a modulo and wraps the probe to the
  // start.
  for (std::size_t i = hash_of(key) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == 0) {
      slots_[i] = start + 1;
      ++size_;
      return true;
    }
    // Different keys can land on the same slot, so only equal text counts as a duplicate.
    if (decode_literal(document, slots_[i] - 1, scratch) == key) return false;
  }
}

void KeySet::grow(std::string_view document) {
  std::vector<std::uint32_t> old(slots_.empty() ? 8 : slots_.size() * 2, 0);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  std::string scratch;
  for (const std::uint32_t slot : old) {
    if (slot == 0) continue;
    // Hashes are not stored, so each key is decoded and hashed anew. The entries are known to
    // differ, so any free slot will do.
    std::size_t i = hash_of(decode_literal(document, slot - 1, scratch)) & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

}  // namespace velmor::base::json
