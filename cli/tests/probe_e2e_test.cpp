// vexmoor-cli probe-history against both simulators: what arrives after the
// history request is dumped, everything else is summarised.
#include <chrono>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor::testsupport {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

RunResult run_probe(const std::string& config_path) {
  ProcessOptions options;
  options.timeout = std::chrono::seconds(60);
  auto result = run_program(cli_path(), {"-c", config_path, "probe-history"}, options);
  EXPECT_TRUE(result.ok()) << result.error().display();
  return result.ok() ? *result : RunResult{};
}

// One account with a working order (reported by the handshake) and a past
// order that the history request pushes; `extra` adds scenario members.
std::string dxtrade_scenario(const std::string& extra) {
  return R"({
  "credentials": [{"username": "trader", "password": "s3cret"}],
  "quote_interval_ms": 0,
  "accounts": [{
    "id": 5001, "accountCode": "P5001", "paperMoney": true, "currency": "USD",
    "orders": [{"orderId": 7, "orderChainId": 7, "instrument": "AAPL", "status": "WORKING",
                "quantity": 10, "type": "LIMIT"}],
    "history": [{"orderId": 9, "orderChainId": 9, "instrument": "EURUSD", "status": "COMPLETED",
                 "quantity": -1000, "type": "MARKET", "_age_ms": 1000}]
  }])" + extra +
         "}";
}

RunResult run_dxtrade_probe(const std::string& extra) {
  TempDir dir;
  const auto scenario = dir.write("scenario.json", dxtrade_scenario(extra));
  auto sim = ServerProcess::start(build_path("sim/dxtrade/dxtrade-sim"),
                                  {"--scenario", scenario.string(), "--port", "0"});
  EXPECT_TRUE(sim.ok()) << sim.error().display();
  if (!sim.ok()) return {};
  const auto config =
      dir.write("config.toml", fmt::format("[broker]\nbase_url = \"http://127.0.0.1:{}/\"\n"
                                           "username = \"trader\"\npassword = \"s3cret\"\n",
                                           sim->port()));
  return run_probe(config.string());
}

// The handshake's last read waits for a frame, so the stream sends a frame the
// client drops ("X", the padding character) 3.5 s after its first burst: the
// handshake then ends without its 15-s read time-out. The account switch that
// connect sends pushes the account's data again; depending on timing it is
// reported before the request or during the listening, so only the history
// request's own results are checked exactly.
constexpr const char* kEndOfHandshake = R"({"delay_ms": 3500, "raw": "X"})";

// The stream closes a few seconds after the handshake, once the history has
// been pushed: the probe dumps it, tells the close and stops listening early.
TEST(ProbeHistoryEndToEnd, DxTradeDumpsThePushedHistoryAndTellsTheStreamClosing) {
  const RunResult run = run_dxtrade_probe(fmt::format(
      R"(, "stream": {{"timeline": [{}, {{"delay_ms": 5000, "close": {{"code": 1000, "reason": "bye"}}}}]}})",
      kEndOfHandshake));
  EXPECT_EQ(run.exit_status, 0) << run;
  EXPECT_TRUE(
      contains(run.err, "Orders from WS handshake: 1\n  [handshake] AAPL WORKING chain=7\n"))
      << run;
  EXPECT_TRUE(contains(run.err, "POST /api/orders/historyToOrders from=")) << run;
  EXPECT_TRUE(contains(run.err, "POST sent, listening for WS response...\n")) << run;
  EXPECT_TRUE(run.err.ends_with("[ws] disconnected\n")) << run;
  const std::string history =
      "=== ORDERS event: account=5001 count=1 ===\n{\n  \"account\": \"5001\",\n  \"orderId\": "
      "\"9\",\n";
  const std::size_t dump = run.out.find(history);
  EXPECT_NE(dump, std::string::npos) << run;
  EXPECT_NE(run.out.find("  \"side\": \"SELL\",\n", dump), std::string::npos) << run;
  EXPECT_TRUE(contains(run.out, "  \"legs\": null,\n")) << run;
  const bool total_ok = run.out.ends_with("\n}\nTotal orders received: 1\n") ||
                        run.out.ends_with("\n}\nTotal orders received: 2\n");
  EXPECT_TRUE(total_ok) << run;
}

// The platform accepts the history request without pushing anything back.
TEST(ProbeHistoryEndToEnd, DxTradeQuietStreamEndsWithTheNothingReceivedLine) {
  const RunResult run = run_dxtrade_probe(fmt::format(
      R"(, "stream": {{"timeline": [{}]}}, "overrides": {{"order_history": {{"status": 500}}}})",
      kEndOfHandshake));
  EXPECT_EQ(run.exit_status, 0) << run;
  EXPECT_FALSE(contains(run.out, "\"orderId\": \"9\"")) << run;
  EXPECT_TRUE(run.out.ends_with("No ORDERS events received within 10s after POST.\n") ||
              run.out.ends_with("}\nTotal orders received: 1\n"))
      << run;
  EXPECT_FALSE(contains(run.err, "[ws] disconnected")) << run;
}

// tws-sim pushes one open order 3 s after the connection starts (well after
// connect, within the 10-s window) and P&L every 2 s.
constexpr const char* kTwsScenario = R"({
  "managed_accounts": ["DU1234567"],
  "account_summary": {"DU1234567": {"rows": [{"tag": "NetLiquidation", "value": "1000.5", "currency": "USD"}]}},
  "pnl": {"interval_ms": 2000, "accounts": {"DU1234567": [{"daily": 12.5, "unrealized": 3, "realized": 1}]}},
  "pushed_orders": [{"delay_ms": 3000, "send": "open_only", "order": {"orderId": 5, "account": "DU1234567",
    "symbol": "IBM", "action": "BUY", "orderType": "LMT", "totalQuantity": 3, "lmtPrice": 120, "status": "Submitted"}}]
})";

TEST(ProbeHistoryEndToEnd, IbkrDumpsPushedOrdersAndNamesMetricsEvents) {
  TempDir dir;
  const auto scenario = dir.write("scenario.json", kTwsScenario);
  auto sim = ServerProcess::start(build_path("sim/tws-sim"),
                                  {"--scenario", scenario.string(), "--port", "0"});
  ASSERT_TRUE(sim.ok()) << sim.error().display();
  const auto config = dir.write("config.toml", ibkr_config_text(sim->port()));

  const RunResult run = run_probe(config.string());
  EXPECT_EQ(run.exit_status, 0) << run;
  EXPECT_TRUE(
      contains(run.err, "Orders from WS handshake: 0\nPOST /api/orders/historyToOrders from="))
      << run;
  EXPECT_TRUE(contains(run.err, "[ws] other event: Discriminant(2)\n")) << run;
  EXPECT_FALSE(contains(run.err, "[ws] disconnected")) << run;
  const std::string header = "=== ORDERS event: account=DU1234567 count=1 ===\n{\n";
  EXPECT_EQ(run.out.rfind(header, 0), 0u) << run;
  EXPECT_TRUE(contains(run.out, "  \"instrument\": \"IBM\",\n")) << run;
  EXPECT_TRUE(contains(run.out, "  \"side\": \"BUY\",\n")) << run;
  EXPECT_TRUE(contains(run.out, "\n}\nTotal orders received: 1\n")) << run;
}

}  // namespace
}  // namespace vexmoor::testsupport
