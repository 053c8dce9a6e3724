#include "dxtrade_sim_fixtures.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace dxsim_test {

Json basic_scenario() {
  return Json::parse(R"({
    "credentials": [{"username": "demo", "password": "demo"}],
    "csrf_token": "tok-123",
    "accounts": [
      {"id": 1001, "accountCode": "D1", "paperMoney": true, "currency": "USD",
       "metrics": {"equity": 5000.5, "availableFunds": 4000},
       "positions": [{"accountId": "1001", "positionKey": {"instrumentId": 1, "positionCode": "P1"}, "quantity": 10}],
       "orders": [{"orderId": 5, "orderChainId": 5, "status": "WORKING", "quantity": 2, "createdTime": 1000}],
       "history": [{"orderId": 4, "orderChainId": 4, "status": "COMPLETED", "createdTime": 2000},
                   {"orderId": 3, "orderChainId": 3, "status": "COMPLETED", "createdTime": 9000}]},
      {"id": "ACC-2", "accountCode": "D2", "paperMoney": false, "currency": "EUR", "metrics": null}
    ],
    "instruments": [
      {"id": 1, "symbol": "EUR/USD", "description": "Euro vs US Dollar", "type": "FOREX", "precision": 5},
      {"id": 2, "symbol": "SOGN", "description": "Société Générale €", "type": "STOCK"},
      {"id": 3, "symbol": "RKT", "description": "Rocket 🚀", "type": "STOCK"}
    ],
    "quotes": [{"symbol": "EUR/USD", "bid": 1.1, "ask": 1.1002}],
    "short_locate_destinations": ["LOC1"],
    "quote_interval_ms": 50
  })");
}

std::string raw_exchange(unsigned short port, const std::string& request,
                         std::chrono::milliseconds timeout, bool abort_early) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string received;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    std::size_t sent = 0;
    while (sent < request.size()) {
      const ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    if (!abort_early) {
      const auto deadline = std::chrono::steady_clock::now() + timeout;
      while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        received.append(buffer, static_cast<std::size_t>(n));
      }
    }
  }
  close(fd);
  return received;
}

}  // namespace dxsim_test
