// The core library as another program gets it: `cmake --install` into a
// temporary prefix, examples/ configured and built out of the tree against
// that prefix (find_package), run against both simulators, and a program
// compiled with the flags of the installed pkg-config file. The sanitized
// libraries take some 300 MB, so the cases run one at a time
// (RESOURCE_LOCK), each with its prefix.
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "vexmoor/testsupport/config_text.hpp"
#include "vexmoor/testsupport/process.hpp"
#include "vexmoor/testsupport/server_process.hpp"
#include "vexmoor/testsupport/temp_dir.hpp"

namespace vexmoor {
namespace {

using testsupport::build_path;
using testsupport::ProcessOptions;
using testsupport::run_program;
using testsupport::RunResult;
using testsupport::TempDir;
using Json = nlohmann::json;

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const ProcessOptions& options = {}) {
  auto result = run_program(program, args, options);
  EXPECT_TRUE(result.ok()) << program << ": " << result.error().display();
  return result.ok() ? *result : RunResult{};
}

std::vector<Json> read_log(const std::filesystem::path& path) {
  std::vector<Json> entries;
  const auto text = testsupport::read_file(path);
  if (!text) return entries;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) entries.push_back(Json::parse(line));
  }
  return entries;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Whether some line of `out` starts with `start`.
bool has_line_starting(const std::string& out, const std::string& start) {
  for (const std::string& line : lines_of(out)) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

class InstalledLibrary : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = new TempDir;
    // The library's files only: the program is install_test's.
    const RunResult installed =
        run(VEXMOOR_CMAKE_COMMAND,
            {"--install", build_path(""), "--prefix", prefix().string(), "--component", "dev"});
    ASSERT_EQ(installed.exit_status, 0) << installed;
    // As a user would: the installed package only, the compiler and flags
    // of this build (its sanitizers, which the installed libraries need).
    const std::string example_build = (root_->path() / "example-build").string();
    // NOLINTBEGIN(bugprone-suspicious-missing-comma): each definition is joined to its option's name
    const RunResult configured = run(
        VEXMOOR_CMAKE_COMMAND,
        {"-S", testsupport::source_path("examples"), "-B", example_build, "-G", VEXMOOR_GENERATOR,
         "-DCMAKE_MAKE_PROGRAM=" VEXMOOR_MAKE_PROGRAM, "-DCMAKE_BUILD_TYPE=" VEXMOOR_BUILD_TYPE,
         "-DCMAKE_CXX_COMPILER=" VEXMOOR_CXX_COMPILER, "-DCMAKE_CXX_FLAGS=" VEXMOOR_CXX_FLAGS,
         "-DCMAKE_EXE_LINKER_FLAGS=" VEXMOOR_LINKER_FLAGS,
         "-DCMAKE_PREFIX_PATH=" + prefix().string(), "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"});
    // NOLINTEND(bugprone-suspicious-missing-comma)
    ASSERT_EQ(configured.exit_status, 0) << configured;
    const RunResult built = run(VEXMOOR_CMAKE_COMMAND, {"--build", example_build});
    ASSERT_EQ(built.exit_status, 0) << built;
    example_ = new std::string(example_build + "/positions_and_quotes");
  }
  // A failure in SetUpTestSuite would only skip the case; this fails it.
  void SetUp() override {
    ASSERT_NE(example_, nullptr) << "installing or building the example failed (above)";
  }
  static void TearDownTestSuite() {
    delete example_;
    example_ = nullptr;
    delete root_;
    root_ = nullptr;
  }

  static std::filesystem::path prefix() { return root_->path() / "prefix"; }

  // Starts `program` (dxtrade-sim or tws-sim) on `scenario`, logging its
  // requests.
  void start_sim(const std::string& program, const Json& scenario) {
    const auto path = dir_.write("scenario.json", scenario.dump());
    auto sim = testsupport::ServerProcess::start(
        build_path(program),
        {"--scenario", path.string(), "--port", "0", "--log", request_log().string()});
    ASSERT_TRUE(sim.ok()) << sim.error().display();
    sim_.emplace(std::move(*sim));
  }

  // Private, as a file holding a login should be.
  std::string write_config(const std::string& text) const {
    const auto path = dir_.write("config.toml", text);
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return path.string();
  }

  RunResult run_example(const std::vector<std::string>& args) const {
    ProcessOptions options;
    options.env = {{"XDG_STATE_HOME", (dir_ / "state").string()}};
    return run(*example_, args, options);
  }

  std::filesystem::path request_log() const { return dir_ / "requests.jsonl"; }

  static TempDir* root_;
  static std::string* example_;
  TempDir dir_;
  std::optional<testsupport::ServerProcess> sim_;
};

