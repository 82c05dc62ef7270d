#include "profile/CHistogram.h"

std::uint64_t CHistogram::Total() const {
  std::uint64_t nTotal = 0;
  for (const auto& entry : m_counts) nTotal += entry.second;
  return nTotal;
}

double CHistogram::Mean() const {
  double nSum = 0;
  double nTotal = 0;
  for (const auto& [nValue, nCount] : m_counts) {
    nSum += static_cast<double>(nValue) * static_cast<double>(nCount);
    nTotal += static_cast<double>(nCount);
  }
  return nTotal > 0 ? nSum / nTotal : 0;
}

std::uint64_t CHistogram::Quantile(double q) const {
  const double nWanted = q * static_cast<double>(Total());
  double nSeen = 0;
  for (const auto& [nValue, nCount] : m_counts) {
    nSeen += static_cast<double>(nCount);
    if (nSeen >= nWanted) return nValue;
  }
  return m_counts.empty() ? 0 : m_counts.rbegin()->first;
}
