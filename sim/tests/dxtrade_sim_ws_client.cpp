#include "dxtrade_sim_ws_client.hpp"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>

namespace dxsim_test {
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;

struct WsClient::Connection {
  virtual ~Connection() = default;
  virtual std::string open(unsigned short port, const std::string& target,
                           const std::vector<std::pair<std::string, std::string>>& headers,
                           int* refused) = 0;
  virtual WsEvent next(std::chrono::milliseconds timeout) = 0;
  virtual void send_text(const std::string& text) = 0;
};

namespace {

constexpr auto kConnectTimeout = std::chrono::seconds(10);

template <class NextLayer>
class BasicConnection : public WsClient::Connection {
 public:
  template <class... Args>
  explicit BasicConnection(Args&&... args) : ws_(io_, std::forward<Args>(args)...) {}

  ~BasicConnection() override {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
  }

  std::string open(unsigned short port, const std::string& target,
                   const std::vector<std::pair<std::string, std::string>>& headers,
                   int* refused) override {
    const net::ip::tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), port);
    beast::error_code ec = net::error::timed_out;
    bool done = false;
    beast::get_lowest_layer(ws_).async_connect(endpoint, [&](beast::error_code e) {
      ec = e;
      done = true;
    });
    if (!run_until(done, kConnectTimeout) || ec) return "connect: " + ec.message();
    if constexpr (!std::is_same_v<NextLayer, beast::tcp_stream>) {
      done = false;
      ec = net::error::timed_out;
      ws_.next_layer().async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
        ec = e;
        done = true;
      });
      if (!run_until(done, kConnectTimeout) || ec) return "tls: " + ec.message();
    }
    ws_.set_option(websocket::stream_base::decorator([headers](websocket::request_type& request) {
      for (const auto& [name, value] : headers) request.set(name, value);
    }));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
      if (kind == websocket::frame_type::ping)
        events_.push_back({WsEvent::Kind::Ping, std::string(payload)});
    });
    websocket::response_type response;
    done = false;
    ec = net::error::timed_out;
    ws_.async_handshake(response, "127.0.0.1:" + std::to_string(port), target,
                        [&](beast::error_code e) {
                          ec = e;
                          done = true;
                        });
    if (!run_until(done, kConnectTimeout) || ec) {
      if (refused != nullptr) *refused = static_cast<int>(response.result_int());
      return "upgrade: " + ec.message();
    }
    return "";
  }

  WsEvent next(std::chrono::milliseconds timeout) override {
    if (events_.empty() && !reading_) {
      reading_ = true;
      ws_.async_read(buffer_, [this](beast::error_code ec, std::size_t) {
        reading_ = false;
        WsEvent event;
        if (ec == websocket::error::closed) {
          event.kind = WsEvent::Kind::Close;
          event.close_code = ws_.reason().code;
          event.data = std::string(ws_.reason().reason.data(), ws_.reason().reason.size());
        } else if (ec) {
          event.kind = WsEvent::Kind::Error;
          event.data = ec.message();
        } else {
          event.kind = ws_.got_text() ? WsEvent::Kind::Text : WsEvent::Kind::Binary;
          event.data = beast::buffers_to_string(buffer_.data());
          buffer_.consume(buffer_.size());
        }
        events_.push_back(std::move(event));
      });
    }
    bool never = false;
    run_until(never, timeout, /*stop_on_event=*/true);
    if (events_.empty()) return {};
    WsEvent event = std::move(events_.front());
    events_.pop_front();
    return event;
  }

  void send_text(const std::string& text) override {
    bool done = false;
    ws_.text(true);
    ws_.async_write(net::buffer(text), [&](beast::error_code, std::size_t) { done = true; });
    run_until(done, kConnectTimeout);
  }

 private:
  // Runs the I/O until `flag` is set (or an event is queued), at most `limit`.
  bool run_until(bool& flag, std::chrono::steady_clock::duration limit,
                 bool stop_on_event = false) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!flag && !(stop_on_event && !events_.empty())) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (io_.stopped()) io_.restart();
      io_.run_one_until(deadline);
    }
    return true;
  }

  net::io_context io_;
  websocket::stream<NextLayer> ws_;
  beast::flat_buffer buffer_;
  std::deque<WsEvent> events_;
  bool reading_ = false;
};

ssl::context& client_tls() {
  static ssl::context context = [] {
    ssl::context c(ssl::context::tls_client);
    c.set_verify_mode(ssl::verify_none);  // the tests make their own certificate
    return c;
  }();
  return context;
}

}  // namespace

WsClient::WsClient() = default;
WsClient::~WsClient() = default;

std::string WsClient::connect(unsigned short port, const std::string& target,
                              const std::vector<std::pair<std::string, std::string>>& headers,
                              bool tls, int* refused_status) {
  if (tls) {
    connection_ =
        std::make_unique<BasicConnection<beast::ssl_stream<beast::tcp_stream>>>(client_tls());
  } else {
    connection_ = std::make_unique<BasicConnection<beast::tcp_stream>>();
  }
  return connection_->open(port, target, headers, refused_status);
}

WsEvent WsClient::next(std::chrono::milliseconds timeout) {
  if (!connection_) return {WsEvent::Kind::Error, "not connected"};
  return connection_->next(timeout);
}

std::string WsClient::next_text(std::chrono::milliseconds timeout) {
  const WsEvent event = next(timeout);
  EXPECT_EQ(event.kind, WsEvent::Kind::Text)
      << "got kind " << static_cast<int>(event.kind) << ": " << event.data;
  return event.data;
}

void WsClient::send_text(const std::string& text) {
  if (connection_) connection_->send_text(text);
}

std::string stream_target(const std::string& base_path) {
  return base_path +
         "/client/connector?X-Atmosphere-tracking-id=0&X-Atmosphere-Framework=2.3.2-javascript"
         "&X-Atmosphere-Transport=websocket&X-Atmosphere-TrackMessageSize=true"
         "&Content-Type=text%2Fx-gwt-rpc%3B+charset%3DUTF-8&X-atmo-protocol=true&sessionState=dx-"
         "new"
         "&guest-mode=false";
}

}  // namespace dxsim_test
