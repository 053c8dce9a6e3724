#include "tui/key_table.hpp"

#include <cmath>

#include <fmt/format.h>

#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

struct ActionName {
  std::string_view name;
  Hotkey::Kind kind;
};

constexpr ActionName action_names[] = {
    {"limit_buy", Hotkey::Kind::LimitBuy},
    {"limit_sell", Hotkey::Kind::LimitSell},
    {"close_half", Hotkey::Kind::CloseHalf},
    {"close_position", Hotkey::Kind::ClosePosition},
    {"stop_loss_breakeven", Hotkey::Kind::StopLossBreakeven},
    {"move_stop", Hotkey::Kind::MoveStop},
    {"flatten", Hotkey::Kind::Flatten},
};

std::optional<Hotkey::Kind> action_kind(std::string_view name) {
  for (const ActionName& entry : action_names) {
    if (entry.name == name) return entry.kind;
  }
  return std::nullopt;
}

bool is_limit_order(Hotkey::Kind kind) {
  return kind == Hotkey::Kind::LimitBuy || kind == Hotkey::Kind::LimitSell;
}

// The hotkey a binding describes, or why it cannot be used.
std::variant<Hotkey, std::string> hotkey_of(const HotkeyBinding& binding) {
  const std::optional<Hotkey::Kind> kind = action_kind(binding.action);
  if (!kind) {
    return fmt::format(
        "unknown action \"{}\"; use limit_buy, limit_sell, close_half, close_position, "
        "stop_loss_breakeven, move_stop or flatten",
        terminal_safe(binding.action));
  }
  Hotkey hotkey;
  hotkey.kind = *kind;
  hotkey.key_name = binding.key;
  if (is_limit_order(*kind)) {
    if (!binding.quantity || !std::isfinite(*binding.quantity) || *binding.quantity <= 0.0) {
      return fmt::format("{} needs a quantity above zero, e.g. quantity = 1", binding.action);
    }
    hotkey.quantity = *binding.quantity;
    if (binding.price_offset) {
      if (!std::isfinite(*binding.price_offset)) {
        return fmt::format("price_offset must be a finite number, e.g. price_offset = 0.05");
      }
      hotkey.price_offset = *binding.price_offset;
    }
  }
  if (*kind == Hotkey::Kind::MoveStop) {
    if (!binding.price_offset || !std::isfinite(*binding.price_offset) ||
        *binding.price_offset == 0.0) {
      return fmt::format(
          "move_stop needs a price_offset other than zero, e.g. price_offset = 0.10");
    }
    hotkey.price_offset = *binding.price_offset;
  }
  return hotkey;
}

}  // namespace

std::string_view hotkey_action_name(Hotkey::Kind kind) {
  for (const ActionName& entry : action_names) {
    if (entry.kind == kind) return entry.name;
  }
  return "";
}

const KeyAction* KeyTable::find(const Key& key) const {
  const auto found = actions.find(key);
  return found == actions.end() ? nullptr : &found->second;
}

const std::vector<std::pair<Key, BuiltIn>>& built_in_keys() {
  static const std::vector<std::pair<Key, BuiltIn>> keys{
      {Key::named(Key::Kind::Tab), BuiltIn::FocusNext},
      {Key::named(Key::Kind::BackTab), BuiltIn::FocusPrevious},
      {Key::named(Key::Kind::Up), BuiltIn::SelectUp},
      {Key::character(U'k'), BuiltIn::SelectUp},
      {Key::named(Key::Kind::Down), BuiltIn::SelectDown},
      {Key::character(U'j'), BuiltIn::SelectDown},
      {Key::character(U'/'), BuiltIn::Search},
      {Key::character(U'b'), BuiltIn::BuyTicket},
      {Key::character(U's'), BuiltIn::SellTicket},
      {Key::character(U'x'), BuiltIn::CancelOrder},
      {Key::character(U'q'), BuiltIn::Quit},
      {Key::ctrl('C'), BuiltIn::Quit},
  };
  return keys;
}

KeyTable build_key_table(const std::vector<HotkeyBinding>& bindings) {
  KeyTable table;
  for (const auto& [key, action] : built_in_keys()) table.actions.emplace(key, action);
  std::map<Key, std::string> bound;  // key -> the name of the binding that took it
  for (const HotkeyBinding& binding : bindings) {
    const std::string shown = terminal_safe(binding.key);
    auto key = parse_key_name(binding.key);
    if (!key) {
      table.problems.push_back(fmt::format("Hotkey ignored: {}", key.error().text()));
      continue;
    }
    auto hotkey = hotkey_of(binding);
    if (const auto* why = std::get_if<std::string>(&hotkey)) {
      table.problems.push_back(fmt::format("Hotkey \"{}\" ignored: {}", shown, *why));
      continue;
    }
    if (const auto taken = bound.find(*key); taken != bound.end()) {
      table.problems.push_back(
          fmt::format("Hotkey \"{}\" ignored: the key is already bound by \"{}\"", shown,
                      terminal_safe(taken->second)));
      continue;
    }
    bound.emplace(*key, binding.key);
    table.bound.push_back(*key);
    const auto existing = table.actions.find(*key);
    if (existing != table.actions.end()) {
      if (const auto* built_in = std::get_if<BuiltIn>(&existing->second))
        table.replaced.emplace(*key, *built_in);
    }
    table.actions.insert_or_assign(*key, std::get<Hotkey>(std::move(hotkey)));
  }
  return table;
}

}  // namespace vexmoor::cli::tui
