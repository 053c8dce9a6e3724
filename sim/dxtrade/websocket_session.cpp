// The push stream of one WebSocket connection: plays the scenario's plan
// (handshake frame, first burst, timeline), forwards what the platform pushes,
// and logs what the client sends.
#include "atmosphere.hpp"
#include "server_context.hpp"

#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>

namespace dxsim {
namespace websocket = beast::websocket;
namespace {

constexpr auto kHandshakeTimeout = std::chrono::seconds(10);
constexpr std::size_t kMaxClientMessage = 1 << 20;
// A client that stops reading gets dropped rather than growing the queue forever.
constexpr std::size_t kMaxQueuedFrames = 10000;
constexpr std::size_t kMaxQueuedBytes = 256u << 20;

template <class Stream>
class WebSocketSession : public StreamSink,
                         public Abortable,
                         public std::enable_shared_from_this<WebSocketSession<Stream>> {
 public:
  WebSocketSession(Stream stream, BeastRequest request, StreamOpening opening, long id,
                   std::shared_ptr<ConnectionSlot> slot, ServerContext& context)
      : ws_(std::move(stream)),
        request_(std::move(request)),
        opening_(std::move(opening)),
        id_(id),
        slot_(std::move(slot)),
        context_(context),
        timer_(context.io) {}

  void abort() override {
    shut();
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close();
  }

  void start() {
    context_.track(this->weak_from_this());
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = kHandshakeTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;  // only the scenario sends pings
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& response) {
      response.set(http::field::server, "dxtrade-sim");
    }));
    ws_.read_message_max(kMaxClientMessage);
    ws_.async_accept(
        request_, [self = this->shared_from_this()](beast::error_code ec) { self->on_accept(ec); });
  }

  void push_message(const std::string& message) override {
    if (!open_) return;
    StreamStep step;
    step.kind = StreamStep::Kind::Text;
    step.payload = frame_message(message, opening_.track_size);
    enqueue(std::move(step));
  }

 private:
  void on_accept(beast::error_code ec) {
    if (ec) return;
    open_ = true;
    context_.platform.attach_stream(opening_.session_id, this->weak_from_this());
    read();
    play();
  }

  void read() {
    ws_.async_read(incoming_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      self->on_read(ec);
    });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      Json entry = Json::object();
      entry["conn"] = id_;
      entry["kind"] = "ws_closed";
      entry["error"] = ec.message();
      if (ws_.reason().code != websocket::close_code::none) entry["close_code"] = ws_.reason().code;
      context_.log.write(entry);
      shut();
      return;
    }
    Json entry = Json::object();
    entry["conn"] = id_;
    entry["kind"] = ws_.got_text() ? "ws_text" : "ws_binary";
    entry["body"] = beast::buffers_to_string(incoming_.data());
    context_.log.write(entry);
    incoming_.consume(incoming_.size());
    read();
  }

  // Plays the plan up to its next delay, then resumes from the timer.
  void play() {
    while (open_ && next_step_ < opening_.plan.size()) {
      StreamStep step = opening_.plan[next_step_++];
      if (step.kind == StreamStep::Kind::Delay) {
        timer_.expires_after(std::chrono::milliseconds(step.delay_ms));
        timer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
          if (!ec) self->play();
        });
        return;
      }
      enqueue(std::move(step));
    }
  }

  void enqueue(StreamStep step) {
    if (!open_ || closing_) return;
    if (queue_.size() >= kMaxQueuedFrames ||
        queued_bytes_ + step.payload.size() > kMaxQueuedBytes) {
      step = StreamStep{};
      step.kind = StreamStep::Kind::Drop;
    }
    if (step.kind == StreamStep::Kind::Close || step.kind == StreamStep::Kind::Drop)
      closing_ = true;
    queued_bytes_ += step.payload.size();
    queue_.push_back(std::move(step));
    if (!writing_) write_next();
  }

  void write_next() {
    if (!open_) clear_queue();
    if (queue_.empty()) return;
    writing_ = true;
    const StreamStep& step = queue_.front();
    auto done = [self = this->shared_from_this()](beast::error_code ec, std::size_t = 0) {
      self->on_written(ec);
    };
    switch (step.kind) {
      case StreamStep::Kind::Text:
        ws_.text(true);
        ws_.async_write(net::buffer(step.payload), done);
        return;
      case StreamStep::Kind::Binary:
        ws_.binary(true);
        ws_.async_write(net::buffer(step.payload), done);
        return;
      case StreamStep::Kind::Ping:
        ws_.async_ping(websocket::ping_data(step.payload.c_str(), step.payload.size()),
                       [done](beast::error_code ec) mutable { done(ec); });
        return;
      case StreamStep::Kind::Close: {
        websocket::close_reason reason;
        if (step.close_code) {
          reason.code = *step.close_code;
          reason.reason = step.payload;
        }
        ws_.async_close(reason, [done](beast::error_code ec) mutable { done(ec); });
        return;
      }
      case StreamStep::Kind::Drop:
      case StreamStep::Kind::Delay:
        writing_ = false;
        shut();
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both,
                                                       ignored);
        beast::get_lowest_layer(ws_).close();
        return;
    }
  }

  void on_written(beast::error_code ec) {
    writing_ = false;
    if (!queue_.empty()) {
      queued_bytes_ -= queue_.front().payload.size();
      queue_.pop_front();
    }
    if (ec) return shut();
    write_next();
  }

  // Stops playing and sending. A write in flight still owns the front of the
  // queue; it is cleared when that write completes.
  void shut() {
    open_ = false;
    timer_.cancel();
    if (!writing_) clear_queue();
  }

  void clear_queue() {
    queue_.clear();
    queued_bytes_ = 0;
  }

  websocket::stream<Stream> ws_;
  BeastRequest request_;
  StreamOpening opening_;
  long id_;
  std::shared_ptr<ConnectionSlot> slot_;
  ServerContext& context_;
  net::steady_timer timer_;
  beast::flat_buffer incoming_;
  std::deque<StreamStep> queue_;
  std::size_t queued_bytes_ = 0;  // payload bytes in queue_
  std::size_t next_step_ = 0;
  bool open_ = false;
  bool closing_ = false;
  bool writing_ = false;
};

template <class Stream>
void start(Stream stream, BeastRequest request, StreamOpening opening, long id,
           std::shared_ptr<ConnectionSlot> slot, ServerContext& context) {
  std::make_shared<WebSocketSession<Stream>>(std::move(stream), std::move(request),
                                             std::move(opening), id, std::move(slot), context)
      ->start();
}

}  // namespace

void start_websocket(PlainStream stream, BeastRequest request, StreamOpening opening,
                     long connection_id, std::shared_ptr<ConnectionSlot> slot,
                     ServerContext& context) {
  start(std::move(stream), std::move(request), std::move(opening), connection_id, std::move(slot),
        context);
}

void start_websocket(TlsStream stream, BeastRequest request, StreamOpening opening,
                     long connection_id, std::shared_ptr<ConnectionSlot> slot,
                     ServerContext& context) {
  start(std::move(stream), std::move(request), std::move(opening), connection_id, std::move(slot),
        context);
}

}  // namespace dxsim
