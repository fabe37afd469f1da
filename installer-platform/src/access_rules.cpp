#include "installer-platform/access_rules.hpp"

namespace velmor::platform {

namespace {

// The generic rights as a file takes them (FILE_GENERIC_READ, _WRITE,
// _EXECUTE, FILE_ALL_ACCESS), what MapGenericMask does with a file's mapping.
std::uint32_t file_rights(std::uint32_t mask) {
  constexpr struct {
    std::uint32_t generic, specific;
  } mapping[] = {
      {0x80000000u, 0x00120089u}, {0x40000000u, 0x00120116u}, {0x20000000u, 0x001200A0u}, {0x10000000u, 0x001F01FFu}};
  std::uint32_t out = mask;
  for (const auto& m : mapping) {
    if ((mask & m.generic) != 0) out = (out & ~m.generic) | m.specific;
  }
  return out;
}

}  // namespace

std::vector<PackageGroup> package_groups_to_grant(std::span<const ListEntry> entries) {
  std::uint32_t all = 0, restricted = 0;
  for (const auto& e : entries) {
    if (!e.allows || e.inherit_only) continue;
    if (e.group == PackageGroup::AllPackages) all |= file_rights(e.rights);
    if (e.group == PackageGroup::AllRestrictedPackages) restricted |= file_rights(e.rights);
  }
  std::vector<PackageGroup> out;
  if ((all & kPackageAccessMask) != kPackageAccessMask) out.push_back(PackageGroup::AllPackages);
  if ((restricted & kPackageAccessMask) != kPackageAccessMask) out.push_back(PackageGroup::AllRestrictedPackages);
  return out;
}

}  // namespace velmor::platform
