#pragma once
// Where the setup window's payload comes from, and what that decides for the
// whole run: one value, fixed when the window opens.

namespace velmor::app {

enum class SetupMode {
  LocalPayload,     // the full installer's own payload, or a payload directory
  OnlineInstaller,  // downloaded while the user chooses
  InPlaceUpdate,    // downloaded and installed with nobody asked
};

struct SetupPolicy {
  // A download worker starts with the window; the install takes its
  // payload from the finished download.
  bool downloads = false;
  // Nobody answers: agreed, on the installing page from the start, the
  // install begins when the download ends (no disk-space check) with the
  // request's own choices, the client starts and the window closes; a
  // failure is reported, then the window closes.
  bool unattended = false;
};

constexpr SetupPolicy setup_policy(SetupMode mode) {
  switch (mode) {
    case SetupMode::OnlineInstaller:
      return {.downloads = true, .unattended = false};
    case SetupMode::InPlaceUpdate:
      return {.downloads = true, .unattended = true};
    case SetupMode::LocalPayload:
      break;
  }
  return {};
}

}  // namespace velmor::app
