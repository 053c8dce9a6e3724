// The trading screen's canvas, built from the model alone: what a trader
// sees, without a terminal.
#include <cstdlib>
#include <ctime>

#include <gtest/gtest.h>

#include "tui/text_cells.hpp"
#include "tui/theme.hpp"
#include "tui/tui_frame.hpp"
#include "tui_test_model.hpp"

namespace vexmoor::cli::tui {
namespace {

using namespace fixture;

class TuiFrame : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    // Log times in a fixed zone.
    setenv("TZ", "UTC", 1);
    tzset();
  }

  std::vector<std::string> lines(std::size_t width = 80, std::size_t height = 24) const {
    const Canvas canvas = build_canvas(model_, width, height, now_);
    std::vector<std::string> out;
    std::string text = canvas_text(canvas);
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
      out.push_back(text.substr(start, end - start));
    }
    return out;
  }

  // The first row that holds `text`, or -1.
  int row_with(std::string_view text, std::size_t width = 80, std::size_t height = 24) const {
    const auto all = lines(width, height);
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].find(text) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
  }

  // The style of the span holding `text`.
  std::optional<Style> style_of(std::string_view text) const {
    const Canvas canvas = build_canvas(model_, 80, 24, now_);
    for (const CanvasRow& row : canvas.rows) {
      for (const Span& span : row) {
        if (span.text.find(text) != std::string::npos) return span.style;
      }
    }
    return std::nullopt;
  }

  void send(Message message) { (void)update(model_, std::move(message), now_); }

  Model model_ = connected_model();
  std::int64_t now_ = kStart + 3000;
};

TEST_F(TuiFrame, EveryRowFillsTheWindowExactly) {
  for (const auto& [width, height] :
       {std::pair{80, 24}, {132, 43}, {200, 60}, {79, 24}, {80, 23}, {20, 3}}) {
    const Canvas canvas = build_canvas(model_, width, height, now_);
    ASSERT_EQ(canvas.rows.size(), static_cast<std::size_t>(height));
    for (const CanvasRow& row : canvas.rows) {
      std::string text;
      for (const Span& span : row) text += span.text;
      EXPECT_EQ(display_width(text), static_cast<std::size_t>(width)) << text;
    }
  }
}

TEST_F(TuiFrame, TheHeaderShowsTheRoomTheRiskRulesLeaveAndTheirLock) {
  Config config;
  config.risk.resize(1);
  config.risk[0].daily_loss_limit = 1000;
  config.risk[0].max_orders_per_day = 20;
  model_ = connected_model(config);
  EXPECT_EQ(row_with("room", 132), -1) << "nothing before the figures are looked at";
  RiskStatus status;
  status.equity = 99600;
  status.figures.start_equity = 100000;
  status.figures.high_equity = 100000;
  status.figures.orders_sent = 3;
  send(RiskObserved{"1001", status});
  EXPECT_EQ(row_with("Loss room 600.00  Orders 3/20", 132), 0);
  status.locked = true;
  // 2025-12-16 17:00 EST
  status.figures.lock =
      RiskLock{"daily_loss_limit", kStart, 1'765'922'400'000, "the day's loss reached"};
  send(RiskObserved{"1001", status});
  EXPECT_EQ(row_with("LOCKED until 2025-12-16 17:00 EST", 132), 0);
  const Canvas canvas = build_canvas(model_, 132, 24, now_);
  bool error_styled = false;
  for (const Span& span : canvas.rows[0]) {
    if (span.text.starts_with("LOCKED"))
      error_styled = span.style == tui::style_of(Tone::Error, Style::Header);
  }
  EXPECT_TRUE(error_styled) << "in the colour of an error";
}