TempDir* InstalledLibrary::root_ = nullptr;
std::string* InstalledLibrary::example_ = nullptr;

TEST_F(InstalledLibrary, InstallsHeadersLibrariesAndPackageFilesThatLink) {
  for (const char* file :
       {"include/vexmoor/broker.hpp", "include/vexmoor/dxtrade/connect.hpp",
        "include/vexmoor/ibkr/connect.hpp", "include/tws/client.hpp",
        "include/tws/detail/stream.hpp", "lib/libvexmoor_base.a", "lib/libvexmoor_tws.a",
        "lib/libvexmoor_supervisor.a", "lib/cmake/vexmoor/vexmoorConfig.cmake",
        "lib/cmake/vexmoor/vexmoorConfigVersion.cmake", "lib/cmake/vexmoor/vexmoorTargets.cmake",
        "lib/pkgconfig/vexmoor.pc"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix() / file)) << file;
  }
  // Only public headers: nothing of the libraries' own sources.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix() / "include")) {
    if (entry.is_regular_file()) {
      EXPECT_EQ(entry.path().extension(), ".hpp") << entry.path();
    }
  }

  // pkg-config: a program that calls into the static libraries links with
  // what `pkg-config --static` gives (our libraries, then the third-party
  // ones).
  const auto source = dir_.write("one_line.cpp",
                                 "#include \"vexmoor/error.hpp\"\n"
                                 "int main() { return vexmoor::Error::config(\"x\").display() == "
                                 "\"config error: x\" ? 0 : 1; }\n");
  const std::string program = (dir_ / "one_line").string();
  const std::string script =
      "set -e; flags=$(pkg-config --static --cflags --libs vexmoor); "
      "\"$1\" -std=c++20 " VEXMOOR_CXX_FLAGS " " VEXMOOR_LINKER_FLAGS " -o \"$3\" \"$2\" $flags";
  ProcessOptions options;
  options.env = {{"PKG_CONFIG_PATH", (prefix() / "lib/pkgconfig").string()}};
  const RunResult built =
      run("sh", {"-c", script, "sh", VEXMOOR_CXX_COMPILER, source.string(), program}, options);
  ASSERT_EQ(built.exit_status, 0) << built;
  const RunResult ran = run(program, {});
  EXPECT_EQ(ran.exit_status, 0) << ran;

  const RunResult flags = run("pkg-config", {"--cflags", "--libs", "vexmoor"}, options);
  EXPECT_EQ(flags.exit_status, 0) << flags;
  EXPECT_NE(flags.out.find("-lvexmoor_supervisor -lvexmoor_trading"), std::string::npos) << flags;
}

