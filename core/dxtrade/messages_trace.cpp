#include "dxtrade/messages_trace.hpp"

namespace vexmoor::dxtrade {

TraceCapture::TraceCapture() = default;

log::Sink TraceCapture::sink_into(const std::shared_ptr<Collected>& collected) {
  return [collected](std::string_view line) {
    std::lock_guard lock(collected->mutex);
    collected->text.append(line);
  };
}

std::string TraceCapture::text() const {
  std::lock_guard lock(collected_->mutex);
  return collected_->text;
}

void TraceCapture::clear() {
  std::lock_guard lock(collected_->mutex);
  collected_->text.clear();
}

}  // namespace vexmoor::dxtrade
