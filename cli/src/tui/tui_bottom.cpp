// The bottom of the trading screen: the log pane or a form in its place,
// and the footer with the keys, the confirmation, or what is awaited.
#include <fmt/format.h>

#include "status_text.hpp"
#include "tui/text_cells.hpp"
#include "tui/tui_frame.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli::tui {
namespace {

std::string clock_of(std::int64_t epoch_ms) {
  return local_clock_text(epoch_ms).value_or("--:--:--");
}

Style level_style(LogEntry::Level level) {
  switch (level) {
    case LogEntry::Level::Good:
      return Style::Good;
    case LogEntry::Level::Error:
      return Style::Error;
    default:
      return Style::Normal;
  }
}

CanvasRow blank(std::size_t width) { return RowBuilder(width).finish(); }

CanvasRow muted(std::string_view text, std::size_t width) {
  RowBuilder row(width);
  row.add(text, Style::Muted);
  return std::move(row).finish();
}

// --- footer -------------------------------------------------------------

struct Hint {
  std::string key;
  std::string what;
};

// The configured hotkeys may take this many rows above the other keys.
constexpr std::size_t kMaxHotkeyRows = 2;

std::string number(double value) { return fmt::format("{}", value); }

std::string hotkey_hint(const Hotkey& hotkey) {
  const std::string offset =
      hotkey.price_offset == 0.0 ? std::string() : fmt::format("{:+}", hotkey.price_offset);
  switch (hotkey.kind) {
    case Hotkey::Kind::LimitBuy:
      // The offset goes below the bid: "bid-0.05".
      return fmt::format(
          "buy {} bid{}", number(hotkey.quantity),
          hotkey.price_offset == 0.0 ? std::string() : fmt::format("{:+}", -hotkey.price_offset));
    case Hotkey::Kind::LimitSell:
      return fmt::format("sell {} ask{}", number(hotkey.quantity), offset);
    case Hotkey::Kind::CloseHalf:
      return "close half";
    case Hotkey::Kind::ClosePosition:
      return "close";
    case Hotkey::Kind::StopLossBreakeven:
      return "stop to breakeven";
    case Hotkey::Kind::MoveStop:
      return fmt::format("stop {}", offset);
    case Hotkey::Kind::Flatten:
      return "flatten";
  }
  return "";
}

std::string_view built_in_hint(BuiltIn action) {
  switch (action) {
    case BuiltIn::FocusNext:
      return "pane";
    case BuiltIn::FocusPrevious:
      return "back";
    case BuiltIn::SelectUp:
    case BuiltIn::SelectDown:
      return "move";
    case BuiltIn::Search:
      return "search";
    case BuiltIn::BuyTicket:
      return "buy";
    case BuiltIn::SellTicket:
      return "sell";
    case BuiltIn::CancelOrder:
      return "cancel";
    case BuiltIn::Quit:
      return "quit";
  }
  return "";
}

// The built-in keys each pane lists, in order.
std::vector<std::pair<Key, BuiltIn>> pane_keys(PaneId pane) {
  std::vector<std::pair<Key, BuiltIn>> keys{{Key::named(Key::Kind::Tab), BuiltIn::FocusNext},
                                            {Key::character(U'j'), BuiltIn::SelectDown}};
  switch (pane) {
    case PaneId::Watchlist:
      keys.push_back({Key::character(U'/'), BuiltIn::Search});
      [[fallthrough]];
    case PaneId::Positions:
      keys.push_back({Key::character(U'b'), BuiltIn::BuyTicket});
      keys.push_back({Key::character(U's'), BuiltIn::SellTicket});
      break;
    case PaneId::Orders:
      keys.push_back({Key::character(U'x'), BuiltIn::CancelOrder});
      break;
    case PaneId::Fills:
    case PaneId::Log:
      break;
  }
  keys.push_back({Key::character(U'q'), BuiltIn::Quit});
  return keys;
}

// The keys of the focused pane: the built-in ones (and bindings that took
// one over), then the hotkeys where they act.
struct BrowsingHints {
  std::vector<Hint> keys;
  std::vector<Hint> hotkeys;
};

BrowsingHints browsing_hints(const Model& model) {
  BrowsingHints hints;
  // A built-in key a binding took shows the binding in every pane, so the
  // user sees why the key no longer does what it used to.
  for (const auto& [key, was] : model.keys.replaced) {
    const auto* hotkey = std::get_if<Hotkey>(model.keys.find(key));
    if (hotkey == nullptr) continue;
    hints.keys.push_back(
        {key_label(key), fmt::format("{} (not {})", hotkey_hint(*hotkey), built_in_hint(was))});
  }
  for (const auto& [key, action] : pane_keys(model.focus)) {
    if (model.keys.replaced.contains(key)) continue;
    // j and k are one hint, as long as both still move.
    const bool both_move =
        key == Key::character(U'j') && !model.keys.replaced.contains(Key::character(U'k'));
    hints.keys.push_back({both_move ? "j/k" : key_label(key), std::string(built_in_hint(action))});
  }
  if (model.focus == PaneId::Watchlist || model.focus == PaneId::Positions) {
    for (const Key& key : model.keys.bound) {
      const auto* hotkey = std::get_if<Hotkey>(model.keys.find(key));
      if (hotkey == nullptr || model.keys.replaced.contains(key)) continue;
      hints.hotkeys.push_back({terminal_safe(hotkey->key_name), hotkey_hint(*hotkey)});
    }
  }
  return hints;
}

std::size_t hints_width(const std::vector<Hint>& hints) {
  std::size_t width = 0;
  for (const Hint& hint : hints) width += display_width(hint.key) + display_width(hint.what) + 3;
  return width;
}

CanvasRow hint_row(const std::vector<Hint>& hints, std::size_t width) {
  RowBuilder row(width);
  for (const Hint& hint : hints) {
    if (row.left() < display_width(hint.key) + 2) break;
    row.add(" " + hint.key, Style::FooterKey);
    row.add(" " + hint.what + " ", Style::Footer);
  }
  return std::move(row).finish(Style::Footer);
}

// The hints over as many rows as they need, at most `max_rows`, each hint
// whole on one row.
std::vector<CanvasRow> hint_rows(const std::vector<Hint>& hints, std::size_t width,
                                 std::size_t max_rows) {
  std::vector<CanvasRow> rows;
  std::vector<Hint> row;
  for (const Hint& hint : hints) {
    if (!row.empty() && hints_width(row) + hints_width({hint}) > width) {
      if (rows.size() + 1 == max_rows) break;
      rows.push_back(hint_row(row, width));
      row.clear();
    }
    row.push_back(hint);
  }
  if (!row.empty()) rows.push_back(hint_row(row, width));
  return rows;
}

// The configuration's problems above the keys, one row each; past
// kMaxNoticeRows the last row says how many more the log holds.
constexpr std::size_t kMaxNoticeRows = 3;

std::vector<CanvasRow> notice_rows(const std::vector<std::string>& notice, std::size_t width) {
  std::vector<CanvasRow> rows;
  for (std::size_t i = 0; i < notice.size() && rows.size() < kMaxNoticeRows; ++i) {
    const bool last_row = rows.size() + 1 == kMaxNoticeRows && notice.size() > kMaxNoticeRows;
    RowBuilder row(width);
    row.add(last_row ? fmt::format(" ... {} more in the log", notice.size() - i) : " " + notice[i],
            Style::Error);
    rows.push_back(std::move(row).finish());
  }
  return rows;
}

// The whole prompt, wrapped over as many rows as it needs (at most four).
std::vector<CanvasRow> prompt_rows(std::string_view prompt, std::size_t width) {
  std::vector<CanvasRow> rows;
  std::string_view rest = prompt;
  constexpr std::size_t kMaxRows = 4;
  while (!rest.empty() && rows.size() < kMaxRows) {
    std::size_t take = rest.size();
    while (display_width(rest.substr(0, take)) > width - 1) {
      // Cut at a blank when one is near, else at the width.
      const std::size_t blank_at = rest.substr(0, take - 1).rfind(' ');
      take = blank_at != std::string_view::npos && blank_at > 0 ? blank_at : take - 1;
      while (take > 0 && (static_cast<unsigned char>(rest[take]) & 0xC0) == 0x80) --take;
    }
    RowBuilder row(width);
    row.add(fmt::format(" {}", rest.substr(0, take)), Style::Prompt);
    rows.push_back(std::move(row).finish(Style::Prompt));
    rest.remove_prefix(take);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  }
  return rows;
}

}  // namespace

