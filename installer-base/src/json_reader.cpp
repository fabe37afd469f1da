/*
 * Reads a JSON document straight into the caller's objects, guided by Type descriptions, without
 * building a tree. read_document drives nlohmann's event parser, and Handler answers the events:
 * next picks the target of each value, open and close push and pop one Frame per container, and
 * finish passes errors to the parent. Errors of content do not stop the parse, so a later syntax
 * error can still win, while duplicate keys and too deep nesting stop it at once. After a failure
 * the output may be partly filled.
 */
#include "installer-base/json_reader.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "json_errors.hpp"
#include "json_key_set.hpp"

namespace velmor::base::json {

namespace {

constexpr std::size_t kMaxDepth = 128;

// Where one value goes; a null type skips it.
struct Slot {
  const Type* type = nullptr;
  void* out = nullptr;
  std::size_t rank = 0;          // the parent keeps the error of the lowest rank
  const Field* field = nullptr;  // a record's field
};

// One open container. Its frame outlives the events of its contents and collects their errors, so
// that close can choose the one to report.
struct Frame {
  const Type* type = nullptr;  // null: the container is skipped
  void* out = nullptr;
  bool object = false;
  Slot slot;  // where the container itself goes
  std::size_t open_offset = 0;
  std::size_t count = 0;   // members or elements so far
  // Bit i stands for field i of the schema, so 64 fields are the most it can track.
  std::uint64_t seen = 0;  // records: the fields read
  // Maps and skipped objects have no schema, so all their keys go in here.
  KeySet keys;             // every key a record's schema does not name
  std::optional<Error> error;
  // For a named field this is its place in the schema; for elements and map entries, their order
  // in the document.
  std::size_t error_rank = 0;
  std::optional<Error> unknown;  // reported only when nothing else fails
  Slot child;                    // objects: the member whose key was read last
};

// Receives the parser's events. A callback that returns false ends the parse, so errors of content
// are stored and true is returned.
class Handler {
 public:
  using json = nlohmann::json;

  Handler(std::string_view text, Slot root) : text_(text), root_(root) {}

  const char* last = nullptr;
  std::optional<Error> syntax;  // wins over any error of content
  std::optional<Error> content;

  // Offset of the byte read last. After a string that is its closing quotation mark, which is what
  // key_start needs.
  std::size_t here() const { return last == nullptr ? 0 : static_cast<std::size_t>(last - text_.data()); }

