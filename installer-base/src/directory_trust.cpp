/*
 * Judges a directory's owner and access list and returns the first reason to distrust it, or
 * nothing when all checks pass.
 */
#include "installer-base/directory_trust.hpp"

namespace velmor::base {

std::optional<std::string> distrust_reason(const DirectorySecurity& security) {
  if (!security.owner_trusted) return "it has another owner";
  if (!security.has_access_list) return "everyone may change it";
  for (const auto& grant : security.grants) {
    // A grant that is not plain counts against the directory whoever holds it, before its rights
    // are looked at.
    if (!grant.plain) return "others may change it";
    if (!grant.trusted_holder && (grant.rights & kDirectoryChangeRights) != 0) return "others may change it";
  }
  return std::nullopt;
}

}  // namespace velmor::base
