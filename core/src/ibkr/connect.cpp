#include "vexmoor/ibkr/connect.hpp"

namespace vexmoor::ibkr {

Result<BrokerSession> connect(const Config&) {
  return Error::config("the IBKR adapter is not built yet");
}

}  // namespace vexmoor::ibkr
