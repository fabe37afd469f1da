// Reading a hostile manifest of the largest allowed size must cost memory in
// proportion to its text, not to the number of values in it. This executable
// counts every byte requested from operator new.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "installer-bundle/manifest.hpp"

namespace {

std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

// Keeps the size in front of the block; max_align_t keeps the block aligned.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* allocate(std::size_t n) {
  auto* block = static_cast<char*>(std::malloc(n + kHeader));
  if (block == nullptr) throw std::bad_alloc();
  *reinterpret_cast<std::size_t*>(block) = n;
  const std::size_t now = live_bytes += n;
  std::size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
  return block + kHeader;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  auto* block = static_cast<char*>(p) - kHeader;
  live_bytes -= *reinterpret_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

namespace velmor::bundle {
namespace {

const std::string kHash(64, 'a');

const std::string kHead = R"({"schemaVersion":1,"productId":"velmor","version":"1","architecture":"x64",)"
                          R"("entryExecutable":"velmor.exe","receiptFileName":".receipt.json",)";

// `head` + `array_key` holding `element` repeated until the text is just
// under the manifest size limit.
std::string manifest_of(const std::string& element, const std::string& array_key = "files") {
  std::string text = kHead + "\"" + array_key + "\":[";
  text.reserve(kMaxManifestFileSize);
  while (text.size() + element.size() + 3 <= kMaxManifestFileSize) {
    text += element;
    text += ',';
  }
  text.back() = ']';
  text += '}';
  return text;
}

// One file object of distinct short keys: what the duplicate check must remember.
std::string many_keys() {
  std::string text = kHead + R"("files":[{)";
  text.reserve(kMaxManifestFileSize);
  for (std::size_t i = 0; text.size() + 16 < kMaxManifestFileSize; ++i) {
    text += "\"" + std::to_string(i) + "\":0,";
  }
  text.back() = '}';
  text += "]}";
  return text;
}

struct Measured {
  std::size_t peak = 0;
  std::string outcome;
};

Measured parse_counting(const std::string& text) {
  const std::size_t before = live_bytes.load();
  peak_bytes = before;
  auto result = parse_manifest(text);
  Measured m;
  m.peak = peak_bytes.load() - before;
  m.outcome = result ? "ok" : result.error();
  return m;
}

// A 16 MiB manifest made of one huge array of tiny values, of tiny objects,
// of valid file records, or of one object with a million keys, must be read
// (and refused) within four times its own size.
TEST(ManifestMemory, PeakStaysWithinFourTimesTheDocument) {
  const std::string file = R"({"path":"a","size":1,"sha256":")" + kHash + R"("})";
  const struct {
    const char* shape;
    std::string text;
    std::string outcome_prefix;
  } cases[] = {
      {"numbers", manifest_of("0"), "invalid type: integer, expected a map at line 1 column "},
      {"empty objects", manifest_of("{}"), "missing field `path` at line 1 column "},
      {"unknown key", manifest_of("[]", "extra"), "missing field `files` at line 1 column "},
      {"file records", manifest_of(file), "payload contains too many files"},
      {"many keys", many_keys(), "missing field `path` at line 1 column "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shape);
    ASSERT_LE(c.text.size(), kMaxManifestFileSize);
    ASSERT_GT(c.text.size(), kMaxManifestFileSize - 1024);
    const Measured m = parse_counting(c.text);
    EXPECT_TRUE(m.outcome.starts_with(c.outcome_prefix)) << m.outcome;
    EXPECT_LT(m.peak, 4 * c.text.size()) << "peak " << m.peak << " bytes for " << c.text.size();
  }
}

}  // namespace
}  // namespace velmor::bundle
