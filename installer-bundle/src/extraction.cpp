/*
 * Reopens an inspected payload and streams its files into a target. open_for_extraction chooses
 * the container reader by the descriptor's kind and gives it the inspected manifest; the returned
 * OpenedPayload owns that reader, and extract drives it with an EntryCopy that joins target and
 * progress.
 */
#include "installer-base/scoped_utf8_locale.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/safe_path.hpp"
#include "payload_reading.hpp"

namespace velmor::bundle {

namespace detail {

std::unordered_map<std::string, const PayloadFile*> files_by_key(const PayloadManifest& m) {
  std::unordered_map<std::string, const PayloadFile*> map;
  map.reserve(m.files.size());
  // The values point into m.files, so the manifest must outlive the map with its list unchanged.
  // Of two paths with the same key, such as "Bin\App.EXE" and "bin/app.exe", emplace keeps the
  // first.
  for (const auto& f : m.files) map.emplace(path_key(f.path), &f);
  return map;
}

bool same_manifest(const PayloadManifest& a, const PayloadManifest& b) {
  if (a.schema_version != b.schema_version || a.product_id != b.product_id || a.version != b.version ||
      a.architecture != b.architecture || a.entry_executable != b.entry_executable ||
      a.receipt_file_name != b.receipt_file_name || a.files.size() != b.files.size()) {
    return false;
  }
  // Order counts: the same files listed differently are not equal. The size test above keeps the
  // index valid for both lists.
  for (std::size_t i = 0; i < a.files.size(); ++i) {
    const auto &x = a.files[i], &y = b.files[i];
    if (x.path != y.path || x.size != y.size || x.sha256 != y.sha256) return false;
  }
  return true;
}

base::Result<PayloadStream> open_stream(const PayloadDescriptor& d) {
  auto file = d.file ? d.file->duplicate() : base::InputFile::open(d.source);
  if (!file) return base::fail(file.error());
  return PayloadStream::open(std::move(*file), d.offset, d.length);
}

}  // namespace detail

struct OpenedPayload::State {
  std::unique_ptr<detail::OpenedContainer> container;
};

OpenedPayload::OpenedPayload(std::unique_ptr<State> state) : state_(std::move(state)) {}
OpenedPayload::OpenedPayload(OpenedPayload&&) noexcept = default;
OpenedPayload& OpenedPayload::operator=(OpenedPayload&&) noexcept = default;
// Defaulted here because unique_ptr needs the complete State to destroy it.
OpenedPayload::~OpenedPayload() = default;

base::Result<OpenedPayload> open_for_extraction(const PayloadDescriptor& d) {
  auto stream = detail::open_stream(d);
  if (!stream) return base::fail(stream.error());
  auto container = d.kind == ContainerKind::UpdatePackage ? detail::open_update_package(std::move(*stream), d.manifest)
                                                          : detail::open_archive(std::move(*stream), d.manifest);
  if (!container) return base::fail(container.error());
  return OpenedPayload(std::make_unique<OpenedPayload::State>(std::move(*container)));
}

base::Status extract(OpenedPayload& payload, ExtractionTarget& target, const ExtractionProgress& progress) {
  const base::ScopedUtf8Locale utf8;
  // The payload must not have been moved from, since that leaves its state pointer null.
  auto& container = *payload.state().container;
  detail::EntryCopy copy{target, progress};
  if (progress) {
    if (auto p = progress(0); !p) return p;
  }
  if (auto status = container.extract(copy); !status) return status;
  // An error from this last report is still returned, although the container's extraction has
  // already succeeded.
  if (progress) return progress(container.manifest().total_size);
  return {};
}

}  // namespace velmor::bundle
