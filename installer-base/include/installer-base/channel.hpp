#pragma once
// Channels between worker threads and the UI thread.
//
// Channel: unbounded, many senders, one receiver. The receiver sees
// "disconnected" once every sender is gone and the queue is drained.
// OneSlot: a single value handed over once (the drive probe's answer).

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "installer-base/slim_lock.hpp"

namespace velmor::base {

enum class TryRecv { Value, Empty, Disconnected };

namespace detail {
template <class T>
struct ChannelState {
  SlimMutex mutex;
  SlimCondition ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
 public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { disconnect(); }

  // Returns false when the receiver is gone; the value is dropped then.
  bool send(T value) {
    if (!state_) return false;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
    }
    state_->ready.notify_one();
    return true;
  }

 private:
  void disconnect() {
    if (!state_) return;
    bool last = false;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_all();
    state_.reset();
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&&) noexcept = default;
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->queue.clear();
  }

  // Blocks until a value arrives; nothing once every sender is gone.
  std::optional<T> recv() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }

  // Never blocks; `out` holds the value when Value is returned.
  TryRecv try_recv(std::optional<T>& out) {
    std::lock_guard lock(state_->mutex);
    out = pop_locked();
    if (out) return TryRecv::Value;
    return state_->senders == 0 ? TryRecv::Disconnected : TryRecv::Empty;
  }

 private:
  std::optional<T> pop_locked() {
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return value;
  }
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// One value, written at most once. The reader polls; a slot whose writer
// went away without writing reports Disconnected.
template <class T>
class OneSlot {
 public:
  class Writer {
   public:
    explicit Writer(std::shared_ptr<OneSlot> slot) : slot_(std::move(slot)) {}
    Writer(Writer&&) noexcept = default;
    Writer& operator=(Writer&&) noexcept = default;
    ~Writer() {
      if (slot_) {
        std::lock_guard lock(slot_->mutex_);
        slot_->writer_gone_ = true;
      }
    }
    // Later writes are ignored: the first answer is the answer.
    void write(T value) {
      std::lock_guard lock(slot_->mutex_);
      if (!slot_->value_ && !slot_->taken_) slot_->value_ = std::move(value);
    }

   private:
    std::shared_ptr<OneSlot> slot_;
  };

  static std::pair<Writer, std::shared_ptr<OneSlot>> make() {
    auto slot = std::shared_ptr<OneSlot>(new OneSlot());
    return {Writer(slot), slot};
  }

  TryRecv try_take(std::optional<T>& out) {
    std::lock_guard lock(mutex_);
    if (value_) {
      out = std::move(value_);
      value_.reset();
      taken_ = true;
      return TryRecv::Value;
    }
    return writer_gone_ || taken_ ? TryRecv::Disconnected : TryRecv::Empty;
  }

 private:
  OneSlot() = default;
  SlimMutex mutex_;
  std::optional<T> value_;
  bool writer_gone_ = false;
  bool taken_ = false;
};

}  // namespace velmor::base
