#include "tws_sim/server.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <iostream>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include "connection.hpp"
#include "gateway.hpp"
#include "handlers.hpp"

namespace vexmoor::tws_sim {

namespace asio = boost::asio;
using asio::ip::tcp;

// Members are destroyed in reverse order: the I/O objects (and with them the
// connections that pending handlers keep alive) go before the gateway state.
struct Server::Impl {
  Impl(Scenario scenario, std::unique_ptr<RequestLog> log)
      : gateway(std::move(scenario), std::move(log)),
        acceptor(io),
        signals(io),
        drop_signal(io),
        step_signal(io),
        stdin_watch(io),
        steady_timer(io) {}

  void accept_next();
  void watch_stdin();
  void watch_drop_signal();
  void watch_step_signal();
  void drop(std::chrono::milliseconds refuse_for);
  // The market moved: every stream gets the new prices, and working orders
  // meet them.
  void market_moved();
  void schedule_steady_ticks();
  void shutdown();
  std::vector<std::shared_ptr<Connection>> open_connections() const;

  Gateway gateway;
  asio::io_context io;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::signal_set drop_signal;
  asio::signal_set step_signal;
  asio::posix::stream_descriptor stdin_watch;
  asio::steady_timer steady_timer;
  std::array<char, 256> stdin_buffer{};
  std::uint16_t port = 0;
  std::chrono::steady_clock::time_point refuse_until{};
};

std::vector<std::shared_ptr<Connection>> Server::Impl::open_connections() const {
  std::vector<std::shared_ptr<Connection>> open;
  for (const auto& [number, weak] : gateway.connections) {
    if (auto connection = weak.lock()) open.push_back(std::move(connection));
  }
  return open;
}

void Server::Impl::accept_next() {
  acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec && std::chrono::steady_clock::now() < refuse_until) {
      // A dropped gateway takes no one until its delay has passed.
      boost::system::error_code ignored;
      socket.close(ignored);
    } else if (!ec) {
      boost::system::error_code ignored;
      socket.set_option(tcp::no_delay(true), ignored);
      const std::uint64_t number = ++gateway.accepted_connections;
      auto connection = std::make_shared<Connection>(std::move(socket), gateway, number);
      gateway.connections[number] = connection;
      connection->start();
    }
    accept_next();
  });
}

void Server::Impl::watch_stdin() {
  stdin_watch.async_read_some(
      asio::buffer(stdin_buffer), [this](const boost::system::error_code& ec, std::size_t) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
          shutdown();  // end of input (or a broken pipe): the parent is gone
          return;
        }
        watch_stdin();
      });
}

void Server::Impl::watch_drop_signal() {
  drop_signal.async_wait([this](const boost::system::error_code& ec, int) {
    if (ec) return;
    drop(gateway.scenario.drop_duration);
    watch_drop_signal();
  });
}

void Server::Impl::watch_step_signal() {
  step_signal.async_wait([this](const boost::system::error_code& ec, int) {
    if (ec) return;
    if (gateway.market.advance_paths()) market_moved();
    watch_step_signal();
  });
}

void Server::Impl::market_moved() {
  for (const auto& connection : open_connections()) connection->send_steady_ticks();
  run_triggers(gateway);
}

void Server::Impl::drop(std::chrono::milliseconds refuse_for) {
  std::cerr << "tws-sim: dropping every connection, refusing new ones for " << refuse_for.count()
            << " ms\n";
  refuse_until = std::chrono::steady_clock::now() + refuse_for;
  for (const auto& connection : open_connections()) connection->close();
}

void Server::Impl::schedule_steady_ticks() {
  steady_timer.expires_after(gateway.scenario.steady_quotes.interval);
  steady_timer.async_wait([this](const boost::system::error_code& ec) {
    if (ec) return;
    gateway.market.step();
    market_moved();
    schedule_steady_ticks();
  });
}

void Server::Impl::shutdown() {
  boost::system::error_code ignored;
  acceptor.close(ignored);
  signals.cancel(ignored);
  drop_signal.cancel(ignored);
  step_signal.cancel(ignored);
  stdin_watch.close(ignored);
  steady_timer.cancel();
  for (const auto& connection : open_connections()) connection->close();
  io.stop();
}

Result<std::unique_ptr<Server>> Server::create(Scenario scenario, const ServerOptions& options) {
  auto log = RequestLog::open(options.log_path);
  if (!log) return std::move(log).error();
  auto impl = std::make_unique<Impl>(std::move(scenario), std::move(*log));
  boost::system::error_code ec;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), options.port);
  impl->acceptor.open(endpoint.protocol(), ec);
  if (!ec) impl->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) impl->acceptor.bind(endpoint, ec);
  if (!ec) impl->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    return Error::io("cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " +
                     ec.message());
  impl->port = impl->acceptor.local_endpoint().port();
  impl->accept_next();
  if (options.stop_on_signals) {
    impl->signals.add(SIGTERM);
    impl->signals.add(SIGINT);
    impl->signals.async_wait([raw = impl.get()](const boost::system::error_code& error, int) {
      if (!error) raw->shutdown();
    });
  }
  if (options.drop_on_sigusr1) {
    impl->drop_signal.add(SIGUSR1);
    impl->watch_drop_signal();
  }
  if (options.step_on_sigusr2) {
    impl->step_signal.add(SIGUSR2);
    impl->watch_step_signal();
  }
  if (impl->gateway.scenario.steady_quotes.interval.count() > 0) impl->schedule_steady_ticks();
  if (options.stop_on_stdin_close) {
    // Only pipes, sockets and terminals can be watched; a file or /dev/null
    // on standard input leaves stopping to the signals.
    // Asio treats a descriptor epoll refuses (/dev/null, a regular file) as
    // always readable, which would read as an immediate end of input.
    struct stat info {};
    const bool watchable =
        ::fstat(STDIN_FILENO, &info) == 0 &&
        (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode) || ::isatty(STDIN_FILENO) == 1);
    const int fd = watchable ? ::dup(STDIN_FILENO) : -1;
    if (fd >= 0) {
      impl->stdin_watch.assign(fd, ec);
      if (ec) {
        ::close(fd);
      } else {
        impl->watch_stdin();
      }
    }
  }
  return std::unique_ptr<Server>(new Server(std::move(impl)));
}

Server::Server(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Server::~Server() = default;

std::uint16_t Server::port() const { return impl_->port; }

void Server::run() { impl_->io.run(); }

void Server::stop() {
  asio::post(impl_->io, [impl = impl_.get()] { impl->shutdown(); });
}

void Server::advance_quotes() {
  asio::post(impl_->io, [impl = impl_.get()] {
    if (impl->gateway.market.advance_paths()) impl->market_moved();
  });
}

void Server::drop_connections(std::optional<std::chrono::milliseconds> refuse_for) {
  asio::post(impl_->io, [impl = impl_.get(), refuse_for] {
    impl->drop(refuse_for.value_or(impl->gateway.scenario.drop_duration));
  });
}

}  // namespace vexmoor::tws_sim
