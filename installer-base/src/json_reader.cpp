#include "installer-base/json_reader.hpp"

#include <algorithm>
#include <iterator>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "installer-base/utf.hpp"

namespace velmor::base::json {

namespace {

constexpr std::size_t kMaxDepth = 128;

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

std::string reader_message(const std::exception& ex) {
  // nlohmann's text: "[json.exception.parse_error.N] parse error at line L, column C: what".
  std::string_view what = ex.what();
  if (auto bracket = what.find("] "); bracket != std::string_view::npos) what.remove_prefix(bracket + 2);
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

}  // namespace

struct DocumentBuilder {
  using json = nlohmann::json;

  const char* begin = nullptr;
  const char* last = nullptr;
  Value root;
  bool have_root = false;
  std::vector<Value*> stack;
  std::vector<std::unordered_set<std::string>> keys;
  std::optional<std::pair<std::size_t, std::string>> error;

  std::size_t here() const { return last == nullptr ? 0 : static_cast<std::size_t>(last - begin); }

  Value* add(Value::Kind kind) {
    Value* v = nullptr;
    if (stack.empty()) {
      v = &root;
      have_root = true;
    } else if (stack.back()->kind == Value::Kind::Object) {
      v = &stack.back()->members.back().value;
    } else {
      stack.back()->members.emplace_back();
      v = &stack.back()->members.back().value;
    }
    v->kind = kind;
    v->offset = here();
    return v;
  }

  bool null() { return add(Value::Kind::Null), true; }
  bool boolean(bool b) { return add(Value::Kind::Boolean)->boolean = b, true; }
  bool number_integer(json::number_integer_t n) { return add(Value::Kind::Signed)->signed_number = n, true; }
  bool number_unsigned(json::number_unsigned_t n) {
    return add(Value::Kind::Unsigned)->unsigned_number = n, true;
  }
  bool number_float(json::number_float_t n, const json::string_t& source) {
    Value* v = add(Value::Kind::Float);
    v->float_number = n;
    v->text = source;
    return true;
  }
  bool string(json::string_t& s) { return add(Value::Kind::String)->text = std::move(s), true; }
  bool binary(json::binary_t&) { return fail_here("binary values are not JSON"); }

  bool open(Value::Kind kind) {
    if (stack.size() >= kMaxDepth) return fail_here("recursion limit exceeded");
    stack.push_back(add(kind));
    if (kind == Value::Kind::Object) keys.emplace_back();
    return true;
  }
  bool close() {
    Value* v = stack.back();
    v->end_offset = here();
    if (v->kind == Value::Kind::Object) keys.pop_back();
    stack.pop_back();
    return true;
  }
  bool start_object(std::size_t) { return open(Value::Kind::Object); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Value::Kind::Array); }
  bool end_array() { return close(); }

  bool key(json::string_t& k) {
    if (!keys.back().insert(k).second) return fail_here("duplicate field `" + k + "`");
    auto& member = stack.back()->members.emplace_back();
    member.key = std::move(k);
    member.key_offset = here();
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    const std::size_t offset = position > 0 ? position - 1 : 0;
    if (have_root && stack.empty()) {
      error.emplace(offset, "trailing characters");
    } else {
      error.emplace(offset, reader_message(ex));
    }
    return false;
  }

  bool fail_here(std::string message) {
    error.emplace(here(), std::move(message));
    return false;
  }
};

Result<Document> Document::parse(std::string_view text) {
  Document document;
  document.text_ = text;
  document.line_starts_.push_back(0);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') document.line_starts_.push_back(i + 1);
  }

  DocumentBuilder builder;
  builder.begin = text.data();
  TrackingIterator first{text.data(), &builder.last};
  TrackingIterator end{text.data() + text.size(), &builder.last};
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(first, end, &builder, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& ex) {
    builder.error.emplace(builder.here(), reader_message(ex));
  }
  if (!ok || builder.error) {
    if (!builder.error) builder.error.emplace(builder.here(), "invalid JSON");
    return fail(document.located(builder.error->second, builder.error->first));
  }
  document.root_ = std::move(builder.root);
  return document;
}

