// The queue behind every subscription: the reader thread pushes, the
// subscriber takes. Each stream has its own lock; nothing else is locked
// while it is held.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "tws/result.hpp"

namespace tws::detail {

using Clock = std::chrono::steady_clock;

// A limit on the wait for the complete answer of a request. Cleared when the
// answer is complete (its end marker arrived); later items are updates.
struct Deadline {
  Clock::time_point at;
  std::string text;  // the failure text when it passes
};

template <class T>
class Stream {
 public:
  explicit Stream(std::optional<Deadline> deadline = {}, std::deque<T> replay = {})
      : items_(std::move(replay)), deadline_(std::move(deadline)) {}

  // Adds an item. `complete` clears the deadline; `last` ends the stream
  // after it. False when the stream had already ended.
  bool push(T item, bool complete = false, bool last = false) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return false;
      items_.push_back(std::move(item));
      if (complete) deadline_.reset();
      if (last) end_locked("the answer is complete", false);
    }
    ready_.notify_all();
    return true;
  }

  // Ends the stream; queued items are still delivered first. A failing end
  // is reported once by next(); a plain end (cancelled, connection closed)
  // reads as the end of the stream.
  void end(std::string reason, bool failed, int code = 0) {
    {
      std::lock_guard lock(mutex_);
      if (ended_) return;
      end_locked(std::move(reason), failed, code);
    }
    ready_.notify_all();
  }

  // Waits for the next item. An empty optional: the stream has ended. A
  // failure: the request failed (reported once; the stream has then ended).
  Result<std::optional<T>> next() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (!items_.empty()) return take_locked();
      if (ended_) {
        if (failed_ && !failure_reported_) {
          failure_reported_ = true;
          return end_failure_;
        }
        return std::optional<T>{};
      }
      if (!deadline_) {
        ready_.wait(lock);
      } else if (ready_.wait_until(lock, deadline_->at) == std::cv_status::timeout &&
                 items_.empty() && !ended_) {
        std::string text = std::move(deadline_->text);
        end_locked(std::move(text), true);
      }
    }
  }

  // Does not wait. An empty optional: nothing is waiting now. A failure: the
  // stream has ended (for every call after its end, with its reason).
  Result<std::optional<T>> try_next() {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) return take_locked();
    if (!ended_ && deadline_ && Clock::now() >= deadline_->at) {
      std::string text = std::move(deadline_->text);
      end_locked(std::move(text), true);
    }
    if (ended_) return end_failure_;
    return std::optional<T>{};
  }

  bool ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
  }

 private:
  Result<std::optional<T>> take_locked() {
    T item = std::move(items_.front());
    items_.pop_front();
    return std::optional<T>(std::move(item));
  }

  void end_locked(std::string reason, bool failed, int code = 0) {
    ended_ = true;
    failed_ = failed;
    end_failure_ = Failure{std::move(reason), code};
    deadline_.reset();
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<T> items_;
  bool ended_ = false;
  bool failed_ = false;
  bool failure_reported_ = false;
  Failure end_failure_;
  std::optional<Deadline> deadline_;
};

}  // namespace tws::detail
