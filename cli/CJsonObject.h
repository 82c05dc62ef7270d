#pragma once

#include <vector>

#include <nlohmann/json.hpp>

#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// One JSON object, built member by member in the order given, for the reports of --json; written
// by nlohmann-json, so that it is always JSON. A string that is not UTF-8 (a file's name may be any
// bytes) is written with each byte that is no part of a character as U+FFFD, and beside it a
// member of the same name and "_hex" with all its bytes in hexadecimal, from which it is had back.
class CJsonObject {
 public:
  CJsonObject& Add(const char* pszKey, const CString& strValue);
  CJsonObject& Add(const char* pszKey, const char* pszValue);
  CJsonObject& Add(const char* pszKey, ULONGLONG nValue);
  // Written as the shortest decimal that reads back as the same double.
  CJsonObject& Add(const char* pszKey, double nValue);
  CJsonObject& Add(const char* pszKey, bool bValue);
  CJsonObject& AddNull(const char* pszKey);
  CJsonObject& Add(const char* pszKey, const CJsonObject& object);
  CJsonObject& Add(const char* pszKey, const std::vector<CJsonObject>& objects);

  // The object on one line.
  CString Text() const;
  // The object on one line without its closing brace, to be followed by members written as they
  // come: ,"key":[ ... ] and the rest, and "}".
  CString OpenText() const;
  // A member's key and colon as Text writes them, for members written apart.
  static CString KeyText(const char* pszKey);

 private:
  nlohmann::ordered_json m_value = nlohmann::ordered_json::object();
};
