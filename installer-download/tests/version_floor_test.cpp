/*
 * Checks the rule that keeps an update from going below the version already registered. Each case
 * pairs an offered release with the outcome of reading the registered version and expects either
 * acceptance or one exact error text. That outcome has three forms, a version text, nothing
 * registered or a failed read, and only the second leaves the release without a floor.
 */
#include "installer-download/version_floor.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmor::download {
namespace {

// A successful read that found no value, which is different from a failed read and from an empty
// text.
const RegisteredVersion kNothingRegistered = std::optional<std::string>();

RegisteredVersion registered(std::string version) { return std::optional<std::string>(std::move(version)); }

// The floor is the registered version, compared part by part as numbers; a
// value that is there but does not read is no floor of 0.0.0 but a refusal.
TEST(VersionFloor, NoReleaseOlderThanTheRegisteredOne) {
  const std::string older = "update policy offers an older release than the installed one";
  const struct {
    std::string what;
    std::string release;
    RegisteredVersion registered;
    std::string error;  // empty: accepted
  } cases[] = {
      {"nothing registered", "1.0", kNothingRegistered, ""},
      {"the same release again", "6.1.0", registered("6.1.0"), ""},
      {"the same release written shorter", "6.1", registered("6.1.0.0"), ""},
      {"a newer release", "6.10.0", registered("6.9.9"), ""},
      {"an older release", "6.1.0", registered("6.1.1"), older},
      {"an older release by its fourth part", "6.1.0", registered("6.1.0.1"), older},
      {"an older release than a long registered one", "999.0", registered("1000.0"), older},
      {"a registered version that is not one", "6.1.0", registered("6.1.0-beta"),
       "registered client version is not a version number: 6.1.0-beta"},
      {"a registered version that is empty", "6.1.0", registered(""),
       "registered client version is not a version number: "},
      {"a registered version that does not read", "6.1.0",
       base::fail("registry value DisplayVersion is not a valid REG_SZ"),
       "registered client version is unreadable: registry value DisplayVersion is not a valid REG_SZ"},
      {"a release version that is not one, nothing registered", "6.1.0.0.1", kNothingRegistered,
       "update policy release version is invalid"},
      {"a release version that is not one", "v7.0", registered("6.1.0"), "update policy release version is invalid"},
  };
  for (const auto& c : cases) {
    const auto checked = check_version_floor(c.release, c.registered);
    // Acceptance becomes an empty string, so one column covers both outcomes.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace velmor::download
