#include "profile/BuiltInProfiles.h"

#include <cmath>

#include "profile/SizeBins.h"

namespace {

constexpr double kScale = 1e12;
constexpr double kMu = 9.48;
constexpr double kSigma = 2.4566;
constexpr double kTailShare = 6.0 / 100000;
constexpr double kTailFrom = 512.0 * 1024 * 1024;
constexpr double kTailTo = 1024.0 * 1024 * 1024 * 1024;
constexpr double kAlpha = 0.91;
constexpr double kOffset = 2.36;
constexpr double kMeanFiles = 10.2;

// The lognormal's distribution function at x bytes.
double Body(double x) { return x <= 0 ? 0 : 0.5 * std::erfc(-(std::log(x) - kMu) / (kSigma * std::sqrt(2.0))); }

// The tail's share above x, from kTailFrom to kTailTo.
double TailAbove(double x) {
  const double nAll = 1 - std::pow(kTailFrom / kTailTo, kAlpha);
  return (std::pow(kTailFrom / x, kAlpha) - std::pow(kTailFrom / kTailTo, kAlpha)) / nAll;
}

void AddSizes(CHistogram& sizes) {
  const double nBodyAll = Body(kTailFrom);
  for (int nBin = 0; nBin < SizeBins::kBins; ++nBin) {
    const double nLow = static_cast<double>(SizeBins::Low(nBin));
    const double nEnd = static_cast<double>(SizeBins::End(nBin));
    if (nEnd <= nLow) continue;
    if (nLow >= kTailTo) break;
    double nShare = 0;
    if (nLow < kTailFrom) nShare += (1 - kTailShare) * (Body(std::min(nEnd, kTailFrom)) - Body(nLow)) / nBodyAll;
    if (nEnd > kTailFrom)
      nShare += kTailShare * (TailAbove(std::max(nLow, kTailFrom)) - TailAbove(std::min(nEnd, kTailTo)));
    sizes.Add(static_cast<std::uint64_t>(nBin), static_cast<std::uint64_t>(std::llround(nShare * kScale)));
  }
}

void AddFilesPerFolder(CHistogram& filesPerFolder) {
  double nWeights = 0;
  double nSum = 0;
  int nLargest = 0;
  for (;; ++nLargest) {
    const double w = 1 / ((nLargest + kOffset) * (nLargest + kOffset));
    if (nWeights > 0 && (nSum + nLargest * w) / (nWeights + w) > kMeanFiles) break;
    nWeights += w;
    nSum += nLargest * w;
  }
  for (int n = 0; n < nLargest; ++n) {
    const double w = 1 / ((n + kOffset) * (n + kOffset)) / nWeights;
    filesPerFolder.Add(static_cast<std::uint64_t>(n), static_cast<std::uint64_t>(std::llround(w * kScale)));
  }
}

}  // namespace

namespace BuiltInProfiles {

CProfile Fast07() {
  CProfile p;
  p.strName = "fast07";
  p.strSource =
      "Agrawal et al., A Five-Year Study of File-System Metadata, FAST 2007; models of Impressions, FAST 2009";
  AddSizes(p.sizes);
  AddFilesPerFolder(p.filesPerFolder);
  return p;
}

std::vector<std::string_view> Names() { return {"fast07"}; }

std::optional<CProfile> Named(std::string_view name) {
  if (name == "fast07") return Fast07();
  return std::nullopt;
}

}  // namespace BuiltInProfiles
