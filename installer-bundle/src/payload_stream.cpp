#include "installer-bundle/payload_stream.hpp"

#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "installer-base/slim_lock.hpp"

namespace velmor::bundle {

std::string window_too_large_text() {
  return "installer payload needs a decoding window of more than " + std::to_string((1u << kMaxWindowLog) >> 20) +
         " MiB";
}

namespace {

// Blocks decoded ahead of the reader, and their size: a few MiB beside the
// decoder's window.
constexpr std::size_t kAheadBlocks = 3;
constexpr std::size_t kAheadBlockSize = 1048576;

base::Status decode_error(std::size_t code) {
  if (ZSTD_getErrorCode(code) == ZSTD_error_frameParameter_windowTooLarge) return base::fail(window_too_large_text());
  return base::fail(ZSTD_getErrorName(code));
}

}  // namespace

struct PayloadStream::Impl {
  base::InputFile file;
  std::uint64_t remaining = 0;  // compressed bytes not yet read from the file
  // The decoder's own preferred input size: one read of the file per block.
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(ZSTD_DStreamInSize());
  ZSTD_inBuffer input{buffer.data(), 0, 0};
  ZSTD_DStream* decoder = ZSTD_createDStream();
  bool in_frame = false;  // a frame has started and not yet ended

  explicit Impl(base::InputFile f, std::uint64_t length) : file(std::move(f)), remaining(length) {}
  ~Impl() {
    ahead.reset();  // stops the thread before the decoder goes
    ZSTD_freeDStream(decoder);
  }

  base::Result<std::size_t> decode(std::span<std::uint8_t> out);
  base::Result<std::size_t> take(std::span<std::uint8_t> out);

  // Decoding on a thread of its own, a few blocks ahead of the reader.
  struct Ahead {
    struct Block {
      std::vector<std::uint8_t> bytes;
      std::size_t size = 0;
    };
    base::SlimMutex mutex;
    base::SlimCondition changed;
    std::deque<Block> ready;
    std::vector<Block> spare;
    std::optional<std::string> error;  // after the blocks in `ready`
    bool ended = false;
    bool stop = false;
    Block current;  // the reader's, taken from `ready`
    std::size_t current_pos = 0;
    std::thread thread;

    ~Ahead() {
      {
        const std::lock_guard lock(mutex);
        stop = true;
      }
      changed.notify_all();
      if (thread.joinable()) thread.join();
    }
  };
  std::unique_ptr<Ahead> ahead;

  // Given its Ahead: `ahead` is emptied before the thread is stopped.
  void decode_ahead_loop(Ahead& a);

  base::Status refill() {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), remaining));
    auto n = file.read(std::span(buffer).first(want));
    if (!n) return base::fail(n.error());
    if (*n == 0 && want != 0) remaining = 0;  // the file is shorter than the payload
    remaining -= std::min<std::uint64_t>(remaining, *n);
    input = ZSTD_inBuffer{buffer.data(), *n, 0};
    return {};
  }
};

PayloadStream::PayloadStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PayloadStream::PayloadStream(PayloadStream&&) noexcept = default;
PayloadStream& PayloadStream::operator=(PayloadStream&&) noexcept = default;
PayloadStream::~PayloadStream() = default;

base::Result<PayloadStream> PayloadStream::open(base::InputFile file, std::uint64_t offset, std::uint64_t length) {
  if (auto s = file.seek(offset); !s) return base::fail(s.error());
  auto impl = std::make_unique<Impl>(std::move(file), length);
  if (impl->decoder == nullptr) return base::fail("cannot create the zstd decoder");
  ZSTD_initDStream(impl->decoder);
  // zstd's own default limit would follow the library's version; ours is fixed.
  const auto limited = ZSTD_DCtx_setParameter(impl->decoder, ZSTD_d_windowLogMax, kMaxWindowLog);
  if (ZSTD_isError(limited)) return base::fail(ZSTD_getErrorName(limited));
  return PayloadStream(std::move(impl));
}

