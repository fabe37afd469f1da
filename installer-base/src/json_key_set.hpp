#pragma once
// The keys of one JSON object, for finding duplicates. It stores where each
// key starts in the document, not the key, so an object of many short keys
// costs about as much as its text again at most.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::base::json {

class KeySet {
 public:
  // `document` holds the keys; `start` is where `key` (decoded) opens with
  // its quotation mark. False when an equal key is already in the set.
  bool insert(std::string_view document, std::uint32_t start, std::string_view key);

 private:
  void grow(std::string_view document);

  std::vector<std::uint32_t> slots_;  // 0: empty, else start + 1
  std::size_t size_ = 0;
};

// Where the key whose closing quotation mark is at `close` opens.
std::uint32_t key_start(std::string_view document, std::size_t close);

// The decoded text of the string literal opening at `start`, which the
// parser has already accepted.
std::string_view decode_literal(std::string_view document, std::size_t start, std::string& scratch);

}  // namespace velmor::base::json
