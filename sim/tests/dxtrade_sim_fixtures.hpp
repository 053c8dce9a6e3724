// Shared scenario and raw-socket helpers of the simulator tests.
#pragma once

#include "dxtrade_sim_process.hpp"

#include <chrono>
#include <string>

namespace dxsim_test {

// Two accounts (a paper one with data, a live one), three instruments (one
// with non-ASCII text, one outside the BMP), one quoted symbol, a fixed CSRF
// token and fast quotes.
Json basic_scenario();

// Sends `request` on a fresh connection to 127.0.0.1:port and returns what
// arrives until the server closes or `timeout` passes; with `abort_early` the
// connection is closed right after sending.
std::string raw_exchange(unsigned short port, const std::string& request,
                         std::chrono::milliseconds timeout = std::chrono::seconds(3),
                         bool abort_early = false);

}  // namespace dxsim_test
