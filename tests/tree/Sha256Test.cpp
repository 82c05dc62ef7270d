#include "tree/CSha256.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

std::string HexOf(const std::string& strData, CSha256::BlockFunction pfn, size_t nPiece) {
  CSha256 sha;
  sha.UseBlockFunction(pfn);
  const auto* p = reinterpret_cast<const BYTE*>(strData.data());
  for (size_t n = 0; n < strData.size(); n += nPiece) sha.Add(p + n, std::min(nPiece, strData.size() - n));
  return CSha256::Hex(sha.Finish());
}

TEST(Sha256, KnownDigestsByEveryWayOfCompressingAndInAnyPieces) {
  const struct {
    const char* pszName;
    std::string strData;
    const char* pszDigest;
  } kCases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks of padding", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : kCases) {
    for (const size_t nPiece : {size_t{1}, size_t{63}, size_t{64}, size_t{1000}, size_t{1} << 20}) {
      SCOPED_TRACE(std::string(c.pszName) + ", pieces of " + std::to_string(nPiece));
      EXPECT_EQ(HexOf(c.strData, CSha256::Portable(), nPiece), c.pszDigest);
      EXPECT_EQ(HexOf(c.strData, CSha256::Best(), nPiece), c.pszDigest);
    }
  }
}

TEST(Sha256, TheProcessorsInstructionsGiveThePortableDigestAtEveryLengthAroundTheBlocks) {
  std::mt19937 random(7);
  std::string strData(3 * 64 + 1, '\0');
  for (char& ch : strData) ch = static_cast<char>(random());
  for (size_t n = 0; n <= strData.size(); ++n) {
    SCOPED_TRACE(n);
    const std::string strPrefix = strData.substr(0, n);
    ASSERT_EQ(HexOf(strPrefix, CSha256::Best(), 17), HexOf(strPrefix, CSha256::Portable(), 64));
  }
}

TEST(Sha256, FinishStartsAgain) {
  CSha256 sha;
  sha.Add(reinterpret_cast<const BYTE*>("xyz"), 3);
  sha.Finish();
  sha.Add(reinterpret_cast<const BYTE*>("abc"), 3);
  EXPECT_EQ(CSha256::Hex(sha.Finish()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
