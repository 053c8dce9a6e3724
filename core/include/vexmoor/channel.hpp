// Unbounded multi-producer, single-consumer channel, FIFO per producer.
// When every Sender is gone the Receiver sees Disconnected after the queued
// values; when the Receiver is gone every send fails.
//
// A channel made with a replacement policy (make_channel<T, Policy>) lets a
// newer value take the place of an older one of the same key that is still
// waiting, so that a consumer slower than its producers gets the newest
// value of each key instead of an ever longer queue. Policy provides:
//   static const std::string* replacement_key(const T&);
//     the key of a value that may replace, and be replaced by, a waiting
//     value of the same key; null for a value that is always queued;
//   static bool ends_replacement(const T&);
//     true for a value (without a key) after which no value replaces one
//     sent before it;
//   static void absorb(T& newer, T&& older);
//     folds the replaced value into the one replacing it.
// The newer value goes into the older one's place in the queue; values
// without a key are never dropped and keep their order.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vexmoor {

enum class RecvStatus { Ok, Empty, Timeout, Disconnected };

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> value;  // present exactly when status is Ok
};

namespace detail {

// The values waiting to be taken, in order.
template <class T, class Policy>
class WaitingValues {
 public:
  bool empty() const { return values_.empty(); }

  void push(T value) {
    if (const std::string* key = Policy::replacement_key(value)) {
      const auto found = waiting_.find(*key);
      if (found != waiting_.end()) {
        T& older = values_[static_cast<std::size_t>(found->second - first_)];
        Policy::absorb(value, std::move(older));
        older = std::move(value);
        return;
      }
      waiting_.emplace(*key, first_ + values_.size());
    } else if (Policy::ends_replacement(value)) {
      waiting_.clear();
    }
    values_.push_back(std::move(value));
  }

  T pop() {
    if (const std::string* key = Policy::replacement_key(values_.front())) {
      const auto found = waiting_.find(*key);
      if (found != waiting_.end() && found->second == first_) waiting_.erase(found);
    }
    T value = std::move(values_.front());
    values_.pop_front();
    ++first_;
    return value;
  }

  void swap(WaitingValues& other) noexcept {
    values_.swap(other.values_);
    waiting_.swap(other.waiting_);
    std::swap(first_, other.first_);
  }

 private:
  std::deque<T> values_;
  std::uint64_t first_ = 0;  // how many values were taken before values_.front()
  // Key -> position (counted from the channel's first value) of the waiting
  // value that a newer one of that key replaces.
  std::unordered_map<std::string, std::uint64_t> waiting_;
};

// Without a policy: first in, first out.
template <class T>
class WaitingValues<T, void> {
 public:
  bool empty() const { return values_.empty(); }
  void push(T value) { values_.push_back(std::move(value)); }
  T pop() {
    T value = std::move(values_.front());
    values_.pop_front();
    return value;
  }
  void swap(WaitingValues& other) noexcept { values_.swap(other.values_); }

 private:
  std::deque<T> values_;
};

template <class T, class Policy>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable ready;
  WaitingValues<T, Policy> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T, class Policy = void>
class Sender;
template <class T, class Policy = void>
class Receiver;
template <class T, class Policy = void>
std::pair<Sender<T, Policy>, Receiver<T, Policy>> make_channel();

// A sending end; copy it to give another producer its own end. A moved-from
// Sender fails every send.
template <class T, class Policy>
class Sender {
 public:
  Sender(const Sender& other) : core_(other.core_) {
    if (core_) {
      std::lock_guard lock(core_->mutex);
      ++core_->senders;
    }
  }
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { release(); }

  // False once the receiver is gone (the value is then dropped).
  bool send(T value) const {
    if (!core_) return false;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      core_->queue.push(std::move(value));
    }
    core_->ready.notify_one();
    return true;
  }

