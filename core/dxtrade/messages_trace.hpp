// The "[ws] " debug traces of the stream decoding, written through the
// core's log (vexmoor/log.hpp) when debug lines are on.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "vexmoor/log.hpp"

namespace vexmoor::dxtrade {

// Whether a trace would go anywhere; build trace texts only when true.
inline bool ws_tracing() { return log::debug_lines(); }
// Writes one complete trace line (its text ends with "\n").
inline void ws_trace(std::string_view line) { log::debug(line); }

// For tests and fuzzing: collects every line the core writes while it lives,
// debug lines included whether or not debugging is on (and instead of
// standard error).
class TraceCapture {
 public:
  TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  std::string text() const;
  void clear();

 private:
  struct Collected {
    std::mutex mutex;
    std::string text;
  };
  static log::Sink sink_into(const std::shared_ptr<Collected>& collected);

  std::shared_ptr<Collected> collected_ = std::make_shared<Collected>();
  log::ScopedDebugLines debug_lines_;
  log::ScopedSink sink_{sink_into(collected_)};
};

}  // namespace vexmoor::dxtrade
