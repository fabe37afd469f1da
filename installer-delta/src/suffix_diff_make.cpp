#include "suffix_diff_make.hpp"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "installer-base/byte_order.hpp"
#include "installer-delta/suffix_diff.hpp"
#include "zstd_compress.hpp"

namespace velmor::delta {

namespace {

using Bytes = std::span<const std::uint8_t>;

std::int64_t common_length(Bytes a, Bytes b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t i = 0;
  while (i < n && a[i] == b[i]) ++i;
  return static_cast<std::int64_t>(i);
}

// The base suffix sharing the longest prefix with `target`, by binary search
// over the sorted suffixes; its length, and its start in `pos`.
std::int64_t longest_match(const std::vector<saidx_t>& sa, Bytes base, Bytes target, std::int64_t& pos) {
  if (sa.empty()) {
    pos = 0;
    return 0;
  }
  std::size_t lo = 0, hi = sa.size() - 1;
  while (hi - lo >= 2) {
    const std::size_t mid = lo + (hi - lo) / 2;
    const Bytes suffix = base.subspan(static_cast<std::size_t>(sa[mid]));
    const std::size_t n = std::min(suffix.size(), target.size());
    if (std::memcmp(suffix.data(), target.data(), n) < 0)
      lo = mid;
    else
      hi = mid;
  }
  const std::int64_t low = common_length(base.subspan(static_cast<std::size_t>(sa[lo])), target);
  const std::int64_t high = common_length(base.subspan(static_cast<std::size_t>(sa[hi])), target);
  pos = low >= high ? sa[lo] : sa[hi];
  return std::max(low, high);
}

struct Streams {
  std::vector<std::uint8_t> control, difference, extra;
  bool have_step = false;

  void step(std::uint64_t add, std::uint64_t insert, std::int64_t seek) {
    // A step that makes nothing only moves the cursor: folded into the one
    // before it, so that the reader may refuse such steps after the first.
    if (add == 0 && insert == 0 && have_step) {
      std::uint8_t* last = control.data() + control.size() - 8;
      base::store_le64(last, base::load_le64(last) + static_cast<std::uint64_t>(seek));
      return;
    }
    have_step = true;
    std::uint8_t raw[kSuffixStepSize];
    base::store_le64(raw, add);
    base::store_le64(raw + 8, insert);
    base::store_le64(raw + 16, static_cast<std::uint64_t>(seek));
    control.insert(control.end(), raw, raw + sizeof raw);
  }
};

// The three streams compressed, after the sizes of the first two.
base::Result<std::string> packed_patch(const Streams& out, int level) {
  std::string streams[3];
  const std::vector<std::uint8_t>* parts[3] = {&out.control, &out.difference, &out.extra};
  for (int i = 0; i < 3; ++i) {
    auto packed = zstd_compress(*parts[i], level, std::min(kSuffixStreamWindowLog, window_log_for(parts[i]->size())));
    if (!packed) return base::fail(packed.error());
    streams[i] = std::move(*packed);
  }
  std::string patch(16, '\0');
  base::store_le64(reinterpret_cast<std::uint8_t*>(patch.data()), streams[0].size());
  base::store_le64(reinterpret_cast<std::uint8_t*>(patch.data()) + 8, streams[1].size());
  for (const auto& s : streams) patch += s;
  return patch;
}

}  // namespace

// The matching follows the classic scheme: a match is taken once it is
// longer by 8 than what the current alignment already agrees on, and the
// stretch between two matches is split into bytes added to the base where
// at least half agree (forward from the last match, backward from the next)
// and bytes inserted as they are.
base::Result<std::string> make_suffix_diff(Bytes base, Bytes next, int level) {
  if (base.size() > kMaxSuffixDiffBase) return base::fail("suffix diff: base file over 2 GiB");
  std::vector<saidx_t> sa(base.size());
  if (!base.empty() && divsufsort(base.data(), sa.data(), static_cast<saidx_t>(base.size())) != 0)
    return base::fail("suffix diff: the suffix sort failed");

  const auto old_size = static_cast<std::int64_t>(base.size());
  const auto new_size = static_cast<std::int64_t>(next.size());
  const auto agree = [&](std::int64_t new_at, std::int64_t old_at) {
    return old_at >= 0 && old_at < old_size &&
           base[static_cast<std::size_t>(old_at)] == next[static_cast<std::size_t>(new_at)];
  };
  Streams out;
  std::int64_t scan = 0, len = 0, pos = 0, last_scan = 0, last_pos = 0, last_offset = 0;
  while (scan < new_size) {
    std::int64_t old_score = 0;
    std::int64_t scsc = scan += len;
    for (; scan < new_size; ++scan) {
      len = longest_match(sa, base, next.subspan(static_cast<std::size_t>(scan)), pos);
      for (; scsc < scan + len; ++scsc)
        if (agree(scsc, scsc + last_offset)) ++old_score;
      if ((len == old_score && len != 0) || len > old_score + 8) break;
      if (agree(scan, scan + last_offset)) --old_score;
    }
    if (len == old_score && scan != new_size) continue;

    std::int64_t forward = 0;
    for (std::int64_t i = 0, s = 0, best = 0; last_scan + i < scan && last_pos + i < old_size;) {
      if (agree(last_scan + i, last_pos + i)) ++s;
      ++i;
      if (s * 2 - i > best * 2 - forward) {
        best = s;
        forward = i;
      }
    }
    std::int64_t backward = 0;
    if (scan < new_size) {
      for (std::int64_t i = 1, s = 0, best = 0; scan >= last_scan + i && pos >= i; ++i) {
        if (agree(scan - i, pos - i)) ++s;
        if (s * 2 - i > best * 2 - backward) {
          best = s;
          backward = i;
        }
      }
    }
    if (last_scan + forward > scan - backward) {
      const std::int64_t overlap = (last_scan + forward) - (scan - backward);
      std::int64_t s = 0, best = 0, split = 0;
      for (std::int64_t i = 0; i < overlap; ++i) {
        if (agree(last_scan + forward - overlap + i, last_pos + forward - overlap + i)) ++s;
        if (agree(scan - backward + i, pos - backward + i)) --s;
        if (s > best) {
          best = s;
          split = i + 1;
        }
      }
      forward += split - overlap;
      backward -= split;
    }
    for (std::int64_t i = 0; i < forward; ++i)
      out.difference.push_back(static_cast<std::uint8_t>(next[static_cast<std::size_t>(last_scan + i)] -
                                                         base[static_cast<std::size_t>(last_pos + i)]));
    const std::int64_t insert = (scan - backward) - (last_scan + forward);
    out.extra.insert(out.extra.end(), next.begin() + last_scan + forward, next.begin() + scan - backward);
    out.step(static_cast<std::uint64_t>(forward), static_cast<std::uint64_t>(insert),
             (pos - backward) - (last_pos + forward));
    last_scan = scan - backward;
    last_pos = pos - backward;
    last_offset = pos - scan;
  }

  return packed_patch(out, level);
}

}  // namespace velmor::delta
