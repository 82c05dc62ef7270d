#include "platform/files/CFileException.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include "lang/Translate.h"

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
      return Substituted(Tr("ﾌｧｲﾙ %s が見つかりません。"), {name});
    case badPath:
      return Substituted(Tr("ﾌｧｲﾙ名 %s の指定に誤りがあります。"), {name});
    case accessDenied:
      return Substituted(Tr("ﾌｧｲﾙ %s にｱｸｾｽできません。"), {name});
    case sharingViolation:
      return Substituted(Tr("ﾌｧｲﾙ %s は他のﾌﾟﾛｸﾞﾗﾑが使用中です。"), {name});
    case diskFull:
      return Substituted(Tr("ﾃﾞｨｽｸがいっぱいのため、ﾌｧｲﾙ %s に書き込めません。"), {name});
    case tooLarge:
      return Substituted(Tr("ﾌｧｲﾙ %s が大きすぎます。"), {name});
    case endOfFile:
      return Substituted(Tr("ﾌｧｲﾙ %s が読み込みの途中で終わったか、変更されました。"), {name});
    case directIoRefused:
      return Substituted(Tr("ﾌｧｲﾙ %s のﾌｧｲﾙｼｽﾃﾑはﾀﾞｲﾚｸﾄ I/O (O_DIRECT) に対応していません。"), {name});
    case none:
    case genericException:
      break;
  }
  CString text = Substituted(Tr("ﾌｧｲﾙ %s の処理中にｴﾗｰが発生しました。"), {name});
  // The cause says little here; the system's own words may help whoever looks into it.
  if (m_lOsError != 0) text += "\n(" + SystemReason(m_lOsError) + ")";
  return text;
}

CString CFileException::SystemReason(LONG lOsError) {
  // The reasons a file operation of ours meets, in the system's own English words, for the
  // catalogues to translate; any other is the system's text as it is.
  static constexpr struct {
    int nError;
    const char* pszReason;
  } kReasons[] = {
      {ENOENT, N_("No such file or directory")},
      {EACCES, N_("Permission denied")},
      {EPERM, N_("Operation not permitted")},
      {EROFS, N_("Read-only file system")},
      {EISDIR, N_("Is a directory")},
      {ENOTDIR, N_("Not a directory")},
      {ENAMETOOLONG, N_("File name too long")},
      {ELOOP, N_("Too many levels of symbolic links")},
      {EEXIST, N_("File exists")},
      {ENOSPC, N_("No space left on device")},
      {EDQUOT, N_("Disk quota exceeded")},
      {EFBIG, N_("File too large")},
      {EOVERFLOW, N_("Value too large for defined data type")},
      {EIO, N_("Input/output error")},
      {EBUSY, N_("Device or resource busy")},
      {ETXTBSY, N_("Text file busy")},
      {EAGAIN, N_("Resource temporarily unavailable")},
      {EINVAL, N_("Invalid argument")},
      {EMFILE, N_("Too many open files")},
      {ENFILE, N_("Too many open files in system")},
      {ENOMEM, N_("Cannot allocate memory")},
      {EPIPE, N_("Broken pipe")},
      {ENXIO, N_("No such device or address")},
      {ENODEV, N_("No such device")},
      {EOPNOTSUPP, N_("Operation not supported")},
      {ESPIPE, N_("Illegal seek")},
      {EXDEV, N_("Invalid cross-device link")},
      {ENOTEMPTY, N_("Directory not empty")},
  };
  for (const auto& reason : kReasons) {
    if (reason.nError == lOsError) return Tr(reason.pszReason);
  }
  const char* pszSystem = strerrordesc_np(static_cast<int>(lOsError));
  return pszSystem ? pszSystem : "error " + std::to_string(lOsError);
}
