// The day's profit and loss of an account and of each of its positions,
// whichever broker reported it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vexmoor {

struct PositionPnl {
  std::string symbol;
  std::optional<std::string>
      position_code;  // the broker's id of the position (IBKR: the contract id)
  std::optional<double> quantity;
  std::optional<double> daily;
  std::optional<double> unrealized;
  std::optional<double> realized;
  std::optional<double> value;  // the position's market value

  friend bool operator==(const PositionPnl&, const PositionPnl&) = default;
};

struct PnlReport {
  std::string account_id;
  std::optional<double> daily;       // today's total
  std::optional<double> unrealized;  // open positions
  std::optional<double> realized;    // closed today
  std::vector<PositionPnl> positions;
  std::string source;              // where the figures came from, in words
  std::vector<std::string> notes;  // what the source leaves out, one sentence each

  friend bool operator==(const PnlReport&, const PnlReport&) = default;
};

}  // namespace vexmoor
