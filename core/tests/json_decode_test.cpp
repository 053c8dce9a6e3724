/*
 * Pins down which JSON texts are accepted, what values they turn into and the exact wording of the
 * errors. Text is first parsed into an element, which then goes to a typed field reader, to a
 * loose conversion or, through decode_json, to the record walker. The parser settles syntax and
 * nesting depth, so the reader tests start from valid JSON and look only at type, range and path
 * errors. A small record with its field table stands in for real message types. Elements refer to
 * their parser's document, so the tests read each one before that parser takes another text.
 */
#include "model/json/decode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vexmoor::json {
namespace {

// The innermost array is empty: depth 3 gives "[[[]]]".
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonParse, DepthLimitIs127Levels) {
  Parser parser;
  EXPECT_TRUE(parser.parse(nested_arrays(127)).ok());
  const auto too_deep = parser.parse(nested_arrays(128));
  ASSERT_FALSE(too_deep.ok());
  EXPECT_EQ(too_deep.error().kind(), Error::Kind::Io);
  EXPECT_NE(too_deep.error().text().find("too deep"), std::string::npos) << too_deep.error().text();
  // The limit survives the parser growing for a larger document.
  EXPECT_FALSE(parser.parse(std::string(1 << 20, ' ') + nested_arrays(128)).ok());
  // The 1 MiB of leading blanks enlarges the document without adding a level, so the verdicts for
  // 127 and 128 must stay the same.
  EXPECT_TRUE(parser.parse(std::string(1 << 20, ' ') + nested_arrays(127)).ok());
}

// Every container counts, whether the innermost one is empty or holds a value.
TEST(JsonParse, DepthLimitCountsEveryContainer) {
  // Wraps inner in depth - 1 arrays, so the total equals depth only when inner is itself one
  // container deep.
  const auto holding = [](int depth, const std::string& inner) {
    return std::string(depth - 1, '[') + inner + std::string(depth - 1, ']');
  };
  // Depth 3 gives {"a":{"a":{"a":1}}}: two opened by the loop, plus the innermost.
  const auto objects = [](int depth) {
    std::string text;
    for (int i = 1; i < depth; ++i) text += R"({"a":)";
    text += R"({"a":1})";
    return text + std::string(depth - 1, '}');
  };
  // "[[],1]" is two levels deep, so holding(126, ...) makes 125 + 2 = 127 and passes, while 127
  // makes 128 and fails. In the last two cases a sibling stands beside the deep branch: 1 + 127 is
  // refused although the other branch stays within the limit, and 1 + 126 is accepted.
  const struct {
    std::string text;
    bool ok;
  } cases[] = {
      {holding(127, "[1]"), true},
      {holding(128, "[1]"), false},
      {holding(127, "{}"), true},
      {holding(128, "{}"), false},
      {holding(126, "[[],1]"), true},
      {holding(127, "[[],1]"), false},
      {objects(127), true},
      {objects(128), false},
      {"[" + holding(127, "[1]") + "," + nested_arrays(126) + "]", false},
      {"[1," + holding(126, "[\"x\"]") + "]", true},
  };
  Parser parser;
  for (const auto& c : cases) {
    const auto root = parser.parse(c.text);
    EXPECT_EQ(root.ok(), c.ok) << c.text;
    if (!root.ok()) {
      // The texts are well formed, so a refusal must name the depth and not a syntax error.
      EXPECT_NE(root.error().text().find("too deep"), std::string::npos);
    }
  }
  // The element of a document that needed the second look stays usable.
  const auto deep = parser.parse(holding(127, "[42]"));
  ASSERT_TRUE(deep.ok());
  Element inner = *deep;
  // 126 steps pass through the wrapping arrays and arrive at "[42]", the 127th level.
  for (int i = 0; i < 126; ++i) inner = inner.at(0).value_unsafe();
  EXPECT_EQ(inner.at(0).get_int64().value_unsafe(), 42);
}

