// Unbounded multi-producer, single-consumer channel, FIFO per producer.
// When every Sender is gone the Receiver sees Disconnected after the queued
// values; when the Receiver is gone every send fails.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vexmoor {

enum class RecvStatus { Ok, Empty, Timeout, Disconnected };

template <class T>
struct Received {
  RecvStatus status;
  std::optional<T> value;  // present exactly when status is Ok
};

namespace detail {
template <class T>
struct ChannelCore {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel();

// A sending end; copy it to give another producer its own end. A moved-from
// Sender fails every send.
template <class T>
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
      core_->queue.push_back(std::move(value));
    }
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

  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

// The one receiving end. Releasing it makes every later send fail. A
// moved-from Receiver reports Disconnected.
template <class T>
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

 private:
  Received<T> take(std::unique_lock<std::mutex>&, RecvStatus when_nothing) {
    if (!core_->queue.empty()) {
      Received<T> out{RecvStatus::Ok, std::move(core_->queue.front())};
      core_->queue.pop_front();
      return out;
    }
    if (core_->senders == 0) return {RecvStatus::Disconnected, std::nullopt};
    return {when_nothing, std::nullopt};
  }

  friend std::pair<Sender<T>, Receiver<T>> make_channel<T>();
  explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}

  void close() {
    if (!core_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(core_->mutex);
      core_->receiver_alive = false;
      dropped.swap(core_->queue);  // destroyed outside the lock
    }
    core_.reset();
  }

  std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<detail::ChannelCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace vexmoor
