// The queue behind every subscription: the reader thread hands items over,
// the subscriber takes them. Items come in batches: the reader stages what
// one read of the socket brought and publishes it with one lock and at most
// one wake-up; the subscriber takes every waiting batch with one lock, and
// may take them whole.
// Batches move whole (no item is moved twice however far the subscriber
// lags), and emptied buffers go back to the reader, so a steady flow
// allocates nothing. Each stream has its own lock; nothing else is locked
// while it is held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tws/result.hpp"

namespace tws::detail {

using Clock = std::chrono::steady_clock;

// A limit on the wait for the complete answer of a request. Cleared when the
// answer is complete (its end marker arrived); later items are updates.
struct Deadline {
  Clock::time_point at;
  std::string text;  // the failure text when it passes
};

// How a stream ended, when it did not end with its answer.
struct EndNote {
  std::string reason;
  bool failed = false;             // reported once by next() as a failure
  int code = 0;                    // the gateway's code of a failure
  bool connection_closed = false;  // the connection closed under it
};

// The reader thread's side of every stream, whatever its items.
class StagedStream {
 public:
  virtual ~StagedStream() = default;
  // Hands what was staged to the subscriber. Reader thread only.
  virtual void publish() = 0;

  // Whether the stream has staged items; the reader's own bookkeeping.
  bool staged = false;
};

template <class T>
class Stream final : public StagedStream {
 public:
  // `first` is delivered before anything staged later.
  explicit Stream(std::optional<Deadline> deadline = {}, std::vector<T> first = {})
      : deadline_(std::move(deadline)) {
    if (!first.empty()) batches_.push_back(std::move(first));
  }

  // Reader thread: items and the end wait in the staging area until
  // publish(). `room`: how many items this batch can get at most (the
  // messages of the read not yet routed), so that a burst does not grow (and
  // move) the buffer step by step. `complete` clears the deadline; `last`
  // ends the stream after the item.
  void stage(T item, std::size_t room, bool complete = false, bool last = false) {
    if (staged_items_.empty() && staged_items_.capacity() < room) staged_items_.reserve(room);
    staged_items_.push_back(std::move(item));
    if (complete) staged_complete_ = true;
    if (last) stage_end({"the answer is complete", false, 0, false});
  }
  void stage_end(EndNote note) {
    if (!staged_end_) staged_end_ = std::move(note);
  }

  void publish() override {
    staged = false;
    {
      std::lock_guard lock(mutex_);
      if (!ended_) {
        // The batch moves whole; its buffer comes back empty as a spare.
        if (!staged_items_.empty()) {
          batches_.push_back(std::move(staged_items_));
          staged_items_ = take_spare_locked();
        }
        if (staged_complete_) deadline_.reset();
        if (staged_end_) end_locked(std::move(*staged_end_));
      }
    }
    staged_items_.clear();
    staged_complete_ = false;
    staged_end_.reset();
    ready_.notify_all();
  }

