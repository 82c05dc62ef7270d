#include "platform/messages/StringResource.h"

namespace {

constexpr StringResource kLayerStrings[] = {
    {AFX_IDP_PARSE_INT, "整数を入力してください｡"},
    {AFX_IDP_PARSE_INT_RANGE, "%d から %d までの整数を入力してください｡"},
};

std::span<const StringResource> g_strings;

const StringResource* Find(std::span<const StringResource> strings, UINT nID) {
  for (const StringResource& string : strings) {
    if (string.nID == nID) return &string;
  }
  return nullptr;
}

}  // namespace

std::span<const StringResource> AfxSetStringTable(std::span<const StringResource> strings) {
  const std::span<const StringResource> previous = g_strings;
  g_strings = strings;
  return previous;
}

CString AfxLoadString(UINT nID) {
  const StringResource* pString = Find(g_strings, nID);
  if (!pString) pString = Find(kLayerStrings, nID);
  return pString ? pString->lpszText : CString();
}
