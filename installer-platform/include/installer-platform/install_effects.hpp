#pragma once
// What an installation does to the world, one call per step, so that the
// transaction's order, cancel points, warnings and progress are portable and
// a recording fake can stand in for Windows.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer-base/result.hpp"
#include "installer-platform/directory_claim.hpp"
#include "installer-platform/install_error.hpp"
#include "installer-platform/install_request.hpp"
#include "installer-platform/placement.hpp"
#include "installer-platform/process_control.hpp"
#include "installer-platform/receipt.hpp"
#include "installer-platform/registration.hpp"

namespace velmor::platform {

// Bytes done of `length`; an error (a cancel) ends the step with it.
using StepProgress = std::function<base::Status(std::uint64_t done, std::uint64_t length)>;

// A step's failure with the kind the effect knows it by.
class InstallEffects {
 public:
  virtual ~InstallEffects() = default;

  // The directory as it really is (links and short names resolved), for
  // comparing installations; nothing when that cannot be told.
  virtual std::optional<std::string> canonical_directory(std::string_view directory) = 0;
  // Another product's registered installation directory, when it has one.
  virtual std::optional<std::string> registered_location(std::string_view uninstall_registry_key) = 0;

  // What is at the installation directory before anything is written.
  virtual base::Result<DirectorySurvey> survey_directory(const InstallRequest& request) = 0;
  // After create_directory, on the directory it holds: when `existing` and
  // not on the installation's access list yet, brings it there (its owner
  // and protected list, what lies below reset to inherit them, links below
  // left alone and named to `link_left`); either way makes the owned runtime
  // directories that are missing, with their own list. True when an
  // existing list was replaced.
  virtual base::Result<bool> secure_directory(const InstallRequest& request, bool existing,
                                              const std::function<void(std::string_view)>& link_left) = 0;

  // Verifies the payload the request names against its manifest and keeps it
  // open for place_files. Does nothing for a payload directory.
  virtual base::Status open_payload(const InstallRequest& request, std::uint64_t total,
                                    const StepProgress& progress) = 0;

  // Stops the client processes running from the installation directory;
  // returns the warnings met on the way.
  virtual base::Result<std::vector<std::string>> stop_processes(const InstallRequest& request,
                                                                const StopStatusSink& sink,
                                                                const StopTiming& timing) = 0;

  virtual base::Status create_directory(const std::filesystem::path& directory) = 0;
  virtual base::Result<std::optional<InstallReceipt>> load_receipt(const std::filesystem::path& path) = 0;

  // Writes every payload file through a placement with these hooks (and the
  // installation's access rules), reporting bytes written.
  virtual base::Status place_files(const InstallRequest& request, PlacementHooks hooks,
                                   const std::function<base::Status(std::uint64_t written)>& progress) = 0;

  virtual void remove_obsolete_files(const InstallRequest& request, const InstallReceipt& previous,
                                     const std::function<void(std::string_view)>& log) = 0;
  virtual base::Status write_receipt(const InstallRequest& request, const ReceiptRegistration& registration) = 0;
  virtual RegistrationResult register_installation(const RegistrationValues& values, const InstallRequest& request) = 0;
};

}  // namespace velmor::platform
