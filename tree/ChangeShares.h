#pragma once

#include <cstdint>

// How much of a set changes from one generation to the next, in millionths of the first
// generation's files (10 % is 100000): kept in integers so that every machine draws the same.
struct ChangeShares {
  std::uint32_t nModify = 50000;
  std::uint32_t nDelete = 10000;
  std::uint32_t nRename = 10000;
  std::uint32_t nAdd = 20000;
  bool operator==(const ChangeShares&) const = default;
};
