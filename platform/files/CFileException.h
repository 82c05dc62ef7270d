#pragma once

#include "platform/files/CException.h"
#include "platform/runtime/CString.h"
#include "platform/runtime/WinTypes.h"

// A failed file operation: the cause, the system's error number and the file concerned.
class CFileException : public CException {
 public:
  enum Cause {
    none,
    genericException,
    fileNotFound,
    badPath,
    accessDenied,
    sharingViolation,
    diskFull,
    tooLarge,
    endOfFile,        // a file that ended or changed while it was being read
    directIoRefused,  // its file system takes no direct transfers (O_DIRECT)
  };

  CFileException() = default;
  CFileException(Cause cause, LONG lOsError, CString strFileName);

  // Raises the exception that describes the system error lOsError (an errno value).
  [[noreturn]] static void ThrowOsError(LONG lOsError, LPCTSTR lpszFileName);
  static Cause OsErrorToCause(LONG lOsError);

  CString GetErrorMessage() const override;

  // Why the system refused, in the program's language; empty when it gave no reason.
  CString GetReason() const { return m_lOsError != 0 ? SystemReason(m_lOsError) : CString(); }
  static CString SystemReason(LONG lOsError);

  Cause m_cause = none;
  LONG m_lOsError = 0;
  CString m_strFileName;
};
