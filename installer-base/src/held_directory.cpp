/*
 * Works on entries below a root directory through open handles instead of whole paths. A relative
 * path is split into plain components, directory() walks them one at a time from the root, and the
 * handles it obtains are cached in State under a normalised key. parent() does the same for all
 * but the last name, which the file operations then use inside that handle. State's mutex guards
 * the cache, and its destructor closes what is still held. The opens that differ by system come
 * from the held namespace.
 */
#include "installer-base/held_directory.hpp"

#include <mutex>

#include "held_directory_state.hpp"
#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-base/unicode.hpp"
#include "tree_removal.hpp"

namespace velmor::base {

namespace {
// GENERIC_READ on Windows; ignored by the descriptor opens elsewhere.
constexpr std::uint32_t kGenericRead = 0x80000000;
}  // namespace

// The parts are views into `relative`, which must outlive them. Empty text gives no parts and so
// means the root; "a/b\c" gives a, b and c. "/a", "a//b" and "a/" fail through their empty part,
// and a colon is refused because on Windows it can name a drive or a stream.
Result<std::vector<std::string_view>> held_components(std::string_view relative) {
  std::vector<std::string_view> parts;
  if (relative.empty()) return parts;
  std::size_t start = 0;
  for (;;) {
    const auto end = relative.find_first_of("/\\", start);
    const auto part = relative.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos) {
      return fail("path is not a plain relative path: " + std::string(relative));
    }
    parts.push_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// One key for the spellings of a directory: "Sub\Dir" and "sub/dir" both become "sub/dir". It
// serves the cache alone; the system is given the name as written.
std::string held_key(std::string_view relative) {
  std::string key;
  for (const char c : relative) key.push_back(c == '\\' ? '/' : c);
  return to_lower(key);
}

HeldDirectory::State::~State() {
  // An entry of kNone records a directory known to be missing, so it has nothing to close.
  for (const auto& [key, handle] : directories) {
    if (handle != held::kNone) held::close_handle(handle);
  }
  if (root != held::kNone) held::close_handle(root);
}

HeldDirectory::HeldDirectory(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type, as unique_ptr needs in order to delete it.
HeldDirectory::HeldDirectory(HeldDirectory&&) noexcept = default;
HeldDirectory& HeldDirectory::operator=(HeldDirectory&&) noexcept = default;
HeldDirectory::~HeldDirectory() = default;

const std::filesystem::path& HeldDirectory::path() const { return state_->path; }

std::filesystem::path HeldDirectory::shown(std::string_view relative) const {
  auto out = state_->path;
  auto parts = held_components(relative);
  // Used for messages, so a path that does not split is still shown, appended whole.
  if (!parts) return out / utf8_to_os(relative);
  for (auto part : *parts) out /= utf8_to_os(part);
  return out;
}

std::intptr_t HeldDirectory::native_handle() const { return state_->root; }

// Returns a handle that State goes on owning, so callers must not close it; nothing means that
// some directory on the way is missing. Empty `relative` yields the root.
Result<std::optional<std::intptr_t>> HeldDirectory::directory(std::string_view relative, bool create,
                                                              Descriptor made) const {
  auto parts = held_components(relative);
  if (!parts) return fail(parts.error());
  const auto& s = *state_;
  std::intptr_t current = s.root;
  std::string walked;
  // One lock for the walk: two threads making the same directory would
  // otherwise race for its one handle.
  std::lock_guard lock(s.mutex);
  for (std::size_t i = 0; i < parts->size(); ++i) {
    if (i > 0) walked.push_back('/');
    walked.append((*parts)[i]);
    const auto key = held_key(walked);
    if (const auto found = s.directories.find(key); found != s.directories.end()) {
      if (found->second != held::kNone) {
        current = found->second;
        continue;
      }
      // A recorded absence answers without asking the system, but with `create` the walk goes on
      // to make the directory.
      if (!create) return std::optional<std::intptr_t>();
    }
    auto child = held::open_child_directory(current, (*parts)[i], create, made);
    if (!child) return fail(child.error());
    switch (child->kind) {
      case held::Child::Kind::Missing:
        // Known missing until this object makes it: a fresh installation
        // asks for each of its files.
        s.directories[key] = held::kNone;
        return std::optional<std::intptr_t>();
      case held::Child::Kind::Link:
        return fail(link_refused_text(shown(walked)));
      case held::Child::Kind::NotDirectory:
        if (create) return fail(held::already_exists_text());
        return fail(shown_path(shown(walked)) + " is not a directory");
      case held::Child::Kind::Opened:
        break;
    }
    // Also overwrites a kNone left by an earlier lookup, so the directory is no longer reported
    // missing.
    s.directories[key] = child->handle;
    current = child->handle;
  }
  return std::optional<std::intptr_t>(current);
}

// Splits "a/b/c.txt" into the handle of a/b and the name c.txt. The name is a view into
// `relative`; a missing directory leaves `directory` empty and is not an error here.
Result<HeldDirectory::Parent> HeldDirectory::parent(std::string_view relative, bool create) const {
  auto parts = held_components(relative);
  if (!parts) return fail(parts.error());
  if (parts->empty()) return fail("path is not a plain relative path: ");
  Parent out;
  out.name = parts->back();
  const auto cut = relative.find_last_of("/\\");
  if (cut == std::string_view::npos) {
    out.directory = state_->root;
    return out;
  }
  auto directory = this->directory(relative.substr(0, cut), create);
  if (!directory) return fail(directory.error());
  out.directory = *directory;
  return out;
}

// Removes the entry and passes its handle to the caller, who must close it. A recorded absence is
// dropped too, but yields nothing.
std::optional<std::intptr_t> HeldDirectory::State::take(std::string_view relative) const {
  std::lock_guard lock(mutex);
  const auto found = directories.find(held_key(relative));
  if (found == directories.end()) return std::nullopt;
  const auto handle = found->second;
  directories.erase(found);
  if (handle == held::kNone) return std::nullopt;
  return handle;
}

Result<std::optional<InputFile>> HeldDirectory::find_input(std::string_view relative,
                                                           std::uint32_t extra_access) const {
  // Reading rights are the system's own part of the open: GENERIC_READ.
  return open_as_itself(relative, kGenericRead | extra_access, true);
}

// Turns the empty answer of find_input into a failure, for callers that need the file to exist.
Result<InputFile> HeldDirectory::open_input(std::string_view relative, std::uint32_t extra_access) const {
  auto found = find_input(relative, extra_access);
  if (!found) return fail(found.error());
  if (!*found) return fail(held::not_found_text());
  return std::move(**found);
}

Result<InputFile> HeldDirectory::open_entry(std::string_view relative, std::uint32_t access) const {
  // Passing false accepts entries other than regular files, and no read right is added to
  // `access`.
  auto found = open_as_itself(relative, access, false);
  if (!found) return fail(found.error());
  if (!*found) return fail(held::not_found_text());
  return std::move(**found);
}

Status HeldDirectory::remove_tree(std::string_view relative) const {
  auto parent = this->parent(relative, false);
  if (!parent) return fail(parent.error());
  // With no parent directory there is no tree, which counts as removed.
  if (!parent->directory) return {};
  {
    // Held handles share no deletion on Windows: those of the tree go first.
    const auto key = held_key(relative);
    std::lock_guard lock(state_->mutex);
    for (auto it = state_->directories.begin(); it != state_->directories.end();) {
      // The slash keeps siblings out: removing "app" drops "app" and "app/bin" but leaves "apple"
      // cached.
      if (it->first == key || it->first.starts_with(key + "/")) {
        if (it->second != held::kNone) held::close_handle(it->second);
        it = state_->directories.erase(it);
      } else {
        ++it;
      }
    }
  }
  return detail::remove_tree(*parent->directory, parent->name);
}

// Writes and flushes the temporary before renaming it onto the target, so the new bytes are
// complete when the target name starts to refer to them. The rename works on the file still open,
// not on a name looked up again.
Status HeldDirectory::replace_file(std::string_view target, std::string_view temporary, std::string_view bytes) const {
  auto file = create_file(temporary, false);
  if (!file) return fail(file.error().text);
  if (auto s = file->write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}); !s) return s;
  if (auto s = file->flush(); !s) return s;
  if (auto s = rename_into(file->native_handle(), target, true); !s) return s;
  return file->flush_and_close();
}

}  // namespace velmor::base
