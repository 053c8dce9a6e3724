// What the journal keeps of a request about to go out, and what a lookup
// needs of it later: made one way by every front end.
#pragma once

#include <optional>
#include <string>

#include "vexmoor/broker.hpp"
#include "vexmoor/journal.hpp"
#include "vexmoor/order_lookup.hpp"
#include "vexmoor/orders.hpp"

namespace vexmoor {

// The journal's line of a cancel, close or modify about to go out, stamped
// now; the preview without its line end.
JournalSent journal_sent(const BrokerHandle& handle, const std::string& account, std::string kind,
                         std::string ref, std::string preview, std::string symbol,
                         std::optional<std::string> order_id = {});

// A new order's line: with the account's position in its symbol before it
// (position_in of the view it was checked against) and its quantity, which
// a lookup needs to tell a filled order from one never placed.
JournalSent journal_sent_order(const BrokerHandle& handle, const std::string& account,
                               const OrderRequest& request, std::string preview,
                               double position_before);

// An order's line as a lookup takes it.
SentOrder sent_order(const JournalSent& sent);

}  // namespace vexmoor
