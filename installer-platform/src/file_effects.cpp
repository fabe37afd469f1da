#include "installer-platform/file_effects.hpp"

#include <algorithm>

#include "installer-base/file_system.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/wide_arithmetic.hpp"
#include "installer-bundle/bundle_footer.hpp"

namespace velmor::platform {

namespace {

constexpr std::string_view kPayloadGone = "installer executable no longer contains its payload bundle";
constexpr std::string_view kNoDirectory = "the installation directory is not open";

}  // namespace

base::Status FileEffects::open_payload(const InstallRequest& r, std::uint64_t total, const StepProgress& progress) {
  std::optional<bundle::PayloadDescriptor> payload;
  switch (r.source.kind) {
    case PayloadSource::Kind::Bundle: {
      // One open file for the digest and the extraction: what was verified is read.
      auto source = r.source.file;
      if (!source) {
        auto opened = base::InputFile::open(r.source.path);
        if (!opened) return base::fail(opened.error());
        source = std::make_shared<const base::InputFile>(std::move(*opened));
      }
      auto file = source->duplicate();
      if (!file) return base::fail(file.error());
      auto location = bundle::read_bundle_footer(*file);
      if (!location) return base::fail(location.error());
      if (!*location) return base::fail(std::string(kPayloadGone));
      if (r.source.signed_location && **location != *r.source.signed_location) {
        return base::fail("installer payload differs from the one its signature covers");
      }
      const auto length = (*location)->payload_length;
      auto verified = bundle::verify_bundle_digest(
          *file, **location, [&](std::uint64_t hashed) -> base::Status { return progress(hashed, length); });
      if (!verified) return base::fail(verified.error());
      auto inspected = bundle::inspect_bundle_payload(source, r.source.path);
      if (!inspected) return base::fail(inspected.error());
      if (!*inspected) return base::fail(std::string(kPayloadGone));
      payload = std::move(**inspected);
      break;
    }
    case PayloadSource::Kind::UpdatePackage: {
      // A downloaded package is read through the file its download verified.
      auto inspected = r.source.file ? bundle::inspect_update_package(r.source.file, r.source.path)
                                     : bundle::inspect_update_package(r.source.path);
      if (!inspected) return base::fail(inspected.error());
      payload = std::move(*inspected);
      break;
    }
    case PayloadSource::Kind::Directory:
      return {};
    case PayloadSource::Kind::InPlaceChange:
      // The change holds its own verified file and reads it as it applies.
      if (!r.source.change) return base::fail("the in-place change is missing");
      total_ = total;
      return {};
  }
  // Opening reads the manifest again and refuses one that differs from the
  // manifest this run was started for: a payload swapped since inspection.
  payload->manifest.manifest = r.manifest;
  payload->manifest.total_size = total;
  auto opened = bundle::open_for_extraction(*payload);
  if (!opened) return base::fail(opened.error());
  opened_.emplace(std::move(*opened));
  return {};
}

base::Status FileEffects::extract_payload(bundle::OpenedPayload& payload, bundle::ExtractionTarget& target,
                                          const bundle::ExtractionProgress& progress) {
  return bundle::extract(payload, target, progress);
}

base::Status FileEffects::create_directory(const std::filesystem::path& directory) {
  auto held = base::HeldDirectory::open(directory, directory_descriptor());
  if (!held) return base::fail(held.error());
  root_.emplace(std::move(*held));
  return {};
}

base::Result<std::optional<InstallReceipt>> FileEffects::load_receipt(const std::filesystem::path& path) {
  if (!root_) return base::fail(std::string(kNoDirectory));
  return platform::load_receipt(*root_, base::os_to_utf8_lossy(path.lexically_relative(root_->path()).native()));
}

base::Status FileEffects::apply_change(const InstallRequest& r, PlacementHooks hooks,
                                       const std::function<base::Status(std::uint64_t written)>& progress) {
  auto& change = *r.source.change;
  const auto length = change.bytes_to_write();
  prepare_placement(hooks, *root_);
  ChangeHooks change_hooks;
  change_hooks.check_cancel = hooks.check_cancel;
  change_hooks.before_replace = [this](std::string_view target) { return move_running_image_aside(*root_, target); };
  change_hooks.log = hooks.log;
  // Each written file gets what a placed one gets, through its own handle.
  if (const auto recorder = hooks.recorder) {
    change_hooks.file_access = recorder->access();
    std::function<void(std::string_view)> log = hooks.log;
    if (!log) log = [](std::string_view) {};
    change_hooks.replaced = [&r, recorder, log](std::string_view target, const base::OutputFile& file) {
      const auto entry = std::ranges::find(r.manifest.files, target, &bundle::PayloadFile::path);
      if (entry != r.manifest.files.end()) recorder->record(*entry, RecordSubject{&file, false}, log);
    };
  }
  // The bar moves with the bytes written, over the whole of the manifest.
  return change.apply(*root_, change_hooks, [&](std::uint64_t written) {
    return progress(length == 0 ? total_ : base::mul_div(written, total_, length));
  });
}

void FileEffects::remove_staged_leftovers(const InstallRequest& r, const std::function<void(std::string_view)>& log) {
  for (const auto& file : r.manifest.files) {
    const auto staged = file.path + std::string(kStagedSuffix);
    auto removed = root_->remove_file(staged);
    if (!removed) {
      log("install warning: remove " + base::shown_path(root_->shown(staged)) + ": " + removed.error());
    } else if (*removed) {
      log("removed what an interrupted update left: " + base::shown_path(root_->shown(staged)));
    }
  }
}

base::Status FileEffects::place_files(const InstallRequest& r, PlacementHooks hooks,
                                      const std::function<base::Status(std::uint64_t written)>& progress) {
  if (!root_) return base::fail(std::string(kNoDirectory));
  if (r.source.kind == PayloadSource::Kind::InPlaceChange) return apply_change(r, std::move(hooks), progress);
  // A change killed before its renames left new files beside their targets.
  if (r.choices.in_place_update && hooks.log) remove_staged_leftovers(r, hooks.log);
  prepare_placement(hooks, *root_);
  PlacementTarget target(*root_, std::move(hooks));
  // What was found in place counts as done: the extraction's count of bytes
  // read starts again from nothing and must not move the progress back.
  std::uint64_t in_place_bytes = 0;
  const auto reported = [&](std::uint64_t written) { return progress(std::max(written, in_place_bytes)); };
  auto in_place = target.check_installed(r.manifest.files, reported);
  if (!in_place) return base::fail(in_place.error());
  in_place_bytes = in_place->bytes;
  if (in_place->files == r.manifest.files.size()) {
    // Every file is as the manifest says: the payload is not decoded.
  } else if (!opened_) {
    std::uint64_t written = 0;
    for (const auto& file : r.manifest.files) {
      if (auto s = target.copy_from_directory(r.source.path, file); !s) return s;
      written += file.size;
      if (auto s = reported(written); !s) return s;
    }
  } else if (auto s = extract_payload(*opened_, target, reported); !s) {
    return s;
  }
  // Every file flushed and recorded before anything (the receipt) trusts them.
  if (auto s = target.finish(); !s) return s;
  target.report_left_out(r.manifest.files);
  return {};
}

void FileEffects::remove_obsolete_files(const InstallRequest& r, const InstallReceipt& previous,
                                        const std::function<void(std::string_view)>& log) {
  if (!root_) return log("install warning: remove obsolete files: " + std::string(kNoDirectory));
  platform::remove_obsolete_files(*root_, r.manifest, previous, log);
}

base::Status FileEffects::write_receipt(const InstallRequest& r, const ReceiptRegistration& registration) {
  if (!root_) return base::fail(std::string(kNoDirectory));
  return platform::write_receipt(*root_, r.manifest, registration);
}

}  // namespace velmor::platform