TEST_F(TuiFrame, TheStartScreenShowsTheAccountAndItsPanes) {
  const auto rows = lines();
  EXPECT_EQ(rows[0].substr(0, 20), " 1001 DEMO  PAPER  E");
  EXPECT_EQ(rows[1].substr(0, 42), " DXtrade  Connected  last event 3 s ago   ");
  EXPECT_EQ(style_of(" PAPER "), Style::Paper);
  EXPECT_EQ(style_of("Connected"), Style::Good);
  EXPECT_EQ(rows[2].substr(0, 16), " Watchlist (2)  ");
  EXPECT_EQ(style_of(" Watchlist (2) "), Style::PaneTitleFocused);
  EXPECT_EQ(style_of(" Positions (2) "), Style::PaneTitle);
  EXPECT_EQ(rows[3],
            " Symbol                    Bid          Ask         Last      Change      Time  ");
  EXPECT_EQ(rows[4].substr(0, 68),
            " EUR/USD                1.0842       1.0845            -     +0.0000");
  EXPECT_EQ(style_of(" EUR/USD                1.0842"), Style::Selected);
  EXPECT_GE(row_with(" Positions (2) "), 0);
  EXPECT_GE(row_with(" Orders (1) "), 0);
  EXPECT_GE(row_with(" 700001     AAPL         BUY  LIMIT               1      180.00 WORKING"), 0);
  EXPECT_GE(row_with(" Log "), 0);
  EXPECT_EQ(row_with(" 12:00:00 Connected (dxtrade)"), row_with(" Log ") + 1);
  // The default hotkeys in the configuration's order, above the pane's keys.
  EXPECT_EQ(rows[21].substr(0, 60), " Shift+! buy 1 bid  Shift+@ buy 2 bid  Alt+1 sell 1 ask+0.05");
  EXPECT_EQ(rows[22].substr(0, 57), " Alt+2 sell 2 ask+0.05  Shift+C close half  Shift+X close");
  EXPECT_EQ(rows[23].substr(0, 52), " Tab pane  j/k move  / search  b buy  s sell  q quit");
}

TEST_F(TuiFrame, MoneyAndProfitFollowTheQuotes) {
  AccountMetrics metrics;
  metrics.equity = 100250.5;
  metrics.open_pl = -12.25;
  metrics.available_funds = 98000;
  send(SupervisorItem{BrokerEvent{event::AccountMetrics{metrics, "1001"}}});
  EXPECT_NE(lines()[0].find("Equity 100250.50 Open P&L -12.25 Available 98000.00"),
            std::string::npos)
      << lines()[0];

  // A long EUR/USD position is worth the bid: (1.0842 - 1.0812) * 100000.
  const int eur = row_with(" EUR/USD                100000");
  ASSERT_GE(eur, 0);
  EXPECT_NE(lines()[eur].find("1.0812       1.0844        +300.00"), std::string::npos)
      << lines()[eur];
  EXPECT_EQ(style_of("+300.00"), Style::Up);
  // No AAPL quote: no P&L to show.
  const int aapl = row_with(" AAPL                       50");
  ASSERT_GE(aapl, 0);
  EXPECT_NE(lines()[aapl].find("182.50            -              -"), std::string::npos)
      << lines()[aapl];

  // The platform's own figure for a position, once it sends one, stands in
  // for the quote's: it counts fees and swaps the quote cannot.
  PositionMetric platform;
  platform.position_code = "P-AAPL";
  platform.open_pl = -41.5;
  send(SupervisorItem{BrokerEvent{event::PositionMetrics{"1001", {platform}}}});
  EXPECT_NE(lines()[aapl].find("182.50            -         -41.50"), std::string::npos)
      << lines()[aapl];
  EXPECT_EQ(style_of("-41.50"), Style::Down);
  EXPECT_NE(lines()[eur].find("+300.00"), std::string::npos) << lines()[eur];

  // The change since start moves with the quotes, coloured by its sign.
  PriceQuote lower = quote("EUR/USD", 1.0832, 1.0835);
  send(SupervisorItem{BrokerEvent{event::Quote{lower}}});
  EXPECT_NE(lines()[4].find("-0.0010"), std::string::npos) << lines()[4];
  EXPECT_EQ(style_of("-0.0010"), Style::Selected);  // the focused selection is one bar
  send(KeyPressed{Key::character(U'j')});
  EXPECT_EQ(style_of("-0.0010"), Style::Down);
}

