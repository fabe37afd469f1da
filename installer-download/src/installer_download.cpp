/*
 * Fetches the published release into the private download directory and hands back an open,
 * verified file. The policy is asked first; in update mode a matching delta is tried, and if that
 * fails without a cancellation the full package is taken, either reused from the directory or
 * transferred. A transfer runs in a fixed order: the head opens the partial file, chunks are
 * hashed and written, and the final checks come before the rename. Cancellation is polled through
 * the observer at each wait and each chunk.
 */
#include "installer-download/installer_download.hpp"

#include <optional>

#include "installer-base/os_string.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/private_directory.hpp"
#include "installer-base/sha256.hpp"
#include "installer-bundle/bundle_footer.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-download/delta_choice.hpp"
#include "installer-download/policy_client.hpp"
#include "installer-download/progress_pacer.hpp"
#include "installer-download/stored_download.hpp"
#include "installer-download/stored_layout.hpp"

namespace velmor::download {

namespace {

constexpr int kMaxRequests = 6;  // the first and five redirects

// Tab, space and an empty text pass. The byte is compared unsigned, so DEL and everything from
// 0x80 up fail whether or not char is signed.
bool is_visible_ascii(std::string_view text) {
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if ((u < 0x20 && c != '\t') || u > 0x7E) return false;
  }
  return true;
}

// What one transfer fetches: the release's full package, or one of its deltas.
struct Published {
  Address url;
  std::uint64_t size = 0;
  std::string sha256;
  // When set, the bytes bypass the stored layout and the file gets the delta's name.
  std::optional<DeltaOffer> delta;
};

Published full_package(const ResolvedRelease& release) { return {release.url, release.size, release.sha256, {}}; }

// One transfer of the published file: digest.part, the running hash, the
// layout and the progress reports. The partial file goes when the transfer
// ends without being stored. A delta is stored byte for byte: it cannot run,
// and its reader checks its form.
class Transfer {
 public:
  // The release, the artifact and the names are kept as references and must outlive the transfer.
  // The layout writes through output_, which is empty until begin() has succeeded, so take() must
  // not be called earlier.
  Transfer(Network& network, const ResolvedRelease& release, const Published& artifact, const StoredNames& names,
           std::shared_ptr<const base::PrivateDirectory> directory)
      : network_(network),
        release_(release),
        artifact_(artifact),
        names_(names),
        directory_(std::move(directory)),
        layout_(artifact.size, [this](std::span<const std::uint8_t> bytes) { return output_->write(bytes); }),
        pacer_(artifact.size, network.timings.progress_heartbeat) {}

  // What was not stored goes through its own handle, whatever its name
  // leads to meanwhile.
  ~Transfer() {
    // finish() empties output_ before it sets file_, so at most one of the two handles is acted on
    // here. Once stored, the file belongs to the result and must stay.
    if (stored_) return;
    if (output_) (void)output_->discard();
    if (file_) (void)file_->delete_on_close();
  }

  // Why the transfer itself refused the response, if it did.
  const std::optional<std::string>& failure() const { return failure_; }

  // The head of the 200 answer: its announced length, then digest.part.
  base::Result<bool> begin(const Exchange& head) {
    // A response that announces no length passes here; take() and finish() still hold it to the
    // published size.
    if (const auto length = head.content_length(); length && *length != artifact_.size) {
      return refuse("installer download size differs from the update policy");
    }
    // A stale entry of that name goes first; a link there is removed itself.
    if (auto removed = directory_->remove(names_.part); !removed) return refuse(removed.error());
    auto output = directory_->create_new(names_.part);
    if (!output) return refuse(output.error().text);
    output_.emplace(std::move(*output));
    return true;
  }

  base::Status take(std::span<const std::uint8_t> chunk) {
    if (network_.observer.is_cancelled()) return refuse(std::string(kDownloadCancelled));
    // received_ never exceeds the size, so the subtraction cannot wrap. With 1000 bytes published
    // and 900 received, a chunk of 100 is taken and one of 101 is refused before any of it is
    // hashed or written.
    if (chunk.size() > artifact_.size - received_) {
      return refuse("installer download is larger than the update policy");
    }
    // The hash covers the bytes as received, not as stored: a full installer is written with its
    // image zeroed, so the stored file would not give the published digest.
    hash_.update(chunk);
    received_ += chunk.size();
    auto taken = artifact_.delta ? output_->write(chunk) : layout_.take(chunk);
    if (!taken) return refuse(taken.error());
    report();
    return {};
  }

