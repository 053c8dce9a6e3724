#include "server.hpp"

#include "server_context.hpp"

#include <boost/beast/websocket.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <string_view>
#include <type_traits>
#include <utility>

namespace dxsim {
namespace websocket = beast::websocket;
namespace {

// Time limits of one HTTP connection. Generous against slow test machines,
// short enough that abandoned connections do not pile up.
constexpr auto kTlsHandshakeTimeout = std::chrono::seconds(10);
// Set when a request's reading begins and again when its response is written. Bytes arriving do
// not extend it, so header and body together must be in within these 60 seconds.
constexpr auto kIdleTimeout = std::chrono::seconds(60);
// Bounds the TLS closing exchange, which waits for the peer; a plain connection closes without
// waiting.
constexpr auto kCloseTimeout = std::chrono::seconds(5);
// Applied twice: by the session while it still searches for the end of the header block, and by
// Beast's parser once the block is complete.
constexpr std::uint32_t kHeaderLimit = 16 * 1024;
// Beyond this many open connections new ones are closed at once.
constexpr int kMaxConnections = 512;

// Tested with `if constexpr`, because a plain stream has no handshake or TLS shutdown to compile
// against.
template <class Stream>
constexpr bool kIsTls = std::is_same_v<Stream, TlsStream>;

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

// The header fields as the client wrote them. Beast keeps fields of one name
// next to each other, which loses the wire order that the log must show.
HeaderList raw_header_fields(std::string_view block) {
  HeaderList out;
  // The first '\n' ends the request line, which is skipped: "GET / HTTP/1.1\r\nHost: a:80\r\n\r\n"
  // gives the single pair "Host", "a:80".
  auto end = block.find('\n');
  while (end != std::string_view::npos) {
    block.remove_prefix(end + 1);
    end = block.find('\n');
    // Without a further '\n', `end` is npos and `substr` takes the rest, so an unterminated last
    // line is still kept before the loop stops.
    const std::string_view line = trim(block.substr(0, end));
    if (line.empty()) break;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    // Splits at the first colon, leaving later ones in the value. The pair owns copies, as the
    // read buffer behind `block` is consumed soon after.
    out.emplace_back(std::string(line.substr(0, colon)), std::string(trim(line.substr(colon + 1))));
  }
  return out;
}

// Where the header block in `data` ends (after its empty line), or npos.
std::size_t header_block_end(std::string_view data) {
  const auto crlf = data.find("\r\n\r\n");
  const auto lf = data.find("\n\n");  // not valid HTTP, but the parser should say so
  if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::string_view::npos;
  if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf + 2 < lf))
    return crlf + 4;
  return lf + 2;
}

// Takes the headers from `raw_headers` rather than from Beast, so that `Platform` and the log see
// them in wire order.
HttpRequest to_http_request(const BeastRequest& request, HeaderList raw_headers) {
  HttpRequest out;
  out.method = std::string(request.method_string());
  out.target = std::string(request.target());
  out.headers = std::move(raw_headers);
  out.body = request.body();
  return out;
}

Json log_entry(long connection_id, const char* kind, const HttpRequest& request, unsigned version,
               unsigned status) {
  Json headers = Json::array();
  // One two-element array per field keeps repeated names and their order, which an object keyed by
  // name would lose.
  for (const auto& [name, value] : request.headers) headers.push_back(Json::array({name, value}));
  Json entry = Json::object();
  entry["conn"] = connection_id;
  entry["kind"] = kind;
  entry["method"] = request.method;
  entry["target"] = request.target;
  // Beast packs the version as major times ten plus minor: 11 becomes "HTTP/1.1".
  entry["version"] = "HTTP/" + std::to_string(version / 10) + "." + std::to_string(version % 10);
  entry["headers"] = std::move(headers);
  entry["body"] = request.body;
  entry["status"] = status;
  return entry;
}

// The simulator's own control requests, outside any base path.
constexpr std::string_view kDropPath = "/__sim/drop";
// One hour. It also keeps the value well inside an int, to which `drop_request` narrows it.
constexpr std::int64_t kMaxDropMs = 3600000;

