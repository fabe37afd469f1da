#pragma once
// The reader's errors: where each one happened, found by tracking the bytes
// the parser reads, and the " at line L column C" that ends its text.

#include <cstddef>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>

namespace velmor::base::json {

// Records which byte the parser read last, so that every event knows where
// it happened.
struct TrackingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char** last = nullptr;

  reference operator*() const {
    *last = p;
    return *p;
  }
  TrackingIterator& operator++() {
    ++p;
    return *this;
  }
  TrackingIterator operator++(int) {
    auto copy = *this;
    ++p;
    return copy;
  }
  bool operator==(const TrackingIterator& other) const { return p == other.p; }
};

struct Error {
  std::size_t offset = 0;
  std::string message;
};

// The parser's own text without its prefix and position.
std::string reader_message(const std::exception& ex);

// The message with the line and column of its offset in `text`.
std::string located(std::string_view text, const Error& error);

}  // namespace velmor::base::json
