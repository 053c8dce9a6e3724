#include "dxtrade/messages_trace.hpp"

#include <cstdio>

#include "vexmoor/error.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::dxtrade {
namespace {
thread_local TraceCapture* active_capture = nullptr;
}  // namespace

bool ws_tracing() { return active_capture != nullptr || debug_enabled(); }

void ws_trace(std::string_view line) {
  if (!active_capture && !debug_enabled()) return;
  // Frames and bodies are server text: no control character reaches the terminal.
  const std::string safe = terminal_safe_line(line);
  if (active_capture) {
    active_capture->text_.append(safe);
    return;
  }
  // One write per line keeps lines of different threads apart.
  std::fwrite(safe.data(), 1, safe.size(), stderr);
  std::fflush(stderr);
}

TraceCapture::TraceCapture() : outer_(active_capture) { active_capture = this; }
TraceCapture::~TraceCapture() { active_capture = outer_; }

}  // namespace vexmoor::dxtrade