template <class Stream>
class HttpSession : public Abortable, public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream stream, long id, std::shared_ptr<ConnectionSlot> slot, ServerContext& context)
      : stream_(std::move(stream)),
        id_(id),
        slot_(std::move(slot)),
        context_(context),
        delay_(context.io) {}

  void abort() override {
    delay_.cancel();
    beast::error_code ignored;
    beast::get_lowest_layer(stream_).socket().shutdown(net::ip::tcp::socket::shutdown_both,
                                                       ignored);
    beast::get_lowest_layer(stream_).close();
  }

  void run() {
    // Needs an existing shared owner, so `run` must be called on an object made by `make_shared`,
    // not from the constructor.
    context_.track(this->weak_from_this());
    if constexpr (kIsTls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(kTlsHandshakeTimeout);
      stream_.async_handshake(ssl::stream_base::server,
                              [self = this->shared_from_this()](beast::error_code ec) {
                                if (!ec) self->read_header();
                              });
    } else {
      read_header();
    }
  }

 private:
  void read_header() {
    // A Beast parser handles one message, so every request gets a new one. `buffer_` is not
    // cleared: it may already hold the start of a pipelined next request.
    parser_.emplace();
    parser_->body_limit(context_.max_body_bytes);
    parser_->header_limit(kHeaderLimit);
    beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
    read_header_block();
  }

  // Reads until the whole header block is buffered, keeps its fields as
  // written, then lets Beast parse the same bytes.
  void read_header_block() {
    const std::string_view data(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    const auto end = header_block_end(data);
    if (end != std::string_view::npos) {
      raw_headers_ = raw_header_fields(data.substr(0, end));
      http::async_read_header(stream_, buffer_, *parser_,
                              [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                                self->on_header(ec);
                              });
      return;
    }
    if (buffer_.size() >= kHeaderLimit) return on_read_error(http::error::header_limit);
    stream_.async_read_some(buffer_.prepare(4096), [self = this->shared_from_this()](
                                                       beast::error_code ec, std::size_t bytes) {
      if (ec) return self->on_read_error(ec);
      self->buffer_.commit(bytes);
      self->read_header_block();
    });
  }

  void on_header(beast::error_code ec) {
    if (ec) return on_read_error(ec);
    const auto expect = parser_->get()[http::field::expect];
    // Such a client holds its body back until this interim answer arrives, so waiting for the body
    // first could stall both sides.
    if (beast::iequals(expect, "100-continue")) {
      // Static because `net::buffer` only refers to the text, which must outlive the write.
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      net::async_write(stream_, net::buffer(kContinue),
                       [self = this->shared_from_this()](beast::error_code wec, std::size_t) {
                         if (!wec) self->read_body();
                       });
      return;
    }
    read_body();
  }

  void read_body() {
    // Continues with the parser that has read the header, so body bytes already in `buffer_`
    // count.
    http::async_read(stream_, buffer_, *parser_,
                     [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                       self->on_request(ec);
                     });
  }

  void on_read_error(beast::error_code ec) {
    unsigned status = 0;
    if (ec == http::error::body_limit) {
      status = 413;
    } else if (ec == http::error::header_limit) {
      status = 431;
    } else if (ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message) {
      status = 400;  // the request does not parse
    }
    if (status == 0) return close();
    Json entry = Json::object();
    entry["conn"] = id_;
    entry["kind"] = "bad_request";
    entry["error"] = ec.message();
    entry["status"] = status;
    context_.log.write(entry);
    send(error_response(status, status == 400 ? "BAD_REQUEST" : "TOO_LARGE", ec.message()), 11,
         false);
  }

  void on_request(beast::error_code ec) {
    if (ec) return on_read_error(ec);
    const BeastRequest& beast_request = parser_->get();
    const HttpRequest request = to_http_request(beast_request, std::move(raw_headers_));
    const unsigned version = beast_request.version();

    if (websocket::is_upgrade(beast_request) && context_.platform.is_stream_path(request)) {
      StreamOpening opening = context_.platform.open_stream(request);
      context_.log.write(log_entry(id_, "ws_upgrade", request, version,
                                   opening.accepted ? 101 : opening.refusal.status));
      if (!opening.accepted) return send(std::move(opening.refusal), version, false);
      beast::get_lowest_layer(stream_).expires_never();
      start_websocket(std::move(stream_), parser_->release(), std::move(opening), id_,
                      std::move(slot_), context_);
      return;
    }

    if (request.path() == kDropPath) return drop_request(request, version);

    HttpResponse response = context_.platform.handle(request, now_ms());
    context_.log.write(
        log_entry(id_, "http", request, version, response.drop ? 0 : response.status));
    // A HEAD answer here still carries its body, so the connection cannot stay open.
    send(std::move(response), version,
         beast_request.keep_alive() && beast_request.method() != http::verb::head);
  }

  // POST /__sim/drop?ms=N: answers, then drops every connection (this one
  // too) and refuses new ones for N ms (default: the scenario's drop_ms).
  void drop_request(const HttpRequest& request, unsigned version) {
    HttpResponse response;
    const auto given = request.query_value("ms");
    const auto ms =
        given ? parse_integer(*given) : std::optional<std::int64_t>(context_.platform.drop_ms());
    if (request.method != "POST") {
      response = error_response(405, "METHOD_NOT_ALLOWED", "Use POST");
      response.headers.emplace_back("Allow", "POST");
    } else if (!ms || *ms < 0 || *ms > kMaxDropMs) {
      response = error_response(400, "BAD_REQUEST", "ms must be a whole number from 0 to 3600000");
    } else {
      response = json_response(200, Json{{"refuse_ms", *ms}});
      after_send_ = [&context = context_, refuse_ms = static_cast<int>(*ms)] {
        if (context.drop) context.drop(refuse_ms);
      };
    }
    context_.log.write(log_entry(id_, "http", request, version, response.status));
    send(std::move(response), version, false);
  }

  void send(HttpResponse response, unsigned version, bool keep_alive) {
    if (response.delay_ms > 0) {
      delay_.expires_after(std::chrono::milliseconds(response.delay_ms));
      response.delay_ms = 0;
      delay_.async_wait([self = this->shared_from_this(), response = std::move(response), version,
                         keep_alive](beast::error_code ec) mutable {
        if (!ec) self->send(std::move(response), version, keep_alive);
      });
      return;
    }
    if (response.drop) {
      beast::error_code ignored;
      beast::get_lowest_layer(stream_).socket().shutdown(net::ip::tcp::socket::shutdown_both,
                                                         ignored);
      beast::get_lowest_layer(stream_).close();
      return;
    }
    auto message = std::make_shared<http::response<http::string_body>>();
    message->version(version == 10 ? 10 : 11);
    message->result(response.status);
    message->set(http::field::server, "dxtrade-sim");
    for (const auto& [name, value] : response.headers) message->insert(name, value);
    message->body() = std::move(response.body);
    message->keep_alive(keep_alive);
    message->prepare_payload();
    beast::get_lowest_layer(stream_).expires_after(kIdleTimeout);
    http::async_write(
        stream_, *message,
        [self = this->shared_from_this(), message, keep_alive](beast::error_code ec, std::size_t) {
          if (self->after_send_) std::exchange(self->after_send_, nullptr)();
          if (ec) return self->close();
          if (keep_alive) return self->read_header();
          self->close();
        });
  }

  // TLS sends its closing message, then closes the socket whatever the outcome. A plain stream
  // ends only its sending side here; the socket closes when the session is destroyed.
  void close() {
    if constexpr (kIsTls<Stream>) {
      beast::get_lowest_layer(stream_).expires_after(kCloseTimeout);
      stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {
        beast::get_lowest_layer(self->stream_).close();
      });
    } else {
      beast::error_code ignored;
      stream_.socket().shutdown(net::ip::tcp::socket::shutdown_send, ignored);
    }
  }

  Stream stream_;
  long id_;
  std::shared_ptr<ConnectionSlot> slot_;
  ServerContext& context_;
  beast::flat_buffer buffer_;
  HeaderList raw_headers_;
  std::optional<http::request_parser<http::string_body>> parser_;
  net::steady_timer delay_;
  std::function<void()> after_send_;  // runs once the response is written
};

