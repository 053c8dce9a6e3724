// The time text of executions, as TWS writes it.
#pragma once

#include <ctime>
#include <string>

namespace vexmoor::tws_sim {

// Local time, "yyyymmdd  hh:mm:ss" (two blanks), as TWS writes an
// execution's time.
std::string execution_time_text(std::time_t when);

}  // namespace vexmoor::tws_sim
