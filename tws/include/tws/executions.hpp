// What a reqExecutions asks for: the broker's ExecutionFilter. An empty text
// and client id 0 leave that criterion out.
#pragma once

#include <string>

namespace tws {

struct ExecutionFilter {
  int client_id = 0;
  std::string account;
  // Executions reported after this moment: "yyyymmdd-hh:mm:ss" in UTC.
  std::string time;
  std::string symbol;
  std::string sec_type;
  std::string exchange;
  std::string side;  // BUY or SELL
};

}  // namespace tws
