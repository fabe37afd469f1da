/*
 * Checks a parsed JSON scalar against the C++ type a caller wants, then stores it or returns a
 * sentence saying why it does not fit. A default-made Problem means success, and the destination
 * is written only then. Integers go through two range checks whose limits and type name come from
 * the caller, so one body can serve several widths.
 */
#include "installer-base/json_types.hpp"

namespace velmor::base::json {

namespace {

Problem mismatch(const Scalar& value, std::string_view expected) {
  return "invalid type: " + std::string(kind_name(value)) + ", expected " + std::string(expected);
}

Problem out_of_range(const std::string& shown, std::string_view name) {
  return "invalid value: integer `" + shown + "`, expected " + std::string(name);
}

}  // namespace

std::string_view kind_name(const Scalar& value) {
  switch (value.kind) {
    case Scalar::Kind::Null:
      return "null";
    case Scalar::Kind::Boolean:
      return "boolean";
    case Scalar::Kind::Signed:
    case Scalar::Kind::Unsigned:
      return "integer";
    case Scalar::Kind::Float:
      return "floating point";
    case Scalar::Kind::String:
      return "string";
  }
  // Reached only by a kind not listed above, so that every path returns text.
  return "value";
}

// `out` must point to a live std::string. The text is moved out of the scalar, so `value` should
// not be read for its text afterwards.
Problem read_string(void* out, Scalar& value) {
  if (value.kind != Scalar::Kind::String) return mismatch(value, "a string");
  *static_cast<std::string*>(out) = std::move(*value.text);
  return {};
}

Problem read_bool(void* out, Scalar& value) {
  if (value.kind != Scalar::Kind::Boolean) return mismatch(value, "a boolean");
  *static_cast<bool*>(out) = value.boolean;
  return {};
}

// Accepts either integer kind within 0..max. With max 255, unsigned 300 fails the first two tests
// and is reported as out of range, while a floating point 3.0 is a type mismatch.
Problem read_unsigned(const Scalar& v, std::uint64_t max, std::string_view name, std::uint64_t& out) {
  if (v.kind == Scalar::Kind::Unsigned && v.unsigned_number <= max) {
    out = v.unsigned_number;
  } else if (v.kind == Scalar::Kind::Signed && v.signed_number >= 0 &&
             static_cast<std::uint64_t>(v.signed_number) <= max) {
    out = static_cast<std::uint64_t>(v.signed_number);  // "-0"
  } else if (v.kind == Scalar::Kind::Unsigned) {
    return out_of_range(std::to_string(v.unsigned_number), name);
  } else if (v.kind == Scalar::Kind::Signed) {
    return out_of_range(std::to_string(v.signed_number), name);
  } else {
    return mismatch(v, name);
  }
  return {};
}

// `max` must not be negative, or its cast to unsigned becomes a huge limit. The unsigned branch
// does not look at `min`.
Problem read_signed(const Scalar& v, std::int64_t min, std::int64_t max, std::string_view name, std::int64_t& out) {
  if (v.kind == Scalar::Kind::Signed && v.signed_number >= min && v.signed_number <= max) {
    out = v.signed_number;
  } else if (v.kind == Scalar::Kind::Unsigned && v.unsigned_number <= static_cast<std::uint64_t>(max)) {
    out = static_cast<std::int64_t>(v.unsigned_number);
  } else if (v.kind == Scalar::Kind::Signed) {
    return out_of_range(std::to_string(v.signed_number), name);
  } else if (v.kind == Scalar::Kind::Unsigned) {
    return out_of_range(std::to_string(v.unsigned_number), name);
  } else {
    return mismatch(v, name);
  }
  return {};
}

}  // namespace velmor::base::json
