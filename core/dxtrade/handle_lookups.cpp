// Lookups and account requests on the DXtrade handle.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"
#include "dxtrade/handle.hpp"
#include "dxtrade/order_body.hpp"
#include "dxtrade/suggest.hpp"
#include "model/json/records.hpp"
#include "net/url_query.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor::dxtrade {
namespace {

// GET whose JSON answer decodes into T.
template <class T>
Result<T> get_json(const net::HttpClient& http_client, const std::string& url,
                   net::HeaderList headers) {
  auto response = http_client.send({net::HttpMethod::Get, url, std::move(headers), std::nullopt});
  if (!response) return std::move(response).error();
  // An answer can arrive with a body that could not be read; checking this before decoding reports
  // the read error itself instead of a misleading JSON one.
  if (response->body_error) return Error::io(*response->body_error);
  auto decoded = json::decode_json<T>(response->body);
  if (!decoded) return Error::io(fmt::format("Failed to read JSON: {}", decoded.error().text()));
  return decoded;
}

// A PUT whose outcome only shows in debug traces.
void put_quietly(const net::HttpClient& http_client, const std::string& url,
                 const net::HeaderList& headers, const nlohmann::json& body, std::string_view tag,
                 std::string_view response_label, std::string_view failure_label) {
  // Read once, so that a call traces both its request and its outcome or neither, even if the
  // setting changes while the request runs.
  const bool debug = log::debug_lines();
  auto text = compact_json(body);
  // A body that cannot be serialized ends the call here, with nothing sent.
  if (!text) {
    if (debug) log::write(fmt::format("[{}] {}: {}\n", tag, failure_label, text.error().text()));
    return;
  }
  // Traced before the send, which moves the text away.
  if (debug) log::write(fmt::format("[{}] PUT {} body={}\n", tag, url, *text));
  auto response = http_client.send({net::HttpMethod::Put, url, headers, std::move(*text)});
  // The request has gone out by now whatever the setting; only the tracing below depends on it.
  if (!debug) return;
  if (response) {
    // An answer whose text cannot be read is traced as empty, and a long one is cut to its first
    // 500 characters.
    auto answer = response->text();
    log::write(fmt::format("[{}] {}: {}\n", tag, response_label,
                           text::first_chars(answer ? *answer : std::string(), 500)));
  } else {
    log::write(fmt::format("[{}] {}: {}\n", tag, failure_label, response.error().text()));
  }
}

}  // namespace

Result<std::vector<SymbolSuggest>> DxTradeHandle::search_symbol(const std::string& text) const {
  // The text is encoded so that a character such as "&" in it does not start another query
  // parameter.
  auto response = get_json<SuggestResponse>(
      *http_client_, base_url_ + "/api/suggest?text=" + net::encode_query_value(text),
      auth_headers());
  if (!response) return std::move(response).error();
  std::vector<SymbolSuggest> suggestions;
  suggestions.reserve(response->suggests.size());
  for (const DxTradeSuggest& suggest : response->suggests) {
    suggestions.push_back(to_symbol_suggest(suggest));
  }
  return suggestions;
}

Result<Instrument> DxTradeHandle::get_instrument_info(const std::string& symbol) const {
  return get_json<Instrument>(
      *http_client_,
      base_url_ + "/api/instruments/info?symbol=" + net::encode_query_value(symbol) +
          "&timezoneOffset=-300&withExDividends=true",
      auth_headers());
}

Result<void> DxTradeHandle::subscribe_quotes(const std::vector<std::string>& symbols) const {
  // One header list serves both PUTs, so they carry the same cookies even if an account switch
  // comes between them.
  const net::HeaderList headers = auth_headers();
  // As a JSON value, an empty vector becomes [] and not null.
  const nlohmann::json list = symbols;
  // For the symbol "EURUSD" the body is {"instruments":["EURUSD"]}. A failure here does not stop
  // the second request, as put_quietly returns nothing.
  put_quietly(*http_client_, base_url_ + "/api/instruments/subscribeInstrumentSymbols", headers,
              {{"instruments", list}}, "instruments", "subscribe response", "subscribe failed");
  // This call only adds symbols, so the removal list goes out as an empty array:
  // {"symbolsToAdd":["EURUSD"],"symbolsToRemove":[]}.
  put_quietly(*http_client_, base_url_ + "/api/marketdata", headers,
              {{"symbolsToAdd", list}, {"symbolsToRemove", nlohmann::json::array()}}, "quotes",
              "marketdata subscribe response", "marketdata subscribe failed");
  // Success here means that both requests were attempted, not that the platform accepted them.
  return {};
}

Result<void> DxTradeHandle::request_order_history(std::int64_t from_ms, std::int64_t to_ms) const {
  (void)request_past_orders(from_ms, to_ms);  // a failure is only traced
  return {};
}

// Only asks for the orders: they arrive as ORDERS messages on the stream, which get_fills reads
// after this call returns. Both bounds are epoch milliseconds; without a start time get_fills
// passes now - 86,400,000, one day back.
Result<void> DxTradeHandle::request_past_orders(std::int64_t from_ms, std::int64_t to_ms) const {
  const std::string url =
      fmt::format("{}/api/orders/historyToOrders?from={}&to={}", base_url_, from_ms, to_ms);
  const bool debug = log::debug_lines();
  if (debug) log::write(fmt::format("[orders] POST {}\n", url));
  // The page posts an empty body, which goes out with Content-Length: 0.
  auto response = http_client_->send({net::HttpMethod::Post, url, auth_headers(), std::string()});
  if (debug) {
    log::write(response
                   ? std::string("[orders] historyToOrders request accepted\n")
                   : fmt::format("[orders] historyToOrders failed: {}\n", response.error().text()));
  }
  // The error goes back to the caller, since get_fills skips its wait for the history and words
  // its note by it; the body of an answer is not used.
  if (!response) return std::move(response).error();
  return {};
}

}  // namespace vexmoor::dxtrade
