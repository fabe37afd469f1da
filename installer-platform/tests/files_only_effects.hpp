#pragma once
// The file half of the installation effects alone, for tests that never
// reach the system half.

#include "installer-platform/file_effects.hpp"

namespace velmor::platform::testing {

class FilesOnly : public FileEffects {
 public:
  std::optional<std::string> canonical_directory(std::string_view) override { return std::nullopt; }
  std::optional<std::string> registered_location(std::string_view) override { return std::nullopt; }
  base::Result<DirectorySurvey> survey_directory(const InstallRequest&) override { return base::fail("not used"); }
  base::Result<bool> secure_directory(const InstallRequest&, bool,
                                      const std::function<void(std::string_view)>&) override {
    return base::fail("not used");
  }
  base::Result<std::vector<std::string>> stop_processes(const InstallRequest&, const StopStatusSink&,
                                                        const StopTiming&) override {
    return base::fail("not used");
  }
  RegistrationResult register_installation(const RegistrationValues&, const InstallRequest&) override { return {}; }

  // How often the payload was decoded into the placement.
  int extractions = 0;

 protected:
  base::Status extract_payload(bundle::OpenedPayload& payload, bundle::ExtractionTarget& target,
                               const bundle::ExtractionProgress& progress) override {
    ++extractions;
    return FileEffects::extract_payload(payload, target, progress);
  }
};

}  // namespace velmor::platform::testing
