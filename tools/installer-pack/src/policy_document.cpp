/*
 * Describes an artifact as a release and turns that release into the JSON policy installers read.
 * published_release checks the given fields, then takes size, layout and digest from the artifact.
 * The resulting SignedRelease is what gets signed, and policy_document writes the same values out
 * together with the signatures, so the two cannot drift apart. The finished text is returned only
 * after the policy reader has accepted it.
 */
#include "installer-pack/policy_document.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

#include "installer-base/file_digest.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-bundle/pe_image.hpp"
#include "installer-bundle/update_package.hpp"
#include "installer-download/address.hpp"
#include "installer-download/update_policy.hpp"
#include "installer-download/version_number.hpp"

namespace velmor::pack {

namespace {

// What the installer's download checks before it stores a file: an update
// package that reads, or a full installer whose payload follows its image.
base::Status check_layout(const std::shared_ptr<const base::InputFile>& file, const std::filesystem::path& path,
                          std::uint64_t size) {
  // The header is read through a duplicate, and the seek makes the start explicit instead of
  // relying on the position a duplicate begins with.
  auto head_file = file->duplicate();
  if (!head_file) return base::fail(head_file.error());
  if (auto start = head_file->seek(0); !start) return base::fail(start.error());
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, bundle::kMaxPeHeaderBytes));
  auto n = head_file->read_full(head);
  if (!n) return base::fail(n.error());
  // Cut to what was really read, so the checks below do not take zero filling for file content.
  head.resize(*n);
  // The first bytes decide the kind: a zstd magic means an update package, and all else must prove
  // to be an executable with a payload.
  if (bundle::starts_with_zstd_magic(head)) {
    auto package = bundle::inspect_update_package(file, path);
    if (!package) return base::fail("the artifact is not a valid update package: " + package.error());
    return {};
  }
  auto bounds = bundle::check_pe_image(head, size);
  if (!bounds) return base::fail("the artifact is neither an update package nor a full installer: " + bounds.error());
  auto payload = bundle::inspect_bundle_payload(file, path);
  if (!payload) return base::fail("the artifact's payload does not read: " + payload.error());
  // Needs a payload, starting exactly at the image's end, with room before region_end. With
  // image_end 1000 and region_end 5000, a payload at 1000 passes and one at 1008 is refused; with
  // region_end also 1000, nothing lies between them and the artifact is refused.
  if (!*payload || (*payload)->offset != bounds->image_end || bounds->image_end >= bounds->region_end) {
    return base::fail("the artifact is a full installer without a payload right after its executable");
  }
  return {};
}

}  // namespace

base::Result<download::SignedRelease> published_release(const std::filesystem::path& artifact,
                                                        const PolicyFields& fields) {
  // The text fields are checked first, so a mistyped option is reported without opening or hashing
  // a large artifact.
  if (!download::is_version_number(fields.version)) {
    return base::fail("--version must be 2 to 4 dot-separated numbers of 1 to 6 digits: " + fields.version);
  }
  if (auto address = download::download_address(fields.url); !address) return base::fail("--url: " + address.error());
  if (fields.environment.empty()) return base::fail("--environment must not be empty");

  // Hashed and checked through one open file that nobody can change meanwhile.
  auto opened = base::InputFile::open_locked(artifact);
  if (!opened) return base::fail(base::os_to_utf8_lossy(artifact.native()) + ": " + opened.error());
  // Shared because the inspect functions receive the same open file; size, layout and digest
  // therefore all describe one file, even if the path is later given to another.
  auto file = std::make_shared<base::InputFile>(std::move(*opened));
  auto size = file->length();
  if (!size) return base::fail(size.error());
  if (*size == 0) return base::fail("the artifact is empty");
  if (auto layout = check_layout(file, artifact, *size); !layout) return base::fail(layout.error());
  auto digest = base::whole_file_digest(*file);
  if (!digest) return base::fail(digest.error());
  // Product, platform and architecture are fixed; environment and version come from the caller,
  // size and digest from the file.
  return download::SignedRelease{"velmor-client", fields.environment,   "win32", "x64", fields.version,
                                 *size,           base::to_hex(*digest)};
}

base::Result<std::string> policy_document(const download::SignedRelease& release, const std::string& url,
                                          std::span<const download::PolicySignature> signatures) {
  // The ordered type keeps the keys as listed here. A nested list becomes an object only while
  // each of its elements is a pair that starts with a string; another shape would turn it into an
  // array.
  nlohmann::ordered_json document = {
      {"schemaVersion", 1},
      {"productId", release.product_id},
      {"environment", release.environment},
      {"platform", release.platform},
      {"arch", release.arch},
      {"release",
       {{"version", release.version},
        {"artifact", {{"url", url}, {"size", release.size}, {"sha256", release.sha256}}}}},
  };
  // An unsigned policy has no "signatures" key at all, rather than an empty array.
  if (!signatures.empty()) {
    // `list` refers to the array inside `document`, so each push_back changes the document itself.
    auto& list = document["signatures"] = nlohmann::ordered_json::array();
    for (const auto& s : signatures) {
      nlohmann::ordered_json entry = {{"keyId", s.key_id}, {"signature", s.signature}};
      // A signature without an expiry gets no key, not a null.
      if (s.expires) entry["expires"] = *s.expires;
      list.push_back(std::move(entry));
    }
  }
  auto text = document.dump(2) + "\n";
  // What the installer will read of it, read here the same way.
  if (auto read = download::read_policy(text, release.environment); !read) {
    // The reader is given the release's own environment, so a refusal concerns the document's
    // content and not a mismatch of environments. The caller gets this error in place of a text.
    return base::fail("the policy would not be accepted: " + read.error());
  }
  return text;
}

}  // namespace velmor::pack
