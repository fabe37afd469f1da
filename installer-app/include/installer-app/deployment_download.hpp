#pragma once
// The download of one attempt as the executable's deployment reaches it: its
// update-policy service, trust anchors and DNS-over-HTTPS servers. Defined
// in each Setup.exe, which links the values of one deployment.

#include <string_view>

#include "installer-app/download_worker.hpp"
#include "installer-base/result.hpp"

namespace velmor::app {

// Which policy the service is asked for: the download of a new installation,
// or the update of an installed client.
enum class PolicyPurpose { NewInstallation, Update };

#ifdef _WIN32
// `client_version` is what the policy service is told is installed: "0.0.0"
// for a new installation, the installed client's for an update. Each
// attempt's floor is the version that `uninstall_registry_key` records.
base::Result<DownloadRun> deployment_download(std::string_view client_version, PolicyPurpose purpose,
                                              std::string_view uninstall_registry_key);
#endif

}  // namespace velmor::app
