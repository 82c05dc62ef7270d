#include "engine/RecordNumbers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Text(const std::vector<char>& digits) { return std::string(digits.begin(), digits.end()); }

template <int D>
std::string WordText(DigitWord number) {
  char szBytes[8];
  std::memcpy(szBytes, &number, sizeof number);
  return std::string(szBytes, D);
}

// The builder raises numbers as words, the expected content as text, and a verify seeks to any
// record: all three must agree, across every carry and the wrap after all nines.
template <int D>
void ExpectWordsTextAndSeeksAgree() {
  SCOPED_TRACE(testing::Message() << D << " digits");
  std::vector<char> digits(D, '0');
  DigitWord number = 0;
  std::memcpy(&number, digits.data(), D);
  std::vector<char> sought(D);
  // Past the first wrap (10^D records) for the short numbers, and through many carries for all.
  for (std::uint64_t nRecord = 0; nRecord < 120'000; ++nRecord) {
    IncrementDigits(digits);
    number = NextNumber<D>(number);
    ASSERT_EQ(WordText<D>(number), Text(digits)) << "record " << nRecord;
    if (nRecord % 997 == 0 || nRecord % 100'000 == 99'999) {
      SetDigits(sought, nRecord);
      ASSERT_EQ(Text(sought), Text(digits)) << "record " << nRecord;
    }
  }
}

TEST(RecordNumbersTest, WordsTextAndSeeksAgreeForEveryWidthUpToEight) {
  ExpectWordsTextAndSeeksAgree<1>();
  ExpectWordsTextAndSeeksAgree<2>();
  ExpectWordsTextAndSeeksAgree<3>();
  ExpectWordsTextAndSeeksAgree<4>();
  ExpectWordsTextAndSeeksAgree<5>();
  ExpectWordsTextAndSeeksAgree<6>();
  ExpectWordsTextAndSeeksAgree<7>();
  ExpectWordsTextAndSeeksAgree<8>();
}

TEST(RecordNumbersTest, SeeksOfWideAndWrappingNumbers) {
  struct Case {
    size_t nDigits;
    std::uint64_t nRecord;
    const char* pszDigits;
  };
  const Case cases[] = {
      {3, 0, "001"},
      {3, 998, "999"},
      {3, 999, "000"},  // 1000 wraps to all zeros
      {3, 1000, "001"},
      {22, 18'446'744'073'709'551'614ull, "0018446744073709551615"},  // beyond 20 digits, leading zeros
  };
  for (const Case& c : cases) {
    std::vector<char> digits(c.nDigits, 'x');
    SetDigits(digits, c.nRecord);
    EXPECT_EQ(Text(digits), c.pszDigits) << c.nRecord;
  }
  std::vector<char> nines(25, '9');
  IncrementDigits(nines);
  EXPECT_EQ(Text(nines), std::string(25, '0'));
}

}  // namespace
