/*
 * Answers assistive programs through IAccessible and raises the events that tell them what
 * changed. The object behind accessible_object_result holds the window's source weakly and asks it
 * for the page anew in the calls that need elements, so a child id counts in the page of that
 * moment. Requests to focus or activate an element are posted to the window as messages instead of
 * being carried out inside the call. AccessibleEvents::after_change compares the page with the one
 * it saw last and names elements by the same ids, position plus one.
 */
#include <windows.h>

#include <oleacc.h>

#include <atomic>
#include <string>

#include "installer-base/utf.hpp"
#include "installer-base/win/com.hpp"
#include "installer-windows-ui/dpi_scaling.hpp"
#include "win/accessible_window.hpp"

namespace velmor::ui {

namespace {

using renderer::RegionKind;

// The switch has no default label, so a compiler can warn when a new role is missing here.
LONG msaa_role(AccessibleRole role) {
  switch (role) {
    case AccessibleRole::PushButton:
      return ROLE_SYSTEM_PUSHBUTTON;
    case AccessibleRole::CheckBox:
      return ROLE_SYSTEM_CHECKBUTTON;
    case AccessibleRole::Link:
      return ROLE_SYSTEM_LINK;
    case AccessibleRole::EditablePath:
      return ROLE_SYSTEM_TEXT;
    case AccessibleRole::ProgressBar:
      return ROLE_SYSTEM_PROGRESSBAR;
    case AccessibleRole::StaticText:
      break;
  }
  return ROLE_SYSTEM_STATICTEXT;
}

// Focusable follows from the role alone, so a disabled button stays focusable and is unavailable
// as well. A ticked check box with the focus gets focusable, focused and checked; a plain text
// gets read-only.
LONG msaa_state(const AccessibleElement& e, bool focused) {
  LONG state = 0;
  if (focusable(e.role)) state |= STATE_SYSTEM_FOCUSABLE;
  if (focused) state |= STATE_SYSTEM_FOCUSED;
  if (e.checked) state |= STATE_SYSTEM_CHECKED;
  if (e.unavailable) state |= STATE_SYSTEM_UNAVAILABLE;
  if (e.role == AccessibleRole::Link) state |= STATE_SYSTEM_LINKED;
  // The path changes through the browse button only.
  if (!focusable(e.role)) state |= STATE_SYSTEM_READONLY;
  return state;
}

// A text for an out-parameter; S_FALSE for none.
HRESULT give_text(const std::string& text, BSTR* out) {
  *out = nullptr;
  // `*out` is already null here, so the caller has nothing to free.
  if (text.empty()) return S_FALSE;
  const auto wide = base::to_wide(text);
  if (!wide) return E_FAIL;
  *out = SysAllocStringLen(wide->data(), static_cast<UINT>(wide->size()));
  return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

// Also carries roles and state bits, which travel as VT_I4 just like child ids.
void give_child(VARIANT* out, LONG id) {
  out->vt = VT_I4;
  out->lVal = id;
}

// Child ids are positions in the page plus one, as the page is now.
class AccessibleWindow final : public IAccessible {
 public:
  // Weak, because a client may keep this object after the window's source is gone; calls that need
  // the source then answer RPC_E_DISCONNECTED.
  explicit AccessibleWindow(std::weak_ptr<AccessibleSource> source) : source_(std::move(source)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    // The three interfaces form one inheritance chain, so the same pointer serves for each of
    // them.
    if (id == IID_IUnknown || id == IID_IDispatch || id == __uuidof(IAccessible)) {
      *out = static_cast<IAccessible*>(this);
      // The pointer handed out is a reference of its own, which the caller releases.
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is copied first: after `delete this`, refs_ can no longer be read.
    const auto left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  // IDispatch is there because IAccessible derives from it. No type information and no calls by
  // name are offered, so clients must use the IAccessible methods directly.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override {
    if (parent == nullptr) return E_POINTER;
    *parent = nullptr;
    const auto source = source_.lock();
    if (!source) return RPC_E_DISCONNECTED;
    // This object stands for the client area; its parent is the system's standard object for the
    // window itself.
    return CreateStdAccessibleObject(source->window, OBJID_WINDOW, IID_IDispatch, reinterpret_cast<void**>(parent));
  }
  HRESULT STDMETHODCALLTYPE get_accChildCount(LONG* count) override {
    if (count == nullptr) return E_POINTER;
    const auto source = source_.lock();
    if (!source) return RPC_E_DISCONNECTED;
    *count = static_cast<LONG>(source->page().elements.size());
    return S_OK;
  }
  // A valid id gets S_FALSE and a null pointer, which tells the client to keep asking this object
  // with that id. An id the page lacks gets E_INVALIDARG from with_element.
  HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // Simple elements: the child id is all there is.
    return with_element(child, [](const AccessibleElement*, const AccessibleSource&) { return S_FALSE; });
  }
  HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    return with_element(child, [out](const AccessibleElement* e, const AccessibleSource& s) {
      if (e != nullptr) return give_text(e->name, out);
      // The client area is named by the window title, cut at 255 characters. The buffer starts
      // zeroed, so a failed read gives an empty name.
      wchar_t title[256] = {};
      GetWindowTextW(s.window, title, 256);
      *out = SysAllocString(title);
      return *out != nullptr ? S_OK : E_OUTOFMEMORY;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    return with_element(child, [out](const AccessibleElement* e, const AccessibleSource&) {
      *out = nullptr;
      // An element without a value, and the client area, answer that the property does not exist,
      // rather than with an empty text.
      return e != nullptr && !e->value.empty() ? give_text(e->value, out) : DISP_E_MEMBERNOTFOUND;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    return with_element(child, [out](const AccessibleElement* e, const AccessibleSource&) {
      // The client area passes an empty text, which give_text turns into S_FALSE.
      return give_text(e != nullptr ? e->description : std::string(), out);
    });
  }
  HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    return with_element(child, [out](const AccessibleElement* e, const AccessibleSource&) {
      give_child(out, e != nullptr ? msaa_role(e->role) : ROLE_SYSTEM_CLIENT);
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    VariantInit(out);
    return with_element(child, [out](const AccessibleElement* e, const AccessibleSource& s) {
      // GetFocus knows just the calling thread's windows, so this comparison can hold on the
      // window's own thread alone.
      const bool window_focused = GetFocus() == s.window;
      if (e == nullptr) {
        // The client area counts as focused while the window has the keyboard and no element holds
        // the focus; otherwise the element reports it.
        give_child(out, STATE_SYSTEM_FOCUSABLE | (window_focused && !s.focused() ? STATE_SYSTEM_FOCUSED : 0));
      } else {
        give_child(out, msaa_state(*e, window_focused && s.focused() == e->region));
      }
      return S_OK;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT, BSTR* out) override { return none(out); }
  HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT, LONG* topic) override {
    if (topic != nullptr) *topic = 0;
    return none(file);
  }
  HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    return with_element(child, [out](const AccessibleElement* e, const AccessibleSource&) {
      *out = nullptr;
      if (e == nullptr) return S_FALSE;
      // The close button stops naming its key while it is unavailable.
      if (e->region == RegionKind::Close && !e->unavailable) return give_text("Esc", out);
      if (e->region == RegionKind::PrimaryButton) return give_text("Enter", out);
      return S_FALSE;
    });
  }
  HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    // An empty VARIANT with S_OK means that nothing is selected.
    VariantInit(out);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    return with_element(child, [out](const AccessibleElement* e, const AccessibleSource&) {
      *out = nullptr;
      // Roles that cannot be pressed have an empty action text, so they end in S_FALSE too.
      return e != nullptr && !e->unavailable ? give_text(default_action(*e), out) : S_FALSE;
    });
  }
  HRESULT STDMETHODCALLTYPE accSelect(LONG flags, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT child) override;
  HRESULT STDMETHODCALLTYPE accNavigate(LONG direction, VARIANT start, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE accHitTest(LONG x, LONG y, VARIANT* out) override;
  HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override;
  HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

 private:
  // Private, so the object cannot live on the stack or be deleted from outside; Release destroys
  // it with the last reference.
  ~AccessibleWindow() = default;

  // The answer for properties that no element has: a null text and S_FALSE.
  static HRESULT none(BSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    return S_FALSE;
  }

  // Calls `f` with the element `child` names (null for the client area
  // itself) and the window's source.
  template <typename F>
  HRESULT with_element(const VARIANT& child, F&& f) {
    // The locked pointer keeps the source alive until `f` has returned.
    const auto source = source_.lock();
    if (!source) return RPC_E_DISCONNECTED;
    if (child.vt != VT_I4) return E_INVALIDARG;
    // Answered before the page is built, so `f` must handle a null element.
    if (child.lVal == CHILDID_SELF) return f(nullptr, *source);
    // A local copy: the element pointer given to `f` is valid during the call and must not be
    // kept.
    const auto page = source->page();
    // With three elements the ids 1 to 3 pass, and 3 names elements[2]. The test against 1 comes
    // first, so a negative id never reaches the unsigned cast.
    if (child.lVal < 1 || static_cast<std::size_t>(child.lVal) > page.elements.size()) return E_INVALIDARG;
    return f(&page.elements[static_cast<std::size_t>(child.lVal - 1)], *source);
  }

  // Starts at one for the creator, whose ComPtr takes that reference over without another AddRef.
  std::atomic<ULONG> refs_{1};
  std::weak_ptr<AccessibleSource> source_;
};

HRESULT AccessibleWindow::get_accFocus(VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  const auto source = source_.lock();
  if (!source) return RPC_E_DISCONNECTED;
  // The keyboard is elsewhere: S_FALSE, with the VARIANT left empty.
  if (GetFocus() != source->window) return S_FALSE;
  const auto page = source->page();
  const auto focused = source->focused();
  // Without a focused region the loop does not run at all.
  for (std::size_t i = 0; focused && i < page.elements.size(); ++i) {
    if (page.elements[i].region == *focused) {
      give_child(out, static_cast<LONG>(i + 1));
      return S_OK;
    }
  }
  // The window has the keyboard, but no element of this page holds the focus.
  give_child(out, CHILDID_SELF);
  return S_OK;
}

HRESULT AccessibleWindow::accSelect(LONG flags, VARIANT child) {
  // Taking the focus is the one selection supported; flags without it are refused.
  if ((flags & SELFLAG_TAKEFOCUS) == 0) return DISP_E_MEMBERNOTFOUND;
  return with_element(child, [](const AccessibleElement* e, const AccessibleSource& s) {
    if (e == nullptr || !focusable(e->role)) return DISP_E_MEMBERNOTFOUND;
    // S_OK means that the request was made; the focus moves later, when the window handles the
    // message.
    PostMessageW(s.window, kFocusRegionMessage, static_cast<WPARAM>(e->region), 0);
    return S_OK;
  });
}

HRESULT AccessibleWindow::accLocation(LONG* x, LONG* y, LONG* w, LONG* h, VARIANT child) {
  if (x == nullptr || y == nullptr || w == nullptr || h == nullptr) return E_POINTER;
  return with_element(child, [=](const AccessibleElement* e, const AccessibleSource& s) {
    // Clients expect screen coordinates, so the window's corner is added to the scaled element
    // position.
    RECT window{};
    if (!GetWindowRect(s.window, &window)) return HRESULT_FROM_WIN32(GetLastError());
    if (e == nullptr) {
      *x = window.left, *y = window.top, *w = window.right - window.left, *h = window.bottom - window.top;
      return S_OK;
    }
    const auto dpi = s.dpi();
    // Elements are kept in logical units. At 144 dots per inch an x of 20 becomes 30, and with the
    // window's left edge at 100 the result is 130. Negative numbers and failed conversions count
    // as 0.
    const auto scaled = [dpi](std::int32_t n) {
      return static_cast<LONG>(to_physical(n > 0 ? n : 0, dpi).value_or(0));
    };
    *x = window.left + scaled(e->rect.x), *y = window.top + scaled(e->rect.y);
    *w = scaled(e->rect.width), *h = scaled(e->rect.height);
    return S_OK;
  });
}

HRESULT AccessibleWindow::accNavigate(LONG direction, VARIANT start, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  const auto source = source_.lock();
  if (!source) return RPC_E_DISCONNECTED;
  if (start.vt != VT_I4) return E_INVALIDARG;
  const auto count = static_cast<LONG>(source->page().elements.size());
  LONG to = 0;
  // Moves follow the order of the elements, not their places on screen; directions such as up or
  // left fall to the default case.
  switch (direction) {
    case NAVDIR_FIRSTCHILD:
    case NAVDIR_LASTCHILD:
      if (start.lVal != CHILDID_SELF) return E_INVALIDARG;
      to = direction == NAVDIR_FIRSTCHILD ? 1 : count;
      break;
    case NAVDIR_NEXT:
    case NAVDIR_PREVIOUS:
      if (start.lVal < 1 || start.lVal > count) return E_INVALIDARG;
      to = start.lVal + (direction == NAVDIR_NEXT ? 1 : -1);
      break;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  // Running off either end is not an error: with three elements, next from 3 gives 4 and S_FALSE.
  // On an empty page, first gives 1 and last gives 0, and both end here as well.
  if (to < 1 || to > count) return S_FALSE;
  give_child(out, to);
  return S_OK;
}

HRESULT AccessibleWindow::accHitTest(LONG x, LONG y, VARIANT* out) {
  if (out == nullptr) return E_POINTER;
  VariantInit(out);
  const auto source = source_.lock();
  if (!source) return RPC_E_DISCONNECTED;
  RECT window{};
  if (!GetWindowRect(source->window, &window)) return HRESULT_FROM_WIN32(GetLastError());
  // The right and bottom edges lie outside: a window from 100 to 500 holds x 499 but not 500.
  if (x < window.left || y < window.top || x >= window.right || y >= window.bottom) return S_FALSE;
  const auto dpi = source->dpi();
  // Made relative to the window before scaling, because the element rectangles are logical and
  // start at the window's corner. The test above ensures that neither difference is negative.
  const auto lx = to_logical(x - window.left, dpi), ly = to_logical(y - window.top, dpi);
  const auto page = source->page();
  // The last element holding the point, as clicks search the regions.
  LONG found = CHILDID_SELF;
  // Runs to the end without a break: if elements 2 and 4 both hold the point, the answer is 4. If
  // none does, it stays the client area.
  for (std::size_t i = 0; i < page.elements.size(); ++i) {
    if (renderer::contains(page.elements[i].rect, lx, ly)) found = static_cast<LONG>(i + 1);
  }
  give_child(out, found);
  return S_OK;
}

HRESULT AccessibleWindow::accDoDefaultAction(VARIANT child) {
  return with_element(child, [](const AccessibleElement* e, const AccessibleSource& s) {
    if (e == nullptr || !focusable(e->role)) return DISP_E_MEMBERNOTFOUND;
    // Refused here, so no message is posted for a disabled element.
    if (e->unavailable) return E_ACCESSDENIED;
    // On the window's own turn: a box the click opens must not run inside this call.
    if (!PostMessageW(s.window, kActivateRegionMessage, static_cast<WPARAM>(e->region), 0)) {
      return HRESULT_FROM_WIN32(GetLastError());
    }
    return S_OK;
  });
}

// The child id of `region` on `page`, or nothing.
std::optional<LONG> child_id(const AccessiblePage& page, RegionKind region) {
  for (std::size_t i = 0; i < page.elements.size(); ++i) {
    if (page.elements[i].region == region) return static_cast<LONG>(i + 1);
  }
  return std::nullopt;
}

}  // namespace

LRESULT accessible_object_result(const std::shared_ptr<AccessibleSource>& source, WPARAM flags) {
  base::ComPtr<IAccessible> object;
  *object.put() = new (std::nothrow) AccessibleWindow(source);
  // Out of memory: zero tells the client that there is no object.
  if (!object) return 0;
  // LresultFromObject takes its own reference, so ours can go when this function returns. A
  // negative result is an error code, not a usable handle, and becomes 0.
  const auto result = LresultFromObject(__uuidof(IAccessible), flags, object.get());
  return result < 0 ? 0 : result;
}

void AccessibleEvents::after_change(HWND window, const AccessiblePage& page, std::optional<RegionKind> focused,
                                    std::chrono::steady_clock::time_point now) {
  std::vector<Seen> seen;
  for (const auto& e : page.elements) seen.push_back({e.region, e.checked, e.unavailable});
  const auto same_regions =
      seen.size() == seen_.size() && std::equal(seen.begin(), seen.end(), seen_.begin(),
                                                [](const Seen& a, const Seen& b) { return a.region == b.region; });
  // When the regions differ, positions cannot be compared one by one, so a single reorder event
  // stands for all changes of state.
  if (!same_regions) {
    NotifyWinEvent(EVENT_OBJECT_REORDER, window, OBJID_CLIENT, CHILDID_SELF);
  } else {
    for (std::size_t i = 0; i < seen.size(); ++i) {
      if (seen[i] != seen_[i]) NotifyWinEvent(EVENT_OBJECT_STATECHANGE, window, OBJID_CLIENT, static_cast<LONG>(i + 1));
    }
  }
  seen_ = std::move(seen);
  // Sent after a reorder, so the id fits the order just announced. Losing the focus raises no
  // event but is still remembered below, so a return to the same element is announced again.
  if (focused != focused_ && focused) {
    if (const auto id = child_id(page, *focused)) NotifyWinEvent(EVENT_OBJECT_FOCUS, window, OBJID_CLIENT, *id);
  }
  focused_ = focused;
  // due() holds back unchanged and too frequent progress. It does not tell whether the bar or the
  // status text changed, so the events for both are raised.
  if (const auto bar = progress_.due(page, now)) {
    if (const auto id = child_id(page, *bar)) {
      NotifyWinEvent(EVENT_OBJECT_VALUECHANGE, window, OBJID_CLIENT, *id);
      NotifyWinEvent(EVENT_OBJECT_DESCRIPTIONCHANGE, window, OBJID_CLIENT, *id);
    }
    if (const auto id = child_id(page, RegionKind::StatusText)) {
      NotifyWinEvent(EVENT_OBJECT_NAMECHANGE, window, OBJID_CLIENT, *id);
    }
  }
}

}  // namespace velmor::ui
