#include "platform/runtime/RunTimeText.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(RunTimeAtol, BlanksSignDigitsUpToTheFirstNonDigit) {
  const struct {
    const char* pszText;
    LONG lExpected;
  } cases[] = {
      {"", 0},
      {"0", 0},
      {"42", 42},
      {"  42", 42},
      {" \t\n\v\f\r7", 7},
      {"+42", 42},
      {"-42", -42},
      {"42abc", 42},
      {"4 2", 4},
      {"00042", 42},
      {"-0", 0},
      {"abc", 0},
      {"+", 0},
      {"-", 0},
      {"++1", 0},
      {"+-1", 0},
      {"- 1", 0},
      {"x1", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"0000000000000000000000012", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.pszText + "\"");
    EXPECT_EQ(crt::atol(c.pszText), c.lExpected);
  }
}

TEST(RunTimeAtol, BeyondThirtyTwoBitsSaturatesAtTheLimits) {
  const struct {
    const char* pszText;
    LONG lExpected;
  } cases[] = {
      {"2147483648", 2147483647},
      {"4294967295", 2147483647},
      {"4294967296", 2147483647},            // would wrap round to 0
      {"4294967297", 2147483647},            // would wrap round to 1
      {"18446744073709551617", 2147483647},  // would wrap round to 1 even in 64 bits
      {"99999999999999999999999999999999xyz", 2147483647},
      {"-2147483649", -2147483647 - 1},
      {"-4294967297", -2147483647 - 1},
      {"-18446744073709551617", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.pszText + "\"");
    EXPECT_EQ(crt::atol(c.pszText), c.lExpected);
  }
}

TEST(RunTimeWsprintf, DecimalOfEveryIntAndTheLengthWritten) {
  const struct {
    const char* pszFormat;
    int nValue;
    const char* pszExpected;
  } cases[] = {
      {"%d", 0, "0"},
      {"%d", 7, "7"},
      {"%d", -5, "-5"},
      {"%d", 2147483647, "2147483647"},
      {"%d", -2147483647 - 1, "-2147483648"},
      {"(%dKB)", 1024, "(1024KB)"},
      {"100%%: %d", 3, "100%: 3"},
      {"%x %d", 9, "%x 9"},
      {"end %", 1, "end %"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pszFormat) + " " + std::to_string(c.nValue));
    char szOut[32];
    const int nWritten = crt::wsprintfA(szOut, c.pszFormat, c.nValue);
    EXPECT_STREQ(szOut, c.pszExpected);
    EXPECT_EQ(nWritten, static_cast<int>(std::string(c.pszExpected).size()));
  }
}

TEST(RunTimeWsprintf, EachPercentDTakesTheNextArgument) {
  char szOut[32];
  EXPECT_EQ(crt::wsprintfA(szOut, "%d-%d", 12, -34), 6);
  EXPECT_STREQ(szOut, "12--34");
}

TEST(RunTimeLstrlen, CountsBytesBeforeTheNulAndNullIsEmpty) {
  EXPECT_EQ(crt::lstrlenA(nullptr), 0);
  EXPECT_EQ(crt::lstrlenA(""), 0);
  EXPECT_EQ(crt::lstrlenA("2,047"), 5);
  EXPECT_EQ(crt::lstrlenA("ﾌｧｲﾙ"), 12);  // UTF-8: three bytes each
}

}  // namespace