// A quote that has not moved for seconds, or one from a feed that is down,
// is muted and says its age where its time was.
TEST_F(TuiFrame, AStaleQuoteIsMarkedWithItsAge) {
  send(SupervisorItem{BrokerEvent{event::Quote{quote("EUR/USD", 1.0842, 1.0845)}}});
  send(KeyPressed{Key::character(U'j')});  // the selection off the EUR/USD row
  EXPECT_EQ(lines()[4].find("old"), std::string::npos) << lines()[4];
  now_ += 7000;
  EXPECT_TRUE(lines()[4].ends_with("old 7 s  ")) << lines()[4];
  EXPECT_EQ(style_of("old 7 s"), Style::Warning);
  EXPECT_EQ(style_of("1.0842"), Style::Muted);

  now_ -= 6000;
  EXPECT_EQ(lines()[4].find("old"), std::string::npos) << lines()[4];
  send(SupervisorItem{connection(ConnectionState::Kind::Disconnected, "stream ended")});
  EXPECT_TRUE(lines()[4].ends_with("old 1 s  "))
      << "while the feed is down every quote is: " << lines()[4];
}

TEST_F(TuiFrame, ALiveAccountIsMarkedInItsWarningColour) {
  AppState live = account_state();
  live.current_account->paper = false;
  send(SupervisorItem{FreshState{live}});
  EXPECT_EQ(lines()[0].substr(0, 18), " 1001 DEMO  LIVE  ");
  EXPECT_EQ(style_of(" LIVE "), Style::Live);
  // Unknown counts as live.
  live.current_account->paper.reset();
  send(SupervisorItem{FreshState{live}});
  EXPECT_EQ(style_of(" LIVE "), Style::Live);
}

TEST_F(TuiFrame, TheHeaderFollowsTheConnection) {
  struct Case {
    ConnectionState state;
    const char* shows;
    Style style;
  };
  const Case cases[] = {
      {connection(ConnectionState::Kind::Disconnected, "stream ended"), "Disconnected",
       Style::Error},
      {connection(ConnectionState::Kind::Reconnecting, "connection refused", 3,
                  std::chrono::milliseconds(4000)),
       "Disconnected, reconnecting in 4 s (attempt 3)", Style::Error},
      {connection(ConnectionState::Kind::Connecting, {}, 4), "Connecting (attempt 4)",
       Style::Warning},
      {connection(ConnectionState::Kind::Reconnected), "Reconnected", Style::Good},
  };
  for (const Case& c : cases) {
    send(SupervisorItem{c.state});
    EXPECT_NE(lines()[1].find(c.shows), std::string::npos) << lines()[1];
    EXPECT_EQ(style_of(c.shows), c.style) << c.shows;
  }
  ConnectionState lost =
      connection(ConnectionState::Kind::BrokerConnectionLost, "Connectivity lost");
  lost.code = 1100;
  send(SupervisorItem{lost});
  EXPECT_NE(lines()[1].find("Reconnected  broker connectivity lost (1100)"), std::string::npos)
      << lines()[1];
  now_ += 125'000;
  EXPECT_NE(lines()[1].find("last event 2 min ago"), std::string::npos) << lines()[1];
}

TEST_F(TuiFrame, BelowTheSmallestSizeOneLineAsksForMore) {
  for (const auto& [width, height] : {std::pair{79, 24}, {80, 23}, {40, 10}}) {
    const auto rows = lines(width, height);
    EXPECT_EQ(rows[0].substr(0, 35),
              std::string("Enlarge the window to at least 80x24").substr(0, 35));
    for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i], std::string(width, ' '));
  }
}

TEST_F(TuiFrame, TheFooterShowsTheFocusedPanesKeysAndABindingThatTookABuiltIn) {
  Config config;
  config.hotkeys = {{"b", "limit_buy", 3, 0.1}, {"F2", "limit_sell", 1, std::nullopt}};
  model_ = connected_model(config);
  EXPECT_EQ(lines()[22].substr(0, 15), " F2 sell 1 ask ");
  EXPECT_EQ(lines()[23].substr(0, 72),
            " b buy 3 bid-0.1 (not buy)  Tab pane  j/k move  / search  s sell  q quit");
  send(KeyPressed{Key::named(Key::Kind::Tab)});
  send(KeyPressed{Key::named(Key::Kind::Tab)});  // orders
  const std::string footer = lines()[23];
  EXPECT_EQ(footer.substr(0, 61), " b buy 3 bid-0.1 (not buy)  Tab pane  j/k move  x cancel  q q");
  EXPECT_EQ(row_with("F2"), -1);  // hotkeys do not act on this pane
}

