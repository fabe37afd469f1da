#pragma once
// What both systems' held directories share: the held handles of the
// directories reached so far, and the one walk that reaches them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "installer-base/held_directory.hpp"
#include "installer-base/slim_lock.hpp"

namespace velmor::base {

namespace held {

// The invalid handle of the system (INVALID_HANDLE_VALUE, -1).
inline constexpr std::intptr_t kNone = -1;

struct Child {
  enum class Kind : std::uint8_t { Opened, Missing, Link, NotDirectory };
  Kind kind = Kind::Missing;
  std::intptr_t handle = kNone;  // Opened: owned by the caller
};

// The directory `name` inside the open directory `parent`, never following
// a link there; made (with `made`) when missing and `create`. Its handle
// allows what the held directory does below it and denies delete sharing.
Result<Child> open_child_directory(std::intptr_t parent, std::string_view name, bool create,
                                   HeldDirectory::Descriptor made);
void close_handle(std::intptr_t handle);
// The system's text for a name taken already, as making a directory where a
// file is gives it.
std::string already_exists_text();
// The system's text for a file that is not there.
std::string not_found_text();

}  // namespace held

struct HeldDirectory::State {
  std::filesystem::path path;
  std::intptr_t root = held::kNone;
  // Held directories below the root, by their lower-cased relative path
  // joined with '/'; each is opened once, so one name keeps one handle.
  mutable SlimMutex mutex;
  mutable std::unordered_map<std::string, std::intptr_t> directories;

  ~State();
  // Forgets (and closes) the held handle of `relative`, when there is one.
  std::optional<std::intptr_t> take(std::string_view relative) const;
};

// The key under which a relative directory is held.
std::string held_key(std::string_view relative);

}  // namespace velmor::base
