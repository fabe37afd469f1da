/*
 * Decodes short JSON texts into small records and compares the resulting values or the exact error
 * text, position included. Each record type has a json_schema overload, chosen by the pointer type
 * of its argument, which lists the fields and says what becomes of unknown keys. decode_document
 * fills a record from a text, and error_of turns its outcome into a string that tables can
 * compare.
 */
#include "installer-base/json_reader.hpp"

#include <gtest/gtest.h>

namespace velmor::base::json {

struct Point {
  std::uint32_t x = 0;
  std::optional<std::string> label;
  std::vector<std::uint16_t> tags;
};

// The order of the fields matters beyond this list: it decides which of several errors is
// reported.
const Schema& json_schema(const Point*) {
  // Static, because a reference to the schema leaves the function.
  static constexpr Field fields[] = {
      required<&Point::x>("x"),
      optional<&Point::label>("label"),
      defaulted<&Point::tags>("tags"),
  };
  static constexpr Schema schema{fields, UnknownKeys::Refuse};
  return schema;
}

// Skips unknown keys, so a text can carry arbitrary nested content under another key and still
// decode.
struct Loose {
  bool flag = false;
};

const Schema& json_schema(const Loose*) {
  static constexpr Field fields[] = {required<&Loose::flag>("flag")};
  static constexpr Schema schema{fields, UnknownKeys::Skip};
  return schema;
}

// Pairs an array whose length is fixed by its type with a map whose keys come from the text.
struct Shape {
  std::array<std::uint8_t, 2> pair{};
  std::map<std::string, bool> flags;
};

const Schema& json_schema(const Shape*) {
  static constexpr Field fields[] = {required<&Shape::pair>("pair"), required<&Shape::flags>("flags")};
  static constexpr Schema schema{fields, UnknownKeys::Refuse};
  return schema;
}

// Also readable as [x, label, inner].
struct Listed {
  std::uint32_t x = 0;
  std::optional<std::string> label;
  std::optional<Loose> inner;
};

const Schema& json_schema(const Listed*) {
  static constexpr Field fields[] = {
      required<&Listed::x>("x"),
      optional<&Listed::label>("label"),
      optional<&Listed::inner>("inner"),
  };
  // With the array form accepted, the order of the fields above is also the order of the values in
  // the array.
  static constexpr Schema schema{fields, UnknownKeys::Skip, ArrayForm::Accept};
  return schema;
}

namespace {

// Gives "ok" or the error text. The decoded record is discarded, so this suits checks of errors
// only.
template <class T = Point>
std::string error_of(std::string_view text) {
  T out;
  auto status = decode_document(text, out);
  return status ? std::string("ok") : status.error();
}

TEST(JsonReader, ReadsAWellFormedRecord) {
  Point p;
  ASSERT_TRUE(decode_document(R"({"x": 4294967295, "label": "维", "tags": [1, 65535]})", p));
  EXPECT_EQ(p.x, 4294967295u);
  EXPECT_EQ(p.label, "维");
  EXPECT_EQ(p.tags, (std::vector<std::uint16_t>{1, 65535}));
  // The same record is used again: null must clear the label left by the first text, and -0 counts
  // as the integer 0 although the field is unsigned.
  ASSERT_TRUE(decode_document(R"({"x": -0, "label": null})", p));
  EXPECT_EQ(p.x, 0u);
  EXPECT_FALSE(p.label);
}

// Every error names what is wrong and ends with where it was found.
TEST(JsonReader, ErrorsCarryLineAndColumn) {
  // A string is blamed at its closing quote, so the "1" that starts in column 7 gives 9. A number
  // ends only where the next character is seen, so -1 in columns 7 and 8 also gives 9. A sequence
  // in place of a map is blamed at its opening bracket, and a missing field at the closing brace.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"{\"x\": 1,\n \"x\": 2}", "duplicate field `x` at line 2 column 4"},
      {"{\"y\": 1}", "missing field `x` at line 1 column 8"},
      {"{\"x\": 1, \"z\": 0}", "unknown field `z` at line 1 column 12"},
      {"{\"x\": \"1\"}", "invalid type: string, expected u32 at line 1 column 9"},
      {"{\"x\": -1}", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {"{\"x\": 4294967296}", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {"{\"x\": 1.0}", "invalid type: floating point, expected u32 at line 1 column 10"},
      {"{\"x\": 1, \"tags\": [70000]}", "invalid value: integer `70000`, expected u16 at line 1 column 24"},
      {"{\"x\": 1} x", "trailing characters at line 1 column 10"},
      {"[1]", "invalid type: sequence, expected a map at line 1 column 1"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
}

// Values go straight into their records, so which error is reported must not
// depend on the order in which the text names the fields.
TEST(JsonReader, TheErrorReportedIsTheFirstInSchemaOrder) {
  // Trailing characters and duplicate keys, even inside an unknown field, come before all else.
  // Then the fields count in schema order, and unknown keys last, in text order. So
  // {"tags":[1,"a"],"x":"1"} blames x at column 23, though tags goes wrong earlier in the text.
  // For a fixed array, a wrong length outranks a wrong element.
  struct Case {
    // A function pointer lets rows of one table decode into different record types.
    std::string (*read)(std::string_view);
    const char* text;
    const char* error;
  } cases[] = {
      {&error_of<Point>, R"({"z":0,"x":"1"})", "invalid type: string, expected u32 at line 1 column 14"},
      {&error_of<Point>, R"({"tags":[1,"a"],"x":"1"})", "invalid type: string, expected u32 at line 1 column 23"},
      {&error_of<Point>, R"({"tags":[70000]})", "missing field `x` at line 1 column 16"},
      {&error_of<Point>, R"({"x":1,"tags":[1,"a",70000]})", "invalid type: string, expected u16 at line 1 column 20"},
      {&error_of<Point>, R"({"x":1,"y":1,"z":1})", "unknown field `y` at line 1 column 10"},
      {&error_of<Point>, R"({"x":"1"} x)", "trailing characters at line 1 column 11"},
      {&error_of<Point>, R"({"z":{"a":1,"a":2},"x":"1"})", "duplicate field `a` at line 1 column 15"},
      {&error_of<Shape>, R"({"pair":[1,"a","b"],"flags":{}})",
       "invalid length 3, expected an array of 2 elements at line 1 column 19"},
      {&error_of<Shape>, R"({"pair":[1,"a"],"flags":{}})", "invalid type: string, expected u8 at line 1 column 14"},
      {&error_of<Shape>, R"({"pair":{},"flags":{}})",
       "invalid type: map, expected an array of 2 elements at line 1 column 9"},
      {&error_of<Shape>, R"({"pair":[1,2],"flags":{"a":true,"b":1}})",
       "invalid type: integer, expected a boolean at line 1 column 38"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.error) << c.text;
}

// Keys are compared as decoded text, whatever escapes spell them.
TEST(JsonReader, DuplicateKeysAreFoundHoweverTheyAreWritten) {
  struct Case {
    std::string (*read)(std::string_view);
    const char* text;
    const char* error;
  } cases[] = {
      {&error_of<Point>, R"({"\u0078":1,"x":2})", "duplicate field `x` at line 1 column 15"},
      {&error_of<Point>, R"({"x":1,"z":1,"\u007a":2})", "duplicate field `z` at line 1 column 21"},
      {&error_of<Loose>, R"({"flag":true,"o":{"k\"":1,"k\"":2}})", "duplicate field `k\"` at line 1 column 31"},
      {&error_of<Loose>, R"({"flag":true,"o":{"\ud83d\ude00":1,"😀":2}})", "duplicate field `😀` at line 1 column 38"},
      {&error_of<Shape>, R"({"pair":[1,2],"flags":{"a":true,"a":false}})", "duplicate field `a` at line 1 column 35"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text), c.error) << c.text;

  std::string many = R"({"flag":true,"o":{)";
  for (int i = 0; i < 5000; ++i) many += "\"" + std::to_string(i) + "\":0,";
  EXPECT_EQ(error_of<Loose>(many + R"("x\u0031":0}})"), "ok");
  EXPECT_TRUE(error_of<Loose>(many + R"("4\u0039":0}})").starts_with("duplicate field `49` at line 1 column "));
}

TEST(JsonReader, ReadsFixedArraysAndMaps) {
  Shape s;
  // The text names the fields in the opposite order to the schema, which is allowed.
  ASSERT_TRUE(decode_document(R"({"flags":{"b":false,"a":true},"pair":[7,255]})", s));
  EXPECT_EQ(s.pair, (std::array<std::uint8_t, 2>{7, 255}));
  EXPECT_EQ(s.flags, (std::map<std::string, bool>{{"a", true}, {"b", false}}));
}

TEST(JsonReader, RecordsThatAcceptItAreReadFromArraysOfTheirValues) {
  Listed l;
  ASSERT_TRUE(decode_document(R"([7, "a", {"flag": true}])", l));
  EXPECT_EQ(l.x, 7u);
  EXPECT_EQ(l.label, "a");
  ASSERT_TRUE(l.inner);
  EXPECT_TRUE(l.inner->flag);
  ASSERT_TRUE(decode_document(R"({"x": 8, "label": null, "inner": null})", l));
  EXPECT_EQ(l.x, 8u);
  EXPECT_FALSE(l.label);
  EXPECT_FALSE(l.inner);

  // Every position must be filled, even for optional fields; null stands for an absent one. Unlike
  // in a fixed array, a wrong element is reported before a wrong length: [7, 1, null, 2] is blamed
  // for the 1, not for its four values.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {R"([7, "a"])", "invalid length 2, expected an array of 3 elements at line 1 column 8"},
      {R"([7, "a", null, 1])", "invalid length 4, expected an array of 3 elements at line 1 column 17"},
      {R"([-1, "a", null])", "invalid value: integer `-1`, expected u32 at line 1 column 4"},
      {R"([7, 1, null, 2])", "invalid type: integer, expected a string at line 1 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Listed>(c.text), c.error) << c.text;
  // Records that do not accept it stay maps only.
  EXPECT_EQ(error_of(R"([1, null, []])"), "invalid type: sequence, expected a map at line 1 column 1");
}

TEST(JsonReader, SyntaxErrorsAreLocated) {
  for (const char* text : {"", "{", "{\"x\": tru}", "{\"x\": 1,}", "{\"x\": \"a\xFF\"}", "{\"x\": \"\\ud800\"}"}) {
    const auto error = error_of(text);
    EXPECT_NE(error, "ok") << text;
    EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << error;
  }
}

TEST(JsonReader, WhiteSpaceAfterTheDocumentIsFine) {
  Point p;
  EXPECT_TRUE(decode_document("{\"x\": 1}\r\n\t ", p));
}

TEST(JsonReader, SkipsUnknownKeysWhenAsked) {
  Loose l;
  ASSERT_TRUE(decode_document(R"({"other": {"deep": [1, 2]}, "flag": true})", l));
  EXPECT_TRUE(l.flag);
  // Duplicates stay errors even among keys that are skipped.
  EXPECT_FALSE(decode_document(R"({"flag": true, "other": 1, "other": 2})", l));
}

// Deep nesting must end in an error, not in a stack overflow.
TEST(JsonReader, RefusesExcessiveNesting) {
  // Each bracket takes one column and the 129th is the first too deep, so the error sits at column
  // 129.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
  // 128 levels parse; only the content is then wrong.
  EXPECT_EQ(error_of(std::string(128, '[') + std::string(128, ']')),
            "invalid type: sequence, expected a map at line 1 column 1");
}

TEST(JsonReader, ColumnsCountCharactersNotBytes) {
  // The closing quote of the key is the 13th character. Each of the two ideographs takes three
  // bytes in UTF-8, so counting bytes would give 17.
  EXPECT_EQ(error_of("{\"x\": 1, \"维尔\": 2}"), "unknown field `维尔` at line 1 column 13");
}

}  // namespace
}  // namespace velmor::base::json
