#pragma once

#include <cstdint>
#include <map>

// How many things had each value: counts by value, in value order.
class CHistogram {
 public:
  void Add(std::uint64_t nValue, std::uint64_t nCount = 1) {
    if (nCount != 0) m_counts[nValue] += nCount;
  }
  void Merge(const CHistogram& other) {
    for (const auto& [nValue, nCount] : other.m_counts) Add(nValue, nCount);
  }
  const std::map<std::uint64_t, std::uint64_t>& Counts() const { return m_counts; }
  bool Empty() const { return m_counts.empty(); }
  std::uint64_t Total() const;
  double Mean() const;
  // The smallest value at or below which at least the share q of the counts lies.
  std::uint64_t Quantile(double q) const;
  bool operator==(const CHistogram&) const = default;

 private:
  std::map<std::uint64_t, std::uint64_t> m_counts;
};
