#include "installer-download/version_floor.hpp"

#include "installer-download/version_number.hpp"

namespace velmor::download {

base::Status check_version_floor(std::string_view release_version, const RegisteredVersion& registered) {
  // Never 0.0.0 in place of a value that is there: that would be no floor at all.
  if (!registered) return base::fail("registered client version is unreadable: " + registered.error());
  if (!is_version_number(release_version)) return base::fail("update policy release version is invalid");
  if (!*registered) return {};
  const auto order = compare_versions(release_version, **registered);
  if (!order) return base::fail("registered client version is not a version number: " + **registered);
  if (*order < 0) return base::fail("update policy offers an older release than the installed one");
  return {};
}

}  // namespace velmor::download
