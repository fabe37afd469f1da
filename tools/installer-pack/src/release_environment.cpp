#include "release_environment.hpp"

#include <algorithm>

#include "installer-download/update_policy.hpp"
#include "installer-presentation/environments.hpp"

namespace velmor::pack {

base::Result<std::vector<ReleaseEnvironment>> release_environments() {
  auto configurations = presentation::load_all_configurations();
  if (!configurations) return base::fail("the built-in configuration does not load: " + configurations.error());
  std::vector<ReleaseEnvironment> out;
  for (std::size_t i = 0; i < configurations->size(); ++i) {
    out.push_back({download::expected_policy_environment(presentation::kEnvironmentOrder[i]),
                   (*configurations)[i].manifest_identity()});
  }
  return out;
}

CommandResult<ReleaseEnvironment> read_release_environment(const Arguments& a) {
  const auto given = a.text("--environment");
  if (!given) return std::unexpected(given.error());
  const auto all = release_environments();
  if (!all) return work_failed(all.error());
  if (!*given) return all->front();
  const auto it = std::find_if(all->begin(), all->end(), [&](const auto& e) { return e.name == **given; });
  if (it != all->end()) return *it;
  std::string names;
  for (const auto& e : *all) names += (names.empty() ? "" : ", ") + e.name;
  return usage_error("--environment must be one of " + names + ": " + **given);
}

std::string shown_identity(const bundle::ManifestIdentity& identity) {
  return identity.product_id + ", " + identity.application_executable + ", " + identity.receipt_file_name;
}

}  // namespace velmor::pack