TEST(JsonParse, RejectsTrailingContentAndBadText) {
  Parser parser;
  // Besides broken syntax, this covers empty input, a second document after the first, and a
  // string holding the byte 0xff, which is not valid UTF-8.
  for (const char* text :
       {R"({"a":1} x)", R"({"a":1}{"b":2})", "1 2", "", "{", "[1,]", "\"\xff\""}) {
    EXPECT_FALSE(parser.parse(text).ok()) << text;
  }
  EXPECT_TRUE(parser.parse("{\"a\":1}  \n").ok());
}

// Reads `text` as the single member "v" of an object into T.
template <class T>
Status read_member(std::string_view text, T& out) {
  // The expectation only records a failure and does not stop the function, so callers must pass
  // valid JSON with a member "v"; value_unsafe then takes it unchecked. The returned status comes
  // from read_field alone.
  auto root = thread_parser().parse(text);
  EXPECT_TRUE(root.ok()) << text;
  return read_field(root->at_key("v").value_unsafe(), out);
}

struct ScalarCase {
  const char* json;
  const char* failure;  // empty: success
};

TEST(JsonReaders, IntegerAcceptsOnlyWholeJsonIntegersInRange) {
  // 9223372036854775808 is one above the largest 64-bit signed integer, so it is reported as a bad
  // value, not a bad type. 1.0 and 1.7e12 are whole numbers but written as floating point, which
  // decides the matter; the message prints the latter in full as 1700000000000.0.
  const ScalarCase cases[] = {
      {R"({"v": 5})", ""},
      {R"({"v": -9223372036854775808})", ""},
      {R"({"v": 9223372036854775807})", ""},
      {R"({"v": 9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"v": 1.0})", "invalid type: floating point `1.0`, expected i64"},
      {R"({"v": 1.7e12})", "invalid type: floating point `1700000000000.0`, expected i64"},
      {R"({"v": "5"})", "invalid type: string \"5\", expected i64"},
      {R"({"v": true})", "invalid type: boolean `true`, expected i64"},
  };
  for (const auto& c : cases) {
    std::optional<std::int64_t> out;
    const Status status = read_member(c.json, out);
    // A successful status has empty text, so one comparison covers both results.
    EXPECT_EQ(status.text(), c.failure) << c.json;
  }
  // Starts at 3 to show that null clears an earlier value and does not merely leave it alone.
  std::optional<std::int64_t> out = 3;
  EXPECT_TRUE(read_member(R"({"v": null})", out).ok());
  EXPECT_FALSE(out.has_value());
}

TEST(JsonReaders, Int32RangeAndOtherKinds) {
  std::optional<std::int32_t> out;
  EXPECT_TRUE(read_member(R"({"v": -2147483648})", out).ok());
  EXPECT_EQ(out, INT32_MIN);
  // One above INT32_MAX. It would fit 64 bits, and the message names the narrower type.
  EXPECT_EQ(read_member(R"({"v": 2147483648})", out).text(),
            "invalid value: integer `2147483648`, expected i32");

  std::optional<double> number;
  EXPECT_TRUE(read_member(R"({"v": 7})", number).ok());
  EXPECT_EQ(number, 7.0);
  // The largest unsigned 64-bit integer is accepted for a double, which cannot hold it exactly.
  EXPECT_TRUE(read_member(R"({"v": 18446744073709551615})", number).ok());
  EXPECT_EQ(read_member(R"({"v": "NaN"})", number).text(),
            "invalid type: string \"NaN\", expected f64");

  std::optional<std::string> text;
  EXPECT_EQ(read_member(R"({"v": 1})", text).text(),
            "invalid type: integer `1`, expected a string");
  std::optional<bool> flag;
  EXPECT_EQ(read_member(R"({"v": "true"})", flag).text(),
            "invalid type: string \"true\", expected a boolean");
  std::optional<std::vector<std::string>> list;
  // Errors inside a list or map end with the place: an index in brackets here, the member's key
  // below.
  EXPECT_EQ(read_member(R"({"v": ["a", null]})", list).text(),
            "invalid type: null, expected a string at [1]");
  std::optional<TextFields> map;
  EXPECT_EQ(read_member(R"({"v": {"a": "x", "b": 2}})", map).text(),
            "invalid type: integer `2`, expected a string at b");
  EXPECT_TRUE(read_member(R"({"v": {"a": "x", "a": "y"}})", map).ok());
  EXPECT_EQ(map, (TextFields{{"a", "y"}}));
  ASSERT_TRUE(
      read_member(R"({"v": {"c": "3", "a": "1", "c": "4", "b": "2", "a": "0"}})", map).ok());
  // The last value of a repeated key wins, and the result is ordered by key, not by first
  // appearance: c, a, c, b, a becomes a, b, c.
  EXPECT_EQ(map, (TextFields{{"a", "0"}, {"b", "2"}, {"c", "4"}}));
}

