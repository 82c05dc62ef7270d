#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

// Record k (from 0) is numbered k + 1 in its D decimal digits, all nines followed by all zeros:
// the one place where the builder and the expected content step and set the numbers, as text and
// as the bytes of one word.

// Raises the number by one in place, from the last digit; all nines turn into all zeros.
inline void IncrementDigits(std::vector<char>& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
}

// Record nRecord's number: (nRecord + 1) mod 10^D, of which only the lowest 20 digits (all that
// 64 bits hold) can be other than zero.
inline void SetDigits(std::vector<char>& digits, std::uint64_t nRecord) {
  constexpr std::size_t kMaxDigits64 = 20;
  std::fill(digits.begin(), digits.end(), '0');
  std::uint64_t nValue = nRecord + 1;
  const std::size_t nDigits = std::min(digits.size(), kMaxDigits64);
  for (std::size_t i = 0; i < nDigits && nValue != 0; ++i, nValue /= 10) {
    digits[digits.size() - 1 - i] = static_cast<char>('0' + nValue % 10);
  }
}

// A number of up to eight digits as the bytes of one word, in the order they are stored: raised
// and stored without touching memory in between.
using DigitWord = std::uint64_t;

// Where digit i of the stored bytes lies in the word.
constexpr int DigitShift(int i) { return std::endian::native == std::endian::little ? 8 * i : 8 * (7 - i); }

// The number after number, of D digits, as IncrementDigits raises it.
template <int D>
DigitWord NextNumber(DigitWord number) {
  for (int i = D - 1; i >= 0; --i) {
    const DigitWord unit = DigitWord{1} << DigitShift(i);
    if ((number >> DigitShift(i) & 0xFF) != '9') return number + unit;
    number -= ('9' - '0') * unit;
  }
  return number;
}
