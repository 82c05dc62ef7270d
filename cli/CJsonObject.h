#pragma once

#include <vector>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// One JSON object, built member by member in the order given, for the reports of --json.
class CJsonObject {
 public:
  CJsonObject& Add(const char* pszKey, const CString& strValue);
  CJsonObject& Add(const char* pszKey, const char* pszValue);
  CJsonObject& Add(const char* pszKey, ULONGLONG nValue);
  CJsonObject& Add(const char* pszKey, double nValue);
  CJsonObject& Add(const char* pszKey, bool bValue);
  CJsonObject& AddNull(const char* pszKey);
  CJsonObject& Add(const char* pszKey, const CJsonObject& object);
  CJsonObject& Add(const char* pszKey, const std::vector<CJsonObject>& objects);
  // A value already in JSON form.
  CJsonObject& AddRaw(const char* pszKey, const CString& strJson);

  // The object on one line.
  CString Text() const { return "{" + m_strMembers + "}"; }

  // A string's JSON form: quoted, with '"', '\' and the control characters escaped; other bytes
  // go as they are.
  static CString Quote(const CString& strText);

 private:
  CString m_strMembers;
};