TEST(JsonConversions, StringOrNumberAndNanAsNone) {
  // Numbers are rewritten from their value, not copied from the text, so 1.5e3 becomes "1500.0".
  // Arrays and objects turn into compact JSON with sorted keys, and only null gives no string.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"v": null})", std::nullopt},
      {R"({"v": "abc"})", "abc"},
      {R"({"v": 12345})", "12345"},
      {R"({"v": -7})", "-7"},
      {R"({"v": 18446744073709551615})", "18446744073709551615"},
      {R"({"v": 1.5})", "1.5"},
      {R"({"v": 1.5e3})", "1500.0"},
      {R"({"v": true})", "true"},
      {R"({"v": [1, 2]})", "[1,2]"},
      {R"({"v": {"b": 1, "a": "x"}})", R"({"a":"x","b":1})"},
  };
  for (const auto& [json, expected] : cases) {
    auto root = thread_parser().parse(json);
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(string_or_number(root->at_key("v").value_unsafe()), expected) << json;
  }
  // Whatever is not a JSON number yields an empty result and no error, unlike the strict double
  // reader, which refuses "NaN".
  const std::pair<const char*, std::optional<double>> numbers[] = {
      {R"({"v": 2})", 2.0},
      {R"({"v": -0.5})", -0.5},
      {R"({"v": "NaN"})", std::nullopt},
      {R"({"v": ""})", std::nullopt},
      {R"({"v": false})", std::nullopt},
      {R"({"v": []})", std::nullopt},
      {R"({"v": null})", std::nullopt},
  };
  for (const auto& [json, expected] : numbers) {
    auto root = thread_parser().parse(json);
    ASSERT_TRUE(root.ok());
    EXPECT_EQ(nan_as_none(root->at_key("v").value_unsafe()), expected) << json;
  }
}

TEST(JsonConversions, ToValueKeepsKindsAndSortsMembers) {
  auto root =
      thread_parser().parse(R"({"z": [1, -2, 3.25, "s", null, true], "a": {"k": 1, "k": 2}})");
  ASSERT_TRUE(root.ok());
  const nlohmann::json value = to_value(*root);
  // Of the two "k" members the later one remains, and "a" moves ahead of "z".
  EXPECT_EQ(value.dump(), R"({"a":{"k":2},"z":[1,-2,3.25,"s",null,true]})");
  EXPECT_TRUE(value["z"][0].is_number_integer());
  EXPECT_TRUE(value["z"][2].is_number_float());
  // A repeated key replaces a value of another kind, containers included.
  auto repeated = thread_parser().parse(R"({"a": 1, "a": {"x": [2, {}]}, "b": [3], "b": "s"})");
  ASSERT_TRUE(repeated.ok());
  EXPECT_EQ(to_value(*repeated).dump(), R"({"a":{"x":[2,{}]},"b":"s"})");
}

// A small record exercising the record walker.
// NOLINTNEXTLINE(bugprone-exception-escape): its implicit moves do not throw (nlohmann::json's are noexcept)
struct Sample {
  // Takes JSON of any kind, null included, so a required id must be present but need not hold a
  // value.
  nlohmann::json id;
  std::optional<std::string> name;
  std::optional<std::int64_t> count;
  // Has no way to express null: a missing member leaves it empty, but an explicit null is an
  // error.
  std::vector<std::string> tags;
};
// The order of this table is also the order of elements in the array form, so moving a row changes
// which inputs are valid. The presence setting counts in both forms: a missing id fails an object,
// and only the defaulted tags may be dropped from the end of an array.
inline constexpr Field<Sample> kSampleFields[] = {
    {"id", field_plain<&Sample::id>, Presence::required},
    {"name", field_plain<&Sample::name>},
    {"count", field_plain<&Sample::count>},
    {"tags", field_plain<&Sample::tags>, Presence::defaulted},
};
inline constexpr RecordLayout<Sample> kSample{"Sample", kSampleFields, true};
// Ties the type to its layout, whose name appears in messages as "struct Sample".
Status read_value(Element value, Sample& out) { return read_record(value, kSample, out); }

