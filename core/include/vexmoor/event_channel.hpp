// The channel a broker stream delivers its events on.
//
// A reader that parses faster than its consumer takes (a connect still
// busy with its snapshot, a starved thread) must not queue every quote of a
// busy market: a quote that finds one of its symbol still waiting takes that
// one's place and the fields it lacks, so at most one quote per symbol waits
// and it is the newest. Every other event is kept, in order. A notice ends
// replacing: a quote sent after the broker said its connection came back is
// never taken before that notice.
#pragma once

#include <string>

#include "vexmoor/channel.hpp"
#include "vexmoor/events.hpp"

namespace vexmoor {

struct NewestEventQuoteWaits {
  static const std::string* replacement_key(const BrokerEvent& event);
  static bool ends_replacement(const BrokerEvent& event);
  static void absorb(BrokerEvent& newer, BrokerEvent&& older);
};

using BrokerEvents = Receiver<BrokerEvent, NewestEventQuoteWaits>;
using BrokerEventSender = Sender<BrokerEvent, NewestEventQuoteWaits>;

inline std::pair<BrokerEventSender, BrokerEvents> make_event_channel() {
  return make_channel<BrokerEvent, NewestEventQuoteWaits>();
}

// Fills the fields `newer` lacks from `older`: an absent field carries no
// news (as in AppState::apply), so a replaced quote's known prices live on.
void keep_known_prices(PriceQuote& newer, const PriceQuote& older);

}  // namespace vexmoor
