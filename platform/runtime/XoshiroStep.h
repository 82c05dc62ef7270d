#pragma once

// One step of xoshiro256**, the one body every level of the random kernels draws with: W is a
// 64-bit word, or the compiler's vector of such words holding one word of several lanes' states,
// whose operators the compiler turns into the instructions of the level it is inlined at. x * 5
// and x * 9 are shifts and adds: there is no 64-bit vector multiply before AVX-512, and a scalar
// compiles to the same either way. The step's output goes to result (a reference, so that a wide
// vector never crosses a call of a function without its level); the state moves on.
template <class W>
[[gnu::always_inline]] inline void XoshiroStep(W& result, W& s0, W& s1, W& s2, W& s3) {
  const W times5 = s1 + (s1 << 2);
  const W rotated = (times5 << 7) | (times5 >> 57);
  result = rotated + (rotated << 3);
  const W t = s1 << 17;
  s2 ^= s0;
  s3 ^= s1;
  s1 ^= s2;
  s0 ^= s3;
  s2 ^= t;
  s3 = (s3 << 45) | (s3 >> 19);
}