// Runs a tick every interval on a fixed schedule: each tick is due one
// interval after the last one was due, not after it ran, so that the rate
// holds (a soak at 1 ms would otherwise lose a tenth of its quotes). Ticks
// late by the machine's load are made up, unless the process was held up
// for more than a second.
class Metronome {
 public:
  explicit Metronome(net::io_context& io) : timer_(io) {}

  // An interval of 0 or less: never. The first tick comes after
  // `first_delay_ms` when given, else after one interval.
  void start(int interval_ms, std::function<void()> tick, int first_delay_ms = -1) {
    if (interval_ms <= 0) return;
    interval_ = std::chrono::milliseconds(interval_ms);
    tick_ = std::move(tick);
    due_ = std::chrono::steady_clock::now();
    if (first_delay_ms >= 0) due_ += std::chrono::milliseconds(first_delay_ms) - interval_;
    schedule();
  }

 private:
  void schedule() {
    const auto now = std::chrono::steady_clock::now();
    if (due_ < now - std::chrono::seconds(1)) due_ = now;
    due_ += interval_;
    timer_.expires_at(due_);
    timer_.async_wait([this](beast::error_code ec) {
      if (ec) return;
      tick_();
      schedule();
    });
  }

  net::steady_timer timer_;
  std::chrono::milliseconds interval_{0};
  std::function<void()> tick_;
  std::chrono::steady_clock::time_point due_{};
};

}  // namespace

