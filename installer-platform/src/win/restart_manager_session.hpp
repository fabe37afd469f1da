#pragma once
// A Restart Manager session, ended when its owner goes. Session handles have
// no invalid value, hence the optional.

#include <windows.h>

#include <restartmanager.h>

#include <expected>
#include <optional>
#include <utility>

namespace velmor::platform {

class RestartManagerSession {
 public:
  // A new session, or RmStartSession's error code.
  static std::expected<RestartManagerSession, DWORD> start() {
    DWORD handle = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (const DWORD rc = RmStartSession(&handle, 0, key); rc != ERROR_SUCCESS) return std::unexpected(rc);
    return RestartManagerSession(handle);
  }

  RestartManagerSession(RestartManagerSession&& other) noexcept : handle_(std::exchange(other.handle_, std::nullopt)) {}
  RestartManagerSession& operator=(RestartManagerSession&& other) noexcept {
    if (this != &other) {
      end();
      handle_ = std::exchange(other.handle_, std::nullopt);
    }
    return *this;
  }
  RestartManagerSession(const RestartManagerSession&) = delete;
  RestartManagerSession& operator=(const RestartManagerSession&) = delete;
  ~RestartManagerSession() { end(); }

  DWORD get() const { return *handle_; }

 private:
  explicit RestartManagerSession(DWORD handle) : handle_(handle) {}
  void end() {
    if (handle_) RmEndSession(*std::exchange(handle_, std::nullopt));
  }
  std::optional<DWORD> handle_;
};

}  // namespace velmor::platform
