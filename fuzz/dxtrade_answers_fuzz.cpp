// Feeds arbitrary text to the readers of the DXtrade platform's HTTP
// answers, each as the handle hands it over: the start page's CSRF token,
// a bot protection's challenge (as a 403), the login answer, an instrument
// lookup, a symbol suggestion list, an order request's answer and a refused
// request's reason. What the instrument and the suggestions decode to is
// written as the commands' JSON, which must stay valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "dxtrade/auth.hpp"
#include "dxtrade/bot_protection.hpp"
#include "dxtrade/order_answer.hpp"
#include "dxtrade/suggest.hpp"
#include "model/json/records.hpp"
#include "vexmoor/records_json.hpp"

namespace {

template <class T>
void write_valid_json(const T& record) {
  vexmoor::JsonWriter out;
  vexmoor::write_json(out, record);
  if (!nlohmann::json::accept(out.text())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vexmoor;
  const std::string_view body(reinterpret_cast<const char*>(data), size);

  (void)dxtrade::auth::extract_csrf_token(body);
  (void)dxtrade::bot_protection_refusal(403, {{"content-type", "text/html"}}, body, "login");
  (void)dxtrade::auth::read_login_answer(body);

  if (auto instrument = json::decode_json<Instrument>(body)) write_valid_json(*instrument);
  if (auto answer = json::decode_json<dxtrade::SuggestResponse>(body)) {
    for (const dxtrade::DxTradeSuggest& suggest : answer->suggests) {
      write_valid_json(dxtrade::to_symbol_suggest(suggest));
    }
  }

  (void)dxtrade::order_ack(std::string(body), "fuzz-ref");
  (void)dxtrade::refusal_reason(body);
  return 0;
}
