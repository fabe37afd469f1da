// Every page of both scenes with the system's text, written as PNG into the
// build directory for people to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

#include "installer-renderer/png_codec.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-renderer/uninstall_scene.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "velmor-test/no_text.hpp"

namespace velmor::ui {
namespace {

namespace fs = std::filesystem;

// Binary mode matters on Windows, where text mode would turn each 0x0A byte into two and ruin the
// PNG. The temporary stream is flushed and closed at the end of the statement, and an existing
// file is replaced.
void write_png(const fs::path& path, const renderer::Surface& surface) {
  const auto png = renderer::encode_png(surface).value();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
}

// Whether any pixel inside the box differs between the two frames.
bool differs_in(const renderer::Surface& a, const renderer::Surface& b, const renderer::Rect& box) {
  // The right and bottom edges are exclusive: the box {63, 227, 56, 22} covers columns 63 to 118
  // and rows 227 to 248. A box without area gives false.
  for (std::int32_t y = box.y; y < box.y + box.height; ++y) {
    for (std::int32_t x = box.x; x < box.x + box.width; ++x) {
      if (a.pixel(x, y) != b.pixel(x, y)) return true;
    }
  }
  return false;
}

TEST(SceneSnapshots, EveryPageOfEverySkinWithText) {
  const fs::path directory = fs::path(VELMOR_SNAPSHOT_DIR);
  // An existing directory is no error, so a repeated run writes over the earlier pictures.
  fs::create_directories(directory);
  GdiTextDrawer gdi;
  test_support::NoText none;
  renderer::SetupSceneTexts texts;
  texts.install_path = "D:\\Program Files\\维尔莫";
  texts.disk_space_line = "所需空间：216MB  可用空间：216GB";
  texts.drive_kind = renderer::DriveKind::Nvme;
  texts.status_line = "正在安装维尔莫...";
  texts.version_text = "v6.0.2";
  for (const char* skin : {"default", "lumora", "tarnix"}) {
    for (const auto page : renderer::kSetupPages) {
      renderer::SetupSceneState state;
      state.page = page;
      state.progress = 64;
      state.consent = state.desktop_shortcut = true;
      auto with_text = renderer::render_setup_frame(skin, state, texts, gdi);
      // An ASSERT leaves the whole test, so the first page that fails to render also stops the
      // pictures after it.
      ASSERT_TRUE(with_text) << with_text.error();
      write_png(
          directory / ("setup-" + std::string(skin) + "-" + std::to_string(std::to_underlying(page)) + "-text.png"),
          *with_text);
      // The version label lands in its badge.
      const auto without = renderer::render_setup_frame(skin, state, texts, none).value();
      EXPECT_TRUE(differs_in(*with_text, without, {63, 227, 56, 22})) << skin << " " << renderer::page_name(page);
    }
  }
  // These pages are drawn once, without a skin; they only have to render, and no pixels are
  // compared.
  for (const auto page : renderer::kUninstallPages) {
    auto frame = renderer::render_uninstall_frame({.delete_game_files = true, .page = page, .progress = 64}, gdi);
    ASSERT_TRUE(frame) << frame.error();
    write_png(directory / ("uninstall-" + std::to_string(std::to_underlying(page)) + "-text.png"), *frame);
  }
}

}  // namespace
}  // namespace velmor::ui
