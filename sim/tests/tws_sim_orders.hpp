// A stock order as a TWS client sends it at server version 176.
#pragma once

#include <string>
#include <vector>

namespace tws_test {

inline std::vector<std::string> split_bars(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t bar = text.find('|', begin);
    fields.push_back(text.substr(begin, bar - begin));
    if (bar == std::string::npos) return fields;
    begin = bar + 1;
  }
}

// placeOrder of order 42: buy 10 AAPL at 150.25, DAY, account DU1234567
// (115 fields; 18 is orderType, 19 lmtPrice, 23 account, 65 deltaNeutralOrderType,
// 90 the conditions count).
inline std::vector<std::string> limit_order_176() {
  return split_bars(
      "3|42|0|AAPL|STK||0.0|||SMART||USD|||||BUY|10|LMT|150.25||DAY||DU1234567||0||1|0|0|0|0|0|0|0|"
      "|0||||||||0|"
      "|-1|0|||0|||0|0||0||||||0|||||0|||||||||||0|||0|0|||0||0|0|0|0||1.7976931348623157E308|"
      "1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|1.7976931348623157E308|"
      "0|||||||||0|0|0|"
      "|||0||");
}

}  // namespace tws_test
