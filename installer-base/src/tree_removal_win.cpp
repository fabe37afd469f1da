/*
 * Removes a tree depth first through handles: an entry is opened relative to its parent's handle,
 * emptied if it is a real directory, and then marked for deletion. The recursion shares one count
 * of remaining entries, so the limit covers the tree. The first error ends the walk without
 * undoing earlier removals.
 */
#include <string>
#include <vector>

#include "installer-base/os_string.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/utf.hpp"
#include "installer-base/win/relative_open.hpp"
#include "installer-base/win/unique_handle.hpp"
#include "tree_removal.hpp"

namespace velmor::base::detail {

namespace {

constexpr unsigned kMaxDepth = 64;

Status remove_below(HANDLE parent, const std::wstring& name, unsigned depth, std::size_t& left) {
  if (left == 0 || depth > kMaxDepth) return fail(from_wide_lossy(name) + " is too large to remove");
  --left;
  // Opened as itself: a junction or symbolic link is deleted, never entered.
  const auto opened =
      open_relative(parent, std::wstring_view(name), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0);
  if (is_missing(opened.status)) return {};
  if (!NT_SUCCESS(opened.status)) return fail(status_text(opened.status));
  const UniqueFile entry(opened.handle);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(entry.get(), FileAttributeTagInfo, &tag, sizeof(tag))) {
    return fail(last_system_error_text());
  }
  // True only for a directory without a reparse point; files and links go straight to deletion.
  if ((tag.FileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == FILE_ATTRIBUTE_DIRECTORY) {
    // Collected before any removal, so that deletions do not disturb the running enumeration.
    std::vector<std::wstring> names;
    auto listed = for_each_entry(entry.get(), [&](std::wstring_view child, DWORD) -> Status {
      names.emplace_back(child);
      return {};
    });
    if (!listed) return listed;
    for (const auto& child : names) {
      if (auto removed = remove_below(entry.get(), child, depth + 1, left); !removed) return removed;
    }
  }
  // This only marks the entry, which goes once its handles are closed. The recursive calls have
  // closed their own handles by now; a directory that still has entries refuses the mark.
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (!SetFileInformationByHandle(entry.get(), FileDispositionInfo, &disposition, sizeof(disposition))) {
    return fail(last_system_error_text());
  }
  return {};
}

}  // namespace

Status remove_tree(std::intptr_t parent, std::string_view name, std::size_t limit) {
  return remove_below(reinterpret_cast<HANDLE>(parent), utf8_to_os(name), 0, limit);
}

}  // namespace velmor::base::detail
