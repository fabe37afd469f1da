#include "uninstaller_entry.hpp"

#include <algorithm>

#include "installer-base/file_status.hpp"
#include "installer-base/os_string.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-presentation/configuration.hpp"

namespace velmor::pack {

base::Result<std::string> uninstaller_path() {
  auto configuration = presentation::parse_configuration(presentation::builtin_configuration_document());
  if (!configuration) return base::fail(configuration.error());
  return configuration->installer.uninstaller_executable;
}

bool has_uninstaller(const std::vector<SourceFile>& files, const std::string& uninstaller) {
  const auto key = bundle::path_key(uninstaller);
  return std::ranges::any_of(files, [&](const SourceFile& f) { return bundle::path_key(f.path) == key; });
}

base::Result<bool> add_uninstaller(std::vector<SourceFile>& files, const std::filesystem::path& stub,
                                   const std::string& uninstaller) {
  if (has_uninstaller(files, uninstaller)) return false;
  auto status = base::link_status(stub);
  if (!status) return base::fail(status.error());
  if (status->kind != base::FileKind::RegularFile) return base::fail(base::shown_path(stub) + " is not a file");
  SourceFile added{uninstaller, stub, status->size};
  const auto at = std::ranges::upper_bound(files, added.path, {}, &SourceFile::path);
  files.insert(at, std::move(added));
  return true;
}

}  // namespace velmor::pack
