#include "platform/window/DataExchange.h"

#include <cassert>
#include <cctype>
#include <limits>
#include <optional>

#include "platform/messages/AfxMessageBox.h"
#include "platform/messages/StringResource.h"
#include "platform/runtime/RunTimeText.h"
#include "platform/window/CWnd.h"
#include "platform/window/WindowMessages.h"
#include "platform/window/qt/ControlWindow.h"
#include "platform/window/qt/DataExchangeFailure.h"

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Blanks around, one sign, then decimal digits that fit 32 bits; nothing else.
std::optional<int> ParseInt(const CString& strText) {
  size_t i = 0;
  while (i < strText.size() && IsBlank(strText[i])) ++i;
  const bool bNegative = i < strText.size() && strText[i] == '-';
  if (i < strText.size() && (strText[i] == '-' || strText[i] == '+')) ++i;
  const size_t nFirstDigit = i;
  long long nValue = 0;
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<int>::max()) + 1;
  for (; i < strText.size() && std::isdigit(static_cast<unsigned char>(strText[i])); ++i) {
    nValue = nValue * 10 + (strText[i] - '0');
    if (nValue > kLimit) return std::nullopt;
  }
  if (i == nFirstDigit) return std::nullopt;
  while (i < strText.size() && IsBlank(strText[i])) ++i;
  if (i != strText.size()) return std::nullopt;
  if (bNegative) nValue = -nValue;
  if (nValue > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(nValue);
}

CWnd* ControlOf(CDataExchange* pDX, int nIDC) { return CWnd::FromHandle(pDX->PrepareCtrl(nIDC)); }

}  // namespace

CDataExchange::CDataExchange(CWnd* pDlgWnd, BOOL bSaveAndValidate)
    : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

HWND CDataExchange::PrepareCtrl(int nIDC) {
  CWnd* pControl = m_pDlgWnd->GetDlgItem(nIDC);
  assert(pControl && "an exchange names a control of its dialog");
  m_hWndLastControl = pControl->m_hWnd;
  m_bEditLastControl = FALSE;
  return m_hWndLastControl;
}

HWND CDataExchange::PrepareEditCtrl(int nIDC) {
  HWND hWnd = PrepareCtrl(nIDC);
  m_bEditLastControl = TRUE;
  return hWnd;
}

void CDataExchange::FocusLastControl() {
  auto* pControl = dynamic_cast<ControlWindow*>(m_hWndLastControl);
  if (!pControl) return;
  if (m_bEditLastControl) {
    pControl->FocusFromKeyboard();
    return;
  }
  CWnd::FromHandle(pControl)->SetFocus();
}

void CDataExchange::Fail() {
  FocusLastControl();
  throw DataExchangeFailure{};
}

void DDX_Text(CDataExchange* pDX, int nIDC, CString& value) {
  CWnd* pControl = ControlOf(pDX, nIDC);
  if (pDX->m_bSaveAndValidate) {
    pControl->GetWindowText(value);
    return;
  }
  pControl->SetWindowText(value);
}

void DDX_Text(CDataExchange* pDX, int nIDC, int& value) {
  CWnd* pControl = CWnd::FromHandle(pDX->PrepareEditCtrl(nIDC));
  if (!pDX->m_bSaveAndValidate) {
    pControl->SetWindowText(std::to_string(value));
    return;
  }
  CString strText;
  pControl->GetWindowText(strText);
  const std::optional<int> nParsed = ParseInt(strText);
  if (!nParsed) {
    pDX->FocusLastControl();
    AfxMessageBox(AFX_IDP_PARSE_INT, MB_OK | MB_ICONEXCLAMATION);
    pDX->Fail();
  }
  value = *nParsed;
}

void DDX_Check(CDataExchange* pDX, int nIDC, int& value) {
  CWnd* pControl = ControlOf(pDX, nIDC);
  if (pDX->m_bSaveAndValidate) {
    value = pControl->SendMessage(BM_GETCHECK) == BST_CHECKED ? 1 : 0;
    return;
  }
  pControl->SendMessage(BM_SETCHECK, value ? BST_CHECKED : BST_UNCHECKED);
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minVal, int maxVal) {
  if (!pDX->m_bSaveAndValidate || (value >= minVal && value <= maxVal)) return;
  const CString strFormat = AfxLoadString(AFX_IDP_PARSE_INT_RANGE);
  CString strText(strFormat.size() + 2 * 12, '\0');
  strText.resize(static_cast<size_t>(crt::wsprintfA(strText.data(), strFormat.c_str(), minVal, maxVal)));
  pDX->FocusLastControl();
  AfxMessageBox(strText, MB_OK | MB_ICONEXCLAMATION);
  pDX->Fail();
}
