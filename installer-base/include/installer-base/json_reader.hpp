#pragma once
// Strict JSON reading straight into records. The parser's events are
// dispatched to the value being filled, so memory stays a small multiple of
// the text: no tree is built, and skipped values are not stored at all.
// Every error, from the syntax up to a field of the wrong type, ends with
// " at line L column C".
//
// Rules that always hold: duplicate keys are errors, nothing but white space
// may follow the document, nesting is limited to 128 levels. Whether unknown
// keys are errors or skipped is chosen per record. Syntax errors win over
// errors of content; within a record the error of the earliest field in
// schema order wins, then the first unknown key; within a sequence or map
// the first failing element.
//
// A record type T describes its keys by a function found by ADL:
//   const json::Schema& json_schema(const T*) {
//     static constexpr json::Field fields[] = {json::required<&T::name>("name"), ...};
//     static constexpr json::Schema schema{fields, json::UnknownKeys::Refuse};
//     return schema;
//   }

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "installer-base/json_types.hpp"
#include "installer-base/result.hpp"

namespace velmor::base::json {

enum class UnknownKeys { Refuse, Skip };
// Whether a record may also be written as an array of its values in schema
// order (every field present, null for an empty optional).
enum class ArrayForm { Refuse, Accept };

struct Field {
  enum class Presence : std::uint8_t { Required, Optional, Defaulted };
  std::string_view key;
  Presence presence = Presence::Required;
  const Type* (*type)() = nullptr;
  void* (*member)(void* record) = nullptr;
  // Runs once the value has been read; an error is placed at the value.
  Problem (*check)(const void* record) = nullptr;
};

struct Schema {
  // Which keys were seen is kept in one 64-bit word.
  static constexpr std::size_t kMaxFields = 64;

  constexpr Schema(std::span<const Field> f, UnknownKeys u, ArrayForm a = ArrayForm::Refuse)
      : fields(f), unknown(u), array(a) {
    if (f.size() > kMaxFields) throw "a record may have at most 64 fields";
  }
  std::span<const Field> fields;
  UnknownKeys unknown;
  ArrayForm array;
};

template <class M>
struct member_traits;
template <class C, class V>
struct member_traits<V C::*> {
  using record = C;
  using value = V;
};

template <auto Member>
void* member_of(void* record) {
  using Record = typename member_traits<decltype(Member)>::record;
  return &(static_cast<Record*>(record)->*Member);
}

template <auto Member>
constexpr Field field(std::string_view key, Field::Presence presence) {
  using Value = typename member_traits<decltype(Member)>::value;
  return Field{key, presence, &type_of<Value>, &member_of<Member>, nullptr};
}

// Absent is an error ("missing field").
template <auto Member>
constexpr Field required(std::string_view key) {
  return field<Member>(key, Field::Presence::Required);
}

// A std::optional member: absent or null leaves it empty.
template <auto Member>
constexpr Field optional(std::string_view key) {
  static_assert(is_optional<typename member_traits<decltype(Member)>::value>::value);
  return field<Member>(key, Field::Presence::Optional);
}

// Absent leaves the member unchanged (a default the record has set).
template <auto Member>
constexpr Field defaulted(std::string_view key) {
  return field<Member>(key, Field::Presence::Defaulted);
}

// Required, and `Check` judges the value read: an error text, or nothing.
template <auto Member, auto Check>
constexpr Field checked(std::string_view key) {
  using Record = typename member_traits<decltype(Member)>::record;
  Field f = field<Member>(key, Field::Presence::Required);
  f.check = [](const void* record) -> Problem { return Check(static_cast<const Record*>(record)->*Member); };
  return f;
}

// Reads `text` into `out` (of a type that type_of knows). On failure `out`
// is partly filled and must not be used.
Status read_document(std::string_view text, const Type& type, void* out);

template <class T>
Status decode_document(std::string_view text, T& out) {
  return read_document(text, *type_of<T>(), &out);
}

}  // namespace velmor::base::json