std::vector<CanvasRow> log_pane(const Model& model, std::size_t width, std::size_t rows) {
  std::vector<CanvasRow> out;
  const bool focused = model.focus == PaneId::Log;
  out.push_back(pane_title("Log", focused, width));
  const std::size_t count = model.log.size();
  const std::size_t first = first_visible(count, model.log_scroll, rows);
  // Newest first.
  for (std::size_t i = first; i < count && out.size() < rows + 1; ++i) {
    const LogEntry& entry = model.log[count - 1 - i];
    const bool selected = focused && i == model.log_scroll;
    RowBuilder row(width);
    row.add(fmt::format(" {} ", clock_of(entry.time_ms)),
            selected ? Style::Selected : Style::Muted);
    row.add(entry.text, selected ? Style::Selected : level_style(entry.level));
    out.push_back(std::move(row).finish(selected ? Style::Selected : Style::Normal));
  }
  while (out.size() < rows + 1) out.push_back(blank(width));
  return out;
}

// The type as the ticket names it; a trailing stop in short.
std::string_view ticket_type_name(OrderType type) {
  return type == OrderType::TrailingStop ? "TRAIL" : order_type_name(type);
}

FormRows ticket_form(const TicketForm& ticket, std::size_t width, std::size_t rows) {
  using Field = TicketForm::Field;
  FormRows form;
  form.rows.push_back(
      pane_title(fmt::format("Order ticket: {}", terminal_safe(ticket.symbol)), true, width));
  const auto field = [&](RowBuilder& row, std::size_t row_index, Field which,
                         std::string_view label, const std::string& value, std::size_t columns) {
    row.add(fmt::format(" {} ", label));
    const bool active = ticket.field == which;
    const bool text = which != Field::Side && which != Field::Type && which != Field::TimeInForce;
    if (active && text)
      form.cursor = std::pair{row_index, row.used() + std::min(display_width(value), columns - 1)};
    row.cell(value, columns, active ? Style::Input : Style::Normal);
  };
  // The first row as a plain ticket has always had it; the stop's fields
  // and the protection on the second.
  RowBuilder fields(width);
  const std::string type(ticket_type_name(ticket.type));
  field(fields, 1, Field::Side, "Side", ticket.buy ? "BUY" : "SELL", 4);
  field(fields, 1, Field::Quantity, " Quantity", ticket.quantity, 10);
  field(fields, 1, Field::Type, " Type", type, std::max<std::size_t>(6, type.size()));
  if (ticket.type == OrderType::Limit) field(fields, 1, Field::Price, " Price", ticket.price, 12);
  field(fields, 1, Field::TimeInForce, " TIF", ticket.time_in_force, 3);
  form.rows.push_back(std::move(fields).finish());
  RowBuilder more(width);
  if (ticket.type == OrderType::Stop || ticket.type == OrderType::StopLimit) {
    field(more, 2, Field::Stop, "Stop", ticket.stop, 10);
    more.add(" ");
  }
  if (ticket.type == OrderType::StopLimit) {
    field(more, 2, Field::Price, "Limit", ticket.price, 10);
    more.add(" ");
  }
  if (ticket.type == OrderType::TrailingStop) {
    field(more, 2, Field::Trail, "Trail", ticket.trail, 8);
    more.add(" ");
  }
  field(more, 2, Field::StopLoss, "SL", ticket.stop_loss, 10);
  field(more, 2, Field::TakeProfit, " TP", ticket.take_profit, 10);
  form.rows.push_back(std::move(more).finish());
  if (!ticket.error.empty()) {
    RowBuilder error(width);
    error.add(fmt::format(" {}", terminal_safe(ticket.error)), Style::Error);
    form.rows.push_back(std::move(error).finish());
  }
  form.rows.push_back(
      muted(" Tab/Up/Down field  Left/Right/Space change  Enter review  Esc close", width));
  while (form.rows.size() < rows + 1) form.rows.push_back(blank(width));
  form.rows.resize(rows + 1);
  if (form.cursor && form.cursor->first > rows) form.cursor.reset();
  return form;
}

