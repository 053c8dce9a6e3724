#include "net/ws_client.hpp"

namespace vexmoor::net {

struct WsConnection::Impl {
  std::chrono::milliseconds read_timeout{15000};
};

Result<std::unique_ptr<WsConnection>> WsConnection::connect(const WsUpgradeRequest&,
                                                            const WsConnectOptions&) {
  return Error::websocket("the WebSocket client is not built yet");
}

WsConnection::WsConnection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WsConnection::~WsConnection() = default;
void WsConnection::set_read_timeout(std::chrono::milliseconds timeout) { impl_->read_timeout = timeout; }
std::chrono::milliseconds WsConnection::read_timeout() const { return impl_->read_timeout; }
WsRead WsConnection::read() { return {WsReadStatus::Failed, "not built yet"}; }
Result<void> WsConnection::close(std::chrono::milliseconds) { return {}; }

}  // namespace vexmoor::net
