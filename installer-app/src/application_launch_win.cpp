/*
 * Starts a program through the running desktop shell when that can be reached, so that it gets the
 * desktop user's rights and not those of an elevated installer. launch_application opens a COM
 * apartment, asks desktop_shell for the shell's automation object and calls ShellExecute on it.
 * Without a usable apartment or shell, start_directly creates the process itself, with this
 * process's rights.
 */
#include <windows.h>

#include <exdisp.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "installer-app/application_launch.hpp"
#include "installer-base/system_error.hpp"
#include "installer-base/win/com.hpp"

namespace velmor::app {

namespace {

// The desktop's shell automation object, or nothing when no desktop shell
// answers.
base::ComPtr<IShellDispatch2> desktop_shell() {
  base::ComPtr<IShellDispatch2> none;
  base::ComPtr<IShellWindows> windows;
  if (FAILED(
          CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows, windows.put_void()))) {
    return none;
  }
  VARIANT location{};
  location.vt = VT_I4;
  location.lVal = CSIDL_DESKTOP;
  VARIANT empty{};
  long hwnd = 0;
  base::ComPtr<IDispatch> dispatch;
  // S_FALSE passes as success under FAILED yet brings no window, hence the comparison with S_OK
  // and the null check.
  if (windows->FindWindowSW(&location, &empty, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, dispatch.put()) != S_OK ||
      !dispatch) {
    return none;
  }
  base::ComPtr<IServiceProvider> services;
  base::ComPtr<IShellBrowser> browser;
  base::ComPtr<IShellView> view;
  base::ComPtr<IDispatch> background;
  base::ComPtr<IShellFolderViewDual> folder_view;
  base::ComPtr<IDispatch> application;
  base::ComPtr<IShellDispatch2> shell;
  // Each step uses the pointer the one before it filled, and || stops at the first failure. The
  // walk goes from the desktop window to its browser, view and background object, whose
  // Application lives in the shell's process.
  if (FAILED(dispatch->QueryInterface(IID_IServiceProvider, services.put_void())) ||
      FAILED(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.put_void())) ||
      FAILED(browser->QueryActiveShellView(view.put())) ||
      FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.put_void())) ||
      FAILED(background->QueryInterface(IID_IShellFolderViewDual, folder_view.put_void())) ||
      FAILED(folder_view->get_Application(application.put())) ||
      FAILED(application->QueryInterface(IID_IShellDispatch2, shell.put_void()))) {
    return none;
  }
  return shell;
}

base::Status start_directly(const std::filesystem::path& program) {
  // The quotes keep a path with spaces one argument; CreateProcessW may write to this buffer, so
  // it has to be mutable.
  std::wstring command = L"\"" + program.native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const auto directory = program.parent_path();
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, directory.c_str(), &startup,
                      &info)) {
    return base::fail(base::last_system_error_text());
  }
  // Closes both handles on return; the started program runs on.
  const base::UniqueHandle process(info.hProcess), thread(info.hThread);
  return {};
}

}  // namespace

base::Status launch_application(const std::filesystem::path& program) {
  // Declared before the shell pointer, so that pointer is released before the apartment goes.
  base::ComApartment apartment;
  if (apartment.usable()) {
    if (auto shell = desktop_shell()) {
      const base::UniqueBstr file(SysAllocString(program.c_str()));
      const base::UniqueBstr directory(SysAllocString(program.parent_path().c_str()));
      const base::UniqueBstr open(SysAllocString(L"open"));
      // The variants only borrow the strings owned above; arguments stays VT_EMPTY, which passes
      // none.
      VARIANT arguments{}, dir{}, verb{}, show{};
      dir.vt = VT_BSTR;
      dir.bstrVal = directory.get();
      verb.vt = VT_BSTR;
      verb.bstrVal = open.get();
      show.vt = VT_I4;
      show.lVal = SW_SHOWNORMAL;
      const HRESULT hr = shell->ShellExecute(file.get(), arguments, dir, verb, show);
      // A shell that answers but fails to start the program ends the attempt; start_directly is
      // not tried after it.
      if (FAILED(hr)) return base::fail(base::hresult_text(hr));
      return {};
    }
  }
  return start_directly(program);
}

}  // namespace velmor::app