FormRows search_form(const SearchForm& search, std::size_t width, std::size_t rows) {
  FormRows form;
  form.rows.push_back(pane_title("Search symbols", true, width));
  RowBuilder input(width);
  input.add(" Find ");
  const std::size_t field_columns = std::min<std::size_t>(40, input.left());
  form.cursor = std::pair{std::size_t{1},
                          input.used() + std::min(display_width(search.text), field_columns - 1)};
  input.cell(search.text, field_columns, Style::Input);
  if (search.request_id) input.add("  searching...", Style::Muted);
  form.rows.push_back(std::move(input).finish());
  if (!search.error.empty()) {
    RowBuilder error(width);
    error.add(fmt::format(" {}", terminal_safe(search.error)), Style::Error);
    form.rows.push_back(std::move(error).finish());
  }
  const std::size_t fixed_rows = form.rows.size() + 1;  // with the help row
  const std::size_t list_rows = rows + 1 > fixed_rows ? rows + 1 - fixed_rows : 0;
  const std::size_t first = first_visible(search.hits.size(), search.selected, list_rows);
  for (std::size_t i = first; i < search.hits.size() && i < first + list_rows; ++i) {
    const SymbolSuggest& hit = search.hits[i];
    const Style style = i == search.selected ? Style::Selected : Style::Normal;
    RowBuilder row(width);
    row.add(" ", style);
    row.cell(terminal_safe(hit.name.value_or(hit.id.value_or("?"))), 16, style);
    row.add(" ", style);
    row.cell(terminal_safe(hit.symbol_type.value_or("")), 10, style);
    row.add(fmt::format(" {}", terminal_safe(hit.description.value_or(""))), style);
    form.rows.push_back(std::move(row).finish(style));
  }
  const char* help = search.hits.empty() ? " Type a name, Enter searches, Esc closes"
                                         : " Up/Down pick  Enter adds to the watchlist  Esc closes";
  form.rows.push_back(muted(help, width));
  while (form.rows.size() < rows + 1) form.rows.push_back(blank(width));
  form.rows.resize(rows + 1);
  return form;
}

