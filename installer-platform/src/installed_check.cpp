#include "installed_check.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <optional>
#include <thread>

#include "installer-base/file_digest.hpp"
#include "installer-base/file_status.hpp"
#include "installer-base/index_claims.hpp"
#include "installer-base/input_file.hpp"
#include "installer-base/sha256.hpp"
#include "installer-base/slim_lock.hpp"
#include "installer-base/unicode.hpp"
#include "installer-platform/placement.hpp"

namespace velmor::platform {

namespace {

constexpr std::size_t kReadPiece = 1048576;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

FoundFile installed_state(const base::HeldDirectory& root, const bundle::PayloadFile& file, const InPlaceRecord& record,
                          std::span<std::uint8_t> buffer) {
  // One open tells a missing file (most of a fresh install) and reaches a
  // present one; nothing is read through a link: what lies behind one is
  // not installed here.
  bool recordable = static_cast<bool>(record.record);
  auto found = root.find_input(file.path, recordable ? record.access : 0);
  if (!found && recordable && record.access != 0) {
    recordable = false;  // readable, but not for the record's rights: recorded by path later
    found = root.find_input(file.path);
  }
  if (found && !*found) return {Installed::Missing};
  if (!found) return {};
  auto& in = *found;
  const auto size = in->length();
  if (!size || *size != file.size) return {};
  auto digest = base::read_and_hash(*in, buffer, [](auto) { return base::Status{}; });
  if (!digest || base::to_hex(*digest) != base::ascii_lower(file.sha256)) return {};
  return {Installed::InPlace, recordable && record.record(in->native_handle())};
}

}  // namespace

base::Result<std::vector<FoundFile>> find_installed(const base::HeldDirectory& root,
                                                    const std::vector<bundle::PayloadFile>& files, std::size_t threads,
                                                    const InPlaceRecord& record,
                                                    const InstalledCheckProgress& progress) {
  std::vector<std::size_t> order(files.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Largest first. Half the threads take from the other end: small files
  // cost opening and closing rather than hashing, so the processor hashes
  // large ones while the small ones wait on the file system.
  std::stable_sort(order.begin(), order.end(), [&](auto a, auto b) { return files[a].size > files[b].size; });
  std::vector<FoundFile> state(files.size());
  base::IndexClaims next(static_cast<std::uint32_t>(order.size()));  // a manifest of at most 16 MiB lists far fewer
  std::atomic<std::uint64_t> bytes_in_place{0};
  std::atomic<bool> stop{false};
  base::SlimMutex mutex;
  base::SlimCondition finished;
  std::size_t running = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(files.size(), 1));
  const auto work = [&](bool from_back) {
    std::vector<std::uint8_t> buffer(kReadPiece);
    while (!stop.load()) {
      const auto i = from_back ? next.claim_highest() : next.claim_lowest();
      if (!i) break;
      const auto& file = files[order[*i]];
      state[order[*i]] = installed_state(root, file, record, buffer);
      if (state[order[*i]].state == Installed::InPlace) bytes_in_place += file.size;
    }
    std::lock_guard lock(mutex);
    --running;
    finished.notify_all();
  };
  std::vector<std::thread> workers;
  // Counted before any starts: a worker that ends at once lowers `running`.
  const std::size_t count = running;
  for (std::size_t t = 0; t < count; ++t) workers.emplace_back(work, t % 2 == 1);
  base::Status reported;
  {
    std::unique_lock lock(mutex);
    while (!finished.wait_for(lock, kProgressInterval, [&] { return running == 0; })) {
      lock.unlock();
      reported = progress ? progress(bytes_in_place.load()) : base::Status{};
      lock.lock();
      if (!reported) {
        stop = true;
        break;
      }
    }
  }
  for (auto& w : workers) w.join();
  if (!reported) return base::fail(reported.error());
  if (progress) {
    if (auto s = progress(bytes_in_place.load()); !s) return base::fail(s.error());
  }
  return state;
}

}  // namespace velmor::platform
