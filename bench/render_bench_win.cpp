// Frame rendering under Windows (or Wine): one custom-page frame with its
// background copy, images and texts; the decodes of a steady-state
// animation; the cost of a page's first frame, its frame sequence
// decompressed, and of the frames after it; the memory of the default skin's
// decoded frames, all of them and what the bounded image cache keeps of them.
#include <windows.h>

#include <chrono>
#include <cstdio>

#include "installer-renderer/asset_store.hpp"
#include "installer-renderer/frame_clock.hpp"
#include "installer-renderer/frame_sequence.hpp"
#include "installer-renderer/setup_scene.hpp"
#include "installer-renderer/skins.hpp"
#include "installer-windows-ui/gdi_text.hpp"
#include "velmor-test/no_text.hpp"

using namespace velmor;
using Clock = std::chrono::steady_clock;

namespace {

// Images only, to show how the frame's time divides between them and text.
}  // namespace

int main() {
  ui::GdiTextDrawer text;
  renderer::SetupSceneTexts texts;
  texts.install_path = "D:\\Program Files\\维尔莫";
  texts.disk_space_line = "所需空间：216MB  可用空间：216GB";
  texts.drive_kind = renderer::DriveKind::Ssd;
  texts.version_text = "v6.0.2";
  renderer::SetupSceneState state;
  state.page = renderer::Page::Custom;
  state.consent = state.auto_start = true;

  // Warm-up: every custom frame decoded once, as a full animation loop does.
  const auto frames = renderer::count_frames(**renderer::skin_tree("default"), "custom").value();
  for (std::size_t i = 0; i < frames; ++i) {
    state.frame_index = i;
    if (auto f = renderer::render_setup_frame("default", state, texts, text); !f) {
      std::fprintf(stderr, "render-bench: %s\n", f.error().c_str());
      return 1;
    }
  }
  // A window draws every frame into the surface it keeps.
  renderer::Surface frame;
  const auto decoded_before = renderer::decoded_image_count();
  constexpr int kRounds = 400;
  double worst = 0;
  const auto started = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    state.frame_index = static_cast<std::uint64_t>(i);
    const auto t0 = Clock::now();
    auto f = renderer::render_setup_frame(frame, "default", state, texts, text);
    const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
    worst = std::max(worst, took.count());
    if (!f) return 1;
  }
  const std::chrono::duration<double, std::milli> total = Clock::now() - started;
  const auto decoded_during = renderer::decoded_image_count() - decoded_before;
  test_support::NoText none;
  const auto images_started = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    state.frame_index = static_cast<std::uint64_t>(i);
    if (!renderer::render_setup_frame(frame, "default", state, texts, none)) return 1;
  }
  const std::chrono::duration<double, std::milli> images_total = Clock::now() - images_started;

  // Every frame of every default page, decoded: the memory an animation keeps.
  std::uint64_t bytes = 0;
  const auto& tree = **renderer::skin_tree("default");
  for (const auto page : renderer::kSetupPages) {
    const auto n = renderer::count_frames(tree, renderer::page_name(page)).value();
    for (std::size_t i = 0; i < n; ++i) {
      auto image = renderer::load_image(tree, "default", renderer::frame_image_path(page, i)).value();
      bytes += image->pixels.size();
    }
  }
  // A page change starts another sequence: its first frame is decoded from the
  // start, its last frame (the worst case) after all the others; frames in
  // order cost one frame's decoding each.
  double first_total = 0, last_worst = 0, last_total = 0, next_total = 0;
  int pages = 0, nexts = 0;
  const auto decode = [&](renderer::Page page, std::size_t i) {
    const auto* file = renderer::find_asset_file(tree, renderer::frame_image_path(page, i));
    const auto t0 = Clock::now();
    const bool ok = file != nullptr && file->frame != nullptr && renderer::decode_sequence_frame(*file->frame);
    const std::chrono::duration<double, std::milli> took = Clock::now() - t0;
    return ok ? took.count() : -1.0;
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto page : renderer::kSetupPages) {
      const auto n = renderer::count_frames(tree, renderer::page_name(page)).value();
      const double last = decode(page, n - 1);
      // Another page in between, so that this one starts over.
      const double other =
          decode(page == renderer::Page::Welcome ? renderer::Page::Complete : renderer::Page::Welcome, 0);
      const double first = decode(page, 0);
      if (last < 0 || other < 0 || first < 0) return 1;
      last_total += last, last_worst = std::max(last_worst, last), first_total += first, ++pages;
      for (std::size_t i = 1; i < n; ++i) {
        const double next = decode(page, i);
        if (next < 0) return 1;
        next_total += next, ++nexts;
      }
    }
  }
  std::printf("custom-page frame: %.2f ms average, %.2f ms worst over %d frames (budget 42 ms, aim < 2 ms)\n",
              total.count() / kRounds, worst, kRounds);
  std::printf("  of which images (background copy and drawing): %.2f ms, texts through GDI: %.2f ms\n",
              images_total.count() / kRounds, (total.count() - images_total.count()) / kRounds);
  std::printf("image decodes during the steady-state loop: %llu\n", static_cast<unsigned long long>(decoded_during));
  std::printf(
      "a page change, frame sequence started: first frame %.1f ms, last frame %.1f ms average, %.1f ms worst; "
      "each next frame in order %.2f ms\n",
      first_total / pages, last_total / pages, last_worst, next_total / nexts);
  std::printf(
      "default skin, every frame decoded: %.1f MiB; the image cache after decoding them all: %.1f MiB "
      "(bound %.0f MiB, aim < 64 MiB)\n",
      static_cast<double>(bytes) / 1048576.0, static_cast<double>(renderer::cached_image_bytes()) / 1048576.0,
      static_cast<double>(renderer::kImageCacheBytes) / 1048576.0);
  return 0;
}
