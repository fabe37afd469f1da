#include "release_source.hpp"

#include <map>
#include <memory>

#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/unicode.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-pack/directory_target.hpp"
#include "installer-pack/payload_directory.hpp"
#include "installer-pack/text_files.hpp"
#include "progress_bar.hpp"

namespace velmor::pack {

namespace fs = std::filesystem;

namespace {

// The payload of a full installer or an update package, through the
// readers inspect uses.
base::Result<bundle::PayloadDescriptor> inspect_package(const fs::path& path) {
  auto opened = base::InputFile::open(path);
  if (!opened) return base::fail(base::shown_path(path) + ": " + opened.error());
  auto file = std::make_shared<base::InputFile>(std::move(*opened));
  auto found = bundle::read_bundle(*file);
  if (!found) return base::fail(found.error());
  if (*found) {
    auto inspected = bundle::inspect_bundle_payload(file, path);
    if (!inspected) return base::fail(inspected.error());
    if (!*inspected) return base::fail("full installer carries no payload");
    return std::move(**inspected);
  }
  auto package = bundle::inspect_update_package(file, path);
  if (!package && package.error() == "file is not an update package")
    return base::fail("file is neither a full installer nor an update package");
  return package;
}

}  // namespace

base::Result<ReleaseSource> ReleaseSource::open(std::string_view option, const fs::path& path,
                                                const std::optional<fs::path>& manifest) {
  ReleaseSource source;
  source.option_ = option;
  source.path_ = path;
  const auto prefix = std::string(option) + " " + base::shown_path(path) + ": ";
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::exists(status)) return base::fail(prefix + "no such file or directory");
  if (fs::is_directory(status)) {
    if (!manifest)
      return base::fail(prefix + "a payload directory needs its manifest (" + std::string(option) + "-manifest FILE)");
    auto loaded = bundle::load_manifest(*manifest);
    if (!loaded)
      return base::fail(std::string(option) + "-manifest " + base::shown_path(*manifest) + ": " + loaded.error());
    source.kind_ = "payload directory";
    source.manifest_ = std::move(*loaded);
    source.files_root_ = path;
    return source;
  }
  if (manifest)
    return base::fail(prefix + "a package carries its own manifest: " + std::string(option) +
                      "-manifest is for a payload directory");
  auto package = inspect_package(path);
  if (!package) return base::fail(prefix + package.error());
  source.kind_ = package->kind == bundle::ContainerKind::InstallerArchive ? "full installer" : "update package";
  source.manifest_ = package->manifest;
  source.package_ = std::move(*package);
  return source;
}

base::Status ReleaseSource::check_directory() {
  const auto prefix = option_ + " " + base::shown_path(path_) + ": ";
  auto files = scan_payload_directory(path_, manifest_.manifest.receipt_file_name);
  if (!files) return base::fail(prefix + files.error());
  const auto& m = manifest_.manifest;
  ProgressBar bar("hashing");
  auto built = build_manifest(*files, {m.product_id, m.version, m.entry_executable, m.receipt_file_name},
                              [&](std::uint64_t done, std::uint64_t total) { bar.update(done, total); });
  if (!built) return base::fail(prefix + built.error());
  std::map<std::string, const bundle::PayloadFile*> found;
  for (const auto& f : built->manifest.files) found.emplace(f.path, &f);
  for (const auto& f : m.files) {
    const auto it = found.find(f.path);
    if (it == found.end()) return base::fail(prefix + "its manifest lists " + f.path + ", which is not there");
    if (it->second->size != f.size || it->second->sha256 != base::ascii_lower(f.sha256))
      return base::fail(prefix + f.path + " is not the file its manifest describes");
    found.erase(it);
  }
  if (!found.empty()) return base::fail(prefix + found.begin()->first + " is not in its manifest");
  return {};
}

base::Status ReleaseSource::unpack() {
  if (!package_) return check_directory();
  const auto prefix = option_ + " " + base::shown_path(path_) + ": ";
  auto scratch = ScratchDirectory::make("delta");
  if (!scratch) return base::fail(scratch.error());
  auto opened = bundle::open_for_extraction(*package_);
  if (!opened) return base::fail(prefix + opened.error());
  DirectoryTarget target{scratch->path()};
  ProgressBar bar("extracting");
  auto status = bundle::extract(*opened, target, [&](std::uint64_t done) {
    bar.update(done, manifest_.total_size);
    return base::Status{};
  });
  if (!status) return base::fail(prefix + status.error());
  files_root_ = scratch->path();
  extracted_.emplace(std::move(*scratch));
  return {};
}

delta::Release ReleaseSource::release() const {
  return {serialize_manifest(manifest_.manifest), [root = files_root_](const bundle::PayloadFile& file) {
            return read_text(payload_file_path(root, file.path));
          }};
}

}  // namespace velmor::pack
