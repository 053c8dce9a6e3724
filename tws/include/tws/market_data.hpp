// Market data: the ticks that answer a reqMktData, and TopOfBook, which
// keeps the latest bid, ask, last and trade time of one request from them,
// live or delayed alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "tws/messages.hpp"

namespace tws {

// The kind of data a request gets (reqMarketDataType, marketDataType).
// Delayed data answers where the account has no live subscription and live
// data wherever it has, so asking for Delayed once costs nothing.
enum class MarketDataType : std::int32_t { Live = 1, Frozen = 2, Delayed = 3, DelayedFrozen = 4 };

inline bool is_delayed(MarketDataType type) {
  return type == MarketDataType::Delayed || type == MarketDataType::DelayedFrozen;
}

enum class MarketDataMode {
  Streaming,  // updates until cancelled
  Snapshot,   // one burst, ended by TickSnapshotEnd; no cancel needed
};

// Tick types of a stock's default ticks. Live and delayed data use
// different numbers for the same value.
namespace tick {
inline constexpr std::int32_t kBidSize = 0;
inline constexpr std::int32_t kBid = 1;
inline constexpr std::int32_t kAsk = 2;
inline constexpr std::int32_t kAskSize = 3;
inline constexpr std::int32_t kLast = 4;
inline constexpr std::int32_t kLastSize = 5;
inline constexpr std::int32_t kHigh = 6;
inline constexpr std::int32_t kLow = 7;
inline constexpr std::int32_t kVolume = 8;
inline constexpr std::int32_t kClose = 9;  // the previous day's close
inline constexpr std::int32_t kOpen = 14;
inline constexpr std::int32_t kLastTimestamp = 45;  // seconds since 1970, as text
inline constexpr std::int32_t kHalted = 49;
inline constexpr std::int32_t kDelayedBid = 66;
inline constexpr std::int32_t kDelayedAsk = 67;
inline constexpr std::int32_t kDelayedLast = 68;
inline constexpr std::int32_t kDelayedBidSize = 69;
inline constexpr std::int32_t kDelayedAskSize = 70;
inline constexpr std::int32_t kDelayedLastSize = 71;
inline constexpr std::int32_t kDelayedHigh = 72;
inline constexpr std::int32_t kDelayedLow = 73;
inline constexpr std::int32_t kDelayedVolume = 74;
inline constexpr std::int32_t kDelayedClose = 75;
inline constexpr std::int32_t kDelayedOpen = 76;
inline constexpr std::int32_t kDelayedLastTimestamp = 88;
inline constexpr std::int32_t kDelayedHalted = 90;

// True for the delayed tick types above.
bool is_delayed(std::int32_t tick_type);
}  // namespace tick

// Gateway codes of market data errors carrying the request id.
namespace market_data_error {
// No live subscription under type Live; the request is dead. Ask for
// Delayed and request again with a new request id.
inline constexpr int kNotSubscribed = 354;
// Advisories: the request lives on (delivered as ErrorMessage items).
inline constexpr int kNeedsApiSubscription = 10089;  // like 354 when no tick follows
inline constexpr int kPartlyNotSubscribed = 10090;   // other ticks come
inline constexpr int kDisplayingDelayed = 10167;     // delayed ticks follow
// Final, like every other code but warnings: no retry helps.
inline constexpr int kDelayedNotEnabled = 10168;
inline constexpr int kCompetingSession = 10197;
}  // namespace market_data_error

// tickPrice (1). The size that belongs to the price (bid, ask, last) comes
// in the same message; no separate tickSize is made of it.
struct TickPrice {
  std::int32_t request_id = 0;
  std::int32_t tick_type = 0;
  // -1 (or 0 with size 0, for bid and ask) means "no quote now".
  double price = 0.0;
  Quantity size = 0.0;  // NaN when the gateway left it unset or sent none
  bool can_auto_execute = false;
  bool past_limit = false;  // server version 109 and up
  bool pre_open = false;    // server version 132 and up

  friend bool operator==(const TickPrice&, const TickPrice&) = default;
};

// tickSize (2): sizes that change without their price, and volume.
struct TickSize {
  std::int32_t request_id = 0;
  std::int32_t tick_type = 0;
  Quantity size = 0.0;  // may be fractional; NaN when unset

  friend bool operator==(const TickSize&, const TickSize&) = default;
};

// tickString (46), e.g. the last trade's time (45, delayed 88).
struct TickString {
  std::int32_t request_id = 0;
  std::int32_t tick_type = 0;
  std::string value;

  friend bool operator==(const TickString&, const TickString&) = default;
};

// tickGeneric (45), e.g. halted (49, delayed 90).
struct TickGeneric {
  std::int32_t request_id = 0;
  std::int32_t tick_type = 0;
  double value = 0.0;

  friend bool operator==(const TickGeneric&, const TickGeneric&) = default;
};

// tickReqParams (81), sent once near the start of an answer.
struct TickReqParams {
  std::int32_t request_id = 0;
  double min_tick = 0.0;
  std::string bbo_exchange;
  std::int32_t snapshot_permissions = 0;

  friend bool operator==(const TickReqParams&, const TickReqParams&) = default;
};

// marketDataType (58): the kind of data that answers this request.
struct MarketDataTypeReport {
  std::int32_t request_id = 0;
  MarketDataType type = MarketDataType::Live;

  friend bool operator==(const MarketDataTypeReport&, const MarketDataTypeReport&) = default;
};

// tickSnapshotEnd (57): a snapshot is complete.
struct TickSnapshotEnd {
  std::int32_t request_id = 0;
  friend bool operator==(const TickSnapshotEnd&, const TickSnapshotEnd&) = default;
};

// What a market data subscription delivers. ErrorMessage items are the
// advisories and warnings about the request (10167, 10090, 10089,
// 2100-2199); any other error for it ends the subscription with a failure
// carrying the gateway's code. A snapshot ends after TickSnapshotEnd.
using MarketDataItem = std::variant<TickPrice, TickSize, TickString, TickGeneric, TickReqParams,
                                    MarketDataTypeReport, ErrorMessage, TickSnapshotEnd>;

// The latest values of one request, whichever of the live and delayed tick
// types they came in.
struct TopOfBook {
  std::optional<double> bid;
  std::optional<double> ask;
  std::optional<double> last;
  std::optional<double> close;                     // the previous day's close, not today's last
  std::optional<std::int64_t> last_trade_time_ms;  // epoch milliseconds
  // Some value came as a delayed tick, or the gateway said the request is
  // answered with delayed data.
  bool delayed = false;

  // Takes one item in; true when a value above changed. A bid or ask of
  // "no quote now" clears that side.
  bool apply(const MarketDataItem& item);

  friend bool operator==(const TopOfBook&, const TopOfBook&) = default;
};

}  // namespace tws
