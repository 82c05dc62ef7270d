#include "form/FileSizeText.h"

#include <string>

#include <gtest/gtest.h>

namespace {

struct TextCase {
  const char* pszFieldText;
  const char* pszExpected;
};

TEST(FileSizeReadout, KilobytesAndMegabytesOfTheFieldText) {
  const TextCase cases[] = {
      {"0", ""},
      {"1", ""},
      {"1023", ""},
      {"1024", "(1KB)"},
      {"1536", "(1KB)"},
      {"2047", "(1KB)"},
      {"999999", "(976KB)"},
      {"1048575", "(1,023KB)"},
      {"1048576", "(1,024KB , 1MB)"},
      {"123456789", "(120,563KB , 117MB)"},
      {"1073741824", "(1,048,576KB , 1,024MB)"},
      {"2147483647", "(2,097,151KB , 2,047MB)"},
      {"", ""},
      {"abc", ""},
      {"2048abc", "(2KB)"},
      {" 2048", "(2KB)"},
      {"+4096", "(4KB)"},
      {"-5000", ""},
      {"-1048576", ""},
      {"\t\n 3072 KB", "(3KB)"},
      {"0001024", "(1KB)"},
      {"2048 4096", "(2KB)"},
      {"+-2048", ""},
      {"- 2048", ""},
      {"１０２４", ""},  // full-width digits are no digits
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string("field \"") + c.pszFieldText + "\"");
    EXPECT_EQ(FileSizeReadout(c.pszFieldText), c.pszExpected);
  }
}

TEST(FileSizeReadout, NumbersBeyondThirtyTwoBitsReadAsTheLimitNeverWrapped) {
  const TextCase cases[] = {
      {"2147483648", "(2,097,151KB , 2,047MB)"},
      {"4294967297", "(2,097,151KB , 2,047MB)"},  // would wrap round to 1
      {"4294968320", "(2,097,151KB , 2,047MB)"},  // would wrap round to 1,024
      {"99999999999999999999999", "(2,097,151KB , 2,047MB)"},
      {"-4294967297", ""},
      {"-99999999999999999999999", ""},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string("field \"") + c.pszFieldText + "\"");
    EXPECT_EQ(FileSizeReadout(c.pszFieldText), c.pszExpected);
  }
}

TEST(FormatThousands, CommaBeforeEveryGroupOfThreeFromTheRight) {
  const struct {
    int nValue;
    const char* pszExpected;
  } cases[] = {
      {1, "1"},
      {12, "12"},
      {999, "999"},
      {1000, "1,000"},
      {1023, "1,023"},
      {99999, "99,999"},
      {120563, "120,563"},
      {1234567, "1,234,567"},
      {2147483647, "2,147,483,647"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nValue);
    EXPECT_EQ(FormatThousands(c.nValue), c.pszExpected);
  }
}

// The spin's default range runs from 100 down to 0, so its up arrow proposes a negative change.
constexpr int kUp = -1;
constexpr int kDown = +1;

TEST(SteppedFileSizeText, OneByteUpOrDownInPlainDecimal) {
  const struct {
    const char* pszBefore;
    int iDelta;
    const char* pszAfter;
  } cases[] = {
      {"0", kDown, "0"},
      {"0", kUp, "1"},
      {"1", kDown, "0"},
      {"1023", kUp, "1024"},
      {"2147483646", kUp, "2147483647"},
      {"2147483647", kUp, "2147483647"},
      {"2147483647", kDown, "2147483646"},
      {"", kUp, "1"},
      {"", kDown, "0"},
      {"abc", kUp, "1"},
      {"007", kUp, "8"},
      {"2048abc", kDown, "2047"},
      {"-5", kDown, "-5"},
      {"-5", kUp, "-4"},
      {" +12 bytes", kUp, "13"},
      {"1048576", 0, "1048576"},
      {"  0042", 0, "42"},
      {"4294967297", kDown, "2147483646"},
      {"4294967297", kUp, "2147483647"},
      {"-4294967297", kUp, "-2147483647"},
      {"-4294967297", kDown, "-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("\"") + c.pszBefore + "\" delta " + std::to_string(c.iDelta));
    EXPECT_EQ(SteppedFileSizeText(c.pszBefore, c.iDelta), c.pszAfter);
  }
}

TEST(SteppedFileSizeText, OnlyTheSignOfTheProposalCounts) {
  EXPECT_EQ(SteppedFileSizeText("100", +5), "99");
  EXPECT_EQ(SteppedFileSizeText("100", -20), "101");
  EXPECT_EQ(SteppedFileSizeText("100", 100), "99");
  EXPECT_EQ(SteppedFileSizeText("100", -100), "101");
}

TEST(SteppedFileSizeText, StepAcrossAKilobyteChangesTheReadout) {
  const CString strAfter = SteppedFileSizeText("1023", kUp);
  EXPECT_EQ(FileSizeReadout(strAfter), "(1KB)");
  EXPECT_EQ(FileSizeReadout(SteppedFileSizeText(strAfter, kDown)), "");
}

}  // namespace
