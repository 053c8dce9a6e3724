// Request handlers beyond the basic ones of request_handlers.cpp: market
// data (market_data.cpp), what becomes of placed orders (order_outcomes.cpp)
// and executions (executions.cpp).
#pragma once

#include "connection.hpp"

namespace vexmoor::tws_sim {

void req_mkt_data(Connection& c, const DecodedRequest& r);
void cancel_mkt_data(Connection& c, const DecodedRequest& r);
void req_market_data_type(Connection& c, const DecodedRequest& r);

// openOrder then orderStatus of one order.
void send_order(Connection& c, const OrderRecord& order);
// Answers a placeOrder as the scenario's order outcome for its symbol says.
// A modification of an open order is answered at once as working.
void answer_placed_order(Connection& c, const OrderRecord& order, bool modification);
// executions.cpp: reqExecutions by its filter (client id, account, symbol,
// time), and reqPnLSingle for a held position.
void req_executions(Connection& c, const DecodedRequest& r);
void req_pnl_single(Connection& c, const DecodedRequest& r);

}  // namespace vexmoor::tws_sim
