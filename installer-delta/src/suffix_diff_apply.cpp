#include "suffix_diff_apply.hpp"

#include <array>
#include <vector>

#include "installer-base/byte_order.hpp"
#include "installer-delta/suffix_diff.hpp"
#include "zstd_window_decoder.hpp"

namespace velmor::delta {

namespace {

constexpr std::size_t kChunk = std::size_t{1} << 20;

// The next step, or false at the control stream's end.
base::Result<bool> next_step(ZstdWindowDecoder& control, std::array<std::uint8_t, kSuffixStepSize>& step) {
  std::size_t have = 0;
  while (have < step.size()) {
    auto got = control.read(std::span(step).subspan(have));
    if (!got) return base::fail(got.error());
    if (*got == 0) break;
    have += *got;
  }
  if (have == 0) return false;
  if (have != step.size()) return base::fail("control stream: ends inside a step");
  return true;
}

base::Status expect_end(ZstdWindowDecoder& stream, std::string_view what) {
  std::array<std::uint8_t, 1> probe{};
  auto got = stream.read(probe);
  if (!got) return base::fail(got.error());
  if (*got != 0) return base::fail(std::string(what) + ": bytes left over after the last step");
  return {};
}

}  // namespace

base::Status apply_suffix_diff(const Record& record, base::InputFile& delta_file,
                               std::span<const std::uint8_t> base_bytes, CheckedOutput& out) {
  std::array<std::uint8_t, 16> head{};
  if (record.data_length < head.size()) return base::fail("patch header cut short");
  if (auto s = delta_file.seek(record.data_offset); !s) return base::fail(s.error());
  auto got = delta_file.read_full(head);
  if (!got) return base::fail(got.error());
  if (*got != head.size()) return base::fail("the delta file ends early");
  const std::uint64_t streams = record.data_length - head.size();
  const std::uint64_t control_length = base::load_le64(head.data());
  const std::uint64_t difference_length = base::load_le64(head.data() + 8);
  if (control_length > streams || difference_length > streams - control_length)
    return base::fail("patch stream lengths run past its data");
  const std::uint64_t start = record.data_offset + head.size();
  ZstdWindowDecoder control(delta_file, start, control_length, kSuffixStreamWindowLog, {}, "control stream");
  ZstdWindowDecoder difference(delta_file, start + control_length, difference_length, kSuffixStreamWindowLog, {},
                               "difference stream");
  ZstdWindowDecoder extra(delta_file, start + control_length + difference_length,
                          streams - control_length - difference_length, kSuffixStreamWindowLog, {}, "extra stream");

  std::vector<std::uint8_t> chunk;
  std::array<std::uint8_t, kSuffixStepSize> step{};
  std::uint64_t cursor = 0;
  for (bool first = true;; first = false) {
    auto more = next_step(control, step);
    if (!more) return base::fail(more.error());
    if (!*more) break;
    const std::uint64_t add = base::load_le64(step.data());
    const std::uint64_t insert = base::load_le64(step.data() + 8);
    const auto seek = static_cast<std::int64_t>(base::load_le64(step.data() + 16));
    // A step that makes nothing only places the cursor before the first;
    // refused elsewhere, so that the steps are bounded by the file's size.
    if (add == 0 && insert == 0 && !first) return base::fail("control stream: a step that makes nothing");
    if (add > out.left() || insert > out.left() - add)
      return base::fail("patch makes more bytes than the manifest says");
    if (add > base_bytes.size() - cursor) return base::fail("patch reads outside the base file");
    if (chunk.empty() && add + insert > 0)
      chunk.resize(static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, out.left())));
    for (std::uint64_t done = 0; done < add;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), add - done));
      if (auto s = difference.read_exact({chunk.data(), n}); !s) return base::fail(s.error());
      const std::uint8_t* from = base_bytes.data() + cursor + done;
      for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<std::uint8_t>(chunk[i] + from[i]);
      if (auto s = out.write({chunk.data(), n}); !s) return base::fail(s.error());
      done += n;
    }
    cursor += add;
    for (std::uint64_t done = 0; done < insert;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), insert - done));
      if (auto s = extra.read_exact({chunk.data(), n}); !s) return base::fail(s.error());
      if (auto s = out.write({chunk.data(), n}); !s) return base::fail(s.error());
      done += n;
    }
    const bool back = seek < 0;
    const std::uint64_t distance =
        back ? std::uint64_t{0} - static_cast<std::uint64_t>(seek) : static_cast<std::uint64_t>(seek);
    if (back ? distance > cursor : distance > base_bytes.size() - cursor)
      return base::fail("patch moves outside the base file");
    cursor = back ? cursor - distance : cursor + distance;
  }
  if (auto s = expect_end(difference, "difference stream"); !s) return s;
  return expect_end(extra, "extra stream");
}

}  // namespace velmor::delta
