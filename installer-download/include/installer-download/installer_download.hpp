#pragma once
// The online installer's download: the published release from the update
// policy, a verified earlier download reused or the file fetched over HTTPS
// (redirects followed one by one), streamed to disk while hashed, checked
// for its exact size, SHA-256 and layout, and stored under its digest.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "installer-base/input_file.hpp"
#include "installer-base/private_directory.hpp"
#include "installer-base/result.hpp"
#include "installer-download/download_observer.hpp"
#include "installer-download/http_transport.hpp"
#include "installer-download/https_client.hpp"
#include "installer-download/release_signature.hpp"
#include "installer-download/update_policy.hpp"

namespace velmor::download {

struct DownloadRequest {
  // The installer's directory (the log's), made private to this process's
  // elevated user (see PrivateDirectory); it must lie on a local fixed drive,
  // checked on the handle the download then uses.
  std::filesystem::path directory;
  PolicyRequestContext context;
  std::string api_base;
  std::string environment;
  // The publisher's keys built into this deployment: one of them must have
  // signed the policy's release.
  std::vector<PublisherKey> publisher_keys;
};

// How this build reaches the network.
struct DownloadSetup {
  std::string trust_anchors;  // PEM: the built-in roots
  DohLookup doh;              // empty: every host through the system resolver
  Timings timings;
  Clock clock = std::chrono::steady_clock::now;  // every deadline is an instant of it
  std::function<std::chrono::system_clock::time_point()> wall_clock = std::chrono::system_clock::now;
};

struct DownloadedInstaller {
  ResolvedRelease release;
  // ".tar.zst": an update package; ".bin": a stripped installer bundle.
  std::filesystem::path path;
  // The stored file, open since its bytes were verified, with writing and
  // deleting denied to everyone else: the install reads through it, never
  // through the path.
  std::shared_ptr<const base::InputFile> file;
  // The private download directory, held open (no one can swap it for a
  // link) for as long as the stored file is used.
  std::shared_ptr<const base::PrivateDirectory> directory;
  // Set when the stored file is this delta of the release ("<digest>.delta"),
  // not its full package.
  std::optional<DeltaOffer> delta;
  // With a delta: fetches the release's full package, without asking for
  // the policy again, should the delta not apply to the installation.
  std::function<base::Result<DownloadedInstaller>(DownloadObserver& observer)> full_package;
};

// One line of text on failure; nothing partial is left behind. In update
// mode the delta offered for the registered version is fetched in place of
// the full package (delta_choice.hpp); when there is none, or its transfer
// fails, the full package is, after one log line that says why.
base::Result<DownloadedInstaller> download_installer(const DownloadRequest& request, DownloadObserver& observer,
                                                     const DownloadSetup& setup);

// The same on `transport` instead of libcurl's.
base::Result<DownloadedInstaller> download_installer(HttpTransport& transport, const DownloadRequest& request,
                                                     DownloadObserver& observer, const DownloadSetup& setup);

// The full package of a release resolved (and verified) by an earlier
// download_installer of this run: where a delta it gave could not be
// applied. No policy request.
base::Result<DownloadedInstaller> download_full_package(const DownloadRequest& request, const ResolvedRelease& release,
                                                        DownloadObserver& observer, const DownloadSetup& setup);
base::Result<DownloadedInstaller> download_full_package(HttpTransport& transport, const DownloadRequest& request,
                                                        const ResolvedRelease& release, DownloadObserver& observer,
                                                        const DownloadSetup& setup);

}  // namespace velmor::download