struct Server::Impl {
  Impl(Platform& platform, RequestLog& log, std::size_t max_body)
      : tls(ssl::context::tls_server),
        context{io, platform, log, max_body, 0, {}, {}},
        acceptor(io),
        signals(io, SIGTERM, SIGINT),
        drop_signal(io, SIGUSR1),
        step_signal(io, SIGUSR2),
        quote_timer(io),
        steady_timer(io),
        metrics_timer(io) {
    context.drop = [this](int ms) { drop(ms); };
    platform.set_scheduler([this](int delay_ms, std::function<void()> action) {
      // The timer lives in its own handler, so it ends with the I/O context.
      auto timer = std::make_shared<net::steady_timer>(io, std::chrono::milliseconds(delay_ms));
      timer->async_wait([timer, action = std::move(action)](beast::error_code ec) {
        if (!ec) action();
      });
    });
  }

  void accept() {
    acceptor.async_accept([this](beast::error_code ec, net::ip::tcp::socket socket) {
      // The acceptor is going away, so the loop ends; after other errors it accepts again.
      if (ec == net::error::operation_aborted) return;
      // A dropped platform takes no one until its delay has passed: the
      // socket closes as it goes out of scope.
      if (!ec && std::chrono::steady_clock::now() >= refuse_until) serve(std::move(socket));
      accept();
    });
  }

  void drop(int ms) {
    std::cerr << "dxtrade-sim: dropping every connection, refusing new ones for " << ms << " ms\n";
    // Replaces an earlier deadline, even a later one. With 0 ms new connections are welcome at
    // once.
    refuse_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // Takes the list out before aborting, so the loop does not depend on `context.live` staying
    // unchanged. Entries whose connection has already ended fail to lock and are skipped.
    auto live = std::move(context.live);
    context.live.clear();
    for (const auto& weak : live) {
      if (auto connection = weak.lock()) connection->abort();
    }
  }

  void watch_drop_signal() {
    drop_signal.async_wait([this](beast::error_code ec, int) {
      if (ec) return;
      drop(context.platform.drop_ms());
      // A signal wait fires once, so it is renewed for the next SIGUSR1.
      watch_drop_signal();
    });
  }