  bool null() { return scalar({}); }
  bool boolean(bool b) { return scalar({.kind = Scalar::Kind::Boolean, .boolean = b}); }
  bool number_integer(json::number_integer_t n) { return scalar({.kind = Scalar::Kind::Signed, .signed_number = n}); }
  bool number_unsigned(json::number_unsigned_t n) {
    return scalar({.kind = Scalar::Kind::Unsigned, .unsigned_number = n});
  }
  bool number_float(json::number_float_t, const json::string_t&) { return scalar({.kind = Scalar::Kind::Float}); }
  // The pointer is good only during this call, so the type has to take the text before it returns.
  bool string(json::string_t& s) { return scalar({.kind = Scalar::Kind::String, .text = &s}); }
  bool binary(json::binary_t&) { return fail_here("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool key(json::string_t& k);

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
    // The parser counts the bytes it has read, so position 5 means the fifth byte, at offset 4.
    const std::size_t offset = position > 0 ? position - 1 : 0;
    // With the root read and no container open the document was complete, so whatever was found
    // comes after it.
    syntax = Error{offset, have_root_ && frames_.empty() ? "trailing characters" : reader_message(ex)};
    return false;
  }

  bool fail_here(std::string message) {
    syntax = Error{here(), std::move(message)};
    return false;
  }

 private:
  Slot next();
  Slot element(Frame& f);
  bool scalar(Scalar value);
  bool open(bool object);
  bool close();
  void finish(const Slot& slot, std::size_t offset, std::optional<Error> error);
  bool remember(Frame& f, std::size_t at, const std::string& key) {
    return f.keys.insert(text_, key_start(text_, at), key);
  }

  std::string_view text_;
  Slot root_;
  bool have_root_ = false;
  std::vector<Frame> frames_;
};

// The slot of the value that starts now.
Slot Handler::next() {
  if (frames_.empty()) {
    have_root_ = true;
    return root_;
  }
  Frame& f = frames_.back();
  // Takes the target and leaves an empty one. After a key that is to be skipped the target is
  // already empty, and its value is skipped too.
  if (f.object) return std::exchange(f.child, Slot{});
  return element(f);
}

Slot Handler::element(Frame& f) {
  // Counted even when the element is skipped, because close compares the count with the expected
  // length.
  const std::size_t index = f.count++;
  // After a failing element nothing later can change the sequence's error.
  if (f.type == nullptr || f.error) return {};
  if (f.type->shape == Type::Shape::Sequence) return {f.type->element(), f.type->append(f.out), index, nullptr};
  if (f.type->shape == Type::Shape::Record) {
    const auto& fields = f.type->schema->fields;
    if (index >= fields.size()) return {};  // counted for the length error only
    // In a record written as an array the position names the field: [3, 4] sets fields 0 and 1.
    f.seen |= std::uint64_t{1} << index;
    return {fields[index].type(), fields[index].member(f.out), index, &fields[index]};
  }
  if (index >= f.type->length) return {};  // counted for the length error only
  return {f.type->element(), f.type->at(f.out, index), index, nullptr};
}

bool Handler::scalar(Scalar value) {
  const Slot slot = next();
  if (slot.type == nullptr) return true;
  const Type* type = slot.type;
  void* out = slot.out;
  // Null empties an optional and returns without reaching finish, so the field's check does not
  // run. Any other value creates the inner object and is read as the inner type.
  if (type->shape == Type::Shape::Optional) {
    if (value.kind == Scalar::Kind::Null) {
      type->clear(out);
      return true;
    }
    out = type->fill(out);
    type = type->element();
  }
  const Problem problem = type->shape == Type::Shape::Scalar
                              ? type->scalar(out, value)
                              : "invalid type: " + std::string(kind_name(value)) + ", expected " + type->expected;
  std::optional<Error> error;
  if (problem) error = Error{here(), *problem};
  // Passes the original slot, not the unwrapped one, since rank and check belong to the member as
  // a whole.
  finish(slot, here(), std::move(error));
  return true;
}

bool Handler::open(bool object) {
  // Frames count the containers already open, so 128 levels pass and the 129th is refused.
  if (frames_.size() >= kMaxDepth) return fail_here("recursion limit exceeded");
  const Slot slot = next();
  Frame f;
  f.object = object;
  f.slot = slot;
  f.open_offset = here();
  if (slot.type != nullptr) {
    const Type* type = slot.type;
    void* out = slot.out;
    if (type->shape == Type::Shape::Optional) {
      out = type->fill(out);
      type = type->element();
    }
    using enum Type::Shape;
    const bool record_as_array = type->shape == Record && type->schema->array == ArrayForm::Accept;
    const bool fits = object ? type->shape == Record || type->shape == Map
                             : type->shape == Sequence || type->shape == Array || record_as_array;
    if (fits) {
      f.type = type;
      f.out = out;
      // Drops what the target held before, so that old entries do not mix with those of the
      // document.
      if (type->clear != nullptr) type->clear(out);
    } else {
      const std::string found = object ? "map" : "sequence";
      // The mismatch is reported now, yet the frame is still pushed with a null type: its contents
      // get skipped, and close finds a frame to pop.
      finish(slot, f.open_offset, Error{f.open_offset, "invalid type: " + found + ", expected " + type->expected});
    }
  }
  frames_.push_back(std::move(f));
  return true;
}

bool Handler::close() {
  // Popped before finish runs, which expects the parent on top of the stack.
  Frame f = std::move(frames_.back());
  frames_.pop_back();
  if (f.type == nullptr) return true;
  const std::size_t at = here();
  std::optional<Error> error = std::move(f.error);
  if (f.type->shape == Type::Shape::Record && !f.object) {
    const auto size = f.type->schema->fields.size();
    // An element's own error came first and is kept; the length is only judged when there is none.
    if (!error && f.count != size) {
      error = Error{at, "invalid length " + std::to_string(f.count) + ", expected an array of " + std::to_string(size) +
                            " elements"};
    }
  } else if (f.type->shape == Type::Shape::Record) {
    const auto& fields = f.type->schema->fields;
    // Fields are searched only up to the one that failed. If field 2 failed and field 0 is
    // missing, field 0 is reported; a missing field 3 is not looked at.
    for (std::size_t i = 0; i < fields.size() && (!error || i < f.error_rank); ++i) {
      if ((f.seen >> i & 1) != 0) continue;
      if (fields[i].presence == Field::Presence::Required) {
        error = Error{at, "missing field `" + std::string(fields[i].key) + "`"};
        break;
      }
      // An absent optional is emptied, so a value from before the read does not survive.
      if (fields[i].presence == Field::Presence::Optional) fields[i].type()->clear(fields[i].member(f.out));
    }
    if (!error) error = std::move(f.unknown);
  } else if (f.type->shape == Type::Shape::Array && f.count != f.type->length) {
    error = Error{at, "invalid length " + std::to_string(f.count) + ", expected " + f.type->expected};
  }
  // A check that fails points at the opening bracket, while a missing field or wrong length points
  // at the closing one.
  finish(f.slot, f.open_offset, std::move(error));
  return true;
}

// A value has been read: run its field's check and pass any error up.
void Handler::finish(const Slot& slot, std::size_t offset, std::optional<Error> error) {
  // The check receives the whole enclosing record, not the member. Only members of records carry a
  // field, so a parent frame exists here.
  if (!error && slot.field != nullptr && slot.field->check != nullptr) {
    if (auto problem = slot.field->check(frames_.back().out)) error = Error{offset, std::move(*problem)};
  }
  if (!error) return;
  if (frames_.empty()) {
    content = std::move(error);
    return;
  }
  Frame& parent = frames_.back();
  // The lowest rank wins whatever the order in the document: if field 3 fails and then field 1,
  // field 1 is reported. Between equal ranks the first stays.
  if (!parent.error || slot.rank < parent.error_rank) {
    parent.error = std::move(error);
    parent.error_rank = slot.rank;
  }
}

bool Handler::key(json::string_t& k) {
  Frame& f = frames_.back();
  const std::size_t at = here();
  const std::size_t rank = f.count++;
  // Until a target is set below, the coming value is skipped.
  f.child = {};
  if (f.type != nullptr && f.type->shape == Type::Shape::Record) {
    const auto& fields = f.type->schema->fields;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].key != k) continue;
      const std::uint64_t bit = std::uint64_t{1} << i;
      // The bit doubles as the duplicate test, so named fields need no entry in the key set.
      if ((f.seen & bit) != 0) return fail_here("duplicate field `" + k + "`");
      f.seen |= bit;
      // A field after the one that failed cannot change the record's error.
      if (!f.error || i < f.error_rank) f.child = {fields[i].type(), fields[i].member(f.out), i, &fields[i]};
      return true;
    }
    // Keys the schema does not name are tested for duplicates even where it tolerates them.
    if (!remember(f, at, k)) return fail_here("duplicate field `" + k + "`");
    // Only the first unknown key is kept, and it waits in the frame until close has found no other
    // error.
    if (f.type->schema->unknown == UnknownKeys::Refuse && !f.unknown) {
      f.unknown = Error{at, "unknown field `" + k + "`"};
    }
    return true;
  }
  if (!remember(f, at, k)) return fail_here("duplicate field `" + k + "`");
  // The key is moved into the map last, after the duplicate test and its message have used it.
  // Once an entry has failed, nothing more is inserted.
  if (f.type != nullptr && !f.error) f.child = {f.type->element(), f.type->insert(f.out, std::move(k)), rank, nullptr};
  return true;
}

}  // namespace