base::Result<std::size_t> PayloadStream::Impl::decode(std::span<std::uint8_t> out) {
  // Fills `out` whole unless the payload ends first: a large read then costs
  // one write of the target instead of one per decoded block.
  ZSTD_outBuffer output{out.data(), out.size(), 0};
  while (output.pos < output.size) {
    if (input.pos == input.size) {
      if (remaining == 0) {
        if (!in_frame) break;
        // The decoder may still hold output of a frame whose input all arrived.
        const std::size_t before = output.pos;
        const std::size_t hint = ZSTD_decompressStream(decoder, &output, &input);
        if (ZSTD_isError(hint)) return base::fail(decode_error(hint).error());
        in_frame = hint != 0;
        if (output.pos > before) continue;
        // Nothing more will come; what was decoded is returned first.
        if (in_frame && output.pos == 0) return base::fail("incomplete frame");
        break;
      }
      if (auto r = refill(); !r) return base::fail(r.error());
      continue;
    }
    const std::size_t hint = ZSTD_decompressStream(decoder, &output, &input);
    if (ZSTD_isError(hint)) return base::fail(decode_error(hint).error());
    // 0 means a frame is complete and fully flushed.
    in_frame = hint != 0;
  }
  return output.pos;
}

base::Status PayloadStream::read_exact(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    auto n = read(out.subspan(done));
    if (!n) return base::fail(n.error());
    if (*n == 0) return base::fail("failed to fill whole buffer");
    done += *n;
  }
  return {};
}

base::Result<std::size_t> PayloadStream::read(std::span<std::uint8_t> out) {
  return impl_->ahead ? impl_->take(out) : impl_->decode(out);
}

void PayloadStream::decode_ahead() {
  auto& s = *impl_;
  if (s.ahead) return;
  s.ahead = std::make_unique<Impl::Ahead>();
  try {
    s.ahead->thread = std::thread([&s, a = s.ahead.get()] { s.decode_ahead_loop(*a); });
  } catch (const std::system_error&) {
    s.ahead.reset();  // decoded as it is read, as before
  }
}

void PayloadStream::Impl::decode_ahead_loop(Ahead& a) {
  for (;;) {
    Ahead::Block block;
    {
      std::unique_lock lock(a.mutex);
      a.changed.wait(lock, [&] { return a.stop || a.ready.size() < kAheadBlocks; });
      if (a.stop) return;
      if (!a.spare.empty()) {
        block = std::move(a.spare.back());
        a.spare.pop_back();
      }
    }
    block.bytes.resize(kAheadBlockSize);
    auto n = decode(block.bytes);
    {
      const std::lock_guard lock(a.mutex);
      if (!n) {
        a.error = n.error();
      } else if (*n == 0) {
        a.ended = true;
      } else {
        block.size = *n;
        a.ready.push_back(std::move(block));
      }
    }
    a.changed.notify_all();
    if (!n || *n == 0) return;
  }
}

base::Result<std::size_t> PayloadStream::Impl::take(std::span<std::uint8_t> out) {
  auto& a = *ahead;
  std::size_t done = 0;
  while (done < out.size()) {
    if (a.current_pos == a.current.size) {
      std::unique_lock lock(a.mutex);
      if (a.current.size != 0) {
        a.spare.push_back(std::move(a.current));
        a.current = {};
        a.current_pos = 0;
      }
      a.changed.wait(lock, [&] { return !a.ready.empty() || a.error || a.ended; });
      if (a.ready.empty()) {
        // What was decoded before an error or the end is returned first.
        if (done > 0 || a.ended) break;
        return base::fail(*a.error);
      }
      a.current = std::move(a.ready.front());
      a.ready.pop_front();
      lock.unlock();
      a.changed.notify_all();
    }
    const auto n = std::min(out.size() - done, a.current.size - a.current_pos);
    std::memcpy(out.data() + done, a.current.bytes.data() + a.current_pos, n);
    a.current_pos += n;
    done += n;
  }
  return done;
}

}  // namespace velmor::bundle
