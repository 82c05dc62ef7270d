#include "cli/CJsonObject.h"

#include <cmath>
#include <cstdio>

CJsonObject& CJsonObject::AddRaw(const char* pszKey, const CString& strJson) {
  if (!m_strMembers.empty()) m_strMembers += ',';
  m_strMembers += Quote(pszKey) + ":" + strJson;
  return *this;
}

CJsonObject& CJsonObject::Add(const char* pszKey, const CString& strValue) { return AddRaw(pszKey, Quote(strValue)); }

CJsonObject& CJsonObject::Add(const char* pszKey, const char* pszValue) { return AddRaw(pszKey, Quote(pszValue)); }

CJsonObject& CJsonObject::Add(const char* pszKey, ULONGLONG nValue) { return AddRaw(pszKey, std::to_string(nValue)); }

CJsonObject& CJsonObject::Add(const char* pszKey, double nValue) {
  if (!std::isfinite(nValue)) return AddNull(pszKey);
  char sz[32];
  std::snprintf(sz, sizeof sz, "%.6g", nValue);
  return AddRaw(pszKey, sz);
}

CJsonObject& CJsonObject::Add(const char* pszKey, bool bValue) { return AddRaw(pszKey, bValue ? "true" : "false"); }

CJsonObject& CJsonObject::AddNull(const char* pszKey) { return AddRaw(pszKey, "null"); }

CJsonObject& CJsonObject::Add(const char* pszKey, const CJsonObject& object) { return AddRaw(pszKey, object.Text()); }

CJsonObject& CJsonObject::Add(const char* pszKey, const std::vector<CJsonObject>& objects) {
  CString strArray = "[";
  for (size_t i = 0; i < objects.size(); ++i) {
    if (i > 0) strArray += ',';
    strArray += objects[i].Text();
  }
  return AddRaw(pszKey, strArray + "]");
}

CString CJsonObject::Quote(const CString& strText) {
  CString strQuoted = "\"";
  for (const char ch : strText) {
    switch (ch) {
      case '"':
        strQuoted += "\\\"";
        break;
      case '\\':
        strQuoted += "\\\\";
        break;
      case '\n':
        strQuoted += "\\n";
        break;
      case '\r':
        strQuoted += "\\r";
        break;
      case '\t':
        strQuoted += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(ch) < 0x20) {
          char sz[8];
          std::snprintf(sz, sizeof sz, "\\u%04x", static_cast<unsigned char>(ch));
          strQuoted += sz;
        } else {
          strQuoted += ch;
        }
    }
  }
  return strQuoted + "\"";
}
