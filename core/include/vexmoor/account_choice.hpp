// When account.id names an account and the session ended up on another one
// (IBKR: the login does not manage it; DXtrade: the platform refused the
// switch). The reports still show the session's account, but nothing may be
// traded: the user asked for another account. Both adapters' connects say so
// in one line, and every order refusal names the same three things.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "vexmoor/state.hpp"

namespace vexmoor {

struct AccountMismatch {
  std::string configured;            // account.id
  std::optional<std::string> shown;  // the session's current account, if any
  std::vector<std::string> offered;  // the accounts the login offers, in its order

  friend bool operator==(const AccountMismatch&, const AccountMismatch&) = default;
};

// Absent when no account is configured or the session is on it.
std::optional<AccountMismatch> account_mismatch(const std::optional<std::string>& configured,
                                                const AppState& state);

// "Configured account DU999 is not in use: showing DU111 (the login offers
// DU111, DU222)"; the list is left out when the login named none.
std::string mismatch_text(const AccountMismatch& mismatch);

// The line a connect writes on standard error, line feed included.
std::string mismatch_notice(const AccountMismatch& mismatch);

// Why an order, cancel or close is refused: the text and the fix.
std::string mismatch_refusal(const AccountMismatch& mismatch);

}  // namespace vexmoor
