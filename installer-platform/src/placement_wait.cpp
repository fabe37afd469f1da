// Opening a payload file's place while another program holds it: retried
// with growing pauses, the holders asked for and shown, given up on a cancel
// or once access stays denied with nobody holding the file.
#include <chrono>

#include "file_destination.hpp"
#include "installer-base/os_string.hpp"
#include "installer-platform/placement.hpp"

namespace velmor::platform {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Whole seconds, as the waits were always counted: the holders are first
// asked after 3 s, then every 2 s; access denied with no holder fails after
// 10 s.
constexpr std::chrono::milliseconds kQueryHoldersAfter = 2999ms;
constexpr std::chrono::milliseconds kQueryHoldersEvery = 2000ms;
constexpr std::chrono::milliseconds kAccessDeniedGivenUpAfter = 9999ms;

}  // namespace

std::chrono::milliseconds open_retry_pause(std::size_t attempt) {
  constexpr std::chrono::milliseconds pauses[] = {100ms, 200ms, 400ms, 800ms};
  return attempt < std::size(pauses) ? pauses[attempt] : 1000ms;
}

base::Result<std::unique_ptr<bundle::Destination>> PlacementTarget::open_waiting(const std::string& relative,
                                                                                 const fs::path& destination) {
  std::chrono::milliseconds waited{0};
  std::optional<std::chrono::milliseconds> last_query;
  std::vector<ProcessRef> holders;
  bool queried = false;
  for (std::size_t attempt = 0;; ++attempt) {
    const auto access = record_access();
    bool record_through = access != 0;
    auto file = root_.create_file(relative, false, access);
    if (!file && record_through && file.error().kind == base::OpenFailure::AccessDenied) {
      // Writable but not for the record's rights: recorded by its path.
      record_through = false;
      file = root_.create_file(relative, false);
    }
    if (file) {
      if (hooks_.waits != nullptr) hooks_.waits->finish(waited);
      return std::unique_ptr<bundle::Destination>(
          std::make_unique<FileDestination>(std::move(*file), record_through, destination));
    }
    const auto& failure = file.error();
    const auto write_error = "write " + base::shown_path(destination) + ": " + failure.text;
    if (failure.kind == base::OpenFailure::Link) return base::fail(failure.text);
    if (failure.kind == base::OpenFailure::Other) return base::fail(write_error);
    if (waited > kQueryHoldersAfter && (!last_query || waited - *last_query >= kQueryHoldersEvery)) {
      holders = hooks_.holders(destination);
      queried = true;
      last_query = waited;
    }
    if (failure.kind == base::OpenFailure::AccessDenied && waited > kAccessDeniedGivenUpAfter && queried &&
        holders.empty()) {
      return base::fail(write_error);
    }
    if (auto s = hooks_.check_cancel(); !s) return base::fail(s.error());
    if (hooks_.waits != nullptr) {
      hooks_.waits->update({WaitStatus::Kind::FileInUse, holders, base::shown_path(destination), 0}, waited);
    }
    const auto pause = open_retry_pause(attempt);
    hooks_.sleep(pause);
    waited += pause;
  }
}

}  // namespace velmor::platform
