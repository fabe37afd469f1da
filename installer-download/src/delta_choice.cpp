/*
 * Picks the delta that fits an update, and words the log line for when none does. The caller in
 * the download puts each error text given here into that line and goes on with the full package.
 */
#include "installer-download/delta_choice.hpp"

#include <algorithm>

namespace velmor::download {

base::Result<DeltaOffer> delta_for_installation(const ResolvedRelease& release, const PolicyRequestContext& context) {
  if (!context.update_mode) return base::fail("this is not an update of an installation");
  if (release.deltas.empty()) return base::fail("the policy offers no delta");
  const auto& registered = context.registered_version;
  if (!registered) return base::fail("the registered version cannot be read: " + registered.error());
  if (!*registered) return base::fail("no installed version is registered");
  // The versions are compared as text, not as numbers: a registered "1.2" does not find a delta
  // whose base is "1.2.0".
  const auto offer = std::find_if(release.deltas.begin(), release.deltas.end(),
                                  [&](const DeltaOffer& d) { return d.base_version == **registered; });
  if (offer == release.deltas.end())
    return base::fail("no delta is offered from the installed version " + **registered);
  return *offer;
}

std::string full_package_line(std::string_view reason) {
  return "delta update not used, taking the full package: " + std::string(reason);
}

}  // namespace velmor::download
