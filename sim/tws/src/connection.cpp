/*
 * Carries one client's TCP stream from accept to close. Bytes read are gathered in input_, cut
 * into a handshake and then frames, logged and passed to handle_request; answers are encoded into
 * output_ and written one asynchronous write at a time. The read loop rearms itself, and send
 * restarts the write chain when it is idle. Timers feed PnL ticks, pushed orders and connectivity
 * notices into the same queue. Pending handlers hold a shared_ptr to the connection, so the object
 * outlives close(), and closed_ tells them to do nothing.
 */
#include "connection.hpp"

#include <algorithm>
#include <ctime>
#include <exception>
#include <iostream>

#include <boost/asio/write.hpp>

#include "encoders.hpp"
#include "handshake.hpp"

namespace vexmoor::tws_sim {

namespace asio = boost::asio;

namespace {

constexpr std::size_t kReadChunk = 16384;
constexpr std::size_t kWriteBatchBytes = 256 * 1024;
// A client that stops reading is dropped before its queued output grows past this.
constexpr std::size_t kMaxQueuedBytes = 256u << 20;

std::string local_connection_time() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d %H:%M:%S %Z", &local);
  return std::string(text, length);
}

std::string error_text(const DecodedRequest& request) {
  if (request.problem == RequestProblem::Invalid) {
    return "Error validating request.-'" + request.name + "' : cause - " + request.error;
  }
  // A payload that could not be split into fields has no message id to quote, so the text then
  // goes straight to the cause.
  if (request.msg_id) {
    return "Error reading request. Message id " + std::to_string(*request.msg_id) + ". " +
           request.error;
  }
  return "Error reading request. " + request.error;
}

}  // namespace

void run_after(const asio::any_io_executor& executor, std::chrono::milliseconds delay,
               std::function<void()> action) {
  auto timer = std::make_shared<asio::steady_timer>(executor, delay);
  // The handler holds a shared_ptr to its own timer. Without that copy the timer would be
  // destroyed when this function returns, which cancels the wait, and action would not run.
  timer->async_wait([timer, action = std::move(action)](const boost::system::error_code& ec) {
    if (!ec) action();
  });
}

// Looks up in two steps, from client id to connection number to weak pointer. Null covers an
// unused id as well as a connection that has been removed or destroyed.
std::shared_ptr<Connection> Gateway::connection_of_client(std::int64_t client_id) const {
  const auto owner = client_ids.find(client_id);
  if (owner == client_ids.end()) return nullptr;
  const auto it = connections.find(owner->second);
  return it == connections.end() ? nullptr : it->second.lock();
}

Connection::Connection(asio::ip::tcp::socket socket, Gateway& gateway, std::uint64_t number)
    : socket_(std::move(socket)), gateway_(gateway), number_(number) {}

bool Connection::failing_with(FailureMode::Mode mode) const {
  const FailureMode& failure = scenario().failure;
  if (failure.mode != mode) return false;
  // With connections = 2, numbers 1 and 2 fail and number 3 is served normally; 0 applies the mode
  // to every connection.
  return failure.connections == 0 || number_ <= static_cast<std::uint64_t>(failure.connections);
}

// Needs a connection already owned by a shared_ptr, since read_more calls shared_from_this; that
// is why reading cannot begin in the constructor. The buffer is sized first because a read into an
// empty one would complete at once with no bytes.
void Connection::start() {
  if (failing_with(FailureMode::Mode::RefuseAfterAccept)) {
    close();
    return;
  }
  read_buffer_.resize(kReadChunk);
  read_more();
}

// Reached from the read, write and timer paths, so closed_ is set first and a repeated call does
// nothing. Clearing the two timer containers cancels their waits. Socket errors are ignored
// because the peer may be gone already.
void Connection::close() {
  if (closed_) return;
  closed_ = true;
  pnl_streams_.clear();
  push_timers_.clear();
  boost::system::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  gateway_.connections.erase(number_);
  const auto owner = gateway_.client_ids.find(session.client_id);
  // The client id is released only if it still maps to this connection. If id 7 belongs to
  // connection 3, connection 5 closing with the same id must leave that entry alone.
  if (session.started && owner != gateway_.client_ids.end() && owner->second == number_) {
    gateway_.client_ids.erase(owner);
  }
}

// The flag goes up before the write, so send() accepts nothing more and the queue can only drain.
// write_next closes the socket once the queue is empty, at once if nothing is waiting.
void Connection::close_after_sending() {
  close_when_sent_ = true;
  write_next();
}

