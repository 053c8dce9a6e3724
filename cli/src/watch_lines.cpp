#include "watch_lines.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "metric_fields.hpp"
#include "overloaded.hpp"
#include "quote_table.hpp"
#include "report_format.hpp"
#include "status_text.hpp"
#include "vexmoor/records_json.hpp"
#include "vexmoor/terminal_text.hpp"

namespace vexmoor::cli {
namespace {

std::string safe_or_missing(const std::optional<std::string>& text) {
  return text ? terminal_safe(*text) : std::string(kNoValue);
}

// " 1001" or nothing for an event about the current account.
std::string account_suffix(const std::string& account_id) {
  return account_id.empty() ? std::string() : " " + terminal_safe(account_id);
}

std::string_view notice_kind_name(event::Notice::Kind kind) {
  switch (kind) {
    case event::Notice::Kind::Order:
      return "Order";
    case event::Notice::Kind::ConnectionLost:
      return "ConnectionLost";
    case event::Notice::Kind::ConnectionRestored:
      return "ConnectionRestored";
    case event::Notice::Kind::ConnectionRestoredDataLost:
      return "ConnectionRestoredDataLost";
    case event::Notice::Kind::Info:
      break;
  }
  return "Info";
}

std::string account_text(const Account& account) {
  std::string text = terminal_safe(account.id);
  if (account.code && *account.code != account.id)
    text += " (" + terminal_safe(*account.code) + ")";
  text += account.paper == true ? " Paper" : " Live";
  return text;
}

template <class Item, class Describe>
std::string listed(const std::vector<Item>& items, Describe describe) {
  std::string out = fmt::format(" ({})", items.size());
  for (std::size_t i = 0; i < items.size(); ++i) out += (i == 0 ? ": " : ", ") + describe(items[i]);
  return out;
}

std::string order_text(const Order& order) {
  return fmt::format("{} {} {} {} {}", safe_or_missing(order.order_id),
                     safe_or_missing(order.instrument), safe_or_missing(order.side),
                     safe_or_missing(order.order_type), safe_or_missing(order.status));
}

std::string position_text(const Position& position) {
  std::optional<std::string> name = position.symbol;
  if (!name && position.position_key) name = position.position_key->position_code;
  return fmt::format("{} {}", safe_or_missing(name), price_text(position.quantity, std::nullopt));
}

std::string position_metric_text(const PositionMetric& metric) {
  const std::optional<std::string>& name = metric.position_code ? metric.position_code : metric.uid;
  return fmt::format("{} P&L {}", safe_or_missing(name),
                     metric.open_pl ? fixed(*metric.open_pl, 2) : "-");
}

std::string quote_line(const PriceQuote& quote) {
  std::string out = "Quote " + terminal_safe(quote.symbol);
  std::string separator = ": ";
  const auto add = [&](std::string_view label, const std::string& value) {
    out += separator;
    out += label;
    out += ' ';
    out += value;
    separator = ", ";
  };
  if (quote.bid) add("bid", price_text(quote.bid, std::nullopt));
  if (quote.ask) add("ask", price_text(quote.ask, std::nullopt));
  if (quote.last) add("last", price_text(quote.last, std::nullopt));
  if (quote.time) add("time", epoch_ms_to_iso(*quote.time));
  return out;
}

std::string metrics_line(const event::AccountMetrics& event) {
  std::string out = "AccountMetrics" + account_suffix(event.account_id);
  std::string separator = ": ";
  for (const MetricField& field : kMetricFields) {
    if (const auto& value = event.metrics.*field.value) {
      out += fmt::format("{}{} {}", separator, field.label, fixed(*value, 2));
      separator = ", ";
    }
  }
  return out;
}

// The payload's members as one JSON object.
std::string payload_json(const BrokerEvent& event) {
  JsonWriter out;
  std::visit(Overloaded{
                 [&](const event::Accounts& e) {
                   out.begin_object();
                   out.key("accounts");
                   write_json(out, e.accounts);
                   out.key("current");
                   write_json(out, e.current);
                   out.end_object();
                 },
                 [&](const event::AccountSwitched& e) {
                   out.begin_object();
                   out.member("accountId", std::optional<std::string>(e.account_id));
                   out.end_object();
                 },
                 [&](const event::AccountMetrics& e) {
                   out.begin_object();
                   out.member("accountId", std::optional<std::string>(e.account_id));
                   out.key("metrics");
                   write_json(out, e.metrics);
                   out.end_object();
                 },
                 [&](const event::Orders& e) {
                   out.begin_object();
                   out.member("accountId", std::optional<std::string>(e.account_id));
                   out.key("orders");
                   write_json(out, e.orders);
                   out.end_object();
                 },
                 [&](const event::Positions& e) {
                   out.begin_object();
                   out.member("accountId", std::optional<std::string>(e.account_id));
                   out.key("positions");
                   write_json(out, e.positions);
                   out.end_object();
                 },
                 [&](const event::Instruments& e) {
                   out.begin_object();
                   out.key("instruments");
                   write_json(out, e.instruments);
                   out.end_object();
                 },
                 [&](const event::Quote& e) { write_json(out, e.quote); },
                 [&](const event::ShortLocateDestinations& e) {
                   out.begin_object();
                   out.key("destinations");
                   out.begin_array();
                   for (const std::string& code : e.codes) out.string(code);
                   out.end_array();
                   out.end_object();
                 },
                 [&](const event::Heartbeat&) {
                   out.begin_object();
                   out.end_object();
                 },
                 [&](const event::Notice& e) {
                   out.begin_object();
                   out.member("kind", std::optional<std::string>(notice_kind_name(e.kind)));
                   if (e.kind == event::Notice::Kind::Order) {
                     out.member("orderId", std::optional<std::string>(e.order_id));
                   }
                   out.key("code");
                   out.integer(e.code);
                   out.member("text", std::optional<std::string>(e.text));
                   out.end_object();
                 },
                 [&](const event::PositionMetrics& e) {
                   out.begin_object();
                   out.member("accountId", std::optional<std::string>(e.account_id));
                   out.key("positions");
                   write_json(out, e.metrics);
                   out.end_object();
                 },
             },
             event);
  return std::move(out).take();
}

// {"event":"<name>", then the members of `payload` (an object's text).
std::string with_event_name(std::string_view name, const std::string& payload) {
  JsonWriter head;
  head.begin_object();
  head.member("event", std::optional<std::string>(name));
  head.end_object();
  std::string out = std::move(head).take();
  if (payload.size() <= 2) return out;  // "{}"
  out.pop_back();
  out += ',';
  out.append(payload, 1);
  return out;
}

}  // namespace

std::vector<BrokerEvent> state_as_events(const AppState& state) {
  std::vector<BrokerEvent> events;
  const std::string current = state.current_account_id().value_or(std::string());
  events.emplace_back(event::Accounts{state.accounts, state.current_account});
  if (state.metrics) events.emplace_back(event::AccountMetrics{*state.metrics, current});
  events.emplace_back(event::Positions{current, state.positions});
  events.emplace_back(event::Orders{current, state.orders});
  if (!state.instruments.empty()) events.emplace_back(event::Instruments{state.instruments});
  if (!state.short_locate_destinations.empty()) {
    events.emplace_back(event::ShortLocateDestinations{state.short_locate_destinations});
  }
  std::vector<const PriceQuote*> quotes;
  quotes.reserve(state.quotes.size());
  for (const auto& [symbol, quote] : state.quotes) quotes.push_back(&quote);
  std::sort(quotes.begin(), quotes.end(),
            [](const PriceQuote* a, const PriceQuote* b) { return a->symbol < b->symbol; });
  for (const PriceQuote* quote : quotes) events.emplace_back(event::Quote{*quote});
  return events;
}

std::string_view event_name(const BrokerEvent& event) {
  return std::visit(
      Overloaded{
          [](const event::Accounts&) { return "Accounts"; },
          [](const event::AccountSwitched&) { return "AccountSwitched"; },
          [](const event::AccountMetrics&) { return "AccountMetrics"; },
          [](const event::Orders&) { return "Orders"; },
          [](const event::Positions&) { return "Positions"; },
          [](const event::Instruments&) { return "Instruments"; },
          [](const event::Quote&) { return "Quote"; },
          [](const event::ShortLocateDestinations&) { return "ShortLocateDestinations"; },
          [](const event::Heartbeat&) { return "Heartbeat"; },
          [](const event::Notice&) { return "Notice"; },
          [](const event::PositionMetrics&) { return "PositionMetrics"; },
      },
      event);
}

std::string event_line(const BrokerEvent& event) {
  return std::visit(
      Overloaded{
          [](const event::Accounts& e) {
            std::string out =
                "Accounts: current " + (e.current ? account_text(*e.current) : std::string("none"));
            return out + "; available" +
                   listed(e.accounts, [](const Account& a) { return terminal_safe(a.id); });
          },
          [](const event::AccountSwitched& e) {
            return "AccountSwitched: " + terminal_safe(e.account_id);
          },
          [](const event::AccountMetrics& e) { return metrics_line(e); },
          [](const event::Orders& e) {
            return "Orders" + account_suffix(e.account_id) + listed(e.orders, order_text);
          },
          [](const event::Positions& e) {
            return "Positions" + account_suffix(e.account_id) + listed(e.positions, position_text);
          },
          [](const event::Instruments& e) {
            return fmt::format("Instruments: {}", e.instruments.size());
          },
          [](const event::Quote& e) { return quote_line(e.quote); },
          [](const event::ShortLocateDestinations& e) {
            return "ShortLocateDestinations" +
                   listed(e.codes, [](const std::string& c) { return terminal_safe(c); });
          },
          [](const event::Heartbeat&) { return std::string("Heartbeat"); },
          [](const event::Notice& e) {
            std::string out = "Notice " + std::string(notice_kind_name(e.kind));
            if (e.kind == event::Notice::Kind::Order) out += " " + terminal_safe(e.order_id);
            if (e.code != 0) out += fmt::format(" {}", e.code);
            return out + ": " + terminal_safe(e.text);
          },
          [](const event::PositionMetrics& e) {
            return "PositionMetrics" + account_suffix(e.account_id) +
                   listed(e.metrics, position_metric_text);
          },
      },
      event);
}

std::string event_json(const BrokerEvent& event) {
  return with_event_name(event_name(event), payload_json(event));
}

std::string connection_json(const ConnectionState& state) {
  switch (state.kind) {
    case ConnectionState::Kind::Disconnected: {
      JsonWriter out;
      out.begin_object();
      out.member("reason", std::optional<std::string>(state.reason));
      out.end_object();
      return with_event_name("Disconnected", std::move(out).take());
    }
    case ConnectionState::Kind::Reconnected:
      return with_event_name("Reconnected", "{}");
    default:
      return {};
  }
}

std::vector<std::string> item_lines(const SupervisorItem& item, bool json) {
  const auto line_of = [json](const BrokerEvent& event) {
    return json ? event_json(event) : event_line(event);
  };
  std::vector<std::string> lines;
  if (const auto* fresh = std::get_if<FreshState>(&item)) {
    for (const BrokerEvent& event : state_as_events(fresh->state)) lines.push_back(line_of(event));
  } else if (const auto* event = std::get_if<BrokerEvent>(&item)) {
    lines.push_back(line_of(*event));
  } else if (const auto* change = std::get_if<ConnectionState>(&item)) {
    std::string line = json ? connection_json(*change) : connection_line(*change);
    if (!line.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace vexmoor::cli
