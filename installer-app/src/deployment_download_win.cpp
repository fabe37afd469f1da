/*
 * Prepares the download of a published installer from the deployment's built-in values. The API
 * base and the publisher keys are settled once here, and a failure in either is returned before
 * any download starts. The returned DownloadRun holds the finished request and starts one download
 * each time it is called, so a retry needs no new preparation.
 */
#include "installer-app/deployment_download.hpp"

#include "installer-app/installer_log.hpp"
#include "installer-app/windows_version.hpp"
#include "installer-download/doh_lookup.hpp"
#include "installer-download/installer_download.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-download/update_policy.hpp"
#include "installer-platform/registration.hpp"
#include "velmor-deployment/deployment.hpp"

namespace velmor::app {

base::Result<DownloadRun> deployment_download(std::string_view client_version, PolicyPurpose purpose,
                                              std::string_view uninstall_registry_key) {
  const bool update_mode = purpose == PolicyPurpose::Update;
  auto base = download::api_base(deployment::api_bases(), deployment::kEnvironment);
  if (!base) return base::fail(base.error());
  auto keys = download::read_publisher_keys(deployment::publisher_keys());
  if (!keys) return base::fail("built-in publisher keys: " + keys.error());
  download::DownloadRequest request;
  request.publisher_keys = std::move(*keys);
  request.directory = installer_directory_path();
  request.context.version = std::string(client_version);
  request.context.update_mode = update_mode;
  // The mode goes into both the context and the user agent from the one flag, so the two agree.
  request.context.user_agent = download::user_agent(VELMOR_INSTALLER_VERSION, os_version_text(),
                                                    deployment::kEnvironment, update_mode, client_version);
  request.api_base = std::move(*base);
  request.environment = std::string(deployment::kEnvironment);
  return DownloadRun(
      [request = std::move(request), key = std::string(uninstall_registry_key)](download::DownloadObserver& observer) {
        // Read again for every attempt: an install finished meanwhile raises it.
        auto attempt = request;
        // The captured request is const inside the lambda, so each call fills in a copy of its
        // own.
        attempt.context.registered_version = platform::read_registered_version(key);
        download::DownloadSetup setup;
        setup.trust_anchors = std::string(deployment::trust_anchors());
        // Takes the hedge delay from this attempt's own setup, so the lookup follows the same
        // timings as the download.
        setup.doh = download::doh_lookup(deployment::doh_servers(), setup.timings.hedge_delay);
        return download::download_installer(attempt, observer, setup);
      });
}

}  // namespace velmor::app