void Connection::read_more() {
  socket_.async_read_some(
      asio::buffer(read_buffer_),
      [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
        if (self->closed_) return;
        if (ec) {
          // End of stream or reset: the client is gone.
          self->close();
          return;
        }
        // While the last output drains, input is discarded but reading goes on, so that a client
        // hanging up is still noticed.
        if (!self->close_when_sent_) {
          self->input_.append(self->read_buffer_.data(), n);
          self->process_input();
        }
        if (!self->closed_) self->read_more();
      });
}

void Connection::process_input() {
  // False means that more bytes are needed or the connection is ending. On success the loop below
  // carries on with any frames that came in the same read as the handshake.
  if (stage_ == Stage::Handshake && !process_handshake()) return;
  std::string payload;
  while (!closed_ && !close_when_sent_) {
    switch (input_.next_frame(payload)) {
      case InputBuffer::FrameStatus::NeedMore:
        return;
      case InputBuffer::FrameStatus::Oversized:
        reject_stream("frame length " + std::to_string(read_big_endian_u32(input_.view())) +
                      " exceeds " + std::to_string(kMaxFrameLength));
        return;
      case InputBuffer::FrameStatus::Complete:
        process_frame(payload);
        break;
    }
  }
}

bool Connection::process_handshake() {
  const std::string_view pending = input_.view();
  // Compares just the bytes that have arrived, so a wrong first byte is rejected immediately,
  // while "AP" on its own waits for more.
  const std::size_t known = std::min<std::size_t>(pending.size(), kHandshakePrefix.size());
  if (pending.substr(0, known) != kHandshakePrefix.substr(0, known)) {
    gateway_.log->record_handshake(number_, ordered_json::object(),
                                   "stream does not start with API\\0");
    close();
    return false;
  }
  if (pending.size() < 8) return false;
  const std::uint32_t length = read_big_endian_u32(pending.substr(4));
  // Checked before waiting for the text, so an absurd length closes the connection instead of
  // leaving it waiting for bytes that may not come.
  if (length == 0 || length > kMaxHandshakeTextLength) {
    gateway_.log->record_handshake(
        number_, ordered_json::object(),
        "version text length " + std::to_string(length) + " out of range");
    close();
    return false;
  }
  // The text follows 4 prefix bytes and 4 length bytes: "v100..176" has 9 characters, so 17 bytes
  // must be present. Nothing is consumed until then, and the next read starts the check over.
  if (pending.size() < 8 + std::size_t{length}) return false;
  const std::string text(pending.substr(8, length));
  input_.consume(8 + std::size_t{length});
  answer_handshake(text);
  return !closed_ && !close_when_sent_;
}

void Connection::answer_handshake(const std::string& version_text) {
  ordered_json fields = ordered_json::object();
  fields["text"] = version_text;
  const auto range = parse_version_text(version_text);
  if (!range) {
    gateway_.log->record_handshake(number_, fields, "unreadable version text");
    close();
    return;
  }
  fields["min_version"] = range->min_version;
  fields["max_version"] = range->max_version;
  fields["options"] = range->options;
  const auto version = negotiate_version(*range, scenario().server_version);
  if (!version) {
    // TWS closes without an answer when it cannot serve the client's range.
    gateway_.log->record_handshake(number_, fields, "no common server version");
    close();
    return;
  }
  fields["server_version"] = *version;
  // Logged before the failure modes act, so the request log shows the handshake even when the
  // scenario then cuts the connection.
  gateway_.log->record_handshake(number_, fields, "");
  if (failing_with(FailureMode::Mode::CloseDuringHandshake)) {
    close();
    return;
  }
  server_version_ = *version;
  stage_ = Stage::Frames;
  const std::string& time = scenario().connection_time;
  const Fields answer = version_answer(*version, time.empty() ? local_connection_time() : time);
  if (failing_with(FailureMode::Mode::CloseMidVersionAnswer)) {
    const std::string frame = encode_frame(answer.items());
    // Half the frame, rounded down: 31 bytes would send 15. It is queued directly, without adding
    // to queued_bytes_, because send() would queue the whole frame.
    output_.push_back(frame.substr(0, frame.size() / 2));
    close_after_sending();
    return;
  }
  send(answer);
}

