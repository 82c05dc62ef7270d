#include "tree/CSha256.h"

#include <openssl/evp.h>

#include <new>

namespace {

EVP_MD_CTX* Context(void* p) { return static_cast<EVP_MD_CTX*>(p); }

void Begin(void* p) {
  if (EVP_DigestInit_ex(Context(p), EVP_sha256(), nullptr) != 1) throw std::bad_alloc();
}

}  // namespace

CSha256::CSha256() : m_pContext(EVP_MD_CTX_new()) {
  if (!m_pContext) throw std::bad_alloc();
  Begin(m_pContext);
}

CSha256::~CSha256() { EVP_MD_CTX_free(Context(m_pContext)); }

void CSha256::Add(const BYTE* p, size_t n) { EVP_DigestUpdate(Context(m_pContext), p, n); }

CSha256::Digest CSha256::Finish() {
  Digest digest{};
  unsigned int nLength = 0;
  EVP_DigestFinal_ex(Context(m_pContext), digest.data(), &nLength);
  Begin(m_pContext);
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
