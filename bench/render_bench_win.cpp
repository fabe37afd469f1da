// Frame rendering under Windows (or Wine): one custom-page frame with its
// background copy, images and texts; the decodes of a steady-state
// animation; the cost of a page's first frame, its frame sequence
// decompressed, and of the frames after it; the memory of the default skin's
// decoded frames, all of them and what the bounded image cache keeps of them.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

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

using Millis = std::chrono::duration<double, std::milli>;
constexpr int kRounds = 400;

struct FrameTimes {
  double total = 0, worst = 0, images_total = 0;
  unsigned long long decoded_during = 0;
};

// The custom page drawn kRounds times into the surface a window keeps, with
// texts and then with images only, to show how the frame's time divides.
std::optional<FrameTimes> time_frames(renderer::SetupSceneState state, const renderer::SetupSceneTexts& texts,
                                      renderer::TextDrawer& text) {
  // Warm-up: every custom frame decoded once, as a full animation loop does.
  const auto frames = renderer::count_frames(**renderer::skin_tree("default"), "custom").value();
  for (std::size_t i = 0; i < frames; ++i) {
    state.frame_index = i;
    if (auto f = renderer::render_setup_frame("default", state, texts, text); !f) {
      std::fprintf(stderr, "render-bench: %s\n", f.error().c_str());
      return std::nullopt;
    }
  }
  renderer::Surface frame;
  FrameTimes times;
  const auto decoded_before = renderer::decoded_image_count();
  const auto started = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    state.frame_index = static_cast<std::uint64_t>(i);
    const auto t0 = Clock::now();
    auto f = renderer::render_setup_frame(frame, "default", state, texts, text);
    times.worst = std::max(times.worst, Millis(Clock::now() - t0).count());
    if (!f) return std::nullopt;
  }
  times.total = Millis(Clock::now() - started).count();
  times.decoded_during = renderer::decoded_image_count() - decoded_before;
  test_support::NoText none;
  const auto images_started = Clock::now();
  for (int i = 0; i < kRounds; ++i) {
    state.frame_index = static_cast<std::uint64_t>(i);
    if (!renderer::render_setup_frame(frame, "default", state, texts, none)) return std::nullopt;
  }
  times.images_total = Millis(Clock::now() - images_started).count();
  return times;
}

// Every frame of every default page, decoded: the memory an animation keeps.
std::uint64_t decoded_skin_bytes(const renderer::AssetDirectory& tree) {
  std::uint64_t bytes = 0;
  for (const auto page : renderer::kSetupPages) {
    const auto n = renderer::count_frames(tree, renderer::page_name(page)).value();
    for (std::size_t i = 0; i < n; ++i) {
      auto image = renderer::load_image(tree, "default", renderer::frame_image_path(page, i)).value();
      bytes += image->pixels.size();
    }
  }
  return bytes;
}

struct PageChangeTimes {
  double first_total = 0, last_worst = 0, last_total = 0, next_total = 0;
  int pages = 0, nexts = 0;
};

// A page change starts another sequence: its first frame is decoded from the
// start, its last frame (the worst case) after all the others; frames in
// order cost one frame's decoding each.
std::optional<PageChangeTimes> time_page_changes(const renderer::AssetDirectory& tree) {
  const auto decode = [&](renderer::Page page, std::size_t i) {
    const auto* file = renderer::find_asset_file(tree, renderer::frame_image_path(page, i));
    const auto t0 = Clock::now();
    const bool ok = file != nullptr && file->frame != nullptr && renderer::decode_sequence_frame(*file->frame);
    return ok ? Millis(Clock::now() - t0).count() : -1.0;
  };
  PageChangeTimes t;
  for (int round = 0; round < 3; ++round) {
    for (const auto page : renderer::kSetupPages) {
      const auto n = renderer::count_frames(tree, renderer::page_name(page)).value();
      const double last = decode(page, n - 1);
      // Another page in between, so that this one starts over.
      const double other =
          decode(page == renderer::Page::Welcome ? renderer::Page::Complete : renderer::Page::Welcome, 0);
      const double first = decode(page, 0);
      if (last < 0 || other < 0 || first < 0) return std::nullopt;
      t.last_total += last, t.last_worst = std::max(t.last_worst, last), t.first_total += first, ++t.pages;
      for (std::size_t i = 1; i < n; ++i) {
        const double next = decode(page, i);
        if (next < 0) return std::nullopt;
        t.next_total += next, ++t.nexts;
      }
    }
  }
  return t;
}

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

  const auto frames = time_frames(state, texts, text);
  if (!frames) return 1;
  const auto& tree = **renderer::skin_tree("default");
  const auto bytes = decoded_skin_bytes(tree);
  const auto changes = time_page_changes(tree);
  if (!changes) return 1;
  std::printf("custom-page frame: %.2f ms average, %.2f ms worst over %d frames (budget 42 ms, aim < 2 ms)\n",
              frames->total / kRounds, frames->worst, kRounds);
  std::printf("  of which images (background copy and drawing): %.2f ms, texts through GDI: %.2f ms\n",
              frames->images_total / kRounds, (frames->total - frames->images_total) / kRounds);
  std::printf("image decodes during the steady-state loop: %llu\n", frames->decoded_during);
  std::printf(
      "a page change, frame sequence started: first frame %.1f ms, last frame %.1f ms average, %.1f ms worst; "
      "each next frame in order %.2f ms\n",
      changes->first_total / changes->pages, changes->last_total / changes->pages, changes->last_worst,
      changes->next_total / changes->nexts);
  std::printf(
      "default skin, every frame decoded: %.1f MiB; the image cache after decoding them all: %.1f MiB "
      "(bound %.0f MiB, aim < 64 MiB)\n",
      static_cast<double>(bytes) / 1048576.0, static_cast<double>(renderer::cached_image_bytes()) / 1048576.0,
      static_cast<double>(renderer::kImageCacheBytes) / 1048576.0);
  return 0;
}
