#include "installer-platform/directory_claim.hpp"

#include <algorithm>

#include "installer-base/os_string.hpp"
#include "installer-base/unicode.hpp"
#include "installer-platform/receipt.hpp"
#include "installer-platform/state_files.hpp"

namespace velmor::platform {

namespace {

std::string_view first_component(std::string_view path) { return path.substr(0, path.find_first_of("/\\")); }

class Accounted {
 public:
  Accounted(const bundle::PayloadManifest& manifest, const presentation::InstallerConfiguration& installer) {
    for (const auto& file : manifest.files) {
      const auto top = first_component(file.path);
      add(top);
      // Only a file at the top can have been a running image moved aside.
      if (top.size() == file.path.size()) images_.push_back(base::utf8_to_os(top));
    }
    add(manifest.receipt_file_name);
    add(base::os_to_utf8_lossy(receipt_pending_path(base::utf8_to_os(manifest.receipt_file_name)).filename().native()));
    for (auto state : {kChannelFileName, kInstallStateFileName, kTokenFileName}) {
      add(state);
      add(std::string(state) + ".pending");
    }
    for (const auto& runtime : installer.owned_runtime_directories) add(runtime);
    add(first_component(installer.uninstall_data_manifest_file_name));
  }

  bool contains(std::string_view name) const {
    const auto os = base::utf8_to_os(name);
    const auto same = [&](const base::OsString& known) { return base::same_name_ignoring_case(os, known); };
    return std::ranges::any_of(names_, same) || replaced_image(os);
  }

 private:
  void add(std::string_view name) { names_.push_back(base::utf8_to_os(name)); }

  // "<image>.<digits>.old", as placement names a running image it moves aside.
  bool replaced_image(const base::OsString& name) const {
    using Char = base::OsString::value_type;
    const base::OsString old{Char('.'), Char('o'), Char('l'), Char('d')};
    for (const auto& image : images_) {
      if (name.size() < image.size() + 2 + old.size()) continue;
      if (!base::same_name_ignoring_case(name.substr(0, image.size()), image) || name[image.size()] != Char('.') ||
          !base::same_name_ignoring_case(name.substr(name.size() - old.size()), old)) {
        continue;
      }
      const auto digits = name.substr(image.size() + 1, name.size() - old.size() - image.size() - 1);
      if (std::ranges::all_of(digits, [](Char c) { return c >= Char('0') && c <= Char('9'); })) return true;
    }
    return false;
  }

  std::vector<base::OsString> names_;
  std::vector<base::OsString> images_;
};

}  // namespace

DirectoryDecision decide_directory_claim(const DirectorySurvey& survey, std::string_view shown,
                                         const bundle::PayloadManifest& manifest,
                                         const presentation::InstallerConfiguration& installer) {
  const auto refuse = [&](std::string why) {
    return DirectoryDecision{DirectoryClaim::Refuse, "installation directory " + std::string(shown) + " " + why, {}};
  };
  switch (survey.kind) {
    case DirectorySurvey::Kind::Missing:
      return {DirectoryClaim::Make, {}, {}};
    // Even the registered one: a link there was put in its place.
    case DirectorySurvey::Kind::Link:
      return refuse("is a link; choose a real folder");
    case DirectorySurvey::Kind::Other:
      return refuse("is not a folder");
    case DirectorySurvey::Kind::Directory:
      break;
  }
  const Accounted accounted(manifest, installer);
  const auto receipt = base::utf8_to_os(manifest.receipt_file_name);
  bool has_receipt = false;
  std::vector<std::string> foreign;
  for (const auto& name : survey.names) {
    // The receipt says the whole directory was this product's.
    if (base::same_name_ignoring_case(base::utf8_to_os(name), receipt)) has_receipt = true;
    if (!accounted.contains(name)) foreign.push_back(name);
  }
  std::ranges::sort(foreign);
  if (survey.registered || has_receipt || foreign.empty()) {
    return {DirectoryClaim::Repermission, {}, std::move(foreign)};
  }
  std::string listed;
  for (std::size_t i = 0; i < foreign.size() && i < 3; ++i) listed += (i == 0 ? "" : ", ") + foreign[i];
  if (foreign.size() > 3) listed += ", …";
  return refuse(std::string(kForeignFilesText) + " (" + listed + "); choose an empty folder or a new one");
}

}  // namespace velmor::platform
