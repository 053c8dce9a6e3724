// The market-data thread: a streaming request for each quoted symbol, its
// ticks as Quote events, and the switch to delayed data for symbols the
// account has no real-time subscription for.
#include <chrono>
#include <list>
#include <optional>
#include <variant>

#include <fmt/format.h>

#include "ibkr/quotes.hpp"
#include "ibkr/streamer.hpp"
#include "vexmoor/clock.hpp"
#include "vexmoor/log.hpp"

namespace vexmoor::ibkr {

namespace {

namespace md_error = tws::market_data_error;

// Items taken from one request before the others get their turn.
constexpr int kItemsPerTurn = 256;

struct QuoteLine {
  std::string symbol;
  std::optional<tws::MarketDataSubscription> subscription;  // empty once refused
  tws::TopOfBook book;
  // Asked while delayed data was already in effect: a refusal is final.
  bool asked_delayed = false;
  bool said_delayed = false;
};

enum class Turn { Idle, Busy, Drop, StreamOver };

class QuoteStream {
 public:
  QuoteStream(StreamContext& context, const BrokerEventSender& sender)
      : context_(context), sender_(sender), desk_(context.handle->quote_desk()) {}

  void run() {
    for (;;) {
      if (context_.ending()) return;
      bool busy = false;
      for (auto& symbol : desk_.take_new()) {
        QuoteLine line;
        line.symbol = std::move(symbol);
        const Turn asked = ask(line);
        if (asked == Turn::StreamOver) return;
        if (asked == Turn::Busy) lines_.push_back(std::move(line));
        busy = true;
      }
      if (context_.quotes_lost.exchange(false)) {
        // The gateway forgot every request when it lost its data.
        for (auto& line : lines_) {
          line.book = {};
          line.subscription.reset();
          if (ask(line) == Turn::StreamOver) return;
        }
        std::erase_if(lines_, [](const QuoteLine& l) { return !l.subscription; });
      }
      for (auto it = lines_.begin(); it != lines_.end();) {
        const Turn turn = take_ticks(*it);
        if (turn == Turn::StreamOver) return;
        busy = busy || turn != Turn::Idle;
        it = turn == Turn::Drop ? lines_.erase(it) : std::next(it);
      }
      if (!busy && context_.signal.wait_for(context_.timing.idle_step)) return;
    }
  }

 private:
  // A fresh streaming request for the line's symbol. Busy: requested; Drop:
  // refused (said so); StreamOver: no connection.
  Turn ask(QuoteLine& line) {
    auto client = context_.handle->client();
    if (!client) return stop();
    const int request_id = (*client)->next_request_id();
    desk_.note_request(request_id);
    auto subscription =
        (*client)->market_data(request_id, line.symbol, tws::MarketDataMode::Streaming);
    if (!subscription) {
      if (!(*client)->is_connected()) return stop();
      return give_up(line, subscription.failure());
    }
    line.subscription.emplace(std::move(*subscription));
    line.asked_delayed = delayed_in_effect_;
    return Turn::Busy;
  }

  Turn take_ticks(QuoteLine& line) {
    for (int taken = 0; taken < kItemsPerTurn; ++taken) {
      auto item = line.subscription->try_next();
      if (!item) return ended(line, item.failure());
      if (!*item) return taken == 0 ? Turn::Idle : Turn::Busy;
      if (const auto* advisory = std::get_if<tws::ErrorMessage>(&**item)) {
        // Live data needs a subscription that does not cover the API; the
        // request may stay silent, so it is asked again for delayed data.
        if (advisory->code == md_error::kNeedsApiSubscription && !line.asked_delayed) {
          return ask_delayed(line, advisory->code);
        }
        if (advisory->code == md_error::kDisplayingDelayed && !say_delayed(line, advisory->code))
          return stop();
        continue;
      }
      const bool was_delayed = line.book.delayed;
      const auto quote = quote_from_tick(line.symbol, line.book, **item, epoch_ms_now());
      if (line.book.delayed && !was_delayed && !say_delayed(line, 0)) return stop();
      if (quote && !sender_.send(event::Quote{*quote})) return stop();
    }
    return Turn::Busy;
  }

  // The request ended: the connection closed (the stream is over), no
  // real-time subscription (asked again for delayed data), or refused.
  Turn ended(QuoteLine& line, const tws::Failure& failure) {
    if (line.subscription->connection_closed()) return stop();
    if (failure.code == md_error::kNotSubscribed && !line.asked_delayed)
      return ask_delayed(line, failure.code);
    return give_up(line, failure);
  }

  Turn ask_delayed(QuoteLine& line, int code) {
    auto client = context_.handle->client();
    if (!client) return stop();
    if (!delayed_in_effect_) {
      // Once per connection: delayed data where there is no subscription,
      // live data wherever there is one.
      if (auto set = (*client)->set_market_data_type(tws::MarketDataType::Delayed); !set) {
        if (!(*client)->is_connected()) return stop();
        return give_up(line, set.failure());
      }
      delayed_in_effect_ = true;
    }
    if (!say_delayed(line, code)) return stop();
    return ask(line);
  }

  // Once per symbol, on standard error and as a notice.
  bool say_delayed(QuoteLine& line, int code) {
    if (line.said_delayed) return true;
    line.said_delayed = true;
    log::write(fmt::format(
        "[ibkr] no real-time market data subscription for {}: quotes are delayed\n", line.symbol));
    return sender_.send(event::Notice{
        event::Notice::Kind::Info,
        {},
        code,
        fmt::format("No real-time market data subscription for {}: quotes are delayed",
                    line.symbol)});
  }

  Turn give_up(QuoteLine& line, const tws::Failure& failure) {
    log::write(fmt::format("[ibkr] no market data for {}: {}\n", line.symbol, failure.text));
    desk_.forget(line.symbol);  // a later subscription may try again
    const bool sent = sender_.send(
        event::Notice{event::Notice::Kind::Info,
                      {},
                      failure.code,
                      fmt::format("No market data for {}: {}", line.symbol, failure.text)});
    return sent ? Turn::Drop : stop();
  }

  Turn stop() {
    context_.signal.stop();
    return Turn::StreamOver;
  }

  StreamContext& context_;
  const BrokerEventSender& sender_;
  QuoteDesk& desk_;
  std::list<QuoteLine> lines_;
  bool delayed_in_effect_ = false;
};

}  // namespace

void stream_quotes(StreamContext& context, const BrokerEventSender& sender) {
  QuoteStream(context, sender).run();
}

}  // namespace vexmoor::ibkr
