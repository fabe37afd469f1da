/*
 * Checks the decoder for animation frames that are stored together in zstd-compressed sequences.
 * The first two tests run on the compiled skins: one compares pixels with the source PNG files,
 * the other counts how often decompression starts during playback. The last uses small hand-made
 * sequences to check palette and RGBA frames and the errors for damaged ones. The decoder keeps
 * its place in a sequence between calls, so the order of decoding matters in these tests.
 */
#include "installer-renderer/frame_sequence.hpp"

#include <gtest/gtest.h>
#include <zstd.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "installer-renderer/png_codec.hpp"
#include "installer-renderer/skins.hpp"

namespace velmor::renderer {
namespace {

// A file that cannot be opened gives an empty vector, which then fails in decode_png. Binary mode
// keeps line-ending translation away from the PNG bytes.
std::vector<std::uint8_t> source_file(const std::string& path) {
  std::ifstream in(std::string(VELMOR_ASSETS_DIR) + "/" + path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The compiled frames against the PNG files they were made from, visited out
// of order and across pages and skins so that the kept sequence is replaced
// on the way.
TEST(FrameSequence, EveryCompiledFrameHasItsSourcePixels) {
  const auto& welcome = *find_asset_file(asset_tree(AssetTree::DefaultSkin), "frames/welcome/001.png");
  ASSERT_NE(welcome.frame, nullptr) << "the default skin is expected as frame sequences";
  for (const auto& [skin, tree] :
       {std::pair{"default", AssetTree::DefaultSkin}, std::pair{"lumora", AssetTree::LumoraSkin},
        std::pair{"tarnix", AssetTree::TarnixSkin}}) {
    for (const char* page : {"welcome", "installing", "custom", "complete"}) {
      const auto count = count_frames(asset_tree(tree), page);
      ASSERT_TRUE(count) << count.error();
      // Walks backwards by threes and then singly, so i reaches 0 without wrapping below it: 40,
      // 37 and so on to 4, then 3, 2, 1.
      for (std::size_t i = *count; i >= 1; i -= (i > 4 ? 3 : 1)) {
        char name[32];
        std::snprintf(name, sizeof name, "%03zu.png", i);
        const std::string path = std::string("frames/") + page + "/" + name;
        const auto expected = decode_png(source_file(std::string("skins/") + skin + "/" + path));
        ASSERT_TRUE(expected) << skin << " " << path;
        const auto* file = find_asset_file(asset_tree(tree), path);
        ASSERT_TRUE(file != nullptr && file->frame != nullptr) << skin << " " << path;
        const auto decoded = decode_sequence_frame(*file->frame);
        ASSERT_TRUE(decoded) << decoded.error();
        ASSERT_TRUE(*decoded == *expected) << skin << " " << path;
        // Going back to the first welcome frame takes the decoder away from the frame just read,
        // so the next one cannot simply continue from it.
        ASSERT_TRUE(decode_sequence_frame(*welcome.frame));
      }
    }
  }
}

// In order, each of a page's sequences is started once: a frame continues
// where the one before it ended.
TEST(FrameSequence, PlayingAPageStartsEachOfItsSequencesOnce) {
  const auto& tree = asset_tree(AssetTree::DefaultSkin);
  // Puts the decoder in a welcome sequence first, so the installing page starts from the same
  // state whichever test ran before.
  ASSERT_TRUE(decode_sequence_frame(*find_asset_file(tree, "frames/welcome/001.png")->frame));
  const auto before = decompressed_sequence_count();
  std::set<const FrameSequence*> sequences;
  for (std::size_t i = 1; i <= count_frames(tree, "installing").value(); ++i) {
    char path[64];
    std::snprintf(path, sizeof path, "frames/installing/%03zu.png", i);
    const auto& frame = *find_asset_file(tree, path)->frame;
    // Frames of one sequence share its address, so the set's size is the number of distinct
    // sequences on the page.
    sequences.insert(frame.sequence);
    ASSERT_TRUE(decode_sequence_frame(frame)) << path;
  }
  EXPECT_EQ(sequences.size(), 2u);  // 40 frames, at most 22 a sequence
  EXPECT_EQ(decompressed_sequence_count() - before, sequences.size());
}

// Makes one zstd frame. Without declare_size its header omits the decompressed size, which the
// decoder is expected to refuse. The checksum adds four bytes at the end, and the truncated and
// damaged inputs below depend on them.
std::vector<std::uint8_t> compressed(const std::vector<std::uint8_t>& indices, bool declare_size = true) {
  std::vector<std::uint8_t> out(ZSTD_compressBound(indices.size()));
  ZSTD_CCtx* context = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, declare_size ? 1 : 0);
  ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
  const auto size = ZSTD_compress2(context, out.data(), out.size(), indices.data(), indices.size());
  ZSTD_freeCCtx(context);
  // The buffer was sized for the worst case; this cuts it to the bytes written.
  out.resize(size);
  return out;
}

// Two palette frames of 2 x 1 pixels over an opaque and a half transparent
// colour, then an RGBA frame of one pixel; kept for the whole run, as
// compiled sequences are.
struct Fixture {
  // Four bytes a colour in the order red, green, blue, alpha, not yet premultiplied.
  std::vector<std::uint8_t> palette{10, 20, 30, 255, 200, 100, 0, 128};
  // Offsets 0 and 2 each start a palette frame of two indices, 0 1 and 1 0. Offset 4 starts one
  // RGBA pixel with the same colour as palette entry 1.
  std::vector<std::uint8_t> good = compressed({0, 1, 1, 0, 200, 100, 0, 128});
  // Cuts off three of the four checksum bytes; the compressed pixels before them are untouched.
  std::vector<std::uint8_t> truncated = std::vector<std::uint8_t>(good.begin(), good.end() - 3);
  std::vector<std::uint8_t> damaged = [this] {
    auto bytes = good;
    bytes.back() ^= 1;  // the checksum, seen once the last pixel is decoded
    return bytes;
  }();
  std::vector<std::uint8_t> undeclared = compressed({0, 1, 1, 0, 200, 100, 0, 128}, false);
  // Index 2 is one past the two-colour palette, and it lies in the second frame, so the first is
  // still valid.
  std::vector<std::uint8_t> outside = compressed({0, 1, 2, 0});
  // These follow the vectors because members are initialised in declaration order. The number is
  // the decompressed size the sequence claims, which larger_sequence puts one byte too high.
  FrameSequence good_sequence{good, 8};
  FrameSequence truncated_sequence{truncated, 8};
  FrameSequence damaged_sequence{damaged, 8};
  FrameSequence larger_sequence{good, 9};
  FrameSequence undeclared_sequence{undeclared, 8};
  FrameSequence outside_sequence{outside, 4};
};

// A single static instance keeps the addresses valid between decoder calls and for the static
// frame that points into it.
const Fixture& fixture() {
  static const Fixture instance;
  return instance;
}

TEST(FrameSequence, DecodesPremultipliedColoursAndRefusesDamage) {
  const auto& f = fixture();
  const SequenceFrame second{&f.good_sequence, 2, 2, 1, f.palette};
  const auto decoded = decode_sequence_frame(second);
  ASSERT_TRUE(decoded) << decoded.error();
  // Offset 2 holds indices 1 and 0. Entry 1 has alpha 128, so red 200 becomes 200 * 128 / 255,
  // about 100, and green 100 becomes 50; blue is stored first. The opaque entry 0 just changes
  // order.
  EXPECT_EQ(decoded->pixels, (std::vector<std::uint8_t>{0, 50, 100, 128, 30, 20, 10, 255}));
  // An empty palette means four bytes a pixel, taken as RGBA.
  const auto rgba = decode_sequence_frame(SequenceFrame{&f.good_sequence, 4, 1, 1, {}});
  ASSERT_TRUE(rgba) << rgba.error();
  EXPECT_EQ(rgba->pixels, (std::vector<std::uint8_t>{0, 50, 100, 128}));

  // The first two cases overrun 8 bytes: offset 7 plus 2 indices ends at 9, and offset 4 plus two
  // RGBA pixels at 12. A palette of 7 bytes is not a whole number of colours. The truncated and
  // damaged sequences are asked for their last pixel, so that decoding reaches the end, where the
  // fault shows.
  const struct {
    SequenceFrame frame;
    std::string error;
  } cases[] = {
      {{&f.good_sequence, 7, 2, 1, f.palette}, "embedded frame lies outside its sequence"},
      {{&f.good_sequence, 4, 2, 1, {}}, "embedded frame lies outside its sequence"},
      {{&f.good_sequence, 0, 0, 1, f.palette}, "embedded frame lies outside its sequence"},
      {{nullptr, 0, 2, 1, f.palette}, "embedded frame has no sequence"},
      {{&f.good_sequence, 0, 2, 1, std::span(f.palette).first(7)}, "embedded frame sequence has a malformed palette"},
      {{&f.truncated_sequence, 4, 1, 1, {}}, "embedded frame sequence does not hold the pixels it declares"},
      {{&f.damaged_sequence, 4, 1, 1, {}}, "embedded frame sequence cannot be decompressed: "},
      {{&f.larger_sequence, 0, 2, 1, f.palette}, "embedded frame sequence does not hold the pixels it declares"},
      {{&f.undeclared_sequence, 0, 2, 1, f.palette}, "embedded frame sequence does not hold the pixels it declares"},
      {{&f.outside_sequence, 2, 2, 1, f.palette}, "embedded frame uses a colour outside its palette"},
  };
  for (const auto& c : cases) {
    const auto result = decode_sequence_frame(c.frame);
    ASSERT_FALSE(result) << c.error;
    // Compares the beginning because the decompression message goes on after its colon.
    EXPECT_TRUE(result.error().starts_with(c.error)) << c.error << " / " << result.error();
  }
  // The first frame of a sequence that failed further on still decodes.
  EXPECT_TRUE(decode_sequence_frame(SequenceFrame{&f.outside_sequence, 0, 2, 1, f.palette}));

  // Through the store, the frame is named.
  static const SequenceFrame damaged{&f.damaged_sequence, 4, 1, 1, {}};
  // The file has no PNG bytes, just a sequence frame, so load_image has to take its pixels from
  // the sequence.
  static const AssetEntry entries[] = {{AssetFile{"frames/welcome/001.png", {}, &damaged}}};
  static const AssetDirectory root{"", entries};
  EXPECT_TRUE(load_image(root, "sequence-test", "frames/welcome/001.png")
                  .error()
                  .ends_with(": sequence-test/frames/welcome/001.png"));
}

}  // namespace
}  // namespace velmor::renderer
