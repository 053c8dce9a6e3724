#include "order_stream.hpp"

#include <utility>

namespace vexmoor::cli {
namespace {

// A stream already started, kept in the session in place of its streamer.
class StartedStreamer final : public BrokerStreamer {
 public:
  explicit StartedStreamer(StreamStart stream) : stream_(std::move(stream)) {}
  StartedStreamer(const StartedStreamer&) = delete;
  StartedStreamer& operator=(const StartedStreamer&) = delete;
  ~StartedStreamer() override { end_stream(stream_); }

  // It runs already; nobody starts it twice.
  Result<StreamStart> start() && override { return Error::config("The stream was started already"); }

  StreamStart& stream() { return stream_; }

 private:
  StreamStart stream_;
};

}  // namespace

void end_stream(StreamStart& stream) {
  { Receiver<BrokerEvent> released = std::move(stream.events); }
  if (stream.stop) {
    stream.stop();
    if (stream.producer.joinable()) stream.producer.join();
  } else if (stream.producer.joinable()) {
    stream.producer.detach();
  }
}

StreamStart* started_stream(BrokerSession& session) {
  auto* started = dynamic_cast<StartedStreamer*>(session.streamer.get());
  return started == nullptr ? nullptr : &started->stream();
}

Result<StreamStart*> running_stream(BrokerSession& session) {
  if (StreamStart* stream = started_stream(session)) return stream;
  if (!session.streamer) return Error::config("No stream to follow");
  auto started = std::move(*session.streamer).start();
  session.streamer.reset();
  if (!started) return std::move(started).error();
  auto kept = std::make_unique<StartedStreamer>(std::move(started).value());
  StreamStart* stream = &kept->stream();
  session.streamer = std::move(kept);
  return stream;
}

}  // namespace vexmoor::cli
