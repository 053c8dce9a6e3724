// Request handlers beyond the basic ones of request_handlers.cpp: market
// data (market_data.cpp), what becomes of placed orders (order_outcomes.cpp)
// and executions (executions.cpp), and what the market does to them
// (order_triggers.cpp).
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
void req_global_cancel(Connection& c);

// Fills the open order at `price` (wire text): the execution, its
// commission, the order's reports (the openOrder only `with_open_order`)
// and the position; then its bracket follows (after_fill).
void fill_at(Gateway& g, std::int64_t order_id, const std::string& price,
             bool with_open_order = true);
// The order's reports go to the connection of the client id that placed it,
// which may be a later connection than the one that sent the order.
void send_order_to_client(Gateway& g, const OrderRecord& order);

// Orders the market moves (order_triggers.cpp). After any move: stops that
// the market reached go at the market, stop-limits work as limits, trailing
// stops follow, a bracket's take-profit fills when the market reaches it.
void run_triggers(Gateway& g);
// After a fill: a parent's children start working; a child's OCA group
// cancels its other orders.
void after_fill(Gateway& g, const OrderRecord& filled);
// The order left the book without a fill (cancelled, rejected): its
// children go with it.
void cancel_linked(Gateway& g, const OrderRecord& gone);
// Cancels an open order: orderStatus Cancelled to its client, then its
// children.
void cancel_open_order(Gateway& g, OrderRecord order);
// Sends a bracket whose last order (`last`, transmit on) arrived: the held
// parent and children with it, answered together.
void release_bracket(Connection& c, const OrderRecord& last);

}  // namespace vexmoor::tws_sim