// The example on DXtrade: the scenario's positions as the library records
// them, then quotes of their symbols, which it subscribed to once.
TEST_F(InstalledLibrary, TheExamplePrintsPositionsAndQuotesFromDxTrade) {
  Json scenario = Json::parse(R"({
    "accounts": [{"id": 1001, "accountCode": "E2E-1001", "paperMoney": true, "currency": "USD",
      "positions": [{"accountId": "1001", "positionKey": {"instrumentId": 3438, "positionCode": "POS-1"},
                     "quantity": 1000, "symbol": "EUR/USD", "costBasis": 1.0842},
                    {"accountId": "1001", "positionKey": {"instrumentId": 3439, "positionCode": "POS-2"},
                     "quantity": -2000, "symbol": "GBP/USD", "costBasis": 1.2701}]}],
    "instruments": [{"id": 3438, "symbol": "EUR/USD", "precision": 5},
                    {"id": 3439, "symbol": "GBP/USD", "precision": 5}],
    "quotes": [{"symbol": "EUR/USD", "bid": 1.0851, "ask": 1.0853},
               {"symbol": "GBP/USD", "bid": 1.2651, "ask": 1.2653}],
    "quote_interval_ms": 200
  })");
  // The connect's first read window ends only when a read returns: keep the
  // stream talking with messages the client ignores.
  Json timeline = Json::array();
  for (int i = 0; i < 40; ++i) {
    timeline.push_back(
        {{"delay_ms", 250}, {"message", {{"type", "E2E_TICK"}, {"body", Json::object()}}}});
  }
  scenario["stream"] = {{"timeline", timeline}};
  start_sim("sim/dxtrade/dxtrade-sim", scenario);
  const std::string config =
      write_config("[broker]\nbase_url = \"http://127.0.0.1:" + std::to_string(sim_->port()) +
                   "\"\nusername = \"demo\"\npassword = \"demo\"\n");

  const RunResult result = run_example({"-c", config, "--seconds", "2"});
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_TRUE(
      result.out.starts_with("position EUR/USD quantity 1000 cost basis 1.0842\n"
                             "position GBP/USD quantity -2000 cost basis 1.2701\n"))
      << result;
  EXPECT_TRUE(has_line_starting(result.out, "quote EUR/USD bid 1.")) << result;
  EXPECT_TRUE(has_line_starting(result.out, "quote GBP/USD bid 1.")) << result;
  // The library's own handling of the configuration: the login moved into
  // the keyring.
  EXPECT_NE(result.err.find("[config] moved the login into the credential store"),
            std::string::npos)
      << result;

  std::vector<Json> subscriptions;
  for (const Json& entry : read_log(request_log())) {
    if (entry.value("kind", "") == "http" && entry.value("method", "") == "PUT" &&
        entry.value("target", "").starts_with("/api/marketdata")) {
      subscriptions.push_back(Json::parse(entry["body"].get<std::string>()));
    }
  }
  ASSERT_EQ(subscriptions.size(), 1u);
  EXPECT_EQ(subscriptions[0],
            Json::parse(R"({"symbolsToAdd":["EUR/USD","GBP/USD"],"symbolsToRemove":[]})"));
}

TEST_F(InstalledLibrary, TheExamplePrintsPositionsAndQuotesFromTws) {
  start_sim("sim/tws-sim", Json::parse(R"({
    "managed_accounts": ["DU1234567"],
    "positions": [{"account": "DU1234567", "conId": 265598, "symbol": "AAPL", "position": 100, "avgCost": "178.42"}],
    "market_data": {"quotes": [{"symbol": "AAPL", "conId": 265598, "bid": 189.5, "ask": 189.52, "last": 189.51}]},
    "steady_quotes": {"interval_ms": 200}
  })"));
  const std::string config = write_config(testsupport::ibkr_config_text(sim_->port()));

  const RunResult result = run_example({"-c", config, "--seconds", "2"});
  EXPECT_EQ(result.exit_status, 0) << result;
  EXPECT_TRUE(result.out.starts_with("position AAPL quantity 100 cost basis 178.42\n")) << result;
  EXPECT_TRUE(has_line_starting(result.out, "quote AAPL bid 189.")) << result;

  std::vector<std::string> quoted;
  for (const Json& entry : read_log(request_log())) {
    if (entry.value("name", "") == "reqMktData")
      quoted.push_back(entry["fields"]["contract.symbol"]);
  }
  EXPECT_EQ(quoted, std::vector<std::string>{"AAPL"});
}

// A failure is the library's Error as it displays itself, and status 1.
TEST_F(InstalledLibrary, TheExampleShowsTheLibrarysErrors) {
  const std::string missing = (dir_ / "missing.toml").string();
  const RunResult result = run_example({"-c", missing});
  EXPECT_EQ(result.exit_status, 1) << result;
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "config error: Config file not found: " + missing +
                            ". Copy config.example.toml to " + missing + "\n");
}

}  // namespace
}  // namespace vexmoor
