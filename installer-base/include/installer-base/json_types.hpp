#pragma once
// How each C++ type takes JSON values: one static table of hooks per type,
// so the reader fills records in place and allocates nothing of its own per
// value. Records describe their keys through json_schema(const T*), found by
// argument-dependent lookup (see json_reader.hpp).

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace velmor::base::json {

// One scalar as the parser read it.
struct Scalar {
  enum class Kind : std::uint8_t { Null, Boolean, Signed, Unsigned, Float, String };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t signed_number = 0;
  std::uint64_t unsigned_number = 0;
  std::string* text = nullptr;  // String: the parser's buffer, which may be moved from
};

// "integer", "string", ... as type errors name what was found.
std::string_view kind_name(const Scalar& value);

// An error message, or nothing when the value was taken.
using Problem = std::optional<std::string>;

struct Schema;

struct Type {
  enum class Shape : std::uint8_t { Scalar, Optional, Record, Sequence, Array, Map };
  Shape shape = Shape::Scalar;
  std::string expected;  // ends "invalid type: ..., expected " in errors
  Problem (*scalar)(void* out, Scalar& value) = nullptr;
  const Type* (*element)() = nullptr;  // Optional, Sequence, Array, Map: the inner type
  void (*clear)(void* out) = nullptr;  // Optional, Sequence, Map: emptied when (re)read
  void* (*fill)(void* out) = nullptr;  // Optional: engaged, returns the inner value
  void* (*append)(void* out) = nullptr;
  void* (*at)(void* out, std::size_t index) = nullptr;  // Array
  std::size_t length = 0;                               // Array
  void* (*insert)(void* out, std::string&& key) = nullptr;
  const Schema* schema = nullptr;  // Record
};

Problem read_string(void* out, Scalar& value);
Problem read_bool(void* out, Scalar& value);
// Range-checked; `name` ("u32", "i64", ...) ends the error texts.
Problem read_unsigned(const Scalar& value, std::uint64_t max, std::string_view name, std::uint64_t& out);
Problem read_signed(const Scalar& value, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out);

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
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else
    return "i64";
}

template <class T>
Problem read_integer(void* out, Scalar& value) {
  Problem problem;
  if constexpr (std::unsigned_integral<T>) {
    std::uint64_t n = 0;
    problem = read_unsigned(value, std::numeric_limits<T>::max(), integer_name<T>(), n);
    if (!problem) *static_cast<T*>(out) = static_cast<T>(n);
  } else {
    std::int64_t n = 0;
    problem = read_signed(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), integer_name<T>(), n);
    if (!problem) *static_cast<T*>(out) = static_cast<T>(n);
  }
  return problem;
}

template <class T>
const Type* type_of();

template <class T>
Type make_type() {
  Type t;
  if constexpr (std::is_same_v<T, std::string>) {
    t.expected = "a string";
    t.scalar = &read_string;
  } else if constexpr (std::is_same_v<T, bool>) {
    t.expected = "a boolean";
    t.scalar = &read_bool;
  } else if constexpr (std::integral<T>) {
    t.expected = integer_name<T>();
    t.scalar = &read_integer<T>;
  } else if constexpr (is_optional<T>::value) {
    t.shape = Type::Shape::Optional;
    t.element = &type_of<typename T::value_type>;
    t.clear = [](void* out) { static_cast<T*>(out)->reset(); };
    t.fill = [](void* out) -> void* { return &static_cast<T*>(out)->emplace(); };
  } else if constexpr (is_vector<T>::value) {
    t.shape = Type::Shape::Sequence;
    t.expected = "a sequence";
    t.element = &type_of<typename T::value_type>;
    t.clear = [](void* out) { static_cast<T*>(out)->clear(); };
    t.append = [](void* out) -> void* { return &static_cast<T*>(out)->emplace_back(); };
  } else if constexpr (is_std_array<T>::value) {
    t.shape = Type::Shape::Array;
    t.length = std::tuple_size_v<T>;
    t.expected = "an array of " + std::to_string(t.length) + " elements";
    t.element = &type_of<typename T::value_type>;
    t.at = [](void* out, std::size_t i) -> void* { return &(*static_cast<T*>(out))[i]; };
  } else if constexpr (is_string_map<T>::value) {
    t.shape = Type::Shape::Map;
    t.expected = "a map";
    t.element = &type_of<typename T::mapped_type>;
    t.clear = [](void* out) { static_cast<T*>(out)->clear(); };
    t.insert = [](void* out, std::string&& key) -> void* {
      return &static_cast<T*>(out)->try_emplace(std::move(key)).first->second;
    };
  } else {
    // A record: its keys from json_schema(const T*), found by ADL.
    t.shape = Type::Shape::Record;
    t.expected = "a map";
    t.schema = &json_schema(static_cast<const T*>(nullptr));
  }
  return t;
}

template <class T>
const Type* type_of() {
  static const Type type = make_type<T>();
  return &type;
}

}  // namespace velmor::base::json
