// Where the core's trace and progress lines go: one sink for all of them,
// standard error unless a front end installs its own (a full-screen front
// end shows them in a pane instead of letting them scribble over it).
#pragma once

#include <functional>
#include <string_view>

namespace vexmoor::log {

// Receives one whole line, ending with its line feed, with its control
// characters already replaced (terminal_safe_line). It is called from any
// thread of the core, several at once, so it must be safe for that; it must
// not write lines of its own through log::write.
using Sink = std::function<void(std::string_view line)>;

// Sends every line from now on to `sink` (empty: standard error) and returns
// the sink it replaces (empty when that was standard error). A line being
// written at that moment may still reach the old sink, which therefore must
// own what it writes to.
Sink replace_sink(Sink sink);

// A sink installed for as long as this lives; the one before comes back.
class ScopedSink {
 public:
  explicit ScopedSink(Sink sink);
  ~ScopedSink();
  ScopedSink(const ScopedSink&) = delete;
  ScopedSink& operator=(const ScopedSink&) = delete;

 private:
  Sink previous_;
};

// Writes one line (built with a "...\n" template) through the sink, in one
// call, so that lines of different threads never mix. Lines carry server
// text: control characters are replaced first. Standard error, the default,
// gets each line in one write, flushed at once.
void write(std::string_view line);

// Whether debug lines are written: VEXMOOR_DEBUG is set (debug_enabled()),
// or a ScopedDebugLines lives. Build a debug line's text only when true.
bool debug_lines();

// Writes `line` as write() does when debug_lines(); else nothing.
void debug(std::string_view line);

// For tests and fuzzing: debug lines are written for as long as this lives,
// whatever VEXMOOR_DEBUG says, so that their texts can be checked.
class ScopedDebugLines {
 public:
  ScopedDebugLines();
  ~ScopedDebugLines();
  ScopedDebugLines(const ScopedDebugLines&) = delete;
  ScopedDebugLines& operator=(const ScopedDebugLines&) = delete;
};

}  // namespace vexmoor::log
