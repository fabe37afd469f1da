#pragma once
// Whether an update downloads a delta or the full package, as far as the
// policy and the registration tell: the delta offered for the registered
// version, in update mode only. Whether it fits the installed files is
// judged where the installation directory is held.

#include <string>
#include <string_view>

#include "installer-base/result.hpp"
#include "installer-download/policy_deltas.hpp"
#include "installer-download/update_policy.hpp"

namespace velmor::download {

// The offer whose base version is the registered one; otherwise the reason
// the full package is taken: not an update, nothing offered, no registered
// version (or one that cannot be read), no delta from it.
base::Result<DeltaOffer> delta_for_installation(const ResolvedRelease& release, const PolicyRequestContext& context);

// The one log line that says why the full package is taken.
std::string full_package_line(std::string_view reason);

}  // namespace velmor::download