  // SIGUSR2 moves the quotes along their paths.
  void watch_step_signal() {
    step_signal.async_wait([this](beast::error_code ec, int) {
      if (ec) return;
      context.platform.advance_quotes(now_ms());
      watch_step_signal();
    });
  }

  void serve(net::ip::tcp::socket socket) {
    if (context.open_connections >= kMaxConnections) return;  // the socket closes here
    beast::error_code ignored;
    socket.set_option(net::ip::tcp::no_delay(true), ignored);
    const long id = ++connections;
    auto slot = std::make_shared<ConnectionSlot>(context);
    if (use_tls) {
      std::make_shared<HttpSession<TlsStream>>(TlsStream(PlainStream(std::move(socket)), tls), id,
                                               std::move(slot), context)
          ->run();
    } else {
      std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), id,
                                                 std::move(slot), context)
          ->run();
    }
  }

  // Declared in this order on purpose: the I/O context destroys the pending
  // handlers, and with them the connections, which still use the context
  // record and the TLS context; the acceptor, signals and timer must go first.
  ssl::context tls;
  ServerContext context;
  net::io_context io{1};
  net::ip::tcp::acceptor acceptor;
  net::signal_set signals;
  net::signal_set drop_signal;
  net::signal_set step_signal;
  Metronome quote_timer;
  Metronome steady_timer;
  Metronome metrics_timer;
  bool use_tls = false;
  long connections = 0;
  // The clock's epoch, so nothing is refused before the first drop.
  std::chrono::steady_clock::time_point refuse_until{};
};

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because `unique_ptr` needs the complete `Impl` to destroy it.
Server::~Server() = default;

std::unique_ptr<Server> Server::create(const ServerOptions& options, Platform& platform,
                                       RequestLog& log, std::string& error) {
  auto impl = std::make_unique<Impl>(platform, log, options.max_body_bytes);
  beast::error_code ec;
  if (options.tls_certificate && options.tls_private_key) {
    impl->use_tls = true;
    impl->tls.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                          ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                          ssl::context::no_tlsv1_1);
    impl->tls.use_certificate_chain_file(*options.tls_certificate, ec);
    if (ec) {
      error = "cannot load certificate " + *options.tls_certificate + ": " + ec.message();
      return nullptr;
    }
    impl->tls.use_private_key_file(*options.tls_private_key, ssl::context::pem, ec);
    if (ec) {
      error = "cannot load private key " + *options.tls_private_key + ": " + ec.message();
      return nullptr;
    }
  }
  const auto address = net::ip::make_address(options.bind_address, ec);
  if (ec) {
    error = "bad bind address " + options.bind_address + ": " + ec.message();
    return nullptr;
  }
  const net::ip::tcp::endpoint endpoint(address, options.port);
  auto& acceptor = impl->acceptor;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  if (ec) {
    error = "cannot listen on " + options.bind_address + ":" + std::to_string(options.port) + ": " +
            ec.message();
    return nullptr;
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

// Asks the socket, so a requested port 0 gives the one the system picked.
unsigned short Server::port() const { return impl_->acceptor.local_endpoint().port(); }

void Server::run() {
  impl_->signals.async_wait([this](beast::error_code ec, int) {
    if (!ec) impl_->io.stop();
  });
  impl_->accept();
  impl_->watch_drop_signal();
  impl_->watch_step_signal();
  Platform& platform = impl_->context.platform;
  impl_->quote_timer.start(platform.quote_interval_ms(),
                           [&platform] { platform.quote_tick(now_ms()); });
  impl_->steady_timer.start(platform.steady_quote_interval_ms(),
                            [&platform] { platform.steady_tick(now_ms()); });
  // The first metrics come half an interval after the quotes: a platform's
  // messages do not all come at the same instant.
  impl_->metrics_timer.start(
      platform.steady_metrics_interval_ms(), [&platform] { platform.metrics_tick(); },
      platform.steady_metrics_interval_ms() / 2);
  impl_->io.run();
}

// Ends the loop without closing connections; those go when `Impl` is destroyed.
void Server::stop() { impl_->io.stop(); }

}  // namespace dxsim
