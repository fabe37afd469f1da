// One installation of a full installer through the whole transaction, timed
// from inspection to "install completed". Run under Wine by
// bench/install_bench.sh; the first run into an empty directory is a fresh
// install, a second run into the same directory a repair.
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "installer-base/os_string.hpp"
#include "installer-bundle/payload.hpp"
#include "installer-platform/install_transaction.hpp"
#include "installer-presentation/environments.hpp"

using namespace velmor;

namespace {

// This process's threads, from a process snapshot: one entry per process
// rather than one per thread, each a round trip to Wine's server.
std::size_t thread_count() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  std::size_t n = 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) n = entry.cntThreads;
  }
  CloseHandle(snapshot);
  return n;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: install-bench INSTALLER.exe DIRECTORY\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  auto configuration = presentation::load_active_configuration();
  if (!configuration) {
    std::fprintf(stderr, "install-bench: %s\n", configuration.error().c_str());
    return 1;
  }
  auto inspected = bundle::inspect_bundle_payload(argv[1]);
  if (!inspected || !*inspected) {
    std::fprintf(stderr, "install-bench: %s\n", inspected ? "no payload bundle" : inspected.error().c_str());
    return 1;
  }
  platform::InstallRequest request;
  request.source.kind = platform::PayloadSource::Kind::Bundle;
  request.source.path = argv[1];
  request.manifest = (*inspected)->manifest.manifest;
  request.install_directory = argv[2];
  request.configuration = std::move(*configuration);
  std::size_t skipped = 0;
  platform::InstallSinks sinks;
  sinks.log = [&](std::string_view line) { skipped += line.starts_with("unchanged program file skipped") ? 1 : 0; };
  sinks.cancel = std::make_shared<std::atomic<bool>>(false);
  // Where the time goes, phase by phase.
  std::string phases;
  auto phase_started = std::chrono::steady_clock::now();
  std::optional<platform::InstallPhase> current;
  const auto close_phase = [&] {
    const std::chrono::duration<double> d = std::chrono::steady_clock::now() - phase_started;
    if (current) phases += " " + std::string(platform::install_phase_name(*current)) + "=" + std::to_string(d.count());
    phase_started = std::chrono::steady_clock::now();
  };
  // Sampled a few times a second, on a thread of its own (not counted) so
  // that the sampling costs the install's threads nothing: the most threads
  // the install ran at once.
  std::size_t most_threads = thread_count();  // read after the sampler is joined
  std::mutex sampling;
  std::condition_variable ended;
  bool done = false;
  std::thread sampler([&] {
    std::unique_lock lock(sampling);
    // Woken at once by the end, so that the timing waits for no sample.
    while (!ended.wait_for(lock, std::chrono::milliseconds(200), [&] { return done; })) {
      lock.unlock();
      const std::size_t n = thread_count();
      if (n > 0) most_threads = std::max(most_threads, n - 1);
      lock.lock();
    }
  });
  sinks.progress = [&](const platform::InstallProgress& p) -> base::Status {
    if (current != p.phase) {
      close_phase();
      current = p.phase;
    }
    return {};
  };
  auto installed = platform::install(request, sinks);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  {
    const std::lock_guard lock(sampling);
    done = true;
  }
  ended.notify_one();
  sampler.join();
  if (!installed) {
    std::fprintf(stderr, "install-bench: %s\n", installed.error().text.c_str());
    return 1;
  }
  PROCESS_MEMORY_COUNTERS memory{};
  memory.cb = sizeof(memory);
  K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));
  std::printf(
      "seconds=%.3f files=%zu skipped=%zu peak-working-set=%.1fMiB peak-private=%.1fMiB threads=%zu phases:%s\n",
      took.count(), request.manifest.files.size(), skipped, static_cast<double>(memory.PeakWorkingSetSize) / 1048576.0,
      static_cast<double>(memory.PeakPagefileUsage) / 1048576.0, most_threads, phases.c_str());
  return 0;
}
