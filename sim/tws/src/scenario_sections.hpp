// Readers of the scenario's live-trading sections: order outcomes, market
// data, steady quotes, connectivity notices, the drop delay and the earlier
// executions.
#pragma once

#include "scenario_reader.hpp"
#include "tws_sim/scenario.hpp"

namespace vexmoor::tws_sim::scenario_detail {

// Each reads its key of `top` when present.
void read_order_outcome(ObjectReader& top, Scenario& s);
void read_modify_outcome(ObjectReader& top, Scenario& s);
void read_market_data(ObjectReader& top, Scenario& s);
void read_steady_quotes(ObjectReader& top, Scenario& s);
void read_connectivity_notices(ObjectReader& top, Scenario& s);
void read_drop_ms(ObjectReader& top, Scenario& s);
// executions.cpp: the executions kept from earlier in the day.
void read_executions(ObjectReader& top, Scenario& s);

}  // namespace vexmoor::tws_sim::scenario_detail
