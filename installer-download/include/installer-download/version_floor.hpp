#pragma once
// The version floor: the elevated installer never installs a release older
// than the one the registration records. The registration is the
// administrators' (HKLM); a file in the installation or in the download
// directory would be a floor that unelevated code could lower.

#include <optional>
#include <string>
#include <string_view>

#include "installer-base/result.hpp"

namespace velmor::download {

// The version the registration records for the installed client, as read:
// nothing when no installation is registered, an error text when the value
// is there but cannot be read.
using RegisteredVersion = base::Result<std::optional<std::string>>;

// Accepts `release_version` when no version is registered, or when it is
// the registered version or newer; an update to the same version reinstalls
// it (a repair). Refuses, whatever the mode: a release older than the
// registered one ("update policy offers an older release than the installed
// one"), a release or registered version that fails the version number
// rule, and a registered version that could not be read.
base::Status check_version_floor(std::string_view release_version, const RegisteredVersion& registered);

}  // namespace velmor::download
