#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "profile/CProfile.h"

// The profiles that come with the program, by name.
namespace BuiltInProfiles {

// "fast07": the file-system metadata of Agrawal, Bolosky, Douceur and Lorch, "A Five-Year Study
// of File-System Metadata" (USENIX FAST 2007), with the models that Impressions (Agrawal,
// Arpaci-Dusseau and Arpaci-Dusseau, USENIX FAST 2009) fitted to it:
//   sizes: lognormal, mu = 9.48 and sigma = 2.4566 (natural log of bytes), for 99,994 files in
//     100,000, below 512 MiB; a Pareto tail from 512 MiB with alpha = 0.91 for the other 6
//     (cut at 1 TiB, which no finite mean would otherwise allow);
//   files per folder: an inverse polynomial of degree 2 with offset 2.36, p(n) ~ 1 / (n + 2.36)^2,
//     up to the largest n that keeps its mean at 10.2;
//   the folder tree: grown by the generative model (a new folder goes under an existing one with
//     probability proportional to its subfolders + 2), which the profile leaves to the layout by
//     giving no depths.
// Weights are the model's probabilities in parts of 10^12.
CProfile Fast07();

// The names, for the help and the refusal of an unknown one.
std::vector<std::string_view> Names();
std::optional<CProfile> Named(std::string_view name);

}  // namespace BuiltInProfiles
