/*
 * Builds the journal's record of a request to the broker, without writing or sending it. An
 * order's record goes through the general builder first and then gains the position before it and
 * its quantity. sent_order picks five fields back out of such a record.
 */
#include "vexmoor/sent_request.hpp"

#include "vexmoor/clock.hpp"

namespace vexmoor {

JournalSent journal_sent(const BrokerHandle& handle, const std::string& account, std::string kind,
                         std::string ref, std::string preview, std::string symbol,
                         std::optional<std::string> order_id) {
  while (!preview.empty() && preview.back() == '\n') preview.pop_back();
  JournalSent sent;
  // The time is that of this call, not one handed in by the caller.
  sent.time_ms = epoch_ms_now();
  sent.broker = handle.broker_name();
  sent.account = account;
  sent.kind = std::move(kind);
  sent.ref = std::move(ref);
  sent.preview = std::move(preview);
  sent.symbol = std::move(symbol);
  sent.order_id = std::move(order_id);
  return sent;
}

JournalSent journal_sent_order(const BrokerHandle& handle, const std::string& account,
                               const OrderRequest& request, std::string preview,
                               double position_before) {
  JournalSent sent = journal_sent(handle, account, "order", request.client_ref, std::move(preview),
                                  request.symbol);
  sent.position_before = position_before;
  sent.quantity = request.quantity;
  return sent;
}

SentOrder sent_order(const JournalSent& sent) {
  // Filled by position, so this order must follow SentOrder's own.
  return {sent.ref, sent.symbol, sent.time_ms, sent.position_before, sent.quantity};
}

}  // namespace vexmoor
