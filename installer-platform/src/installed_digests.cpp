/*
 * Hashes the installed copies of the payload files on one background thread, in the order given,
 * while callers ask for digests through `digest`. An entry goes from Waiting through Reading and
 * Done to Taken, and whoever turns Waiting into Reading under the mutex does the reading with the
 * mutex released. The reader skips entries a caller has claimed; a caller waits on the condition
 * variable for one the reader has claimed.
 */
#include "installed_digests.hpp"

#include "installer-base/file_status.hpp"
#include "installer-base/file_system.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-platform/placement.hpp"

namespace velmor::platform {

namespace {
constexpr std::size_t kReadPiece = 1048576;
}

InstalledDigests::InstalledDigests(std::filesystem::path install_directory,
                                   const std::vector<bundle::PayloadFile>& files)
    : install_directory_(std::move(install_directory)) {
  entries_.reserve(files.size());
  by_key_.reserve(files.size());
  for (const auto& f : files) {
    // For a key that comes twice `emplace` keeps the first index, so lookups land on the first
    // entry.
    by_key_.emplace(bundle::path_key(f.path), entries_.size());
    entries_.push_back(Entry{f.path, f.size, State::Waiting, std::nullopt});
  }
  // Started last: from here on the entries and the map are used without the lock to find an entry,
  // so neither may grow.
  reader_ = std::thread([this] { read_ahead(); });
}

InstalledDigests::~InstalledDigests() {
  {
    // The reader looks at the flag only between entries, so the join can last as long as hashing
    // one file.
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  reader_.join();
}

std::optional<std::string> InstalledDigests::compute(const Entry& entry, std::span<std::uint8_t> buffer) const {
  const auto path = native_path_in(install_directory_, entry.path);
  // Nothing is read through a link: what lies behind one is not installed here.
  auto link = base::first_link_below(install_directory_, path);
  if (!link || *link) return std::nullopt;
  auto status = base::link_status(path);
  if (!status || status->kind != base::FileKind::RegularFile || status->size != entry.size) return std::nullopt;
  return file_digest(path, buffer);
}

void InstalledDigests::read_ahead() {
  std::vector<std::uint8_t> buffer(kReadPiece);
  for (auto& entry : entries_) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
      if (entry.state != State::Waiting) continue;
      entry.state = State::Reading;
    }
    auto digest = compute(entry, buffer);
    {
      std::lock_guard lock(mutex_);
      entry.digest = std::move(digest);
      entry.state = State::Done;
    }
    done_.notify_all();
  }
}

std::optional<std::string> InstalledDigests::digest(const bundle::PayloadFile& file, std::span<std::uint8_t> buffer) {
  const auto found = by_key_.find(bundle::path_key(file.path));
  if (found == by_key_.end() || entries_[found->second].size != file.size) {
    // Not a file of the manifest read ahead: read here.
    return compute(Entry{file.path, file.size, State::Waiting, std::nullopt}, buffer);
  }
  auto& entry = entries_[found->second];
  std::unique_lock lock(mutex_);
  if (entry.state == State::Taken) {
    // A second placement of the same path reads afresh.
    lock.unlock();
    return compute(entry, buffer);
  }
  if (entry.state == State::Waiting) {
    entry.state = State::Reading;
    lock.unlock();
    auto digest = compute(entry, buffer);
    lock.lock();
    entry.digest = std::move(digest);
    entry.state = State::Done;
  }
  done_.wait(lock, [&] { return entry.state == State::Done; });
  // The digest is moved out once; Taken sends later calls for this path back to the disk, which
  // may have changed by then.
  entry.state = State::Taken;
  return std::move(entry.digest);
}

}  // namespace velmor::platform
