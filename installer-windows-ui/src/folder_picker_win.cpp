/*
 * Runs the shell's folder dialog within one call: enters COM, configures and shows the dialog,
 * then turns the chosen item into a path. A failing step returns at once with its call's name and
 * HRESULT, while cancelling counts as success without a path.
 */
#include <windows.h>

#include <shobjidl.h>

#include <string>

#include "installer-base/win/com.hpp"
#include "installer-windows-ui/layered_window.hpp"
#include "installer-windows-ui/win/folder_picker.hpp"

namespace velmor::ui {

namespace {

std::unexpected<std::string> failed(std::string_view call, HRESULT result) {
  // The prefix, eight digits and terminator take 11 of the 16 bytes; E_FAIL prints as 0x80004005.
  char code[16];
  std::snprintf(code, sizeof(code), "0x%08lX", static_cast<unsigned long>(result));
  return base::fail(std::string(call) + " failed with HRESULT " + code);
}

}  // namespace

base::Result<std::optional<std::filesystem::path>> pick_folder() {
  // Declared before the COM pointers, so that they are released before it goes.
  base::ComApartment apartment;
  if (!apartment.usable()) return failed("CoInitializeEx", apartment.result());
  base::ComPtr<IFileOpenDialog> dialog;
  HRESULT hr =
      CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog, dialog.put_void());
  if (FAILED(hr)) return failed("CoCreateInstance(FileOpenDialog)", hr);
  FILEOPENDIALOGOPTIONS options = 0;
  if (hr = dialog->GetOptions(&options); FAILED(hr)) return failed("IFileOpenDialog::GetOptions", hr);
  // Added to the options just read, since SetOptions replaces the whole set.
  if (hr = dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST); FAILED(hr)) {
    return failed("IFileOpenDialog::SetOptions", hr);
  }
  // Owned by the setup window, so that its clicks wait until the picker closes.
  hr = dialog->Show(owner_window());
  // Cancelling arrives as a failing HRESULT, so it must be told apart before the general check.
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::optional<std::filesystem::path>();
  if (FAILED(hr)) return failed("IFileOpenDialog::Show", hr);
  base::ComPtr<IShellItem> item;
  if (hr = dialog->GetResult(item.put()); FAILED(hr)) return failed("IFileOpenDialog::GetResult", hr);
  PWSTR raw = nullptr;
  if (hr = item->GetDisplayName(SIGDN_FILESYSPATH, &raw); FAILED(hr)) {
    return failed("IShellItem::GetDisplayName", hr);
  }
  base::UniqueCoTaskString path(raw);
  return std::optional<std::filesystem::path>(std::filesystem::path(path.get()));
}

}  // namespace velmor::ui
