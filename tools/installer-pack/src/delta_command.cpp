/*
 * Makes a delta file between two releases and prints what went into it. Both releases are opened
 * and their manifests compared, then both are unpacked, and only after that is the delta computed
 * in memory and written out. A missing option comes back as a usage error, while trouble with
 * opening, comparing, unpacking or writing is a failure of the work. The report is drawn from the
 * choices make_delta() returned, once the file is in place.
 */
#include <iostream>
#include <nlohmann/json.hpp>

#include "commands.hpp"
#include "installer-base/os_string.hpp"
#include "installer-delta/delta_writer.hpp"
#include "installer-download/version_number.hpp"
#include "installer-pack/text_files.hpp"
#include "release_source.hpp"

namespace velmor::pack {

namespace {

namespace fs = std::filesystem;

CommandResult<ReleaseSource> open_release(const Arguments& a, std::string_view option) {
  const auto path = a.required_path(option);
  if (!path) return std::unexpected(path.error());
  // The option's name also yields that of its manifest: "--from" looks for "--from-manifest". That
  // one may be absent, and open() then gets an empty optional.
  auto source = ReleaseSource::open(option, *path, a.path(std::string(option) + "-manifest"));
  if (!source) return work_failed(source.error());
  return std::move(*source);
}

// A delta only ever moves an installation forward, within one product.
base::Status check_release_order(const bundle::PayloadManifest& from, const bundle::PayloadManifest& to) {
  if (from.product_id != to.product_id)
    return base::fail("--from and --to are releases of different products (" + from.product_id + ", " + to.product_id +
                      ")");
  // Both must be well formed before they are compared below. The address of the manifest at hand
  // tells which option the message names.
  for (const auto* m : {&from, &to})
    if (!download::is_version_number(m->version))
      return base::fail((m == &from ? "--from" : "--to") + std::string(" version ") + m->version +
                        " is not a version number");
  // Equal versions are refused too: 1.2.0 against 1.2.0 compares as equal, not greater.
  if (download::compare_versions(to.version, from.version) != std::strong_ordering::greater)
    return base::fail("--to must be newer than --from: " + to.version + " is not newer than " + from.version);
  return {};
}

// Every delta carries the new manifest: without the indentation a package's
// copy has, which is a seventh of a delta whose files hardly changed. The
// base keeps its packed form, which its digest is of.
std::string compact_json(const std::string& text) {
  const auto doc = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  // ordered_json keeps the keys in the manifest's own order; text that does not parse is passed on
  // unchanged.
  return doc.is_discarded() ? text : doc.dump();
}

std::string_view kind_name(delta::Kind kind) {
  switch (kind) {
    case delta::Kind::Unchanged:
      return "unchanged";
    case delta::Kind::Copy:
      return "copied";
    case delta::Kind::Whole:
      return "whole";
    case delta::Kind::PrefixPatch:
      return "zstd patch";
    case delta::Kind::SuffixDiff:
      return "suffix diff";
  }
  // Reached only by a value outside the enumerators above.
  return "?";
}

void report_delta(const fs::path& out, const ReleaseSource& from, const ReleaseSource& to,
                  const delta::MadeDelta& made) {
  std::size_t unchanged = 0, copied = 0, patched = 0, whole = 0;
  std::uint64_t patched_bytes = 0, whole_bytes = 0;
  for (const auto& c : made.choices) {
    switch (c.kind) {
      case delta::Kind::Unchanged:
        ++unchanged;
        break;
      case delta::Kind::Copy:
        ++copied;
        break;
      case delta::Kind::Whole:
        ++whole, whole_bytes += c.data_length;
        break;
      case delta::Kind::PrefixPatch:
      // Both patch forms count as one in the summary; the lines per file below tell them apart.
      case delta::Kind::SuffixDiff:
        ++patched, patched_bytes += c.data_length;
        break;
    }
  }
  std::cout << base::shown_path(out) << ": delta from " << from.manifest().manifest.version << " (" << from.kind()
            << ") to " << to.manifest().manifest.version << " (" << to.kind() << "), " << made.bytes.size()
            << " bytes\n"
            << "files: " << unchanged << " unchanged, " << copied << " copied, " << patched << " patched ("
            << patched_bytes << " bytes), " << whole << " whole (" << whole_bytes << " bytes)\n";
  for (const auto& c : made.choices) {
    if (c.kind == delta::Kind::Unchanged) continue;
    std::cout << "  " << c.path << ": " << kind_name(c.kind);
    // A copy comes from its base file, a patch is made against it; an entry without a base path
    // shows neither.
    if (!c.base_path.empty()) std::cout << (c.kind == delta::Kind::Copy ? " from " : " against ") << c.base_path;
    if (delta::carries_data(c.kind)) std::cout << ", " << c.data_length << " bytes";
    std::cout << "\n";
  }
}

}  // namespace

CommandStatus run_delta_command(const Arguments& a) {
  // Read first, so that a missing output path is reported before any release is opened.
  const auto out = a.required_path("-o");
  if (!out) return std::unexpected(out.error());
  auto from = open_release(a, "--from");
  if (!from) return std::unexpected(std::move(from.error()));
  auto to = open_release(a, "--to");
  if (!to) return std::unexpected(std::move(to.error()));
  if (auto s = check_release_order(from->manifest().manifest, to->manifest().manifest); !s)
    return work_failed(s.error());
  for (auto* source : {&*from, &*to})
    if (auto s = source->unpack(); !s) return work_failed(s.error());
  // Held by value, so compacting the manifest leaves the opened source as it was.
  auto next = to->release();
  next.manifest_json = compact_json(next.manifest_json);
  auto made = delta::make_delta(from->release(), next);
  if (!made) return work_failed(made.error());
  // Reached only with a complete delta, so a failure before this point has not replaced an
  // existing output file.
  if (auto s = replace_file(*out, made->bytes); !s) return work_failed(s.error());
  report_delta(*out, *from, *to, *made);
  return {};
}

}  // namespace velmor::pack
