/*
 * Removes an installation from its receipt, in an order that lets an interrupted or failed run be
 * repeated. run_uninstall stops the processes, loads the receipt and calls the UninstallSteps
 * methods, which share one failure list: most removals go through retried, which adds to it when
 * it gives up. remove_last deletes the uninstaller, the receipt and the Uninstall key only while
 * that list is empty. Links and foreign objects found in place of installed files are logged and
 * left, without counting as failures.
 */
#include "installer-platform/uninstall.hpp"

#include <algorithm>
#include <set>

#include "installer-base/file_system.hpp"
#include "installer-base/os_string.hpp"
#include "installer-bundle/safe_path.hpp"
#include "installer-platform/placement.hpp"
#include "installer-platform/receipt.hpp"
#include "installer-platform/replaced_image.hpp"
#include "installer-platform/state_files.hpp"
#include "installer-platform/windows_path.hpp"
#include "uninstall_steps.hpp"

namespace velmor::platform {

namespace {

using namespace std::chrono_literals;

// Accepts either separator: "a/b/c.dll" gives "a/b", and a name without a separator gives an empty
// string, which ends the walk in directories_of.
std::string parent_of(std::string_view relative) {
  const auto cut = relative.find_last_of("/\\");
  return cut == std::string_view::npos ? std::string() : std::string(relative.substr(0, cut));
}

// Deepest first, so that a parent is tried once its children are gone.
std::vector<std::string> directories_of(const bundle::PayloadManifest& manifest) {
  // The set drops duplicates, as many files share parents. Files "bin/x/a.dll" and "bin/b.dll"
  // yield "bin" and "bin/x".
  std::set<std::string> found;
  for (const auto& file : manifest.files) {
    for (auto d = parent_of(file.path); !d.empty(); d = parent_of(d)) found.insert(d);
  }
  std::vector<std::string> out(found.begin(), found.end());
  // Depth is the number of separators of both kinds, so "bin/x" with 1 comes before "bin" with 0.
  std::ranges::stable_sort(out, [](const std::string& a, const std::string& b) {
    return std::ranges::count(a, '/') + std::ranges::count(a, '\\') >
           std::ranges::count(b, '/') + std::ranges::count(b, '\\');
  });
  return out;
}

}  // namespace

// The root is a pointer, and the methods here that use it do so without a null check. It must
// outlive the steps.
UninstallSteps::UninstallSteps(const UninstallRequest& request, const base::HeldDirectory* root,
                               const presentation::InstallerConfiguration& installer, UninstallEffects& effects)
    : request_(request), root_(root), installer_(installer), effects_(effects) {}

std::string UninstallSteps::shown(std::string_view relative) const {
  return join_windows_path(request_.install_directory, relative);
}

// Makes at least one attempt and repeats it with pauses, for files that are still briefly in use.
// A result of either true or false ends the loop; only an error leads to another try.
void UninstallSteps::retried(const std::string& shown, const std::function<base::Result<bool>()>& attempt) {
  std::chrono::milliseconds waited{0};
  for (std::size_t i = 0;; ++i) {
    auto done = attempt();
    if (done) return;
    // Not the installation's to remove: a link, or a directory, put in
    // place of what was installed.
    if (base::is_link_refusal(done.error()) || done.error().ends_with(" is not a regular file")) {
      effects_.log("uninstall left in place: " + done.error());
      return;
    }
    // Counts the pauses asked for, not the time the attempts take. It is tested before pausing, so
    // the total may exceed ten seconds by part of the last pause.
    if (waited >= 10s) {
      failures_.push_back(shown + ": " + done.error());
      effects_.log("uninstall could not remove " + shown + ": " + done.error());
      return;
    }
    const auto pause = open_retry_pause(i);
    effects_.sleep(pause);
    waited += pause;
  }
}

void UninstallSteps::remove_file(std::string_view relative) {
  retried(shown(relative), [&] { return root_->remove_file(relative); });
}

// A missing receipt is logged and passed on as empty, so the rest of the uninstall can still run.
// An unreadable one stops it.
base::Result<std::optional<InstallReceipt>> UninstallSteps::load() {
  auto receipt = load_receipt(*root_, installer_.receipt_file_name);
  if (!receipt) return base::fail("install receipt " + shown(installer_.receipt_file_name) + ": " + receipt.error());
  if (!*receipt) effects_.log("uninstall found no install receipt: nothing listed is left to remove");
  return receipt;
}

// The uninstaller and the receipt are skipped here and left for remove_last, since a later run
// needs both if something fails.
void UninstallSteps::remove_listed(const InstallReceipt& receipt) {
  const auto uninstaller = bundle::path_key(installer_.uninstaller_executable);
  const auto receipt_key = bundle::path_key(installer_.receipt_file_name);
  // The extra one keeps this phase below 80 percent. Three files report 20, 40 and 60; the skipped
  // uninstaller counts too.
  const auto total = receipt.manifest.files.size() + 1;
  std::size_t done = 0;
  for (const auto& file : receipt.manifest.files) {
    if (bundle::path_key(file.path) != uninstaller) remove_file(file.path);
    effects_.progress(static_cast<unsigned>(++done * 80 / total));
  }
  for (const auto& generated : receipt.generated_files) {
    if (bundle::path_key(generated) != receipt_key) remove_file(generated);
  }
  // Leftovers of replacements that a killed run did not finish.
  std::vector<std::string> pending = {
      base::os_to_utf8_lossy(receipt_pending_path(base::utf8_to_os(installer_.receipt_file_name)).native())};
  for (const auto& generated : receipt.generated_files) pending.push_back(generated + ".pending");
  for (const auto& name : pending) remove_file(name);
  remove_replaced_images(receipt.manifest);
}

// Images of top-level payload files that placement or the updater moved
// aside while they ran ("<file>.<pid>.old").
void UninstallSteps::remove_replaced_images(const bundle::PayloadManifest& manifest) {
  auto names = root_->names();
  // Failing to list the directory is not recorded as a failure: these leftovers are then simply
  // not looked for.
  if (!names) return;
  for (const auto& name : *names) {
    const auto os = base::utf8_to_os(name);
    const bool replaced = std::ranges::any_of(manifest.files, [&](const bundle::PayloadFile& f) {
      // Payload files in subdirectories are passed over because only names directly in the root
      // are listed.
      return f.path.find_first_of("/\\") == std::string::npos && is_replaced_image(os, base::utf8_to_os(f.path));
    });
    if (replaced) remove_file(name);
  }
}

// These directories come from the configuration, not the receipt, so they are removed even when no
// receipt was found. The wrapper adapts the status of remove_tree to the result type retried
// expects.
void UninstallSteps::remove_owned_directories() {
  for (const auto& owned : installer_.owned_runtime_directories) {
    retried(shown(owned), [&]() -> base::Result<bool> {
      if (auto s = root_->remove_tree(owned); !s) return base::fail(s.error());
      return true;
    });
  }
}

// A failure here is not retried, but it joins the shared list and so keeps the uninstaller and the
// receipt for another run.
void UninstallSteps::remove_registration_entries() {
  for (const auto& failure : effects_.remove_entries()) {
    failures_.push_back(failure);
    effects_.log("uninstall could not remove " + failure);
  }
}

void UninstallSteps::remove_last(const std::optional<InstallReceipt>& receipt) {
  // Whatever could not go keeps the uninstaller, the receipt and the
  // registration, so that a later run finds the job.
  if (!failures_.empty()) return;
  if (receipt) {
    // The uninstaller is found by path key in the manifest, so without a receipt it is not removed
    // here.
    const auto uninstaller = bundle::path_key(installer_.uninstaller_executable);
    for (const auto& file : receipt->manifest.files) {
      if (bundle::path_key(file.path) != uninstaller) continue;
      retried(shown(file.path), [&] { return effects_.remove_uninstaller(*root_, file.path); });
    }
  }
  // Tested again after each stage because the removals report through the list, not by a return
  // value. A stuck uninstaller therefore keeps the receipt, and a stuck receipt keeps the
  // registration.
  if (!failures_.empty()) return;
  // With the receipt: a rerun still finds the game directories it names.
  remove_file(installer_.uninstall_data_manifest_file_name);
  remove_file(installer_.receipt_file_name);
  if (!failures_.empty()) return;
  if (auto s = effects_.remove_uninstall_key(); !s) {
    failures_.push_back("the Uninstall key: " + s.error());
    return;
  }
  effects_.log("uninstall registration removed");
  if (receipt) {
    for (const auto& directory : directories_of(receipt->manifest)) {
      // Only empty directories go, so files the user added stay. A directory that cannot be
      // removed is logged but does not fail the uninstall, whose registration is already gone.
      if (auto removed = root_->remove_empty_directory(directory); !removed) {
        effects_.log("uninstall left in place: " + removed.error());
      }
    }
  }
}

// Only reports and removes nothing. An empty relative path stands for the root, and sorting makes
// the log order predictable.
void UninstallSteps::log_what_stays(std::string_view relative, unsigned depth) {
  auto names = root_->names(relative);
  if (!names) return effects_.log("uninstall cannot list " + shown(relative) + ": " + names.error());
  std::ranges::sort(*names);
  for (const auto& name : *names) {
    const auto child = relative.empty() ? name : std::string(relative) + "/" + name;
    const auto status = root_->status(child);
    // Bounds the recursion: starting from 0, a directory met at depth 8 is logged as one item
    // instead of being entered. An entry whose status cannot be read is logged as well.
    if (status && status->kind == base::FileKind::Directory && depth < 8) {
      log_what_stays(child, depth + 1);
      continue;
    }
    effects_.log("uninstall kept what is not the installation's: " + shown(child));
  }
}

// Joins the failures into one message, such as "uninstall could not remove 2 item(s): a; b".
base::Status UninstallSteps::outcome() const {
  if (failures_.empty()) return {};
  std::string text = "uninstall could not remove " + std::to_string(failures_.size()) + " item(s): ";
  for (std::size_t i = 0; i < failures_.size(); ++i) text += (i == 0 ? "" : "; ") + failures_[i];
  return base::fail(text);
}

// An error from stopping processes or loading the receipt returns before anything is removed.
// Later failures are collected, so as much as possible is removed before the outcome is reported.
base::Status run_uninstall(const UninstallRequest& request, const base::HeldDirectory& root,
                           const presentation::InstallerConfiguration& installer, UninstallEffects& effects,
                           std::vector<std::string>* kept_game_directories) {
  effects.log("uninstall started: target=" + request.install_directory);
  effects.progress(0);
  auto stopped = effects.stop_processes();
  if (!stopped) return base::fail("stopping running client processes: " + stopped.error());
  for (const auto& warning : *stopped) effects.log("stopping running client processes: " + warning);
  UninstallSteps steps(request, &root, installer, effects);
  auto receipt = steps.load();
  if (!receipt) return base::fail(receipt.error());
  const bool games_wanted = request.delete_game_files || kept_game_directories != nullptr;
  // Listed before any removal, because remove_last deletes the data manifest that names these
  // directories. The listing is skipped when the caller neither deletes them nor asks for them.
  const auto games = games_wanted ? steps.listed_game_directories() : std::vector<std::string>();
  if (!request.delete_game_files && kept_game_directories != nullptr) {
    *kept_game_directories = game_directory_candidates(games, request.game_directory);
  }
  if (*receipt) steps.remove_listed(**receipt);
  steps.remove_owned_directories();
  if (request.delete_game_files) steps.remove_game_directories(games);
  steps.remove_registration_entries();
  steps.remove_last(*receipt);
  // Runs even after failures, so items that could not be removed may also appear in this list.
  steps.log_what_stays({}, 0);
  if (auto s = steps.outcome(); !s) return s;
  effects.progress(100);
  effects.log("uninstall completed");
  return {};
}

}  // namespace velmor::platform