Status read_document(std::string_view text, const Type& type, void* out) {
  // Key positions are kept in 32 bits; every caller limits its documents far below.
  if (text.size() >= UINT32_MAX) return fail("JSON document is larger than 4 GiB");
  Handler handler(text, Slot{&type, out, 0, nullptr});
  // Copies made by the parser all write to the same handler.last, so the handler has to outlive
  // them.
  TrackingIterator first{text.data(), &handler.last};
  TrackingIterator end{text.data() + text.size(), &handler.last};
  bool ok = false;
  try {
    // The last two arguments make text after the root an error and refuse comments.
    ok = nlohmann::json::sax_parse(first, end, &handler, nlohmann::json::input_format_t::json, true, false);
  } catch (const std::exception& ex) {
    // An exception thrown while a value is being stored also ends up here, and is reported at the
    // byte read last.
    handler.syntax = Error{handler.here(), reader_message(ex)};
  }
  if (!ok && !handler.syntax) handler.syntax = Error{handler.here(), "invalid JSON"};
  // Tested before content: in a document that is not valid JSON, complaints about its values would
  // mislead.
  if (handler.syntax) return fail(located(text, *handler.syntax));
  if (handler.content) return fail(located(text, *handler.content));
  return {};
}

}  // namespace velmor::base::json
