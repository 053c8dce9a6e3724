// The "[ws] " debug traces of the stream decoding. They go to standard error
// when debugging is on, or to a capture that a test installs on its thread.
#pragma once

#include <string>
#include <string_view>

namespace vexmoor::dxtrade {

// Whether a trace would go anywhere; build trace texts only when true.
bool ws_tracing();
// Writes one complete trace line (its text ends with "\n").
void ws_trace(std::string_view line);

// Collects the traces of the current thread while it lives, whether or not
// debugging is on (and instead of standard error).
class TraceCapture {
 public:
  TraceCapture();
  ~TraceCapture();
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  friend void ws_trace(std::string_view line);
  std::string text_;
  TraceCapture* outer_;
};

}  // namespace vexmoor::dxtrade
