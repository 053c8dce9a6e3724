// The `watch` screen without a terminal: how supervisor items change the
// state and the view, and the frames built from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tui/theme.hpp"
#include "tui/watch_keys.hpp"
#include "tui/watch_model.hpp"
#include "tui/watch_panes.hpp"

namespace vexmoor::cli::tui {
namespace {

AppState paper_account(bool paper = true) {
  Account account;
  account.id = "1001";
  account.code = "E2E-1001";
  account.paper = paper;
  account.currency = "USD";
  AppState state;
  state.apply(event::Accounts{{account}, account});
  AccountMetrics metrics;
  metrics.equity = 50250.5;
  metrics.available_funds = 41000.25;
  metrics.open_pl = 250.5;
  state.apply(event::AccountMetrics{metrics, "1001"});
  return state;
}

Position position(const std::string& symbol, double quantity) {
  Position p;
  p.symbol = symbol;
  p.quantity = quantity;
  p.cost = 1.0;
  p.cost_basis = 1.0;
  return p;
}

ConnectionState connection(ConnectionState::Kind kind, std::string reason = {}) {
  ConnectionState state;
  state.kind = kind;
  state.reason = std::move(reason);
  return state;
}

WatchView view_of(std::vector<std::string> watched = {}) {
  WatchView view;
  view.broker = "dxtrade";
  view.endpoint = "http://127.0.0.1:8080";
  view.watched = std::move(watched);
  view.connection = connection(ConnectionState::Kind::Connected);
  view.last_event_time = "12:00:03";
  return view;
}

// The status row of a connected view, the keys at the right end (their two
// trailing blanks cut).
std::string connected_row(std::size_t width) {
  const std::string left = " Connected | Last event 12:00:03";
  const std::string keys = "q quit  ";
  return left + std::string(width - left.size() - keys.size(), ' ') + "q quit";
}

std::vector<std::string> lines_of(const Canvas& canvas) {
  std::vector<std::string> lines;
  for (const CanvasRow& row : canvas.rows) {
    std::string line;
    for (const Span& span : row) line += span.text;
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

Style style_of(const Canvas& canvas, const std::string& text) {
  for (const CanvasRow& row : canvas.rows) {
    for (const Span& span : row) {
      if (span.text.find(text) != std::string::npos) return span.style;
    }
  }
  return Style::Normal;
}

TEST(WatchScreen, TheWholeAccountOnAScreenThatHoldsIt) {
  AppState state = paper_account();
  state.apply(event::Positions{"1001", {position("EUR/USD", 1000.0)}});
  PriceQuote quote;
  quote.symbol = "EUR/USD";
  quote.bid = 1.0851;
  quote.ask = 1.0853;
  state.apply(event::Quote{quote});
  const Canvas canvas = build_watch_canvas(state, view_of({"EUR/USD", "GBP/USD"}), 22, 80);
  EXPECT_EQ(canvas.rows.size(), 22u);
  EXPECT_EQ(lines_of(canvas), (std::vector<std::string>{
                                  " vexmoor watch | dxtrade | http://127.0.0.1:8080",
                                  "Account 1001 (E2E-1001)   PAPER   USD",
                                  "Equity 50250.50   Available Funds 41000.25   Open P&L 250.50",
                                  "",
                                  "Positions (1)",
                                  "Symbol          Qty         Cost   Cost Basis",
                                  "----------------------------------------------",
                                  "EUR/USD      1000.0         1.00         1.00",
                                  "",
                                  "Pending Orders (0)",
                                  "No pending orders.",
                                  "",
                                  "Quotes (2)",
                                  "Symbol      Bid     Ask  Last  Time",
                                  "EUR/USD  1.0851  1.0853     -  -",
                                  "GBP/USD       -       -     -  -",
                                  "",
                                  "",
                                  "",
                                  "",
                                  "",
                                  connected_row(80),
                              }));
  EXPECT_EQ(style_of(canvas, "PAPER"), Style::Paper);
  EXPECT_EQ(style_of(canvas, "Positions (1)"), Style::PaneTitle);
  EXPECT_EQ(style_of(canvas, "Symbol          Qty"), Style::ColumnHead);
  EXPECT_EQ(style_of(canvas, "Connected"), Style::Good);

  EXPECT_EQ(style_of(build_watch_canvas(paper_account(false), view_of(), 22, 80), "LIVE"),
            Style::Live);
}

TEST(WatchScreen, ASmallScreenShortensEveryPaneAndKeepsTheStatusRow) {
  AppState state = paper_account();
  std::vector<Position> positions;
  for (int i = 0; i < 12; ++i) positions.push_back(position("SYM" + std::to_string(i), i + 1.0));
  state.apply(event::Positions{"1001", positions});
  const std::vector<std::string> lines = lines_of(build_watch_canvas(state, view_of(), 16, 60));
  EXPECT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[4], "Positions (12)");
  EXPECT_EQ(lines[5], "Symbol          Qty         Cost   Cost Basis");
  EXPECT_EQ(lines[8], "... 11 more");
  EXPECT_EQ(lines[10], "Pending Orders (0)");
  EXPECT_EQ(lines[13], "Quotes (0)");
  EXPECT_EQ(lines[14], "No quotes yet.");
  EXPECT_TRUE(lines[15].starts_with(" Connected | Last event 12:00:03")) << lines[15];

  // Down to the status row alone.
  EXPECT_EQ(lines_of(build_watch_canvas(state, view_of(), 1, 60)),
            std::vector<std::string>{connected_row(60)});
  EXPECT_TRUE(build_watch_canvas(state, view_of(), 0, 60).rows.empty());
}

// At every size a pane's rows and its "... N more" add up to the count in
// its title, and column heads never stand without a row under them.
TEST(WatchScreen, ShortenedPanesCountTheirRowsAtEverySize) {
  AppState state = paper_account();
  std::vector<Position> positions;
  for (int i = 0; i < 5; ++i) positions.push_back(position("SYM" + std::to_string(i), i + 1.0));
  state.apply(event::Positions{"1001", positions});
  std::vector<Order> orders(3);
  for (Order& order : orders) order.instrument = "AAPL";
  state.apply(event::Orders{"1001", orders});
  for (const char* symbol : {"EUR/USD", "GBP/USD"}) {
    PriceQuote quote;
    quote.symbol = symbol;
    quote.bid = 1.0;
    state.apply(event::Quote{quote});
  }
  const std::vector<std::pair<std::string, std::size_t>> titles = {
      {"Positions (5)", 5}, {"Pending Orders (3)", 3}, {"Quotes (2)", 2}};
  for (std::size_t height = 2; height <= 30; ++height) {
    const std::vector<std::string> lines =
        lines_of(build_watch_canvas(state, view_of(), height, 60));
    for (const auto& [title, count] : titles) {
      const auto at = std::find(lines.begin(), lines.end(), title);
      if (at == lines.end()) continue;
      std::size_t rows = 0;
      std::size_t hidden = 0;
      bool headed = false;
      for (auto line = at + 1; line != lines.end() - 1 && !line->empty(); ++line) {
        if (line->starts_with("Symbol") || line->starts_with("---")) {
          headed = true;
        } else if (line->starts_with("... ")) {
          hidden = std::stoul(line->substr(4));
        } else {
          ++rows;
        }
      }
      EXPECT_EQ(rows + hidden, count) << title << " at height " << height;
      if (headed) {
        EXPECT_GT(rows, 0u) << title << " at height " << height;
      }
    }
  }
}

TEST(WatchScreen, TheStatusRowSaysHowTheConnectionIs) {
  struct Case {
    ConnectionState connection;
    std::optional<ConnectionState> broker;
    std::string row;
    Style style;
  };
  ConnectionState waiting =
      connection(ConnectionState::Kind::Reconnecting, "HTTP error: Empty reply from server");
  waiting.delay = std::chrono::milliseconds(4000);
  waiting.attempt = 3;
  ConnectionState lost =
      connection(ConnectionState::Kind::BrokerConnectionLost, "Connectivity lost.");
  lost.code = 1100;
  const std::vector<Case> cases = {
      {connection(ConnectionState::Kind::Connecting), std::nullopt,
       " Connecting to http://127.0.0.1:8080... | Last event 12:00:03", Style::Warning},
      {connection(ConnectionState::Kind::Disconnected, "the stream ended"), std::nullopt,
       " Disconnected: the stream ended | Last event 12:00:03", Style::Error},
      {waiting, std::nullopt,
       " Disconnected, reconnecting in 4 s (attempt 3): HTTP error: Empty reply from server | Last "
       "event 12:00:03",
       Style::Error},
      {connection(ConnectionState::Kind::Reconnected), lost,
       " Connected | Broker connectivity lost (1100) | Last event 12:00:03", Style::Good},
  };
  for (const Case& c : cases) {
    WatchView view = view_of();
    view.connection = c.connection;
    view.broker_connectivity = c.broker;
    Canvas canvas{200, 1, {watch_status_row(view, 200)}, std::nullopt};
    std::string row = lines_of(canvas).front();
    if (const std::size_t keys = row.find("    q quit"); keys != std::string::npos) row.erase(keys);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    EXPECT_EQ(row, c.row);
    EXPECT_EQ(style_of(canvas, row.substr(1, 9)), c.style) << c.row;
  }
}

TEST(WatchScreen, TheTitleRowShowsTheRoomOfTheRiskRules) {
  WatchView view = view_of();
  const auto title = [&] {
    Canvas canvas{200, 1, {watch_title_row(view, 200)}, std::nullopt};
    std::string row = lines_of(canvas).front();
    while (!row.empty() && row.back() == ' ') row.pop_back();
    return std::pair{row, canvas};
  };
  const std::string plain = title().first;
  view.risk = ToneText{"Loss room 412.00  Drawdown room 1562.00", Tone::Plain};
  EXPECT_EQ(title().first, plain + " | Loss room 412.00  Drawdown room 1562.00");
  view.risk = ToneText{"LOCKED until 2026-05-05 17:00 EDT", Tone::Error};
  const auto [row, canvas] = title();
  EXPECT_EQ(row, plain + " | LOCKED until 2026-05-05 17:00 EDT");
  EXPECT_EQ(style_of(canvas, "LOCKED"), tui::style_of(Tone::Error, Style::Header));
}

TEST(WatchScreen, ItemsChangeTheStateAndTheView) {
  AppState state;
  WatchView view = view_of();
  view.last_event_time.clear();

  EXPECT_TRUE(update(state, view, connection(ConnectionState::Kind::Connected), "12:00:00"));
  EXPECT_EQ(view.connection.kind, ConnectionState::Kind::Connected);
  EXPECT_TRUE(update(state, view, FreshState{paper_account()}, "12:00:00"));
  EXPECT_EQ(state.current_account_id(), "1001");
  EXPECT_EQ(view.last_event_time, "") << "a fresh state is not an event";

  EXPECT_TRUE(update(state, view, BrokerEvent{event::Heartbeat{}}, "12:00:05"));
  EXPECT_EQ(view.last_event_time, "12:00:05");

  event::Notice lost;
  lost.kind = event::Notice::Kind::ConnectionLost;
  lost.code = 1100;
  lost.text = "Connectivity between IB and TWS has been lost.";
  update(state, view, BrokerEvent{lost}, "12:00:06");
  ConnectionState broker = connection(ConnectionState::Kind::BrokerConnectionLost, lost.text);
  update(state, view, broker, "12:00:06");
  EXPECT_EQ(view.messages.back(),
            "Notice ConnectionLost 1100: Connectivity between IB and TWS has been lost.");
  EXPECT_EQ(view.broker_connectivity, broker);
  EXPECT_EQ(view.connection.kind, ConnectionState::Kind::Connected)
      << "our own connection stays up";

  // A reconnect's fresh state replaces everything, the broker's old news too.
  AppState other = paper_account();
  other.apply(event::Positions{"1001", {position("GBP/USD", 5.0)}});
  update(state, view, FreshState{other}, "12:00:09");
  EXPECT_EQ(state.positions.size(), 1u);
  EXPECT_FALSE(view.broker_connectivity);

  for (int i = 0; i < 150; ++i) add_message(view, std::to_string(i));
  EXPECT_EQ(view.messages.size(), kMaxMessages);
  EXPECT_EQ(view.messages.back(), "149");
}

TEST(WatchScreen, Keys) {
  EXPECT_EQ(watch_action(Key::character('q')), WatchAction::Quit);
  EXPECT_EQ(watch_action(Key::ctrl('c')), WatchAction::Quit);
  EXPECT_EQ(watch_action(Key::character('x')), WatchAction::None);
  EXPECT_EQ(watch_key_hints().size(), 1u);
}

}  // namespace
}  // namespace vexmoor::cli::tui