  // Size, digest and layout checked, then stored under the final name.
  base::Result<DownloadedInstaller> finish() {
    if (received_ != artifact_.size) return base::fail("installer download ended before the published size");
    if (base::to_hex(hash_.finish()) != artifact_.sha256) {
      return base::fail("installer download SHA-256 differs from the update policy");
    }
    auto input = output_->flush_into_input();
    output_.reset();
    if (!input) return base::fail(input.error());
    // Set before the checks below, so that when one of them fails the destructor has a handle
    // through which to delete the file.
    file_ = std::make_shared<base::InputFile>(std::move(*input));
    const auto& file = file_;
    std::string final_name;
    if (artifact_.delta) {
      final_name = names_.delta;
    } else if (layout_.layout() == Layout::UpdatePackage) {
      auto package = bundle::inspect_update_package(file, shown_path(names_.part));
      if (!package) {
        // This one text is replaced by wording about the download; other errors pass unchanged.
        if (package.error() == "file is not an update package") {
          return base::fail("installer download is not an update package");
        }
        return base::fail(package.error());
      }
      final_name = names_.update_package;
    } else {
      auto duplicate = file->duplicate();
      if (!duplicate) return base::fail(duplicate.error());
      auto location = bundle::read_bundle_footer(*duplicate);
      if (!location) return base::fail(location.error());
      // The payload must begin exactly where the layout stopped writing zeros: an image ending at
      // 400000 needs a payload offset of 400000. A file without a footer is refused with the same
      // text.
      if (!*location || (*location)->payload_offset != layout_.image_end()) {
        return base::fail("installer download has an unexpected bundle layout");
      }
      final_name = names_.stripped;
    }
    // An earlier file of the final name gives way only now, after the new one has passed its
    // checks.
    if (auto removed = directory_->remove(final_name); !removed) return base::fail(removed.error());
    if (auto renamed = directory_->rename_into(*file, final_name); !renamed) return base::fail(renamed.error());
    // From here on the destructor leaves the file alone, even if the seek below fails.
    stored_ = true;
    // The file is handed over positioned at its start, wherever the checks left it.
    if (auto start = file->seek(0); !start) return base::fail(start.error());
    // The last member, full_package, stays empty here; download_installer() fills it in for a
    // delta.
    return DownloadedInstaller{release_, shown_path(final_name), file_, directory_, artifact_.delta, {}};
  }

 private:
  // Keeps the text in failure_ as well as returning it. The returned error comes back through the
  // exchange, where it looks like a transport failure; failure_ lets the callers tell the two
  // apart and report the refusal without a prefix.
  std::unexpected<std::string> refuse(std::string text) {
    failure_ = text;
    return base::fail(std::move(text));
  }

  void report() {
    if (pacer_.due(received_, network_.loop.now())) network_.observer.progress({received_, artifact_.size});
  }

  std::filesystem::path shown_path(std::string_view name) const { return directory_->path() / base::utf8_to_os(name); }