std::vector<CanvasRow> footer_rows(const Model& model, std::size_t width) {
  if (const auto* confirmation = std::get_if<Confirmation>(&model.mode)) {
    return prompt_rows(confirmation->prompt, width);
  }
  if (const auto* waiting = std::get_if<Preparing>(&model.mode)) {
    return {hint_row(
        {{"Esc", fmt::format("abandon  (looking up the {} before asking)", waiting->what)}},
        width)};
  }
  if (std::holds_alternative<TicketForm>(model.mode) ||
      std::holds_alternative<SearchForm>(model.mode)) {
    return {hint_row({{"Enter", "next step"}, {"Esc", "close"}}, width)};
  }
  std::vector<CanvasRow> rows = notice_rows(model.notice, width);
  BrowsingHints hints = browsing_hints(model);
  // The hotkeys get a row of their own when both do not fit in one.
  if (hints_width(hints.keys) + hints_width(hints.hotkeys) <= width) {
    for (Hint& hint : hints.hotkeys) hints.keys.push_back(std::move(hint));
    rows.push_back(hint_row(hints.keys, width));
    return rows;
  }
  for (CanvasRow& row : hint_rows(hints.hotkeys, width, kMaxHotkeyRows))
    rows.push_back(std::move(row));
  rows.push_back(hint_row(hints.keys, width));
  return rows;
}

}  // namespace vexmoor::cli::tui
