#include "tree/CTreeJob.h"

#include "platform/runtime/RunTime.h"

CTreeJob::CTreeJob() {
  m_pPreviousStream = crt::ThreadStream();
  crt::SetThreadStream(&m_stream);
}

CTreeJob::~CTreeJob() { crt::SetThreadStream(m_pPreviousStream); }