std::string Document::located(std::string_view message, std::size_t offset) const {
  offset = std::min(offset, text_.size());
  auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const std::size_t line = static_cast<std::size_t>(it - line_starts_.begin());
  const std::size_t start = line_starts_[line - 1];
  // Columns count characters, not bytes, and start at 1.
  std::size_t column = 1;
  for (std::size_t i = start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  }
  return std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string_view kind_name(const Value& v) {
  switch (v.kind) {
    case Value::Kind::Null: return "null";
    case Value::Kind::Boolean: return "boolean";
    case Value::Kind::Signed:
    case Value::Kind::Unsigned: return "integer";
    case Value::Kind::Float: return "floating point";
    case Value::Kind::String: return "string";
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "value";
}

Status Decoder::status() const {
  if (error_) return base::fail(*error_);
  return {};
}

void Decoder::fail(std::size_t offset, std::string_view message) {
  if (!error_) error_ = document_.located(message, offset);
}

bool Decoder::expect(const Value& v, Value::Kind kind, std::string_view expected) {
  if (v.kind == kind) return true;
  fail(v.offset, "invalid type: " + std::string(kind_name(v)) + ", expected " + std::string(expected));
  return false;
}

void Decoder::read_string(const Value& v, std::string& out) {
  if (expect(v, Value::Kind::String, "a string")) out = v.text;
}

void Decoder::read_bool(const Value& v, bool& out) {
  if (expect(v, Value::Kind::Boolean, "a boolean")) out = v.boolean;
}

void Decoder::read_unsigned(const Value& v, std::uint64_t max, std::string_view name, std::uint64_t& out) {
  if (v.kind == Value::Kind::Unsigned && v.unsigned_number <= max) {
    out = v.unsigned_number;
  } else if (v.kind == Value::Kind::Signed && v.signed_number >= 0 &&
             static_cast<std::uint64_t>(v.signed_number) <= max) {
    out = static_cast<std::uint64_t>(v.signed_number);  // "-0"
  } else if (v.kind == Value::Kind::Unsigned) {
    fail(v.offset, "invalid value: integer `" + std::to_string(v.unsigned_number) + "`, expected " + std::string(name));
  } else if (v.kind == Value::Kind::Signed) {
    fail(v.offset, "invalid value: integer `" + std::to_string(v.signed_number) + "`, expected " + std::string(name));
  } else {
    expect(v, Value::Kind::Unsigned, name);
  }
}

void Decoder::read_signed(const Value& v, std::int64_t min, std::int64_t max, std::string_view name,
                          std::int64_t& out) {
  if (v.kind == Value::Kind::Signed && v.signed_number >= min && v.signed_number <= max) {
    out = v.signed_number;
  } else if (v.kind == Value::Kind::Unsigned && v.unsigned_number <= static_cast<std::uint64_t>(max)) {
    out = static_cast<std::int64_t>(v.unsigned_number);
  } else if (v.kind == Value::Kind::Signed || v.kind == Value::Kind::Unsigned) {
    const std::string shown = v.kind == Value::Kind::Signed ? std::to_string(v.signed_number)
                                                            : std::to_string(v.unsigned_number);
    fail(v.offset, "invalid value: integer `" + shown + "`, expected " + std::string(name));
  } else {
    expect(v, Value::Kind::Signed, name);
  }
}

Fields::Fields(Decoder& decoder, const Value& object, UnknownKeys unknown)
    : decoder_(decoder), object_(object), unknown_(unknown) {
  if (!decoder_.ok()) return;
  if (object.kind != Value::Kind::Object) {
    decoder_.fail(object.offset, "invalid type: " + std::string(kind_name(object)) + ", expected a map");
    return;
  }
  is_object_ = true;
}

Fields::~Fields() {
  if (!is_object_ || unknown_ != UnknownKeys::Refuse || !decoder_.ok()) return;
  for (const auto& m : object_.members) {
    if (std::find(known_.begin(), known_.end(), m.key) == known_.end()) {
      decoder_.fail(m.key_offset, "unknown field `" + m.key + "`");
      return;
    }
  }
}

const Member* Fields::find(std::string_view key) {
  for (const auto& m : object_.members) {
    if (m.key == key) return &m;
  }
  return nullptr;
}

}  // namespace velmor::base::json
