#include "platform/runtime/RunTime.h"

#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <memory>

#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/SplitMix.h"

namespace crt {
namespace {

static_assert(RAND_MAX_VALUE == CRandomStream::kMaxResult);

// Made on first use: the generator is ready whenever the first caller comes, unseeded as if by
// srand(1).
std::unique_ptr<CRandomStream>& Holder() {
  static std::unique_ptr<CRandomStream> pStream = std::make_unique<CRandomStream>();
  return pStream;
}

CRandomStream& Stream() { return *Holder(); }

}  // namespace

std::time_t time(std::time_t* pTime) { return std::time(pTime); }

unsigned int FreshSeed() {
  unsigned int nSeed = 0;
  for (;;) {
    const ssize_t nGot = ::getrandom(&nSeed, sizeof nSeed, 0);
    if (nGot == static_cast<ssize_t>(sizeof nSeed)) return nSeed;
    if (nGot < 0 && errno == EINTR) continue;
    break;
  }
  timespec now = {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  std::uint64_t nMixed =
      (static_cast<std::uint64_t>(now.tv_sec) * 1'000'000'000u + static_cast<std::uint64_t>(now.tv_nsec)) ^
      (static_cast<std::uint64_t>(::getpid()) << 40);
  // Mixed so that every bit of the time reaches the 32 kept.
  return static_cast<unsigned int>(splitmix::Mix64(nMixed));
}

void srand(unsigned int nSeed) { Stream().Seed(nSeed); }

int rand() { return Stream().Next(); }

void RandFill(BYTE* p, std::size_t n) { Stream().Fill(p, n); }

void RandFillText(BYTE* p, std::size_t n) { Stream().FillText(p, n); }

void UseKernels(CRandomStream::Kernels kernels) { Holder() = std::make_unique<CRandomStream>(kernels); }

CRandomStream& ProcessStream() { return Stream(); }

}  // namespace crt
