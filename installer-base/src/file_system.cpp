#include "installer-base/file_system.hpp"

#include <vector>

#include "installer-base/file_status.hpp"
#include "installer-base/os_string.hpp"

namespace velmor::base {

namespace fs = std::filesystem;

std::string link_refused_text(const fs::path& path) {
  return "reparse points are not allowed: " + os_to_utf8_lossy(path.native());
}

bool is_link_refusal(std::string_view text) { return text.starts_with("reparse points are not allowed: "); }

namespace {

// `root` joined with one more component of `path` at a time, down to `path`.
Result<std::vector<fs::path>> steps_below(const fs::path& root, const fs::path& path) {
  const auto relative = path.lexically_relative(root);
  if (relative.empty() || *relative.begin() == "..") {
    return fail("path does not lie below " + os_to_utf8_lossy(root.native()));
  }
  std::vector<fs::path> steps;
  fs::path current = root;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    current /= part;
    steps.push_back(current);
  }
  return steps;
}

}  // namespace

Result<std::optional<fs::path>> first_link_below(const fs::path& root, const fs::path& path) {
  auto steps = steps_below(root, path);
  if (!steps) return fail(steps.error());
  for (const auto& step : *steps) {
    auto status = link_status(step);
    if (!status) return fail(status.error());
    if (status->kind == FileKind::Link) return std::optional<fs::path>(step);
    if (status->kind == FileKind::Missing) break;
  }
  return std::optional<fs::path>();
}

Result<std::optional<fs::path>> make_directories_below(const fs::path& root, const fs::path& path) {
  auto steps = steps_below(root, path);
  if (!steps) return fail(steps.error());
  for (const auto& step : *steps) {
    auto status = link_status(step);
    if (!status) return fail(status.error());
    if (status->kind == FileKind::Link) return std::optional<fs::path>(step);
    if (status->kind == FileKind::Directory) continue;
    if (auto s = make_directories(step); !s) return fail(s.error());
    // Made a moment ago, yet a link now: someone swapped it.
    auto again = link_status(step);
    if (!again) return fail(again.error());
    if (again->kind == FileKind::Link) return std::optional<fs::path>(step);
  }
  return std::optional<fs::path>();
}

}  // namespace velmor::base
