// Finding where JSON values end without parsing them: only strings and
// brackets count, so escapes, brackets inside strings and the edges of the
// 64-byte blocks containers are read in are where it could go wrong.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "model/json/elements.hpp"

namespace vexmoor::json {
namespace {

// The text followed by simdjson's padding, as the skimming needs it.
std::string padded(std::string_view text) {
  std::string out;
  out.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  out.assign(text);
  return out;
}

TEST(JsonElements, AValueEndsWhereItsBracketsAndStringsSay) {
  const struct {
    const char* value;  // followed by ",1]" in the text
  } cases[] = {
      {R"({"a":"}"})"},
      {R"(["]"])"},
      {R"({"k":"\"}"})"},
      {R"({"k":"\\"})"},
      {R"({"k":"\\\"]"})"},
      {R"({"k":"\\\\"})"},
      {R"([[],{},[[{}]]])"},
      {R"("a string \" with [ brackets {")"},
      {"-12.5e3"},
      {"true"},
      {R"({"u":"\u00e9\ud83d\ude00"})"},
  };
  for (const auto& c : cases) {
    // Every shift of the value's bytes against the 64-byte blocks.
    for (std::size_t pad = 0; pad < 130; ++pad) {
      std::string value = c.value;
      if (value.front() == '{') value.insert(1, "\"pad\":\"" + std::string(pad, 'x') + "\",");
      const std::string text = padded(value + ",1]");
      EXPECT_EQ(value_end(text, 0), value.size()) << value;
    }
  }
  const std::pair<std::string_view, std::size_t> ends[] = {
      {R"({"a":"}")", std::string_view::npos},  // the text ends in a string
      {R"({"a":"\"})", std::string_view::npos},
      {"[[]", std::string_view::npos},
      {"", std::string_view::npos},
      {"]", std::string_view::npos},
      {",", std::string_view::npos},
      {"12 ", 2},
  };
  for (const auto& [value, end] : ends) EXPECT_EQ(value_end(padded(value), 0), end) << value;
}

// Random valid JSON, elements of an array: each element found is exactly
// the text of one element, as simdjson reads them.
std::string random_value(std::mt19937& random, int depth) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  const auto text = [&] {
    static constexpr std::string_view kPieces[] = {
        "a",    "]",   "}",       "[", "{", ",", "\\\"",
        "\\\\", "\\n", "\\u00e9", "é", " ", ":", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx"};
    std::string out = "\"";
    for (int n = pick(12); n > 0; --n) out += kPieces[pick(std::size(kPieces))];
    return out + "\"";
  };
  switch (depth > 4 ? pick(3) : pick(6)) {
    case 0:
      return text();
    case 1:
      return std::to_string(pick(100000) - 500);
    case 2:
      return pick(2) ? "null" : "false";
    case 3:
    case 4: {
      std::string out = "[";
      for (int n = pick(5); n > 0; --n)
        out += random_value(random, depth + 1) + (n > 1 ? " , " : "");
      return out + "]";
    }
    default: {
      std::string out = "{";
      for (int n = pick(5); n > 0; --n)
        out += text() + ":" + random_value(random, depth + 1) + (n > 1 ? "," : "");
      return out + "}";
    }
  }
}

TEST(JsonElements, TheElementsOfAnArrayAreTheOnesTheParserSees) {
  std::mt19937 random(31);
  simdjson::dom::parser parser;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::string> elements;
    std::string array = "[";
    for (int n = static_cast<int>(random() % 20); n > 0; --n) {
      elements.push_back(random_value(random, 0));
      array += (array.size() > 1 ? ",\n " : " ") + elements.back();
    }
    array += " ]";
    const std::string text = padded(array);
    std::size_t pos = 0;
    const std::optional<ArrayElements> found = ArrayElements::find(text, pos, 0);
    ASSERT_TRUE(found.has_value()) << array;
    EXPECT_EQ(pos, text.size());
    ASSERT_EQ(found->size(), elements.size()) << array;
    Element whole;
    ASSERT_EQ(parser.parse(text).get(whole), simdjson::SUCCESS) << array;
    std::size_t index = 0;
    // A copy: a for loop over a part of the temporary result would read it
    // after its end.
    const simdjson::dom::array expected_elements = whole.get_array().value_unsafe();
    for (const Element expected : expected_elements) {
      Element element;
      ASSERT_EQ(found->parse(index, element), simdjson::SUCCESS) << elements[index];
      EXPECT_EQ(simdjson::to_string(element), simdjson::to_string(expected)) << elements[index];
      ++index;
    }
  }
}

TEST(JsonElements, ArraysThatAreNoArraysAreRefused) {
  const char* const texts[] = {"", "{}", "[1,]", "[1 2]", "[1,", "[\"a]", "[[1]"};
  for (const char* text : texts) {
    std::size_t pos = 0;
    EXPECT_FALSE(ArrayElements::find(padded(text), pos, 0).has_value()) << text;
  }
  std::size_t pos = 0;
  const std::optional<ArrayElements> empty = ArrayElements::find(padded("[ ] x"), pos, 0);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(pos, 3u);
}

// The nesting limit counts the containers around the array: an element that
// would pass it fails (DEPTH_ERROR), and so does one at the limit, which the
// parse of the whole text judges.
TEST(JsonElements, ElementsKeepTheNestingLimitOfTheWholeText) {
  const auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  const struct {
    std::size_t enclosing;
    std::size_t element_levels;
    simdjson::error_code parsed;
  } cases[] = {
      {0, kMaxDepth - 2, simdjson::SUCCESS},
      {0, kMaxDepth, simdjson::DEPTH_ERROR},
      {2, kMaxDepth - 4, simdjson::SUCCESS},
      {2, kMaxDepth - 2, simdjson::DEPTH_ERROR},
  };
  for (const auto& c : cases) {
    const std::string text = padded("[" + nested(c.element_levels) + "]");
    std::size_t pos = 0;
    const std::optional<ArrayElements> found = ArrayElements::find(text, pos, c.enclosing);
    ASSERT_TRUE(found.has_value());
    Element element;
    EXPECT_EQ(found->parse(0, element), c.parsed) << c.enclosing << " " << c.element_levels;
  }
}

}  // namespace
}  // namespace vexmoor::json
