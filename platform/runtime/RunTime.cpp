#include "platform/runtime/RunTime.h"

#include <memory>

#include "platform/runtime/CRandomStream.h"

namespace crt {
namespace {

static_assert(RAND_MAX_VALUE == CRandomStream::kMaxResult);

// Made on first use: the generator is ready whenever the first caller comes, unseeded as if by
// srand(1).
std::unique_ptr<CRandomStream>& Holder() {
  static std::unique_ptr<CRandomStream> pStream = std::make_unique<CRandomStream>();
  return pStream;
}

thread_local CRandomStream* t_pStream = nullptr;

CRandomStream& Stream() { return t_pStream ? *t_pStream : *Holder(); }

}  // namespace

std::time_t time(std::time_t* pTime) { return std::time(pTime); }

void srand(unsigned int nSeed) { Stream().Seed(nSeed); }

int rand() { return Stream().Next(); }

void RandFill(BYTE* p, std::size_t n) { Stream().Fill(p, n); }

void RandFillText(BYTE* p, std::size_t n) { Stream().FillText(p, n); }

void UseKernels(CRandomStream::Kernels kernels) { Holder() = std::make_unique<CRandomStream>(kernels); }

void SetThreadStream(CRandomStream* pStream) { t_pStream = pStream; }

CRandomStream* ThreadStream() { return t_pStream; }

CRandomStream& CurrentStream() { return Stream(); }

}  // namespace crt
