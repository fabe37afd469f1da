#include "json_errors.hpp"

#include <algorithm>

namespace velmor::base::json {

std::string reader_message(const std::exception& ex) {
  // nlohmann's text: "[json.exception.parse_error.N] parse error at line L, column C: what".
  std::string_view what = ex.what();
  if (auto bracket = what.find("] "); bracket != std::string_view::npos) what.remove_prefix(bracket + 2);
  if (what.starts_with("parse error")) {
    if (auto colon = what.find(": "); colon != std::string_view::npos) what.remove_prefix(colon + 2);
  }
  return std::string(what);
}

std::string located(std::string_view text, const Error& error) {
  const std::size_t offset = std::min(error.offset, text.size());
  std::size_t line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      start = i + 1;
    }
  }
  // Columns count characters, not bytes, and start at 1.
  std::size_t column = 1;
  for (std::size_t i = start; i < offset; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return error.message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

}  // namespace velmor::base::json
