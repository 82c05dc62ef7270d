#include "tree/CTreeJob.h"

#include "platform/messages/AfxMessageBox.h"
#include "platform/runtime/RunTime.h"
#include "res/resource.h"

CTreeJob::CTreeJob() {
  m_pPreviousStream = crt::ThreadStream();
  crt::SetThreadStream(&m_stream);
  m_pPreviousSink = AfxSetThreadMessageSink(this);
}

CTreeJob::~CTreeJob() {
  AfxSetThreadMessageSink(m_pPreviousSink);
  crt::SetThreadStream(m_pPreviousStream);
}

int CTreeJob::Show(UINT nIDPrompt, UINT /*nType*/, const CString& strText) {
  switch (nIDPrompt) {
    case IDS_CANCELLED_DELETE:
      return IDYES;
    case IDS_GENERATED:
      return IDOK;
    default:
      if (m_strReport.empty()) m_strReport = strText;
      return IDOK;
  }
}

CString CTreeJob::TakeReport() {
  CString strReport;
  strReport.swap(m_strReport);
  return strReport;
}
