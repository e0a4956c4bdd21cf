#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/JsonText.h"

using namespace IPC;

TEST(PayloadGetters, UnsignedReadsOnlyPlainDigits) {
  struct Case {
    const char* payload;
    bool ok;
    std::uint32_t value;
  };
  const Case cases[] = {
      {R"({"v":42})", true, 42},         {R"({"v": 007 })", true, 7},      {R"({"v":4294967295})", true, 4294967295u},
      {R"({"v":4294967296})", false, 0}, {R"({"v":-1})", false, 0},        {R"({"v":"5"})", false, 0},
      {R"({"v":1e3})", false, 0},        {R"({"v":2.5})", false, 0},       {R"({"v":1 2})", false, 0},
      {R"({"w":1})", false, 0},          {R"({"opts":{"v":9}})", true, 9},  // the first occurrence wins, nested or not
      {R"({"v":1,"v":2})", true, 1},     {R"({"v":"1","v":2})", false, 0},  // given twice: the first one decides
      {R"({"s":"v","v":3})", false, 0},  // a string value spelling the key hides it
  };
  for (const auto& c : cases) {
    std::uint32_t v = 12345;
    EXPECT_EQ(getUintField(c.payload, "v", v), c.ok) << c.payload;
    EXPECT_EQ(v, c.ok ? c.value : 12345u) << c.payload;  // untouched on failure
  }
}

TEST(PayloadGetters, Int64BoolAndString) {
  std::int64_t i = 0;
  EXPECT_TRUE(getInt64Field(R"({"p":-250})", "p", i));
  EXPECT_EQ(i, -250);
  EXPECT_TRUE(getInt64Field(R"({"p":+250})", "p", i));
  EXPECT_EQ(i, 250);
  EXPECT_TRUE(getInt64Field(R"({"p":-9223372036854775808})", "p", i));
  EXPECT_EQ(i, INT64_MIN);
  for (const char* bad :
       {R"({"p":2.5})", R"({"p":"3"})", R"({"p":-})", R"({"p":9223372036854775808})", R"({"p":12ms})"}) {
    EXPECT_FALSE(getInt64Field(bad, "p", i)) << bad;
  }

  bool b = false;
  EXPECT_TRUE(getBoolField(R"({"m":true})", "m", b));
  EXPECT_TRUE(b);
  for (const char* bad : {R"({"m":"true"})", R"({"m":1})", R"({"m":TRUE})"}) EXPECT_FALSE(getBoolField(bad, "m", b));

  std::string s;
  EXPECT_TRUE(getStringField(R"({"s":"a\"b\\c\/d\n"})", "s", s));
  EXPECT_EQ(s, "a\"b\\c/d\n");
  EXPECT_FALSE(getStringField(R"({"s":"\u0041"})", "s", s));
  EXPECT_FALSE(getStringField(R"({"s":5})", "s", s));
  EXPECT_FALSE(getStringField(R"({"s":"abc)", "s", s));
  EXPECT_FALSE(getStringField(R"({"s":"x"})", "", s));
}

TEST(PayloadGetters, UintArrays) {
  struct Case {
    const char* payload;
    bool ok;
    std::vector<std::uint64_t> values;
  };
  const Case cases[] = {
      {R"({"a":[0 , 960 ,1920]})", true, {0, 960, 1920}},
      {R"({"a":[1 2]})", true, {1, 2}},
      {R"({"a":[]})", true, {}},
      {R"({"a":[ ]})", true, {}},
      {R"({"a":[18446744073709551615]})", true, {18446744073709551615ull}},
      {R"({"a":[18446744073709551616]})", false, {}},
      {R"({"a":[1,,2]})", false, {}},
      {R"({"a":[,1]})", false, {}},
      {R"({"a":[1,]})", false, {}},
      {R"({"a":[-1]})", false, {}},
      {R"({"a":[1,2,3,4,5]})", false, {}},  // more than the capacity of 4
      {R"({"a":7})", false, {}},
  };
  for (const auto& c : cases) {
    std::uint64_t out[4] = {};
    std::size_t count = 99;
    EXPECT_EQ(getUintArrayField(c.payload, "a", out, 4, count), c.ok) << c.payload;
    if (c.ok) {
      ASSERT_EQ(count, c.values.size()) << c.payload;
      for (std::size_t k = 0; k < count; ++k) EXPECT_EQ(out[k], c.values[k]);
    }
  }
  std::size_t count = 5;
  EXPECT_FALSE(getUintArrayField(R"({"a":[1]})", "a", nullptr, 4, count));
  EXPECT_EQ(count, 0u);
}

// A field is there when its name is followed by a colon, however unreadable
// its value: a caller that took such a field as absent would act on defaults.
TEST(PayloadGetters, PresenceDoesNotDependOnTheValue) {
  struct Case {
    const char* payload;
    bool present;
  };
  const Case cases[] = {
      {R"({"a":[0,960}")", true}, {R"({"a":})", true},     {R"({"a" : )", true},
      {R"({"a":"x"})", true},     {R"({"a":null})", true}, {R"({"b":"a"})", false},
      {R"({"ab":1})", false},     {R"({"a"})", false},     {R"({})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(hasJsonField(c.payload, "a"), c.present) << c.payload;
  EXPECT_FALSE(hasJsonField(R"({"":1})", ""));
}

TEST(EscapeJson, EveryOutputIsValidJsonAndKeepsUtf8) {
  EXPECT_EQ(escapeJson("a\"b\tc"), "a\\\"b\\tc");
  EXPECT_EQ(escapeJson(std::string("\x01", 1)), "\\u0001");
  EXPECT_EQ(escapeJson("\x1f\b\f\r\n\\/"), "\\u001f\\b\\f\\r\\n\\\\/");
  EXPECT_EQ(escapeJson("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xB8"),
            "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x8E\xB8");
  // Invalid UTF-8 (a lone continuation byte, a truncated sequence, an overlong
  // form, an encoded surrogate) becomes U+FFFD.
  EXPECT_EQ(escapeJson("a\x80z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(escapeJson("\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(escapeJson("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(escapeJson("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_TRUE(nlohmann::json::accept("\"" + escapeJson(all) + "\""));
}

TEST(FormatReal, NonFiniteBecomesZero) {
  EXPECT_EQ(formatReal(0.75), "0.750000");
  EXPECT_EQ(formatReal(-1.0), "-1.000000");
  EXPECT_EQ(formatReal(std::numeric_limits<double>::quiet_NaN()), "0.000000");
  EXPECT_EQ(formatReal(-std::numeric_limits<double>::infinity()), "0.000000");
}

TEST(SanitizeRawJson, KeepsJsonAndQuotesTheRest) {
  EXPECT_EQ(sanitizeRawJson(""), "{}");
  EXPECT_EQ(sanitizeRawJson(R"({"a":[1,2]})"), R"({"a":[1,2]})");
  EXPECT_EQ(sanitizeRawJson("{\"a\":nan}"), "\"{\\\"a\\\":nan}\"");
  EXPECT_TRUE(nlohmann::json::accept(sanitizeRawJson("{\"a\":\"\x01\xff\"}")));
}