// Ignored bindings are said over the keys from the start, for a few
// seconds (the log keeps them); past three rows the last says how many more.
TEST_F(TuiFrame, HotkeyProblemsShowInTheFooterAtTheStartForAFewSeconds) {
  Config config;
  config.hotkeys = {{"F2", "market_buy", 1, std::nullopt},
                    {"Shift+!", "limit_buy", 1, std::nullopt}};
  model_ = connected_model(config);
  const std::string problem =
      " Hotkey \"F2\" ignored: unknown action \"market_buy\"; use limit_buy, limit_sell, "
      "close_half or close_position";
  EXPECT_EQ(lines()[22], problem.substr(0, 80));
  EXPECT_EQ(style_of("Hotkey \"F2\" ignored"), Style::Error);
  EXPECT_EQ(lines()[23].substr(0, 52), " Tab pane  j/k move  / search  b buy  s sell  q quit");

  now_ = kStart + kStartNoticeMs;
  send(Tick{});
  EXPECT_EQ(row_with("ignored"), row_with(" Log ") + 2) << "only the log's line is left";
  EXPECT_EQ(lines()[23].substr(0, 52), " Tab pane  j/k move  / search  b buy  s sell  q quit");

  config.hotkeys.clear();
  for (const char* key : {"F2", "F3", "F4", "F5"})
    config.hotkeys.push_back({key, "market_buy", 1, std::nullopt});
  model_ = connected_model(config);
  now_ = kStart;
  const auto rows = lines();
  EXPECT_EQ(rows[20].substr(0, 30), " Hotkey \"F2\" ignored: unknown ");
  EXPECT_EQ(rows[21].substr(0, 30), " Hotkey \"F3\" ignored: unknown ");
  EXPECT_EQ(rows[22].substr(0, 25), " ... 2 more in the log   ");
}

TEST_F(TuiFrame, TheConfirmationShowsWhollyEvenWhenLong) {
  model_.mode = Confirmation{std::string("Close: position ") + std::string(120, 'Z') +
                                 " with the platform's close "
                                 "request on account 1001 (Paper)  Send? [y/N]",
                             SubscribeQuotes{}};
  const auto rows = lines();
  // Its rows, read one after the other, give the whole prompt.
  const auto without_blanks = [](std::string text) {
    std::erase(text, ' ');
    return text;
  };
  std::string shown;
  for (std::size_t i = 20; i < 24; ++i) shown += rows[i];
  EXPECT_EQ(
      without_blanks(shown),
      without_blanks("Close: position " + std::string(120, 'Z') +
                     " with the platform's close request on account 1001 (Paper) Send? [y/N]"));
  EXPECT_EQ(style_of("Send? [y/N]"), Style::Prompt);
}

TEST_F(TuiFrame, FormsTakeTheLogsPlaceWithTheCursorInTheField) {
  send(KeyPressed{Key::character(U'b')});
  Canvas canvas = build_canvas(model_, 80, 24, now_);
  const int title = row_with(" Order ticket: EUR/USD ");
  ASSERT_GE(title, 0);
  EXPECT_EQ(lines()[title + 1].substr(0, 73),
            " Side BUY   Quantity 1           Type LIMIT   Price 1.0842        TIF DAY");
  ASSERT_TRUE(canvas.cursor.has_value());
  EXPECT_EQ(canvas.cursor->first, static_cast<std::size_t>(title + 1));
  EXPECT_EQ(canvas.cursor->second, 22u);  // after the "1"

  send(KeyPressed{Key::named(Key::Kind::Escape)});
  send(KeyPressed{Key::character(U'/')});
  for (const char c : std::string("GB")) send(KeyPressed{Key::character(static_cast<char32_t>(c))});
  canvas = build_canvas(model_, 80, 24, now_);
  const int search = row_with(" Search symbols ");
  ASSERT_GE(search, 0);
  EXPECT_EQ(lines()[search + 1].substr(0, 9), " Find GB ");
  EXPECT_EQ(canvas.cursor,
            (std::pair<std::size_t, std::size_t>{static_cast<std::size_t>(search + 1), 8}));
}