  Network& network_;
  const ResolvedRelease& release_;
  const Published& artifact_;
  const StoredNames& names_;
  // Shared with the result, so the directory's handle stays open after the transfer is gone.
  std::shared_ptr<const base::PrivateDirectory> directory_;
  std::optional<base::OutputFile> output_;
  std::shared_ptr<base::InputFile> file_;  // once written and flushed
  StoredLayout layout_;
  base::Sha256 hash_;
  ProgressPacer pacer_;
  std::uint64_t received_ = 0;
  bool stored_ = false;
  std::optional<std::string> failure_;
};

// The published file's 200 answer, redirects followed by the address rules.
base::Result<std::unique_ptr<Exchange>> request_file(Network& network, const Published& artifact, Transfer& transfer) {
  Address current = artifact.url;
  for (int requests = 1;; ++requests) {
    if (network.observer.is_cancelled()) return base::fail(std::string(kDownloadCancelled));
    // Built anew for each hop, because a redirect can lead to another host.
    auto spec = client_for_address(network, current);
    if (!spec) return base::fail(spec.error());
    auto exchange = network.loop.start(
        *spec,
        [&](const Exchange& head) -> base::Result<bool> {
          // The body of a redirect or an error answer is discarded, and begin() does not run for
          // it, so the partial file is created for a 200 answer only.
          if (head.status() != 200) return false;
          return transfer.begin(head);
        },
        [&](std::span<const std::uint8_t> chunk) { return transfer.take(chunk); });
    if (!exchange) return base::fail("installer download request failed: " + exchange.error());
    auto& response = **exchange;
    // Each request gets the full time for its head; a redirect starts the limit afresh.
    const auto deadline = network.loop.now() + network.timings.response_head;
    const bool answered = network.loop.run_until(
        [&] { return response.head_complete() || response.finished() || network.observer.is_cancelled(); }, deadline);
    // Cancelling also ends the wait as answered, so it has to be asked about before the result is
    // interpreted.
    if (network.observer.is_cancelled()) return base::fail(std::string(kDownloadCancelled));
    if (!answered) return base::fail("installer download request timed out");
    // The exchange finished without a head, for instance because no connection came about.
    if (!response.head_complete()) {
      return base::fail("installer download request failed: " + response.error().value_or("no response"));
    }
    const auto status = response.status();
    if (status == 200) {
      // A refusal in begin(), or in a chunk that arrived in the same round, already decides the
      // outcome.
      if (const auto& refused = transfer.failure()) return base::fail(*refused);
      return std::move(*exchange);
    }
    // Success codes other than 200, such as 204, fail here too. Any 3xx counts as a redirect, so a
    // 304 without a location fails just below.
    if (status < 300 || status > 399) return base::fail("installer download returned HTTP " + std::to_string(status));
    const auto location = response.header("location");
    if (!location || !is_visible_ascii(*location)) return base::fail("installer download redirect has no location");
    auto next = redirect_target(current, *location);
    if (!next) return base::fail(next.error());
    // The sixth request may still answer 200; only a redirect from it fails.
    if (requests == kMaxRequests) return base::fail("installer download redirected too many times");
    current = std::move(*next);
  }
}

// Chunk by chunk until the body ends, each chunk awaited for the stall limit.
base::Status receive(Network& network, Exchange& response, const Transfer& transfer) {
  while (!response.finished()) {
    if (network.observer.is_cancelled()) return base::fail(std::string(kDownloadCancelled));
    // The counter only grows, so a different value means that at least one chunk arrived during
    // the wait.
    const auto seen = response.chunks();
    // The limit runs from the last chunk, or from the head before the first one, and not from the
    // start of the wait. With a limit of 30 seconds, a chunk every 20 seconds keeps the transfer
    // alive; there is no limit on the whole.
    const bool moved = network.loop.run_until(
        [&] { return response.finished() || response.chunks() != seen || network.observer.is_cancelled(); },
        response.last_chunk_at() + network.timings.chunk_stall);
    if (!moved) return base::fail("installer download stalled");
  }
  // Asked before the exchange's error, which holds the same refusal and would report it as an
  // interruption.
  if (const auto& refused = transfer.failure()) return base::fail(*refused);
  if (const auto& error = response.error()) return base::fail("installer download interrupted: " + *error);
  return {};
}

// The transfer of `artifact` into the directory, verified and stored.
base::Result<DownloadedInstaller> fetch_artifact(Network& network, const ResolvedRelease& release,
                                                 const Published& artifact,
                                                 std::shared_ptr<const base::PrivateDirectory> directory) {
  const auto names = stored_names(artifact.sha256);
  // Announces the total before any request is made, with no received count yet.
  network.observer.progress({std::nullopt, artifact.size});
  // Declared before the response and so destroyed after it: the exchange's callbacks refer to this
  // object. On each early return below, its destructor disposes of the partial file.
  Transfer transfer(network, release, artifact, names, std::move(directory));
  auto response = request_file(network, artifact, transfer);
  if (!response) return base::fail(response.error());
  if (auto received = receive(network, **response, transfer); !received) return base::fail(received.error());
  auto stored = transfer.finish();
  if (!stored) return base::fail(stored.error());
  network.observer.log("installer download verified: " + base::shown_path(stored->path));
  return stored;
}

base::Result<DownloadedInstaller> fetch_full_package(Network& network, const DownloadRequest& request,
                                                     const ResolvedRelease& release,
                                                     std::shared_ptr<const base::PrivateDirectory> directory) {
  const auto names = stored_names(release.sha256);
  // An error here is a failed removal and ends the download; finding nothing to reuse is a success
  // with an empty value.
  auto reused = find_reusable(*directory, names, release, network.observer);
  if (!reused) return base::fail(reused.error());
  if (*reused) {
    const auto path = request.directory / base::utf8_to_os((*reused)->name);
    network.observer.log("reusing verified installer download " + base::shown_path(path));
    network.observer.progress({release.size, release.size});
    // Hands on the very handle the digest was checked through, so the result does not depend on
    // what the name leads to later.
    return DownloadedInstaller{release, path, (*reused)->file, directory, std::nullopt, {}};
  }
  return fetch_artifact(network, release, full_package(release), std::move(directory));
}

base::Result<std::shared_ptr<const base::PrivateDirectory>> open_directory(const DownloadRequest& request,
                                                                           DownloadObserver& observer) {
  auto opened =
      base::PrivateDirectory::open_local(request.directory, [&](std::string_view line) { observer.log(line); });
  if (!opened) return base::fail(opened.error());
  return std::make_shared<const base::PrivateDirectory>(std::move(*opened));
}

}  // namespace

