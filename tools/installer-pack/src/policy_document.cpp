/*
 * Describes a built artifact as a release and writes the JSON update policy that offers it.
 * published_artifact takes version, size and digest from the artifact itself, after its layout and
 * manifest have passed. policy_document turns the result into JSON with any signatures and returns
 * the text only if the installer's own download code accepts it. The manifest travels along in
 * PublishedArtifact, because it is checked once more against the version that the finished
 * document reads back as.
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
#include "installer-download/policy_acceptance.hpp"
#include "installer-download/update_policy.hpp"
#include "installer-download/version_number.hpp"
#include "release_environment.hpp"

namespace velmor::pack {

namespace {

// What the installer's download checks before it stores a file: an update
// package that reads, or a full installer whose payload follows its image.
base::Result<bundle::PayloadManifest> check_layout(const std::shared_ptr<const base::InputFile>& file,
                                                   const std::filesystem::path& path, std::uint64_t size) {
  // The header is read through a duplicate, as `file` is const here and goes on to the inspect
  // calls. The seek makes the read start at byte 0 wherever the handle stood.
  auto head_file = file->duplicate();
  if (!head_file) return base::fail(head_file.error());
  if (auto start = head_file->seek(0); !start) return base::fail(start.error());
  std::vector<std::uint8_t> head(std::min<std::uint64_t>(size, bundle::kMaxPeHeaderBytes));
  auto n = head_file->read_full(head);
  if (!n) return base::fail(n.error());
  // Cut to what was really read, so that the checks below do not take the buffer's zero fill for
  // file content.
  head.resize(*n);
  // The first bytes decide the kind: a zstd stream has to be an update package, and anything else
  // has to be a PE image with a payload.
  if (bundle::starts_with_zstd_magic(head)) {
    auto package = bundle::inspect_update_package(file, path);
    if (!package) return base::fail("the artifact is not a valid update package: " + package.error());
    return std::move(package->manifest.manifest);
  }
  auto bounds = bundle::check_pe_image(head, size);
  if (!bounds) return base::fail("the artifact is neither an update package nor a full installer: " + bounds.error());
  auto payload = bundle::inspect_bundle_payload(file, path);
  if (!payload) return base::fail("the artifact's payload does not read: " + payload.error());
  // The payload must exist, start exactly at the image's end and have room before the region's
  // end. With an image of 1000 bytes, a payload at 1000 passes and one at 1008 is refused.
  if (!*payload || (*payload)->offset != bounds->image_end || bounds->image_end >= bounds->region_end) {
    return base::fail("the artifact is a full installer without a payload right after its executable");
  }
  return std::move((*payload)->manifest.manifest);
}

bool same_release(const download::SignedRelease& a, const download::SignedRelease& b) {
  return a.product_id == b.product_id && a.environment == b.environment && a.platform == b.platform &&
         a.arch == b.arch && a.version == b.version && a.size == b.size && a.sha256 == b.sha256;
}

// What an installer of the environment makes of the document, by the
// installer's own code: the policy accepted (each signature on its own),
// the release the one meant, and the artifact's manifest accepted for it.
base::Status accepted_as_published(std::string_view text, const PublishedArtifact& artifact, const PolicyFields& fields,
                                   std::span<const download::PublisherKey> keys,
                                   std::chrono::system_clock::time_point now) {
  // Uses the limit that the download code sets for a policy response, so a document too large to
  // be fetched is not written.
  if (text.size() > download::kMaxPolicyBody) return base::fail("update policy response is too large");
  auto read = download::read_policy(text, fields.environment);
  if (!read) return base::fail(read.error());
  // An unsigned document is written to be signed later; all else must hold.
  if (!read->signatures.empty()) {
    if (auto accepted = download::accept_policy(text, fields.environment, keys, now); !accepted) {
      return base::fail(accepted.error());
    }
  }
  for (const auto& signature : read->signatures) {
    auto verified =
        download::verify_release(read->signed_release, std::span(&signature, 1), keys, now, download::Expiry::Required);
    if (!verified) return base::fail("the signature of key " + signature.key_id + ": " + verified.error());
  }
  // The address is not part of SignedRelease, so same_release cannot see it and it is compared
  // apart. It must read back as exactly the text given to --url.
  if (!same_release(read->signed_release, artifact.release) || read->release.url.url != fields.url) {
    return base::fail("it reads back as another release than the one written");
  }
  // Uses the version read back from the document instead of the one in `artifact`, so the manifest
  // is held against what an installer will see.
  auto manifest = bundle::check_published_manifest(artifact.manifest, fields.identity, read->release.version);
  if (!manifest) return base::fail(manifest.error());
  return {};
}

}  // namespace

// The options are checked before the artifact is opened, so a mistyped version or address fails
// without reading a large file. The result is built only after the layout, version, identity and
// manifest checks have all passed.
base::Result<PublishedArtifact> published_artifact(const std::filesystem::path& artifact, const PolicyFields& fields) {
  if (fields.version && !download::is_version_number(*fields.version)) {
    return base::fail("--version must be 2 to 4 dot-separated numbers of 1 to 6 digits: " + *fields.version);
  }
  if (auto address = download::download_address(fields.url); !address) return base::fail("--url: " + address.error());

  // Hashed and checked through one open file that nobody can change meanwhile.
  auto opened = base::InputFile::open_locked(artifact);
  if (!opened) return base::fail(base::os_to_utf8_lossy(artifact.native()) + ": " + opened.error());
  // Shared, because the inspect functions in check_layout take the open file as a shared pointer;
  // the same handle is used for the digest at the end.
  auto file = std::make_shared<base::InputFile>(std::move(*opened));
  auto size = file->length();
  if (!size) return base::fail(size.error());
  if (*size == 0) return base::fail("the artifact is empty");
  auto manifest = check_layout(file, artifact, *size);
  if (!manifest) return base::fail(manifest.error());
  // A given version can only confirm the manifest's, not override it: --version 2.1 for an
  // artifact that says 2.1.0 is refused, as the two are compared as text.
  if (fields.version && *fields.version != manifest->version) {
    return base::fail("--version " + *fields.version + " is not the artifact's version " + manifest->version +
                      ": installers refuse a release whose manifest says otherwise");
  }
  // Both are equal by now if --version was given, so this matters only when it was not. The
  // manifest's version then still has to pass the format test that the option passed at the top.
  const auto version = fields.version.value_or(manifest->version);
  if (!download::is_version_number(version)) {
    return base::fail("the artifact's version is not 2 to 4 dot-separated numbers of 1 to 6 digits: " + version);
  }
  // Tested apart from the fuller check below so that the message can show both identities, the one
  // found and the one required.
  if (auto identity = bundle::check_manifest_identity(*manifest, fields.identity); !identity) {
    const bundle::ManifestIdentity named{manifest->product_id, manifest->entry_executable, manifest->receipt_file_name};
    return base::fail("the artifact's manifest names " + shown_identity(named) + ", not the " +
                      shown_identity(fields.identity) + " that installers of " + fields.environment +
                      " require: " + identity.error());
  }
  if (auto accepted = bundle::check_published_manifest(*manifest, fields.identity, version); !accepted) {
    return base::fail("installers refuse the artifact's manifest: " + accepted.error());
  }
  // Taken from the file that is still locked, so size and digest describe the same bytes whose
  // layout was checked.
  auto digest = base::whole_file_digest(*file);
  if (!digest) return base::fail(digest.error());
  // `version` is a copy, so moving the manifest out leaves it intact. Product, platform and
  // architecture are fixed here and become part of what is signed.
  return PublishedArtifact{{"velmor-client", fields.environment, "win32", "x64", version, *size, base::to_hex(*digest)},
                           std::move(*manifest)};
}

base::Result<std::string> policy_document(const PublishedArtifact& artifact, const PolicyFields& fields,
                                          std::span<const download::PolicySignature> signatures,
                                          std::span<const download::PublisherKey> keys,
                                          std::chrono::system_clock::time_point now) {
  const auto& release = artifact.release;
  // nlohmann makes an object of a braced list only if each element is a pair that starts with a
  // string; one entry of another shape would turn the whole list into an array. ordered_json keeps
  // the members in this order.
  nlohmann::ordered_json document = {
      {"schemaVersion", 1},
      {"productId", release.product_id},
      {"environment", release.environment},
      {"platform", release.platform},
      {"arch", release.arch},
      {"release",
       {{"version", release.version},
        {"artifact", {{"url", fields.url}, {"size", release.size}, {"sha256", release.sha256}}}}},
  };
  // The member is left out entirely when there are no signatures, and the document then reads back
  // as unsigned.
  if (!signatures.empty()) {
    auto& list = document["signatures"] = nlohmann::ordered_json::array();
    for (const auto& s : signatures) {
      nlohmann::ordered_json entry = {{"keyId", s.key_id}, {"signature", s.signature}};
      // Written only when set, since the expiry belongs to what was signed and has to reach the
      // installer with the signature.
      if (s.expires) entry["expires"] = *s.expires;
      list.push_back(std::move(entry));
    }
  }
  // The text checked is the very text returned, final newline included, so a change to its form
  // belongs before the check.
  auto text = document.dump(2) + "\n";
  if (auto accepted = accepted_as_published(text, artifact, fields, keys, now); !accepted) {
    return base::fail("the policy would not be accepted: " + accepted.error());
  }
  return text;
}

}  // namespace velmor::pack