  // Any thread: ends the stream now; queued items are still delivered
  // first. A failing end is reported once by next(); a plain end (cancelled,
  // connection closed) reads as the end of the stream.
  void end(std::string reason, bool failed, int code = 0) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      end_locked({std::move(reason), failed, code, false});
    }
    ready_.notify_all();
  }

  // Waits for the next item. An empty optional: the stream has ended. A
  // failure: the request failed (reported once; the stream has then ended).
  Result<std::optional<T>> next() {
    auto held = wait_for_item();
    if (!held) return std::move(held).failure();
    if (!*held) return std::optional<T>{};
    return take();
  }

  // As next(), but takes every item of the next batch that is waiting, in
  // order: the batch moves whole, with no item moved on its own.
  Result<std::optional<std::vector<T>>> next_batch() {
    auto held = wait_for_item();
    if (!held) return std::move(held).failure();
    if (!*held) return std::optional<std::vector<T>>{};
    return take_batch();
  }

  // Does not wait. An empty optional: nothing is waiting now. A failure: the
  // stream has ended (for every call after its end, with its reason).
  Result<std::optional<T>> try_next() { return try_next_until(Clock::time_point::min()); }

  // As try_next(), waiting until `until` for an item or the end.
  Result<std::optional<T>> try_next_until(Clock::time_point until) {
    auto held = wait_for_item_until(until);
    if (!held) return std::move(held).failure();
    if (!*held) return std::optional<T>{};
    return take();
  }

  // As try_next(), taking a batch as next_batch() does.
  Result<std::optional<std::vector<T>>> try_next_batch() {
    auto held = wait_for_item_until(Clock::time_point::min());
    if (!held) return std::move(held).failure();
    if (!*held) return std::optional<std::vector<T>>{};
    return take_batch();
  }

  bool connection_closed() const {
    std::lock_guard lock(mutex_);
    return ended_ && end_.connection_closed;
  }

 private:
  // Whether the batches the subscriber holds have an item left.
  bool holds_item() {
    while (batch_ < taking_.size()) {
      if (item_ < taking_[batch_].size()) return true;
      ++batch_;
      item_ = 0;
    }
    return false;
  }

  // Waits until the subscriber holds an item (true) or the stream has
  // ended (false; a failing end is reported once, as a failure).
  Result<bool> wait_for_item() {
    if (holds_item()) return true;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (refill_locked() && holds_item()) return true;
      if (ended_) {
        if (end_.failed && !failure_reported_) {
          failure_reported_ = true;
          return end_failure();
        }
        return false;
      }
      if (!deadline_) {
        ready_.wait(lock);
      } else if (ready_.wait_until(lock, deadline_->at) == std::cv_status::timeout &&
                 batches_.empty() && !ended_) {
        std::string text = std::move(deadline_->text);
        end_locked({std::move(text), true, 0, false});
      }
    }
  }

  // As wait_for_item(), but false once `until` has passed with nothing
  // waiting, and a failure (every time) once the stream has ended.
  Result<bool> wait_for_item_until(Clock::time_point until) {
    if (holds_item()) return true;
    std::unique_lock lock(mutex_);
    for (;;) {
      if (refill_locked() && holds_item()) return true;
      const auto now = Clock::now();
      if (!ended_ && deadline_ && now >= deadline_->at) {
        std::string text = std::move(deadline_->text);
        end_locked({std::move(text), true, 0, false});
      }
      if (ended_) return end_failure();
      if (now >= until) return false;
      const auto wake = deadline_ && deadline_->at < until ? deadline_->at : until;
      ready_.wait_until(lock, wake);
    }
  }

  // The next item; holds_item() must have said there is one.
  Result<std::optional<T>> take() { return std::optional<T>(std::move(taking_[batch_][item_++])); }

  // What is left of the batch being taken; holds_item() must have said
  // there is an item.
  Result<std::optional<std::vector<T>>> take_batch() {
    std::vector<T>& batch = taking_[batch_];
    std::vector<T> rest;
    if (item_ == 0) {
      rest.swap(batch);
    } else {
      rest.assign(std::make_move_iterator(batch.begin() + static_cast<std::ptrdiff_t>(item_)),
                  std::make_move_iterator(batch.end()));
    }
    ++batch_;
    item_ = 0;
    return std::optional<std::vector<T>>(std::move(rest));
  }

  // Takes every published batch, handing the used ones back as spares;
  // false when none was waiting.
  bool refill_locked() {
    if (batches_.empty()) return false;
    for (auto& used : taking_) {
      if (spares_.size() >= kSpares) break;
      if (used.capacity() == 0) continue;  // its items were taken whole
      used.clear();
      spares_.push_back(std::move(used));
    }
    taking_.clear();
    taking_.swap(batches_);
    batch_ = 0;
    item_ = 0;
    return true;
  }

  std::vector<T> take_spare_locked() {
    if (spares_.empty()) return {};
    std::vector<T> spare = std::move(spares_.back());
    spares_.pop_back();
    return spare;
  }

  Failure end_failure() const { return Failure{end_.reason, end_.code}; }

  void end_locked(EndNote note) {
    ended_ = true;
    end_ = std::move(note);
    deadline_.reset();
  }

  // Emptied buffers kept for the reader to stage into.
  static constexpr std::size_t kSpares = 8;

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::vector<T>> batches_;  // published, not yet taken
  std::vector<std::vector<T>> spares_;
  bool ended_ = false;
  EndNote end_;
  std::optional<Deadline> deadline_;

  // The subscriber's side: the batches being taken (one thread at a time).
  std::vector<std::vector<T>> taking_;
  std::size_t batch_ = 0;
  std::size_t item_ = 0;
  bool failure_reported_ = false;

  // The reader thread's side: staged, not yet published.
  std::vector<T> staged_items_;
  bool staged_complete_ = false;
  std::optional<EndNote> staged_end_;
};

}  // namespace tws::detail