void Connection::process_frame(const std::string& payload) {
  DecodedRequest request;
  if (auto fields = split_fields(payload)) {
    request = decode_request(std::move(*fields), server_version_);
  } else {
    request.name = "malformed";
    request.problem = RequestProblem::Unreadable;
    request.error = payload.empty() ? "empty frame" : "payload does not end with a NUL";
    request.raw.push_back(payload);
  }
  const bool before_start = !session.started && request.name != "startApi";
  // The order of the checks matters. Every frame is logged first, even one that is then dropped,
  // and CloseOnRequest is tested before the startApi rule, so it can also fire on a request sent
  // too early. An unreadable frame before startApi is logged but gets no error reply.
  gateway_.log->record(number_, request, before_start);
  if (failing_with(FailureMode::Mode::CloseOnRequest) &&
      request.name == scenario().failure.request) {
    close();
    return;
  }
  if (request.problem == RequestProblem::Unknown) {
    std::cerr << "tws-sim: connection " << number_ << ": ignoring unknown message id "
              << *request.msg_id << "\n";
    return;
  }
  // TWS drops what a client sends before startApi.
  if (before_start) return;
  switch (request.problem) {
    case RequestProblem::Unreadable:
      send(error_message(server_version_, request.error_id, error_code::kRequestUnreadable,
                         error_text(request)));
      return;
    case RequestProblem::Invalid:
      send(error_message(server_version_, request.error_id, error_code::kRequestInvalid,
                         error_text(request)));
      return;
    case RequestProblem::None:
    case RequestProblem::Unknown:
      break;
  }
  try {
    handle_request(*this, request);
  } catch (const std::exception& e) {
    // A gap in the gateway's own handling must not take every connection down.
    std::cerr << "tws-sim: connection " << number_ << ": " << request.name
              << " failed: " << e.what() << "\n";
    send(error_message(server_version_, request.error_id, error_code::kRequestInvalid,
                       "Error validating request.-'" + request.name + "' : cause - " + e.what()));
  }
}

void Connection::reject_stream(const std::string& error) {
  DecodedRequest request;
  request.name = "malformed";
  request.problem = RequestProblem::Unreadable;
  request.error = error;
  gateway_.log->record(number_, request, !session.started);
  // The stream cannot be cut into frames any more.
  close();
}

void Connection::send(const Fields& fields) {
  if (closed_ || close_when_sent_) return;
  std::string frame = encode_frame(fields.items());
  // The limit is 268,435,456 bytes, and the new frame counts towards it. Exceeding it closes the
  // connection, so closed_ may be true when send() returns.
  if (queued_bytes_ + frame.size() > kMaxQueuedBytes) {
    std::cerr << "tws-sim: connection " << number_ << " does not read its answers; closing it\n";
    close();
    return;
  }
  queued_bytes_ += frame.size();
  output_.push_back(std::move(frame));
  write_next();
}

void Connection::write_next() {
  // One write at a time keeps frames in order and whole on the wire. A call during a write returns
  // here, and that write's completion handler picks up what was queued meanwhile.
  if (writing_ || closed_) return;
  if (output_.empty()) {
    if (close_when_sent_) close();
    return;
  }
  // Merging is allowed only at offset 0, since a partly sent front must keep its place and its
  // offset. Whole frames are added while the batch is below 262,144 bytes, so the last one may
  // carry it past that size.
  if (output_offset_ == 0 && output_.size() > 1 && !scenario().write_per_message) {
    // Many small frames (thousands of orders, a burst of ticks) go out in a
    // few large writes rather than one system call each.
    std::string batch = std::move(output_.front());
    output_.pop_front();
    while (!output_.empty() && batch.size() < kWriteBatchBytes) {
      batch += output_.front();
      output_.pop_front();
    }
    output_.push_front(std::move(batch));
  }
  const std::string& front = output_.front();
  std::size_t length = front.size() - output_offset_;
  // With a limit of 4, a 10-byte front goes out as writes of 4, 4 and 2 bytes; output_offset_
  // moves 0, 4, 8 and the front is popped at 10.
  if (scenario().max_write_bytes > 0) length = std::min(length, scenario().max_write_bytes);
  writing_ = true;
  asio::async_write(
      socket_, asio::buffer(front.data() + output_offset_, length),
      [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
        self->writing_ = false;
        if (self->closed_) return;
        if (ec) {
          self->close();
          return;
        }
        self->output_offset_ += n;
        // Clamped because the half version answer was never counted in queued_bytes_; a plain
        // subtraction would wrap the unsigned count around to a huge value.
        self->queued_bytes_ -= std::min(self->queued_bytes_, n);
        if (self->output_offset_ >= self->output_.front().size()) {
          self->output_.pop_front();
          self->output_offset_ = 0;
        }
        self->write_next();
      });
}

