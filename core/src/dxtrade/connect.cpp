#include "vexmoor/dxtrade/connect.hpp"

namespace vexmoor::dxtrade {

Result<BrokerSession> connect(const Config&) {
  return Error::config("the DXtrade adapter is not built yet");
}

}  // namespace vexmoor::dxtrade
