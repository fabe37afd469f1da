// The desktop shell reached through its automation object: the shell
// windows' desktop entry, its active view, that view's application object.
// The shell executes in its own process, with the signed-in user's token.
#include <windows.h>

#include <exdisp.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "installer-base/system_error.hpp"
#include "installer-base/win/com.hpp"
#include "installer-windows-ui/desktop_shell.hpp"

namespace velmor::ui {

namespace {

// reach() walks to the shell's application object and keeps it in shell_; open() uses that pointer
// without a test, so it may be called after a successful reach() only.
class SessionDesktopShell final : public DesktopShell {
 public:
  base::Status reach() override {
    // Without a usable COM apartment none of the calls below can work.
    if (!apartment_.usable()) return base::fail("COM: " + base::hresult_text(apartment_.result()));
    base::ComPtr<IShellWindows> windows;
    HRESULT hr =
        CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.put_void());
    if (FAILED(hr)) return base::fail("shell windows: " + base::hresult_text(hr));
    VARIANT location{};
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VARIANT empty{};
    long hwnd = 0;
    base::ComPtr<IDispatch> dispatch;
    hr = windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, dispatch.put());
    // Compared with S_OK because S_FALSE, the answer when no window is found, would pass a FAILED
    // test.
    if (hr != S_OK || !dispatch) return base::fail("the shell lists no desktop window");
    base::ComPtr<IServiceProvider> services;
    base::ComPtr<IShellBrowser> browser;
    base::ComPtr<IShellView> view;
    base::ComPtr<IDispatch> background;
    base::ComPtr<IShellFolderViewDual> folder_view;
    base::ComPtr<IDispatch> application;
    // Each step needs the pointer the step before it filled. The chain stops at the first failure,
    // and `hr` then holds that step's error for the message.
    if (FAILED(hr = dispatch->QueryInterface(IID_IServiceProvider, services.put_void())) ||
        FAILED(hr = services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.put_void())) ||
        FAILED(hr = browser->QueryActiveShellView(view.put())) ||
        FAILED(hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.put_void())) ||
        FAILED(hr = background->QueryInterface(IID_IShellFolderViewDual, folder_view.put_void())) ||
        FAILED(hr = folder_view->get_Application(application.put())) ||
        FAILED(hr = application->QueryInterface(IID_IShellDispatch2, shell_.put_void()))) {
      return base::fail("the desktop's shell application: " + base::hresult_text(hr));
    }
    return {};
  }

  base::Status open(const ShellTarget& target) override {
    const base::UniqueBstr file(SysAllocString(target.file.c_str()));
    const base::UniqueBstr directory(SysAllocString(target.directory.c_str()));
    const base::UniqueBstr verb_text(SysAllocString(L"open"));
    if (!file || !directory || !verb_text) return base::fail(base::hresult_text(E_OUTOFMEMORY));
    // Empty VARIANTs stand for optional arguments left out; `arguments` stays that way, as does
    // `folder` without a directory.
    VARIANT arguments{}, folder{}, verb{}, show{};
    if (!target.directory.empty()) {
      folder.vt = VT_BSTR;
      // The VARIANTs borrow their strings from the owners above, so they must not be cleared: that
      // would free the strings twice.
      folder.bstrVal = directory.get();
    }
    verb.vt = VT_BSTR;
    verb.bstrVal = verb_text.get();
    show.vt = VT_I4;
    show.lVal = SW_SHOWNORMAL;
    const HRESULT hr = shell_->ShellExecute(file.get(), arguments, folder, verb, show);
    if (FAILED(hr)) return base::fail(base::hresult_text(hr));
    return {};
  }

 private:
  // Declared before shell_, because members are destroyed in reverse order: the shell pointer must
  // be released while the apartment still exists.
  base::ComApartment apartment_;
  base::ComPtr<IShellDispatch2> shell_;
};

}  // namespace

base::Status start_program(const std::filesystem::path& program) {
  SessionDesktopShell shell;
  // Two arguments select the overload that takes a DesktopShell, so this is no recursion. The
  // shell object lives for this one call.
  return start_program(shell, program);
}

base::Status open_https_address(std::string_view address) {
  SessionDesktopShell shell;
  return open_https_address(shell, address);
}

}  // namespace velmor::ui
