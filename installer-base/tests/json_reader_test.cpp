#include "installer-base/json_reader.hpp"

#include <gtest/gtest.h>

namespace velmor::base::json {

struct Point {
  std::uint32_t x = 0;
  std::optional<std::string> label;
  std::vector<std::uint16_t> tags;
};

void decode(Decoder& d, const Value& v, Point& out) {
  Fields f(d, v, UnknownKeys::Refuse);
  f.required("x", out.x);
  f.optional("label", out.label);
  f.defaulted("tags", out.tags);
}

struct Loose {
  bool flag = false;
};

void decode(Decoder& d, const Value& v, Loose& out) {
  Fields f(d, v, UnknownKeys::Skip);
  f.required("flag", out.flag);
}

namespace {

std::string error_of(std::string_view text) {
  Point p;
  auto status = decode_document(text, p);
  return status ? std::string("ok") : status.error();
}

TEST(JsonReader, ReadsAWellFormedRecord) {
  Point p;
  ASSERT_TRUE(decode_document(R"({"x": 4294967295, "label": "维", "tags": [1, 65535]})", p));
  EXPECT_EQ(p.x, 4294967295u);
  EXPECT_EQ(p.label, "维");
  EXPECT_EQ(p.tags, (std::vector<std::uint16_t>{1, 65535}));
  ASSERT_TRUE(decode_document(R"({"x": -0, "label": null})", p));
  EXPECT_EQ(p.x, 0u);
  EXPECT_FALSE(p.label);
}

// Every error names what is wrong and ends with where it was found.
TEST(JsonReader, ErrorsCarryLineAndColumn) {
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
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto doc = Document::parse(deep);
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error(), "recursion limit exceeded at line 1 column 129");
  EXPECT_TRUE(Document::parse(std::string(128, '[') + std::string(128, ']')));
}

TEST(JsonReader, ColumnsCountCharactersNotBytes) {
  EXPECT_EQ(error_of("{\"x\": 1, \"维尔\": 2}"), "unknown field `维尔` at line 1 column 13");
}

}  // namespace
}  // namespace velmor::base::json
