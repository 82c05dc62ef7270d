#include "tree/CSha256.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::array<uint32_t, 8> kInitial = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                              0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

uint32_t Rotate(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

uint32_t BigEndian(const BYTE* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

void PortableBlocks(uint32_t* pState, const BYTE* p, size_t nBlocks) {
  for (; nBlocks > 0; --nBlocks, p += 64) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = BigEndian(p + 4 * i);
    for (int i = 16; i < 64; ++i) {
      const uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = pState[0], b = pState[1], c = pState[2], d = pState[3];
    uint32_t e = pState[4], f = pState[5], g = pState[6], h = pState[7];
    for (int i = 0; i < 64; ++i) {
      const uint32_t t1 = h + (Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
      const uint32_t t2 = (Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    pState[0] += a;
    pState[1] += b;
    pState[2] += c;
    pState[3] += d;
    pState[4] += e;
    pState[5] += f;
    pState[6] += g;
    pState[7] += h;
  }
}

// The SHA extensions keep the state as ABEF and CDGH and take two rounds per instruction; the
// message schedule of four rounds ahead is built with msg1/msg2 while the rounds run.
__attribute__((target("sha,sse4.1,ssse3"))) void ShaBlocks(uint32_t* pState, const BYTE* p, size_t nBlocks) {
  const __m128i kSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pState)), 0xB1);
  __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pState + 4)), 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);
  for (; nBlocks > 0; --nBlocks, p += 64) {
    const __m128i save0 = state0;
    const __m128i save1 = state1;
    __m128i msg[4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i& cur = msg[g % 4];
      if (g < 4) cur = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * g)), kSwap);
      __m128i m = _mm_add_epi32(cur, _mm_loadu_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, m);
      if (g >= 3 && g <= 14) {
        __m128i& next = msg[(g + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(cur, msg[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, cur);
      }
      m = _mm_shuffle_epi32(m, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, m);
      if (g >= 1 && g <= 12) msg[(g + 3) % 4] = _mm_sha256msg1_epu32(msg[(g + 3) % 4], cur);
    }
    state0 = _mm_add_epi32(state0, save0);
    state1 = _mm_add_epi32(state1, save1);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pState), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pState + 4), state1);
}

// Asked of the processor itself: not every compiler's __builtin_cpu_supports knows "sha".
bool HasShaInstructions() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1) || !(c & bit_SSSE3)) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

}  // namespace

CSha256::BlockFunction CSha256::Portable() { return PortableBlocks; }

CSha256::BlockFunction CSha256::Best() {
  static const BlockFunction pfn = HasShaInstructions() ? ShaBlocks : PortableBlocks;
  return pfn;
}

CSha256::CSha256() : m_pfnBlocks(Best()) { Begin(); }

void CSha256::Begin() {
  m_state = kInitial;
  m_nPending = 0;
  m_nTotal = 0;
}

void CSha256::Add(const BYTE* p, size_t n) {
  m_nTotal += n;
  if (m_nPending > 0) {
    const size_t nTake = std::min(n, m_pending.size() - m_nPending);
    std::memcpy(m_pending.data() + m_nPending, p, nTake);
    m_nPending += nTake;
    p += nTake;
    n -= nTake;
    if (m_nPending < m_pending.size()) return;
    m_pfnBlocks(m_state.data(), m_pending.data(), 1);
    m_nPending = 0;
  }
  m_pfnBlocks(m_state.data(), p, n / 64);
  m_nPending = n % 64;
  std::memcpy(m_pending.data(), p + n - m_nPending, m_nPending);
}

CSha256::Digest CSha256::Finish() {
  const ULONGLONG nBits = m_nTotal * 8;
  BYTE tail[128] = {};
  std::memcpy(tail, m_pending.data(), m_nPending);
  tail[m_nPending] = 0x80;
  const size_t nTail = m_nPending < 56 ? 64 : 128;
  for (int i = 0; i < 8; ++i) tail[nTail - 1 - i] = static_cast<BYTE>(nBits >> (8 * i));
  m_pfnBlocks(m_state.data(), tail, nTail / 64);
  Digest digest{};
  for (size_t i = 0; i < m_state.size(); ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<BYTE>(m_state[i] >> (24 - 8 * j));
  }
  Begin();
  return digest;
}

CString CSha256::Hex(const Digest& digest) {
  constexpr char kDigits[] = "0123456789abcdef";
  CString strHex;
  for (const BYTE b : digest) {
    strHex += kDigits[b >> 4];
    strHex += kDigits[b & 15];
  }
  return strHex;
}
