#pragma once

#include <cstddef>

// The largest piece given to one write(2) or pwrite(2). Larger ones cost no fewer cycles per byte
// in the page cache, and on a machine whose idle memory has gone back to its host they cost
// several times more (the page cache then takes them in large folios, each one fresh from the
// host).
inline constexpr std::size_t kLargestWrite = std::size_t{1} << 18;
