#include "cli/CJsonObject.h"

#include <cmath>
#include <cstddef>

namespace {

// The length of the UTF-8 character at p[0..nLeft), or 0 where none starts there (a stray
// continuation byte, one cut short, an overlong form, a surrogate, past U+10FFFF).
size_t CharacterAt(const unsigned char* p, size_t nLeft) {
  const unsigned char ch = p[0];
  if (ch < 0x80) return 1;
  const size_t nLength = (ch & 0xE0) == 0xC0 ? 2 : (ch & 0xF0) == 0xE0 ? 3 : (ch & 0xF8) == 0xF0 ? 4 : 0;
  if (nLength == 0 || nLength > nLeft) return 0;
  char32_t c = ch & (0x7F >> nLength);
  for (size_t k = 1; k < nLength; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = c << 6 | (p[k] & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kLeast[nLength] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return nLength;
}

// The text with each byte that is no part of a character replaced by U+FFFD; false when none was.
bool Replaced(const CString& strText, CString& strReplaced) {
  const auto* p = reinterpret_cast<const unsigned char*>(strText.data());
  bool bReplaced = false;
  for (size_t i = 0; i < strText.size();) {
    const size_t nLength = CharacterAt(p + i, strText.size() - i);
    if (nLength == 0) {
      strReplaced += "\xEF\xBF\xBD";
      bReplaced = true;
      ++i;
      continue;
    }
    strReplaced.append(strText, i, nLength);
    i += nLength;
  }
  return bReplaced;
}

CString Hex(const CString& strText) {
  static constexpr char kDigits[] = "0123456789abcdef";
  CString strHex;
  for (const char ch : strText) {
    strHex += kDigits[static_cast<unsigned char>(ch) >> 4];
    strHex += kDigits[static_cast<unsigned char>(ch) & 15];
  }
  return strHex;
}

}  // namespace

CJsonObject& CJsonObject::Add(const char* pszKey, const CString& strValue) {
  CString strReplaced;
  if (!Replaced(strValue, strReplaced)) {
    m_value[pszKey] = strValue;
    return *this;
  }
  m_value[pszKey] = strReplaced;
  m_value[CString(pszKey) + "_hex"] = Hex(strValue);
  return *this;
}

CJsonObject& CJsonObject::Add(const char* pszKey, const char* pszValue) { return Add(pszKey, CString(pszValue)); }

CJsonObject& CJsonObject::Add(const char* pszKey, ULONGLONG nValue) {
  m_value[pszKey] = nValue;
  return *this;
}

CJsonObject& CJsonObject::Add(const char* pszKey, double nValue) {
  if (!std::isfinite(nValue)) return AddNull(pszKey);
  m_value[pszKey] = nValue;
  return *this;
}

CJsonObject& CJsonObject::Add(const char* pszKey, bool bValue) {
  m_value[pszKey] = bValue;
  return *this;
}

CJsonObject& CJsonObject::AddNull(const char* pszKey) {
  m_value[pszKey] = nullptr;
  return *this;
}

CJsonObject& CJsonObject::Add(const char* pszKey, const CJsonObject& object) {
  m_value[pszKey] = object.m_value;
  return *this;
}

CJsonObject& CJsonObject::Add(const char* pszKey, const std::vector<CJsonObject>& objects) {
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const CJsonObject& object : objects) array.push_back(object.m_value);
  m_value[pszKey] = std::move(array);
  return *this;
}

CString CJsonObject::Text() const { return m_value.dump(); }

CString CJsonObject::OpenText() const {
  CString strText = m_value.dump();
  strText.pop_back();
  return strText;
}

CString CJsonObject::KeyText(const char* pszKey) { return nlohmann::ordered_json(pszKey).dump() + ":"; }
