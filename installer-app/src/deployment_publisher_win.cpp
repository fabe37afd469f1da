/*
 * Checks a bundle's publisher against the deployment's built-in keys and the policy environment
 * expected for it; keys that cannot be read give an error before the bundle is looked at.
 */
#include "installer-app/payload_publisher.hpp"
#include "installer-download/update_policy.hpp"
#include "velmor-deployment/deployment.hpp"

namespace velmor::app {

base::Result<std::string> verify_deployment_publisher(const bundle::FoundBundle& bundle,
                                                      const presentation::ApplicationConfiguration& configuration) {
  auto keys = download::read_publisher_keys(deployment::publisher_keys());
  if (!keys) return base::fail("built-in publisher keys: " + keys.error());
  return verify_payload_publisher(bundle, configuration,
                                  download::expected_policy_environment(deployment::kEnvironment), *keys);
}

}  // namespace velmor::app
