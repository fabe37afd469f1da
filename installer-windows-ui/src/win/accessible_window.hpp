#pragma once
// The accessible object of a drawn window's client area, and the events
// that tell assistive programs what changed.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "installer-windows-ui/accessible_page.hpp"
#include "installer-windows-ui/value_announcer.hpp"

namespace velmor::ui {

// Posted by the accessible object to the window: activate (WPARAM: the
// region) or focus the region, on the window's own turn.
inline constexpr UINT kActivateRegionMessage = WM_APP + 0x41;
inline constexpr UINT kFocusRegionMessage = WM_APP + 0x42;

// What the accessible object reads from its window; the window owns it, and
// an object that outlives the window answers RPC_E_DISCONNECTED.
struct AccessibleSource {
  HWND window = nullptr;
  std::function<AccessiblePage()> page;
  std::function<std::optional<renderer::RegionKind>()> focused;
  std::function<std::uint32_t()> dpi;
};

// The answer to WM_GETOBJECT for OBJID_CLIENT (the thread's COM apartment
// initialised); 0 when the object could not be made.
LRESULT accessible_object_result(const std::shared_ptr<AccessibleSource>& source, WPARAM flags);

// Tells assistive programs what changed since the last call: the page, the
// states, the focus, and the progress at most once a second.
class AccessibleEvents {
 public:
  void after_change(HWND window, const AccessiblePage& page, std::optional<renderer::RegionKind> focused,
                    std::chrono::steady_clock::time_point now);

 private:
  struct Seen {
    renderer::RegionKind region;
    bool checked;
    bool unavailable;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen_;
  std::optional<renderer::RegionKind> focused_;
  ValueAnnouncer progress_;
};

}  // namespace velmor::ui
