/*
 * Holds what the private directories of both systems have in common: ownership of the handle, the
 * check for a local drive, and the rules and texts for names. open_local opens the directory first
 * and then asks about its volume through the handle it holds, not through the path.
 */
#include <chrono>
#include <utility>

#include "installer-base/private_directory.hpp"
#include "private_directory_names.hpp"

#include "installer-base/os_string.hpp"
#include "installer-base/output_file.hpp"
#include "installer-base/volume_kind.hpp"

namespace velmor::base {

// The value -1 stands for no handle, so the moved-from object has nothing to close.
PrivateDirectory::PrivateDirectory(PrivateDirectory&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PrivateDirectory::~PrivateDirectory() { close(); }

Result<std::optional<std::string>> PrivateDirectory::nonlocal_reason() const {
  auto facts = volume_facts_of(handle_);
  if (!facts) return fail(facts.error());
  return base::nonlocal_reason(*facts);
}

std::string private_directory_sddl(std::string_view user_sid) {
  // P keeps inherited entries out, and OICI passes these entries on to files and subdirectories.
  // The SID goes in as it stands, so it must already be in text form.
  return "O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;" + std::string(user_sid) + ")";
}

Result<PrivateDirectory> PrivateDirectory::open_local(const std::filesystem::path& path, const Note& note) {
  auto opened = open(path, note);
  if (!opened) return opened;
  auto reason = opened->nonlocal_reason();
  if (!reason) return fail(reason.error());
  // A reason means refusal. The directory that open made or found stays on disk.
  if (*reason) return fail(os_to_utf8_lossy(path.native()) + " is not on a local fixed drive: " + **reason);
  return opened;
}

}  // namespace velmor::base

namespace velmor::base::detail {

bool is_single_component(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Both separators and the colon are refused on either system. A NUL would end the name early
    // at c_str(): "a\0b" would reach the entry "a".
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  }
  return true;
}

std::string single_component_refused_text(std::string_view name) {
  return "not a single file name: " + std::string(name);
}

std::string aside_name(std::string_view name) { return std::string(name) + ".untrusted"; }

std::string aside_name(std::string_view name, unsigned attempt) {
  // Only unlike any name in use, not secret: a name taken meanwhile fails
  // the move, and the next attempt draws another.
  const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // For "data", process 42, 2000000019 ticks and attempt 0 the remainder is 5, giving
  // "data.42-5-0.untrusted".
  return std::string(name) + "." + std::to_string(current_process_id()) + "-" + std::to_string(ticks % 1000000007ull) +
         "-" + std::to_string(attempt) + ".untrusted";
}

std::string not_regular_text(const std::filesystem::path& path) {
  return os_to_utf8_lossy(path.native()) + " is not a regular file with one name";
}

}  // namespace velmor::base::detail