base::Result<DownloadedInstaller> download_installer(const DownloadRequest& request, DownloadObserver& observer,
                                                     const DownloadSetup& setup) {
  const auto transport = curl_transport();
  auto got = download_installer(*transport, request, observer, setup);
  // This transport goes with the call: a later full package gets its own.
  if (got && got->full_package) {
    // Everything is captured by value, since the callback can run after this call's arguments are
    // gone. Only the observer is supplied by whoever calls it.
    got->full_package = [request, release = got->release, setup](DownloadObserver& later) {
      return download_full_package(request, release, later, setup);
    };
  }
  return got;
}

base::Result<DownloadedInstaller> download_installer(HttpTransport& transport, const DownloadRequest& request,
                                                     DownloadObserver& observer, const DownloadSetup& setup) {
  TransferLoop loop(transport, setup.clock);
  Network network{loop, observer, request.context.user_agent, setup.trust_anchors, setup.doh, setup.timings};
  // The policy request gets wall-clock time, while the loop's deadlines run on setup.clock.
  auto release = fetch_policy(network, request.context, request.api_base, request.environment, request.publisher_keys,
                              setup.wall_clock());
  if (!release) return base::fail(release.error());
  observer.log("online release " + release->version + " resolved: " + std::to_string(release->size) + " bytes from " +
               release->url.url);
  observer.release_resolved(*release);

  // Held from here until the install has read the stored file.
  auto directory = open_directory(request, observer);
  if (!directory) return base::fail(directory.error());
  if (request.context.update_mode) {
    // A missing delta is not an error of the download: the reason is logged and the full package
    // follows.
    auto offer = delta_for_installation(*release, request.context);
    if (!offer) {
      observer.log(full_package_line(offer.error()));
    } else {
      observer.log("delta update from " + offer->base_version + ": " + std::to_string(offer->size) + " bytes from " +
                   offer->url.url);
      // Size and digest are the delta's own, not the release's. The temporary lives until the call
      // returns, which covers the reference the transfer keeps. The directory is passed as a copy,
      // so it is still held for the full package below.
      auto delta =
          fetch_artifact(network, *release, Published{offer->url, offer->size, offer->sha256, *offer}, *directory);
      if (delta) {
        // The transport is held by reference, so it must still exist when this callback runs; the
        // other captures are copies.
        delta->full_package = [&transport, request, release = *release, setup](DownloadObserver& later) {
          return download_full_package(transport, request, release, later, setup);
        };
        return delta;
      }
      // After a cancellation the delta's error is the answer; starting the full package would
      // ignore the user's choice.
      if (observer.is_cancelled()) return delta;
      observer.log(full_package_line("delta download failed: " + delta.error()));
    }
  }
  return fetch_full_package(network, request, *release, std::move(*directory));
}

base::Result<DownloadedInstaller> download_full_package(HttpTransport& transport, const DownloadRequest& request,
                                                        const ResolvedRelease& release, DownloadObserver& observer,
                                                        const DownloadSetup& setup) {
  // Works from a release resolved earlier and does not ask for the policy again. A loop and a
  // network of its own make it independent of the call that fetched the delta.
  TransferLoop loop(transport, setup.clock);
  Network network{loop, observer, request.context.user_agent, setup.trust_anchors, setup.doh, setup.timings};
  auto directory = open_directory(request, observer);
  if (!directory) return base::fail(directory.error());
  return fetch_full_package(network, request, release, std::move(*directory));
}

base::Result<DownloadedInstaller> download_full_package(const DownloadRequest& request, const ResolvedRelease& release,
                                                        DownloadObserver& observer, const DownloadSetup& setup) {
  // Needed only during the call: the result keeps the file and the directory, and its full_package
  // is empty.
  const auto transport = curl_transport();
  return download_full_package(*transport, request, release, observer, setup);
}

}  // namespace velmor::download
