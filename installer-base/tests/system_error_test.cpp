/*
 * Checks the shape of system_error_text's result, not its wording, which depends on the system.
 */
#include "installer-base/system_error.hpp"

#include <gtest/gtest.h>

namespace velmor::base {
namespace {

TEST(SystemError, EndsWithTheCodeAndNoLineBreak) {
#ifdef _WIN32
  const unsigned long code = 2;  // ERROR_FILE_NOT_FOUND
#else
  const unsigned long code = 2;  // ENOENT
#endif
  const auto text = system_error_text(code);
  EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  // Strictly longer than the suffix: a result without any message before it fails.
  EXPECT_GT(text.size(), std::string(" (os error 2)").size());
}

}  // namespace
}  // namespace velmor::base
