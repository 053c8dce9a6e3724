#include "vexmoor/account_choice.hpp"

#include <fmt/format.h>

namespace vexmoor {

std::optional<AccountMismatch> account_mismatch(const std::optional<std::string>& configured,
                                                const AppState& state) {
  if (!configured) return std::nullopt;
  const std::optional<std::string> shown = state.current_account_id();
  if (shown == configured) return std::nullopt;
  AccountMismatch mismatch{*configured, shown, {}};
  for (const Account& account : state.accounts) mismatch.offered.push_back(account.id);
  return mismatch;
}

std::string mismatch_text(const AccountMismatch& mismatch) {
  std::string text = fmt::format("Configured account {} is not in use: showing {}",
                                 mismatch.configured, mismatch.shown.value_or("no account"));
  if (!mismatch.offered.empty())
    text += fmt::format(" (the login offers {})", fmt::join(mismatch.offered, ", "));
  return text;
}

std::string mismatch_notice(const AccountMismatch& mismatch) {
  return fmt::format(
      "[account] {}; nothing will be traded until account.id names an account the login can "
      "switch to\n",
      mismatch_text(mismatch));
}

std::string mismatch_refusal(const AccountMismatch& mismatch) {
  return mismatch_text(mismatch) +
         "; nothing sent. Set account.id to an account the login can switch to";
}

}  // namespace vexmoor