// Sends the first tick at once and the rest at pnl_interval. The series must have at least one
// tick, and must outlive the stream, which keeps a pointer to it and not a copy.
void Connection::start_pnl(std::int64_t req_id, const PnlSeries& series) {
  auto stream = std::make_unique<PnlStream>(socket_.get_executor());
  stream->series = &series;
  stream->generation = ++pnl_generation_;
  // Replacing an older stream of the same id destroys its timer, cancelling it.
  pnl_streams_[req_id] = std::move(stream);
  send_pnl_tick(req_id);
}

void Connection::stop_pnl(std::int64_t req_id) { pnl_streams_.erase(req_id); }

void Connection::send_pnl_tick(std::int64_t req_id) {
  const auto it = pnl_streams_.find(req_id);
  if (closed_ || it == pnl_streams_.end()) return;
  PnlStream& stream = *it->second;
  send(pnl(server_version_, req_id, stream.series->ticks[stream.next_tick]));
  // Wraps round after the last tick: three ticks are sent as 0, 1, 2, 0 and so on.
  stream.next_tick = (stream.next_tick + 1) % stream.series->ticks.size();
  stream.timer.expires_after(scenario().pnl_interval);
  stream.timer.async_wait([self = shared_from_this(), req_id,
                           generation = stream.generation](const boost::system::error_code& ec) {
    if (ec || self->closed_) return;
    const auto current = self->pnl_streams_.find(req_id);
    // A timer that has already expired can have its handler queued with no error when its stream
    // is replaced. The generation differs by then, so the old handler stops here and does not
    // start a second chain of ticks for the same id.
    if (current == self->pnl_streams_.end() || current->second->generation != generation) return;
    self->send_pnl_tick(req_id);
  });
}

void Connection::schedule_pushed_orders() {
  for (const PushedOrder& pushed : scenario().pushed_orders) {
    auto timer = std::make_unique<asio::steady_timer>(socket_.get_executor(), pushed.delay);
    // The handler keeps a reference to the scenario's entry, so pushed_orders must not be changed
    // while timers wait. push_timers_ owns the timers, and emptying it in close() cancels those
    // still pending.
    timer->async_wait([self = shared_from_this(), &pushed](const boost::system::error_code& ec) {
      if (ec || self->closed_) return;
      self->push_order(pushed);
    });
    push_timers_.push_back(std::move(timer));
  }
}

void Connection::push_order(const PushedOrder& pushed) {
  // The book is updated before anything is sent, so it already holds the order when the client
  // hears of it, whichever messages the scenario selects.
  gateway_.book.update(pushed.order);
  const int sv = server_version_;
  switch (pushed.send) {
    case PushedOrder::Send::Both:
      send(open_order(sv, pushed.order));
      send(order_status(sv, pushed.order));
      break;
    case PushedOrder::Send::StatusFirst:
      send(order_status(sv, pushed.order));
      send(open_order(sv, pushed.order));
      break;
    case PushedOrder::Send::OpenOnly:
      send(open_order(sv, pushed.order));
      break;
    case PushedOrder::Send::StatusOnly:
      send(order_status(sv, pushed.order));
      break;
  }
}

void Connection::schedule_connectivity_notices() {
  for (const ConnectivityNotice& notice : scenario().connectivity_notices) {
    auto timer = std::make_unique<asio::steady_timer>(socket_.get_executor(), notice.delay);
    timer->async_wait([self = shared_from_this(), &notice](const boost::system::error_code& ec) {
      if (ec || self->closed_) return;
      self->connectivity_notice(notice);
    });
    push_timers_.push_back(std::move(timer));
  }
}

// The notice goes out first, then the session state follows its code. Codes other than the three
// tested here are passed on to the client and change nothing in the session.
void Connection::connectivity_notice(const ConnectivityNotice& notice) {
  send(error_message(server_version_, -1, notice.code, notice.text));
  // As TWS does: no ticks while its link is down; after 1101 the market-data
  // requests are gone and must be made again, after 1102 they carry on.
  if (notice.code == error_code::kConnectivityLost) session.connectivity_lost = true;
  if (notice.code == error_code::kConnectivityRestoredDataLost) {
    session.connectivity_lost = false;
    session.market_subscriptions.clear();
  }
  if (notice.code == error_code::kConnectivityRestored) session.connectivity_lost = false;
}

}  // namespace vexmoor::tws_sim
