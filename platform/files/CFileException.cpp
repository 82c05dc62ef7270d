#include "platform/files/CFileException.h"

#include <cerrno>
#include <cstring>
#include <utility>

CFileException::CFileException(Cause cause, LONG lOsError, CString strFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(std::move(strFileName)) {}

void CFileException::ThrowOsError(LONG lOsError, LPCTSTR lpszFileName) {
  throw CFileException(OsErrorToCause(lOsError), lOsError, lpszFileName ? lpszFileName : "");
}

CFileException::Cause CFileException::OsErrorToCause(LONG lOsError) {
  switch (lOsError) {
    case 0:
      return none;
    case ENOENT:
      return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return badPath;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:  // a folder named where a file is meant
      return accessDenied;
    case EAGAIN:  // also EWOULDBLOCK: a lock held by another open
    case ETXTBSY:
      return sharingViolation;
    case ENOSPC:
    case EDQUOT:
      return diskFull;
    case EFBIG:
    case EOVERFLOW:
      return tooLarge;
    default:
      return genericException;
  }
}

CString CFileException::GetErrorMessage() const {
  const CString& name = m_strFileName;
  switch (m_cause) {
    case fileNotFound:
      return "ﾌｧｲﾙ " + name + " が見つかりません。";
    case badPath:
      return "ﾌｧｲﾙ名 " + name + " の指定に誤りがあります。";
    case accessDenied:
      return "ﾌｧｲﾙ " + name + " にｱｸｾｽできません。";
    case sharingViolation:
      return "ﾌｧｲﾙ " + name + " は他のﾌﾟﾛｸﾞﾗﾑが使用中です。";
    case diskFull:
      return "ﾃﾞｨｽｸがいっぱいのため、ﾌｧｲﾙ " + name + " に書き込めません。";
    case tooLarge:
      return "ﾌｧｲﾙ " + name + " が大きすぎます。";
    case endOfFile:
      return "ﾌｧｲﾙ " + name + " が読み込みの途中で終わったか、変更されました。";
    case directIoRefused:
      return "ﾌｧｲﾙ " + name + " のﾌｧｲﾙｼｽﾃﾑはﾀﾞｲﾚｸﾄ I/O (O_DIRECT) に対応していません。";
    case none:
    case genericException:
      break;
  }
  CString text = "ﾌｧｲﾙ " + name + " の処理中にｴﾗｰが発生しました。";
  // The cause says little here; the system's own words may help whoever looks into it.
  if (m_lOsError != 0) {
    const char* pszSystem = strerrordesc_np(static_cast<int>(m_lOsError));
    if (pszSystem) text += "\n(" + CString(pszSystem) + ")";
  }
  return text;
}
