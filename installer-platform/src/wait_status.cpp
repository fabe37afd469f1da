/*
 * Describes what an installer is waiting for, in English for the log and in Chinese for the user,
 * and offers helpers for matching and ordering processes. The reporter holds the current wait:
 * updates begin or refresh it, and finishing clears it. Short waits are never shown, and a wait
 * that goes on is logged once while its progress is refreshed.
 */
#include "installer-platform/wait_status.hpp"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "installer-base/unicode.hpp"

namespace velmor::platform {

namespace {

std::string list_text(const std::vector<ProcessRef>& processes) {
  std::string out;
  for (const auto& p : processes) {
    if (!out.empty()) out += ", ";
    out += p.name + " (pid " + std::to_string(p.pid) + ")";
  }
  return out;
}

// " name ", " first 等N个程序", or "程序".
std::string process_phrase(const std::vector<ProcessRef>& processes) {
  // The count includes the process that is named: three processes led by a.exe give " a.exe
  // 等3个程序".
  if (processes.empty()) return "程序";
  if (processes.size() == 1) return " " + processes[0].name + " ";
  return " " + processes[0].name + " 等" + std::to_string(processes.size()) + "个程序";
}

std::string last_component(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  // A path without a separator is returned whole, and one that ends in a separator gives an empty
  // string.
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

std::string WaitStatus::description() const {
  switch (kind) {
    case Kind::ClientHandoffExit:
      return "client handoff exit";
    case Kind::ProcessesExiting:
      return "processes exiting: " + list_text(processes);
    case Kind::FileInUse:
      return "file in use: " + file + " holders=[" + list_text(processes) + "]";
  }
  return {};
}

bool WaitStatus::same_wait(const WaitStatus& other) const {
  // The seconds are left out on purpose: they grow with each update, and comparing them would make
  // every update look like a new wait.
  return kind == other.kind && file == other.file && processes == other.processes;
}

std::string wait_status_text(const WaitStatus& s) {
  const std::string seconds = "（" + std::to_string(s.seconds) + "秒）";
  switch (s.kind) {
    case WaitStatus::Kind::ClientHandoffExit:
      return "正在等待客户端退出" + seconds;
    case WaitStatus::Kind::ProcessesExiting:
      return "正在等待" + process_phrase(s.processes) + "退出" + seconds;
    case WaitStatus::Kind::FileInUse:
      // When the holders are unknown, the file's name is shown instead, so the user still learns
      // what is blocked.
      if (s.processes.empty()) return last_component(s.file) + "被占用，等待中" + seconds;
      return "文件被" + process_phrase(s.processes) + "占用，等待中" + seconds;
  }
  return {};
}

void WaitStatusReporter::update(WaitStatus status, std::chrono::milliseconds waited) {
  status.seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(0, waited.count()) / 1000);
  // Negative times count as 0 and fractions are cut off, so 2999 ms gives 2 and is ignored, while
  // 3000 ms gives 3 and is reported.
  if (status.seconds < 3) return;
  // Must run before current_ is replaced, as it compares the new status with the previous one.
  if (!current_ || !current_->same_wait(status)) log_("waiting: " + status.description());
  current_ = std::move(status);
  progress_(current_);
}

void WaitStatusReporter::finish(std::chrono::milliseconds waited) {
  // Nothing was reported if no update reached the threshold, so there is nothing to close.
  if (!current_) return;
  log_("wait finished after at least " + std::to_string(waited.count()) + " ms: " + current_->description());
  current_.reset();
  progress_(std::nullopt);
}

std::string normalize_for_comparison(std::string_view path) {
  // The prefix is recognised only with backslashes, since it is checked before slashes are
  // converted.
  if (path.starts_with("\\\\?\\")) path.remove_prefix(4);
  std::string out(path);
  std::replace(out.begin(), out.end(), '/', '\\');
  while (!out.empty() && out.back() == '\\') out.pop_back();
  return base::to_lower(out);
}

bool lies_inside(std::string_view image, std::string_view directory) {
  // The comparison is exact, so both paths should have been through normalize_for_comparison. The
  // separator check keeps siblings apart: "c:\games\application" starts with "c:\games\app", but
  // the next character is "l", not a backslash.
  return image == directory ||
         (image.size() > directory.size() && image.starts_with(directory) && image[directory.size()] == '\\');
}

// Returns indexes into found, with ancestors before their descendants. Depth counts the ancestors
// that are themselves in the list: pids 30, 20, 10, each the child of the next, get depths 2, 1, 0
// and the order 2, 1, 0.
std::vector<std::size_t> order_by_ancestry(const std::vector<ProcessEntry>& found) {
  std::unordered_map<std::uint32_t, std::size_t> index;
  for (std::size_t i = 0; i < found.size(); ++i) index.emplace(found[i].pid, i);
  std::vector<std::size_t> depth(found.size(), 0);
  for (std::size_t i = 0; i < found.size(); ++i) {
    std::unordered_set<std::uint32_t> seen{found[i].pid};  // a parent loop must end
    auto parent = found[i].parent_pid;
    while (true) {
      const auto it = index.find(parent);
      // The walk stops at a parent outside the list or at one already visited, which also covers a
      // process recorded as its own parent.
      if (it == index.end() || !seen.insert(parent).second) break;
      ++depth[i];
      parent = found[it->second].parent_pid;
    }
  }
  std::vector<std::size_t> order(found.size());
  std::iota(order.begin(), order.end(), 0);
  // Being stable, the sort keeps the input order among processes of equal depth.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return depth[a] < depth[b]; });
  return order;
}

}  // namespace velmor::platform
