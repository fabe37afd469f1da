#pragma once
// The installation effects that are files on either system: the payload
// verified and kept open, the directory, the previous receipt, the program
// files and the new receipt. The system-specific ones are left to a subclass.

#include <optional>

#include "installer-base/held_directory.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-platform/install_effects.hpp"

namespace velmor::platform {

class FileEffects : public InstallEffects {
 public:
  base::Status open_payload(const InstallRequest& request, std::uint64_t total, const StepProgress& progress) override;
  // Opens the installation directory, made where missing, and holds it for
  // every later step: they all act relative to it.
  base::Status create_directory(const std::filesystem::path& directory) override;
  base::Result<std::optional<InstallReceipt>> load_receipt(const std::filesystem::path& path) override;
  base::Status place_files(const InstallRequest& request, PlacementHooks hooks,
                           const std::function<base::Status(std::uint64_t written)>& progress) override;
  void remove_obsolete_files(const InstallRequest& request, const InstallReceipt& previous,
                             const std::function<void(std::string_view)>& log) override;
  base::Status write_receipt(const InstallRequest& request, const ReceiptRegistration& registration) override;

 protected:
  // Before the first file is placed (the access rules on Windows).
  virtual void prepare_placement(PlacementHooks&, const base::HeldDirectory& /*root*/) {}
  // The security descriptor of the directories the installation makes
  // (Windows); null: inherited.
  virtual base::HeldDirectory::Descriptor directory_descriptor() const { return nullptr; }
  // The installation directory held since create_directory.
  const base::HeldDirectory& root() const { return *root_; }
  bool holds_root() const { return root_.has_value(); }
  // Decodes the payload into the placement; only when some file is not in
  // place already.
  virtual base::Status extract_payload(bundle::OpenedPayload& payload, bundle::ExtractionTarget& target,
                                       const bundle::ExtractionProgress& progress);

 private:
  base::Status apply_change(const InstallRequest& request, PlacementHooks hooks,
                            const std::function<base::Status(std::uint64_t written)>& progress);
  void remove_staged_leftovers(const InstallRequest& request, const std::function<void(std::string_view)>& log);

  // From open_payload to place_files; none for a payload directory.
  std::optional<bundle::OpenedPayload> opened_;
  std::uint64_t total_ = 0;
  std::optional<base::HeldDirectory> root_;
};

}  // namespace velmor::platform
