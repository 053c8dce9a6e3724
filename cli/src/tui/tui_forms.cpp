// update(): the order ticket and the symbol search.
#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "tui/text_cells.hpp"
#include "tui/tui_lists.hpp"
#include "tui/tui_update_steps.hpp"
#include "vexmoor/terminal_text.hpp"
#include "vexmoor/trading.hpp"
#include "vexmoor/utf8.hpp"

namespace vexmoor::cli::tui {
namespace {

using Field = TicketForm::Field;

constexpr std::size_t kMaxNumberChars = 20;
constexpr std::size_t kMaxSearchChars = 64;
constexpr const char* kTimesInForce[] = {"DAY", "GTC", "IOC"};

bool is_text_field(Field field) {
  return field != Field::Side && field != Field::Type && field != Field::TimeInForce;
}

// The fields in order: the first row's (a LIMIT order's price among them),
// then the second's (the stop, a stop-limit's limit, the trailing distance,
// the stop-loss and take-profit).
std::vector<Field> fields_of(const TicketForm& ticket) {
  std::vector<Field> fields{Field::Side, Field::Quantity, Field::Type};
  if (ticket.type == OrderType::Limit) fields.push_back(Field::Price);
  fields.push_back(Field::TimeInForce);
  if (ticket.type == OrderType::Stop || ticket.type == OrderType::StopLimit)
    fields.push_back(Field::Stop);
  if (ticket.type == OrderType::StopLimit) fields.push_back(Field::Price);
  if (ticket.type == OrderType::TrailingStop) fields.push_back(Field::Trail);
  fields.push_back(Field::StopLoss);
  fields.push_back(Field::TakeProfit);
  return fields;
}

void next_type(TicketForm& ticket, int by) {
  const std::vector<OrderType>& types = ticket.types;
  if (types.empty()) return;
  std::size_t at = 0;
  while (at < types.size() && types[at] != ticket.type) ++at;
  const int count = static_cast<int>(types.size());
  ticket.type =
      types[static_cast<std::size_t>((static_cast<int>(at % types.size()) + by + count) % count)];
}

void move_field(TicketForm& ticket, int by) {
  const std::vector<Field> fields = fields_of(ticket);
  std::size_t at = 0;
  while (at < fields.size() && fields[at] != ticket.field) ++at;
  const int count = static_cast<int>(fields.size());
  ticket.field = fields[static_cast<std::size_t>((static_cast<int>(at) + by + count) % count)];
}

void change_choice(TicketForm& ticket, int by) {
  switch (ticket.field) {
    case Field::Side:
      ticket.buy = !ticket.buy;
      return;
    case Field::Type:
      next_type(ticket, by);
      return;
    case Field::TimeInForce: {
      int at = 0;
      while (at < 3 && ticket.time_in_force != kTimesInForce[at]) ++at;
      ticket.time_in_force = kTimesInForce[(at + by + 3) % 3];
      return;
    }
    default:
      return;
  }
}

std::string& text_of(TicketForm& ticket) {
  switch (ticket.field) {
    case Field::Price:
      return ticket.price;
    case Field::Stop:
      return ticket.stop;
    case Field::Trail:
      return ticket.trail;
    case Field::StopLoss:
      return ticket.stop_loss;
    case Field::TakeProfit:
      return ticket.take_profit;
    default:
      return ticket.quantity;
  }
}

// The last character of a UTF-8 text goes.
void drop_last_char(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((byte & 0xC0) != 0x80) return;
  }
}

// A whole text that is a finite number; absent for anything else.
std::optional<double> number_of(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || !std::isfinite(value))
    return std::nullopt;
  return value;
}

// A field's number into `out`; false (the form says why) when it is not
// one. An optional field may stay empty.
bool read_field(TicketForm& ticket, Field field, const std::string& text, std::string_view what,
                std::string_view example, std::optional<double>& out, bool optional = false) {
  if (optional && text.empty()) return true;
  const auto value = number_of(text);
  if (!value) {
    ticket.error = fmt::format("The {} is not a number: type e.g. {}", what, example);
    ticket.field = field;
    return false;
  }
  out = *value;
  return true;
}

