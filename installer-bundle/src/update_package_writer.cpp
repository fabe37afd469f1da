#include "installer-bundle/update_package_writer.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <string>

#include "installer-bundle/manifest.hpp"
#include "installer-bundle/tar_entry_names.hpp"
#include "installer-bundle/update_package.hpp"

namespace velmor::bundle {

// The sink outlives the archive, whose freeing may still write into it; the
// locale is held for all of the archive's life.
struct UpdatePackageWriter::Impl {
  ByteSink sink;
  std::string sink_error;
  TarWriterLocale locale;
  std::unique_ptr<archive, decltype(&archive_write_free)> a{archive_write_new(), archive_write_free};
  std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry{archive_entry_new(), archive_entry_free};

  static la_ssize_t write_callback(archive* a, void* self, const void* data, size_t size) {
    auto* impl = static_cast<Impl*>(self);
    auto s = impl->sink({static_cast<const std::uint8_t*>(data), size});
    if (!s) {
      impl->sink_error = s.error();
      archive_set_error(a, EIO, "%s", impl->sink_error.c_str());
      return -1;
    }
    return static_cast<la_ssize_t>(size);
  }

  base::Status failed() const {
    if (!sink_error.empty()) return base::fail(sink_error);
    const char* text = archive_error_string(a.get());
    return base::fail(std::string("tar writer: ") + (text ? text : "failed"));
  }

  base::Status header(const std::string& name, std::uint64_t size) {
    archive_entry_clear(entry.get());
    if (!set_tar_entry_path(entry.get(), name)) return base::fail("tar writer: cannot store the name " + name);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry.get(), 0, 0);
    archive_entry_set_uid(entry.get(), 0);
    archive_entry_set_gid(entry.get(), 0);
    if (archive_write_header(a.get(), entry.get()) != ARCHIVE_OK) return failed();
    return {};
  }
};

UpdatePackageWriter::UpdatePackageWriter(ByteSink sink) : impl_(std::make_unique<Impl>()) {
  impl_->sink = std::move(sink);
}

UpdatePackageWriter::~UpdatePackageWriter() = default;

base::Status UpdatePackageWriter::begin(std::string_view manifest_text) {
  archive* a = impl_->a.get();
  // pax keeps long and non-ASCII names intact as the standard's UTF-8 path
  // records, which every tar reader knows; asking for UTF-8 outright makes a
  // name that cannot be converted an error instead of a binary header. No
  // compression filter here: the caller's zstd stream wraps the tar bytes.
  archive_write_set_format_pax_restricted(a);
  archive_write_set_bytes_in_last_block(a, 1);
  if (archive_write_set_options(a, "hdrcharset=UTF-8") != ARCHIVE_OK) return impl_->failed();
  if (archive_write_open(a, impl_.get(), nullptr, Impl::write_callback, nullptr) != ARCHIVE_OK) return impl_->failed();
  if (auto s = impl_->header(std::string(kManifestEntryName), manifest_text.size()); !s) return s;
  return write({reinterpret_cast<const std::uint8_t*>(manifest_text.data()), manifest_text.size()});
}

base::Status UpdatePackageWriter::add_file(std::string_view path, std::uint64_t size) {
  return impl_->header(std::string(kUpdatePackageFilesPrefix) + std::string(path), size);
}

base::Status UpdatePackageWriter::write(std::span<const std::uint8_t> bytes) {
  if (archive_write_data(impl_->a.get(), bytes.data(), bytes.size()) != static_cast<la_ssize_t>(bytes.size())) {
    return impl_->failed();
  }
  return {};
}

base::Status UpdatePackageWriter::finish() {
  if (archive_write_close(impl_->a.get()) != ARCHIVE_OK) return impl_->failed();
  return {};
}

}  // namespace velmor::bundle
