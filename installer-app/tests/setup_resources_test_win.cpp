// Reads Setup.exe's resources back through the system's resource APIs.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installer-base/utf.hpp"
#include "installer-base/win/unique_handle.hpp"

namespace velmor::app {
namespace {

// The installer is looked for beside the running test binary, not in the working directory, so the
// build must put both in one folder.
std::filesystem::path setup_exe() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / L"Setup.exe";
}

TEST(SetupResources, ManifestRequestsAdministratorAndPerMonitorDpi) {
  // Loaded as data, Setup.exe runs no code and resolves no imports, yet FindResourceW and the
  // calls after it still work on the handle. The owner keeps the module mapped for the whole test.
  const base::UniqueModule owner(
      LoadLibraryExW(setup_exe().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
  ASSERT_TRUE(owner) << GetLastError();
  const HMODULE module = owner.get();
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  ASSERT_NE(info, nullptr);
  // LockResource gives a pointer into the mapped module: there is nothing to free, and it holds
  // only while the owner lives. The text has no terminator to rely on, so the next line passes its
  // size.
  const auto* data = static_cast<const char*>(LockResource(LoadResource(module, info)));
  const std::string manifest(data, SizeofResource(module, info));
  for (const char* expected : {R"(name="velmor.installer-app" version="6.0.2.0" processorArchitecture="amd64")",
                               R"(<requestedExecutionLevel level="requireAdministrator")", ">true/pm</dpiAware>",
                               ">PerMonitorV2</dpiAwareness>", ">true</longPathAware>",
                               R"(<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>)"}) {
    EXPECT_NE(manifest.find(expected), std::string::npos) << expected;
  }
  EXPECT_NE(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)), nullptr);  // RT_GROUP_ICON
}

// Looks under one fixed language and code page key; a string stored under another key comes back
// as "<missing>".
std::string string_value(const std::vector<BYTE>& block, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring query = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
  // The length counts the terminating null: "6.0.2" reports 6 and 5 characters are kept. A length
  // of zero must leave here, since length - 1 would wrap.
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return "<missing>";
  return base::from_wide(std::wstring_view(static_cast<const wchar_t*>(value), length - 1)).value_or("<invalid>");
}

TEST(SetupResources, VersionRecordNamesTheProduct) {
  const auto path = setup_exe();
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  ASSERT_GT(size, 0u) << GetLastError();
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  // VerQueryValueW points this into block, so block must outlive it.
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 6));
  EXPECT_EQ(fixed->dwFileVersionLS, MAKELONG(0, 2));
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 6));
  EXPECT_EQ(fixed->dwProductVersionLS, MAKELONG(0, 2));

  EXPECT_EQ(string_value(block, L"ProductName"), "维尔莫");
  EXPECT_EQ(string_value(block, L"FileDescription"), "维尔莫安装程序");
  EXPECT_EQ(string_value(block, L"InternalName"), "Setup.exe");
  EXPECT_EQ(string_value(block, L"OriginalFilename"), "Setup.exe");
  EXPECT_EQ(string_value(block, L"FileVersion"), "6.0.2");
  EXPECT_EQ(string_value(block, L"ProductVersion"), "6.0.2");
}

}  // namespace
}  // namespace velmor::app