void submit_ticket(const Step& step, TicketForm& ticket) {
  OrderRequest request;
  request.symbol = ticket.symbol;
  request.side = ticket.buy ? OrderSide::Buy : OrderSide::Sell;
  request.type = ticket.type;
  request.time_in_force = time_in_force_from_name(ticket.time_in_force).value_or(TimeInForce::Day);
  std::optional<double> quantity;
  if (!read_field(ticket, Field::Quantity, ticket.quantity, "quantity", "10", quantity)) return;
  request.quantity = *quantity;
  const std::vector<Field> fields = fields_of(ticket);
  const auto has = [&](Field field) {
    return std::find(fields.begin(), fields.end(), field) != fields.end();
  };
  if (has(Field::Price) &&
      !read_field(ticket, Field::Price, ticket.price, "price", "150.25", request.limit_price)) {
    return;
  }
  if (has(Field::Stop) &&
      !read_field(ticket, Field::Stop, ticket.stop, "stop", "190.50", request.stop_price))
    return;
  // The trailing distance as a price, or with a % sign as a percentage.
  if (has(Field::Trail)) {
    const bool percent = !ticket.trail.empty() && ticket.trail.back() == '%';
    const std::string distance =
        percent ? ticket.trail.substr(0, ticket.trail.size() - 1) : ticket.trail;
    if (!read_field(ticket, Field::Trail, distance, "trailing distance", "0.50 or 1%",
                    percent ? request.trailing_percent : request.trailing_amount)) {
      return;
    }
  }
  Protection protection;
  if (!read_field(ticket, Field::StopLoss, ticket.stop_loss, "stop-loss", "185",
                  protection.stop_loss, true) ||
      !read_field(ticket, Field::TakeProfit, ticket.take_profit, "take-profit", "200",
                  protection.take_profit, true)) {
    return;
  }
  if (protection.stop_loss || protection.take_profit) request.protection = protection;
  // Said in the form, which hides the log.
  if (auto bad = market_refusal(step, request)) {
    ticket.error = *bad;
    return;
  }
  prepare_order(step, std::move(request));
}

void pick_hit(const Step& step, SearchForm& form) {
  const SymbolSuggest& hit = form.hits[form.selected];
  const std::string symbol = hit.name.value_or(hit.id.value_or(""));
  if (auto bad = check_name_text("symbol", symbol)) {
    form.error = *bad;
    return;
  }
  step.model.mode = Browsing{};
  add_to_watchlist(step, symbol);
}

}  // namespace

void on_ticket_key(const Step& step, const Key& key) {
  TicketForm& ticket = std::get<TicketForm>(step.model.mode);
  switch (key.kind) {
    case Key::Kind::Escape:
      step.model.mode = Browsing{};
      return;
    case Key::Kind::Tab:
    case Key::Kind::Down:
      move_field(ticket, 1);
      return;
    case Key::Kind::BackTab:
    case Key::Kind::Up:
      move_field(ticket, -1);
      return;
    case Key::Kind::Left:
      change_choice(ticket, -1);
      return;
    case Key::Kind::Right:
      change_choice(ticket, 1);
      return;
    case Key::Kind::Backspace:
      if (is_text_field(ticket.field)) drop_last_char(text_of(ticket));
      return;
    case Key::Kind::Enter:
      ticket.error.clear();
      submit_ticket(step, ticket);
      return;
    case Key::Kind::Char:
      break;
    default:
      return;
  }
  if (key.alt) return;
  if (key.ch == U' ') {
    change_choice(ticket, 1);
  } else if (is_text_field(ticket.field) && ((key.ch >= U'0' && key.ch <= U'9') || key.ch == U'.' ||
                                             (key.ch == U'%' && ticket.field == Field::Trail))) {
    std::string& text = text_of(ticket);
    if (text.size() < kMaxNumberChars) text += static_cast<char>(key.ch);
  } else if (key.ch == 0x08) {
    if (is_text_field(ticket.field)) drop_last_char(text_of(ticket));
  }
}

void on_search_key(const Step& step, const Key& key) {
  SearchForm& form = std::get<SearchForm>(step.model.mode);
  switch (key.kind) {
    case Key::Kind::Escape:
      step.model.mode = Browsing{};
      return;
    case Key::Kind::Up:
      if (form.selected > 0) --form.selected;
      return;
    case Key::Kind::Down:
      if (form.selected + 1 < form.hits.size()) ++form.selected;
      return;
    case Key::Kind::Backspace:
      drop_last_char(form.text);
      return;
    case Key::Kind::Enter:
      if (!form.hits.empty() && form.text == form.searched) {
        pick_hit(step, form);
      } else if (!form.text.empty() && !form.request_id) {
        const int id = step.next_id();
        form.request_id = id;
        form.searched = form.text;
        form.hits.clear();
        form.selected = 0;
        form.error.clear();
        step.commands.push_back(RunSearch{id, form.text});
      }
      return;
    case Key::Kind::Char:
      break;
    default:
      return;
  }
  if (key.alt) return;
  if (key.ch == 0x08) {
    drop_last_char(form.text);
  } else if (key.ch >= 0x20 && key.ch != 0x7F && !(key.ch >= 0x80 && key.ch < 0xA0) &&
             display_width(form.text) < kMaxSearchChars) {
    form.text += text::encode_utf8(key.ch);
  }
}

void add_to_watchlist(const Step& step, const std::string& symbol) {
  Model& model = step.model;
  const std::vector<std::string> listed = watchlist_symbols(model);
  if (std::find(listed.begin(), listed.end(), symbol) == listed.end())
    model.added_symbols.push_back(symbol);
  model.focus = PaneId::Watchlist;
  model.selected[PaneId::Watchlist] = symbol;
  subscribe_new_symbols(step);
  step.info(fmt::format("Added {} to the watchlist", terminal_safe(symbol)));
}

}  // namespace vexmoor::cli::tui
