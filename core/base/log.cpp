#include "vexmoor/log.hpp"

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "vexmoor/error.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::log {
namespace {

// The installed sink, shared so that a writer can call it outside the lock
// while another thread replaces it (a sink takes locks of its own, and no
// thread holds two). Null: standard error. Never destroyed, so that a thread
// still ending while the process exits can write.
struct Installed {
  std::mutex mutex;
  std::shared_ptr<const Sink> sink;
};

Installed& installed() {
  static Installed* const one = new Installed;
  return *one;
}

std::atomic<int> forced_debug_lines{0};

std::shared_ptr<const Sink> current_sink() {
  Installed& current = installed();
  std::lock_guard lock(current.mutex);
  return current.sink;
}

}  // namespace

Sink replace_sink(Sink sink) {
  std::shared_ptr<const Sink> next = sink ? std::make_shared<const Sink>(std::move(sink)) : nullptr;
  std::shared_ptr<const Sink> previous;
  {
    Installed& current = installed();
    std::lock_guard lock(current.mutex);
    previous = std::exchange(current.sink, std::move(next));
  }
  return previous ? *previous : Sink();
}

ScopedSink::ScopedSink(Sink sink) : previous_(replace_sink(std::move(sink))) {}

ScopedSink::~ScopedSink() { replace_sink(std::move(previous_)); }

void write(std::string_view line) {
  const std::string safe = terminal_safe_line(line);
  if (const std::shared_ptr<const Sink> sink = current_sink()) {
    (*sink)(safe);
    return;
  }
  std::fwrite(safe.data(), 1, safe.size(), stderr);
  std::fflush(stderr);
}

bool debug_lines() {
  return forced_debug_lines.load(std::memory_order_relaxed) > 0 || debug_enabled();
}

void debug(std::string_view line) {
  if (debug_lines()) write(line);
}

ScopedDebugLines::ScopedDebugLines() { forced_debug_lines.fetch_add(1, std::memory_order_relaxed); }

ScopedDebugLines::~ScopedDebugLines() {
  forced_debug_lines.fetch_sub(1, std::memory_order_relaxed);
}

}  // namespace vexmoor::log