// A stop's fields and the protection on the ticket's second row; the orders
// pane shows a stop's stop price and marks a bracket's child.
TEST_F(TuiFrame, StopTicketsAndBracketChildren) {
  send(KeyPressed{Key::character(U's')});
  send(KeyPressed{Key::named(Key::Kind::Tab)});
  send(KeyPressed{Key::named(Key::Kind::Right)});  // MARKET
  send(KeyPressed{Key::named(Key::Kind::Right)});  // STOP
  send(KeyPressed{Key::named(Key::Kind::Tab)});    // TIF
  send(KeyPressed{Key::named(Key::Kind::Tab)});    // the stop
  for (const char c : std::string("1.083"))
    send(KeyPressed{Key::character(static_cast<char32_t>(c))});
  const int title = row_with(" Order ticket: EUR/USD ");
  ASSERT_GE(title, 0);
  EXPECT_EQ(lines()[title + 1].substr(0, 46), " Side SELL  Quantity 1           Type STOP    ");
  EXPECT_EQ(lines()[title + 2].substr(0, 36), " Stop 1.083       SL             TP ");
  const Canvas canvas = build_canvas(model_, 80, 24, now_);
  ASSERT_TRUE(canvas.cursor.has_value());
  EXPECT_EQ(canvas.cursor->first, static_cast<std::size_t>(title + 2));
  EXPECT_EQ(canvas.cursor->second, 11u);  // after "1.083"
  send(KeyPressed{Key::named(Key::Kind::Escape)});

  AppState state = model_.state;
  Order entry = order("12", "AAPL", "BUY", "WORKING");
  Order stop_loss = order("13", "AAPL", "SELL", "PENDING");
  stop_loss.order_type = "STOP";
  stop_loss.limit_price = 0.0;  // as TWS reports a stop
  stop_loss.stop_price = 175.25;
  stop_loss.parent_id = "12";
  state.orders = {entry, stop_loss};
  send(SupervisorItem{FreshState{state}});
  // Tall enough for the orders pane to show both beside the fills.
  EXPECT_GE(
      row_with(" 12         AAPL         BUY  LIMIT               1      180.00 WORKING", 80, 30),
      0);
  EXPECT_GE(row_with(" \u251413        AAPL         SELL STOP                1      175.25 PENDING",
                     80, 30),
            0);
}

TEST(TuiTheme, NamedThemesAndTheFallback) {
  struct Case {
    std::optional<std::string> configured;
    bool no_color;
    const char* name;
    bool note;
  };
  const Case cases[] = {
      {std::nullopt, false, "dark", false}, {"dark", false, "dark", false},
      {"light", false, "light", false},     {"mono", false, "mono", false},
      {"solarized", false, "dark", true},   {"light", true, "mono", false},
      {std::nullopt, true, "mono", false},
  };
  for (const Case& c : cases) {
    const ThemeChoice choice = choose_theme(c.configured, c.no_color);
    EXPECT_EQ(choice.theme.name, c.name) << c.configured.value_or("(none)");
    EXPECT_EQ(choice.note.has_value(), c.note);
  }
  EXPECT_EQ(choose_theme("solarized", false).note,
            "Unknown theme \"solarized\": using dark (themes: dark, light, mono)");
  EXPECT_FALSE(choose_theme("mono", false).theme.uses_colour());
  EXPECT_TRUE(choose_theme("dark", false).theme.uses_colour());
  // Every theme tells a live account and a selection apart from plain text.
  for (const char* name : {"dark", "light", "mono"}) {
    const Theme theme = choose_theme(name, false).theme;
    EXPECT_NE(theme.look(Style::Live), theme.look(Style::Normal)) << name;
    EXPECT_NE(theme.look(Style::Live), theme.look(Style::Paper)) << name;
    EXPECT_NE(theme.look(Style::Selected), theme.look(Style::Normal)) << name;
    EXPECT_NE(theme.look(Style::Prompt), theme.look(Style::Normal)) << name;
  }
}

}  // namespace
}  // namespace vexmoor::cli::tui
