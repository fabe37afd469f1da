#pragma once
// Strict JSON reading. The whole text is read into a small tree that
// remembers where each value and key stood, so every error, from the syntax
// up to a field of the wrong type, ends with " at line L column C".
//
// Rules that always hold: duplicate keys are errors, nothing but white space
// may follow the document, nesting is limited to 128 levels. Whether unknown
// keys are errors or skipped is chosen per object by the caller.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "installer-base/result.hpp"

namespace velmor::base::json {

struct Member;

struct Value {
  enum class Kind : std::uint8_t { Null, Boolean, Signed, Unsigned, Float, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t signed_number = 0;
  std::uint64_t unsigned_number = 0;
  double float_number = 0;
  std::size_t offset = 0;      // byte offset where the value was read
  std::size_t end_offset = 0;  // containers: where they closed
  std::string text;            // String, and the source text of a Float
  std::vector<Member> members; // Array items have empty keys
};

struct Member {
  std::string key;
  std::size_t key_offset = 0;
  Value value;
};

class Document {
 public:
  // Fails with the reader's message and its position.
  static Result<Document> parse(std::string_view text);

  const Value& root() const { return root_; }
  // "message at line L column C" for a byte offset of the parsed text.
  std::string located(std::string_view message, std::size_t offset) const;

 private:
  std::vector<std::size_t> line_starts_;
  std::string_view text_;
  Value root_;
  friend struct DocumentBuilder;
};

enum class UnknownKeys { Refuse, Skip };

class Decoder;

// The members of one object, read by name. Each required or optional read
// records the key as known; finish() then refuses unknown keys if asked to.
class Fields {
 public:
  Fields(Decoder& decoder, const Value& object, UnknownKeys unknown);
  Fields(const Fields&) = delete;
  ~Fields();

  template <class T>
  void required(std::string_view key, T& out);
  // Absent or null leaves `out` empty.
  template <class T>
  void optional(std::string_view key, std::optional<T>& out);
  // Absent leaves `out` unchanged (a default the caller has set).
  template <class T>
  void defaulted(std::string_view key, T& out);

  const Member* find(std::string_view key);
  Decoder& decoder() { return decoder_; }

 private:
  Decoder& decoder_;
  const Value& object_;
  UnknownKeys unknown_;
  std::vector<std::string_view> known_;
  bool is_object_ = false;
};

// Reads typed values out of a Document. The first error sticks; later reads
// are ignored, so callers read everything and check status() once.
class Decoder {
 public:
  explicit Decoder(const Document& document) : document_(document) {}

  bool ok() const { return !error_; }
  Status status() const;
  void fail(std::size_t offset, std::string_view message);
  // Called by Fields: the key that appears twice is caught while parsing.
  const Document& document() const { return document_; }

  template <class T>
  void read(const Value& v, T& out);

 private:
  void read_string(const Value& v, std::string& out);
  void read_bool(const Value& v, bool& out);
  void read_unsigned(const Value& v, std::uint64_t max, std::string_view name, std::uint64_t& out);
  void read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out);
  bool expect(const Value& v, Value::Kind kind, std::string_view expected);

  const Document& document_;
  std::optional<std::string> error_;
};

std::string_view kind_name(const Value& v);

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}

template <class T>
void Decoder::read(const Value& v, T& out) {
  if (!ok()) return;
  if constexpr (std::is_same_v<T, std::string>) {
    read_string(v, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    read_bool(v, out);
  } else if constexpr (std::unsigned_integral<T>) {
    std::uint64_t n = 0;
    read_unsigned(v, std::numeric_limits<T>::max(), integer_name<T>(), n);
    out = static_cast<T>(n);
  } else if constexpr (std::signed_integral<T>) {
    std::int64_t n = 0;
    read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>(), n);
    out = static_cast<T>(n);
  } else if constexpr (is_optional<T>::value) {
    if (v.kind == Value::Kind::Null) {
      out.reset();
    } else {
      typename T::value_type inner{};
      read(v, inner);
      out = std::move(inner);
    }
  } else if constexpr (is_vector<T>::value) {
    if (!expect(v, Value::Kind::Array, "a sequence")) return;
    out.clear();
    out.reserve(v.members.size());
    for (const auto& item : v.members) {
      typename T::value_type element{};
      read(item.value, element);
      if (!ok()) return;
      out.push_back(std::move(element));
    }
  } else if constexpr (is_std_array<T>::value) {
    if (!expect(v, Value::Kind::Array, "an array of " + std::to_string(std::tuple_size_v<T>) + " elements"))
      return;
    if (v.members.size() != out.size()) {
      fail(v.end_offset, "invalid length " + std::to_string(v.members.size()) + ", expected an array of " +
                             std::to_string(out.size()) + " elements");
      return;
    }
    for (std::size_t i = 0; i < out.size(); ++i) read(v.members[i].value, out[i]);
  } else if constexpr (is_string_map<T>::value) {
    if (!expect(v, Value::Kind::Object, "a map")) return;
    out.clear();
    for (const auto& member : v.members) {
      typename T::mapped_type element{};
      read(member.value, element);
      if (!ok()) return;
      out.emplace(member.key, std::move(element));
    }
  } else {
    // A record type: its own decode(Decoder&, const Value&, T&), found by ADL.
    decode(*this, v, out);
  }
}

template <class T>
void Fields::required(std::string_view key, T& out) {
  known_.push_back(key);
  if (!is_object_ || !decoder_.ok()) return;
  if (const Member* m = find(key)) {
    decoder_.read(m->value, out);
  } else {
    decoder_.fail(object_.end_offset, "missing field `" + std::string(key) + "`");
  }
}

template <class T>
void Fields::optional(std::string_view key, std::optional<T>& out) {
  known_.push_back(key);
  out.reset();
  if (!is_object_ || !decoder_.ok()) return;
  if (const Member* m = find(key)) decoder_.read(m->value, out);
}

template <class T>
void Fields::defaulted(std::string_view key, T& out) {
  known_.push_back(key);
  if (!is_object_ || !decoder_.ok()) return;
  if (const Member* m = find(key)) decoder_.read(m->value, out);
}

// Parses `text` and decodes its root into `out` with `decode`, found by ADL.
template <class T>
Status decode_document(std::string_view text, T& out) {
  auto document = Document::parse(text);
  if (!document) return fail(document.error());
  Decoder decoder(*document);
  decoder.read(document->root(), out);
  return decoder.status();
}

}  // namespace velmor::base::json