  // Sends every value of `values`, in order, under one lock and with one
  // wake-up of the receiver; `values` is left empty. False once the receiver
  // is gone (the values are then dropped).
  bool send_all(std::vector<T>& values) const {
    if (!core_) return false;
    {
      std::lock_guard lock(core_->mutex);
      if (!core_->receiver_alive) return false;
      for (T& value : values) core_->queue.push(std::move(value));
    }
    values.clear();
    core_->ready.notify_one();
    return true;
  }

 private:
  void release() {
    if (!core_) return;
    bool last = false;
    {
      std::lock_guard lock(core_->mutex);
      last = --core_->senders == 0;
    }
    if (last) core_->ready.notify_all();
    core_.reset();
  }

  friend std::pair<Sender<T, Policy>, Receiver<T, Policy>> make_channel<T, Policy>();
  explicit Sender(std::shared_ptr<detail::ChannelCore<T, Policy>> core) : core_(std::move(core)) {}

  std::shared_ptr<detail::ChannelCore<T, Policy>> core_;
};

// The one receiving end. Releasing it makes every later send fail. A
// moved-from Receiver reports Disconnected.
template <class T, class Policy>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Takes a queued value without waiting: Ok, Empty or Disconnected.
  Received<T> try_recv() {
    if (!core_) return {RecvStatus::Disconnected, std::nullopt};
    std::unique_lock lock(core_->mutex);
    return take(lock, RecvStatus::Empty);
  }

  // Waits for a value: Ok or Disconnected.
  Received<T> recv() {
    if (!core_) return {RecvStatus::Disconnected, std::nullopt};
    std::unique_lock lock(core_->mutex);
    core_->ready.wait(lock, [&] { return !core_->queue.empty() || core_->senders == 0; });
    return take(lock, RecvStatus::Disconnected);
  }

  // Waits until the deadline: Ok, Timeout or Disconnected. A time-out leaves
  // the channel usable.
  template <class Clock, class Duration>
  Received<T> recv_until(std::chrono::time_point<Clock, Duration> deadline) {
    if (!core_) return {RecvStatus::Disconnected, std::nullopt};
    std::unique_lock lock(core_->mutex);
    core_->ready.wait_until(lock, deadline,
                            [&] { return !core_->queue.empty() || core_->senders == 0; });
    return take(lock, RecvStatus::Timeout);
  }

  // As recv_until, but takes every value waiting, appended to `out` in
  // order, so that a consumer behind its producers catches up with one lock
  // instead of one per value. Ok when it took at least one.
  template <class Clock, class Duration>
  RecvStatus recv_all_until(std::chrono::time_point<Clock, Duration> deadline,
                            std::vector<T>& out) {
    if (!core_) return RecvStatus::Disconnected;
    std::unique_lock lock(core_->mutex);
    core_->ready.wait_until(lock, deadline,
                            [&] { return !core_->queue.empty() || core_->senders == 0; });
    if (core_->queue.empty())
      return core_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Timeout;
    while (!core_->queue.empty()) out.push_back(core_->queue.pop());
    return RecvStatus::Ok;
  }

 private:
  Received<T> take(std::unique_lock<std::mutex>&, RecvStatus when_nothing) {
    if (!core_->queue.empty()) return {RecvStatus::Ok, core_->queue.pop()};
    if (core_->senders == 0) return {RecvStatus::Disconnected, std::nullopt};
    return {when_nothing, std::nullopt};
  }

  friend std::pair<Sender<T, Policy>, Receiver<T, Policy>> make_channel<T, Policy>();
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T, Policy>> core)
      : core_(std::move(core)) {}

  void close() {
    if (!core_) return;
    detail::WaitingValues<T, Policy> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->queue);  // destroyed outside the lock
    }
    core_.reset();
  }

  std::shared_ptr<detail::ChannelCore<T, Policy>> core_;
};

template <class T, class Policy>
std::pair<Sender<T, Policy>, Receiver<T, Policy>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T, Policy>>();
  return {Sender<T, Policy>(core), Receiver<T, Policy>(core)};
}

}  // namespace vexmoor