TEST(JsonRecords, ObjectFormRules) {
  // Members may come in any order, the unknown "extra" is passed over, and null and absent both
  // leave an optional field empty.
  auto sample = decode_json<Sample>(R"({"extra": {"x": 1}, "count": 3, "id": null, "name": null})");
  ASSERT_TRUE(sample.ok()) << sample.error().text();
  EXPECT_TRUE(sample->id.is_null());
  EXPECT_EQ(sample->name, std::nullopt);
  EXPECT_EQ(sample->count, 3);
  EXPECT_TRUE(sample->tags.empty());

  // The second case puts an unknown key and another field between the two names: a duplicate is
  // caught even when the repeats are not neighbours. When the whole value has the wrong type, the
  // message carries no path.
  const ScalarCase failures[] = {
      {R"({"id": 1, "name": "a", "name": "b"})", "duplicate field `name`"},
      {R"({"name": "a", "u": 0, "id": 1, "name": "b"})", "duplicate field `name`"},
      {R"({"name": "a"})", "missing field `id`"},
      {R"({"id": 1, "tags": null})", "invalid type: null, expected a sequence at tags"},
      {R"({"id": 1, "count": 1.5})", "invalid type: floating point `1.5`, expected i64 at count"},
      {R"("x")", "invalid type: string \"x\", expected struct Sample"},
      {R"(null)", "invalid type: null, expected struct Sample"},
  };
  for (const auto& c : failures) {
    const auto result = decode_json<Sample>(c.json);
    ASSERT_FALSE(result.ok()) << c.json;
    EXPECT_EQ(result.error().text(), c.failure);
    EXPECT_EQ(result.error().kind(), Error::Kind::Io);
  }
  // Unknown keys may repeat.
  EXPECT_TRUE(decode_json<Sample>(R"({"id": 1, "u": 1, "u": 2})").ok());
}

TEST(JsonRecords, ArrayFormHoldsFieldsInOrder) {
  auto sample = decode_json<Sample>(R"([7, "n", null, ["t"]])");
  ASSERT_TRUE(sample.ok()) << sample.error().text();
  EXPECT_EQ(sample->id, 7);
  EXPECT_EQ(sample->name, "n");
  EXPECT_EQ(sample->count, std::nullopt);
  EXPECT_EQ(sample->tags, std::vector<std::string>{"t"});
  // A trailing defaulted field may be left out; nothing else may.
  EXPECT_TRUE(decode_json<Sample>(R"([7, "n", 1])").ok());
  // Here count is missing. An object may omit it, but an array may not, since only tags is
  // defaulted.
  EXPECT_EQ(decode_json<Sample>(R"([7, "n"])").error().text(),
            "invalid length 2, expected struct Sample with 4 elements");
  // Extra elements are refused, whereas unknown keys in an object are ignored.
  EXPECT_EQ(decode_json<Sample>(R"([7, "n", 1, [], 5])").error().text(),
            "invalid length 5, expected struct Sample with 4 elements");
  // Three elements are an acceptable length, so the wrong type is what gets reported, and the path
  // gives the field's name, not its index.
  EXPECT_EQ(decode_json<Sample>(R"([7, 5, 1])").error().text(),
            "invalid type: integer `5`, expected a string at name");
}

TEST(JsonRecords, FailurePathNamesNestedElements) {
  const auto list = decode_json<std::vector<Sample>>(R"([{"id": 1}, {"id": 2, "tags": ["a", 3]}])");
  ASSERT_FALSE(list.ok());
  // The path reads from the outside in: second record, its tags, second tag.
  EXPECT_EQ(list.error().text(), "invalid type: integer `3`, expected a string at [1].tags[1]");
}

}  // namespace
}  // namespace vexmoor::json
