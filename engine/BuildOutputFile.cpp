#include "engine/BuildOutputFile.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/ContentMode.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "platform/messages/AfxMessageBox.h"
#include "platform/runtime/RunTime.h"
#include "res/resource.h"

namespace {

constexpr LONGLONG kBlockSize = 65536;
constexpr char kContentCaption[] = "ﾌｧｲﾙの内容を設定中です...";
constexpr char kRecordCaption[] = "連番･改行を設定中です...";
constexpr char kLineBreak[] = "\r\n";

constexpr UINT kInputMode = CFile::modeRead | CFile::shareDenyWrite;

// The file the run wrote is deleted by its own name, never through a link: only the file the run
// opened, and not another that meanwhile took that name.
void DeleteOutput(const CFileStatus& opened) {
  CFileStatus status;
  if (opened.m_strFullName.empty() || !CFile::GetStatus(opened.m_strFullName.c_str(), status)) return;
  if (status.m_bLink || !status.m_bRegular) return;
  if (status.m_nDevice != opened.m_nDevice || status.m_nInode != opened.m_nInode) return;
  DeleteFileA(opened.m_strFullName.c_str());
}

[[noreturn]] void ThrowInputChanged(const CString& strInput) {
  throw CFileException(CFileException::endOfFile, 0, strInput);
}

// The input is opened before the output is emptied: an input that cannot be read leaves the old
// output as it was. FALSE when the failure has been reported.
bool OpenInput(CFile& in, const CString& strInput) {
  try {
    CFileException error;
    if (!in.Open(strInput.c_str(), kInputMode, &error)) throw error;
    // Emptied since the checks looked at it: a loop over no bytes would never advance.
    if (in.GetLength() == 0) ThrowInputChanged(strInput);
    return true;
  } catch (const CFileException& e) {
    in.Abort();
    e.ReportError(MB_ICONEXCLAMATION);
    return false;
  }
}

void EndOutputAtItsSize(CFile& out, const GenerationSettings& settings, LONGLONG nSize) {
  out.Seek(nSize, CFile::begin);
  if (!out.SetEndOfFile()) CFileException::ThrowOsError(GetLastError(), settings.m_strOutputFile.c_str());
}

// Only a file of undefined content without records is given its length here. Any other has its
// space set aside and grows as its content is laid, so that a run that dies leaves a file visibly
// shorter than asked, never one of full length with content missing.
void SizeOutput(CFile& out, const GenerationSettings& settings, LONGLONG nSize, bool bLengthOnly, CCmdTarget& app) {
  struct WaitCursor {
    explicit WaitCursor(CCmdTarget& target) : m_target(target) { m_target.BeginWaitCursor(); }
    ~WaitCursor() { m_target.EndWaitCursor(); }
    CCmdTarget& m_target;
  } waitCursor(app);
  if (bLengthOnly) {
    EndOutputAtItsSize(out, settings, nSize);
    return;
  }
  if (!out.Reserve(static_cast<ULONGLONG>(nSize))) {
    CFileException::ThrowOsError(GetLastError(), settings.m_strOutputFile.c_str());
  }
}

void CompleteOutput(CFile& out, const GenerationSettings& settings, LONGLONG nSize, BOOL bSync) {
  EndOutputAtItsSize(out, settings, nSize);
  if (bSync) out.Flush();
  out.Close();
}

// The block loop all modes share. prepareBeforePoll/prepareAfterPoll fill the buffer; the last
// write is cut at the end of the file. Returns the position reached.
template <class BeforePoll, class AfterPoll>
LONGLONG LayBlocks(CFile& out, CProgressMeter& progress, LONGLONG nSize, LONGLONG nBlockLength, const BYTE* pBuffer,
                   BeforePoll prepareBeforePoll, AfterPoll prepareAfterPoll) {
  LONGLONG nPos = 0;
  while (nPos < nSize) {
    prepareBeforePoll();
    if (progress.Step(nPos)) break;
    prepareAfterPoll();
    out.Write(pBuffer, static_cast<UINT>(std::min(nBlockLength, nSize - nPos)));
    nPos += nBlockLength;
  }
  return nPos;
}

UINT ReadFully(CFile& in, BYTE* pBuffer, UINT nCount) {
  UINT nDone = 0;
  while (nDone < nCount) {
    const UINT nRead = in.Read(pBuffer + nDone, nCount - nDone);
    if (nRead == 0) break;
    nDone += nRead;
  }
  return nDone;
}

LONGLONG RepeatInput(CFile& out, CFile& in, const GenerationSettings& settings, LONGLONG nSize,
                     CProgressMeter& progress, BYTE* pBuffer) {
  const CString& strInput = settings.m_strInputFile;
  const ULONGLONG nLength = in.GetLength();
  const auto nothing = [] {};
  LONGLONG nPos;
  if (nLength <= static_cast<ULONGLONG>(kBlockSize)) {
    const UINT nCopy = static_cast<UINT>(nLength);
    if (ReadFully(in, pBuffer, nCopy) != nCopy) ThrowInputChanged(strInput);
    nPos = LayBlocks(out, progress, nSize, nCopy, pBuffer, nothing, nothing);
  } else {
    const auto readBlock = [&] {
      const UINT nFirst = ReadFully(in, pBuffer, kBlockSize);
      if (nFirst == kBlockSize) return;
      in.SeekToBegin();
      const UINT nRest = kBlockSize - nFirst;
      // An input longer than a block completes it after the rewind, unless it shrank.
      if (ReadFully(in, pBuffer + nFirst, nRest) != nRest) ThrowInputChanged(strInput);
    };
    nPos = LayBlocks(out, progress, nSize, kBlockSize, pBuffer, nothing, readBlock);
  }
  in.Close();
  return nPos;
}

void LayContent(CFile& out, CFile& in, const GenerationSettings& settings, LONGLONG nSize, CProgressMeter& progress,
                std::optional<unsigned int> nSeed) {
  progress.Start(kContentCaption);
  out.Seek(0, CFile::begin);
  std::vector<BYTE> buffer(kBlockSize);
  BYTE* const pBuffer = buffer.data();
  const auto nothing = [] {};
  LONGLONG nPos = 0;
  switch (settings.m_nContentMode) {
    case ContentFillCharacter:
      std::memset(pBuffer, static_cast<unsigned char>(settings.m_chFill), kBlockSize);
      nPos = LayBlocks(out, progress, nSize, kBlockSize, pBuffer, nothing, nothing);
      break;
    case ContentRandom: {
      crt::srand(nSeed ? *nSeed : static_cast<unsigned int>(crt::time(nullptr)));
      const bool bTextOnly = settings.m_bTextOnly;
      const auto draw = [pBuffer, bTextOnly] {
        if (bTextOnly) {
          crt::RandFillText(pBuffer, kBlockSize);
        } else {
          crt::RandFill(pBuffer, kBlockSize);
        }
      };
      nPos = LayBlocks(out, progress, nSize, kBlockSize, pBuffer, draw, nothing);
      break;
    }
    case ContentRepeatInput:
      nPos = RepeatInput(out, in, settings, nSize, progress, pBuffer);
      break;
    default:
      return;
  }
  if (nPos >= nSize) progress.Finish();
}

// Raises the number by one in place, from the last digit; all nines turn into all zeros.
void IncrementDigits(std::vector<char>& digits) {
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    if (*it != '9') {
      ++*it;
      return;
    }
    *it = '0';
  }
}

void WriteRecords(CFile& out, const GenerationSettings& settings, LONGLONG nSize, CProgressMeter& progress) {
  progress.Start(kRecordCaption);
  const bool bNumbers = settings.m_bSequenceNumbers;
  const bool bLineBreaks = settings.m_bLineBreaks;
  const LONGLONG nRecord = settings.m_nRecordLength;
  const LONGLONG nOffset = settings.m_nSequencePosition;
  const LONGLONG nDigits = settings.m_nSequenceLength;
  std::vector<char> digits;
  if (bNumbers) digits.assign(static_cast<size_t>(nDigits), '0');
  LONGLONG nPos = 0;
  while (nPos < nSize) {
    if (progress.Step(nPos)) break;
    if (bNumbers) {
      IncrementDigits(digits);
      const LONGLONG nCount = std::min(nDigits, nSize - (nPos + nOffset));
      if (nCount > 0) {
        out.Seek(nPos + nOffset, CFile::begin);
        out.Write(digits.data(), static_cast<UINT>(nCount));
      }
    }
    nPos += nRecord;
    if (nPos >= nSize) break;
    if (bLineBreaks) {
      out.Seek(nPos, CFile::begin);
      out.Write(kLineBreak, static_cast<UINT>(std::min<LONGLONG>(2, nSize - nPos)));
      nPos += 2;
    }
  }
}

}  // namespace

BOOL BuildOutputFile(const GenerationSettings& settings, CProgressMeter& progress, CCmdTarget& app,
                     std::optional<unsigned int> nSeed, BOOL bSync) {
  return BuildOutputFile(settings, settings.m_nFileSize, progress, app, nSeed, bSync);
}

BOOL BuildOutputFile(const GenerationSettings& settings, LONGLONG nFileSize, CProgressMeter& progress,
                     CCmdTarget& app, std::optional<unsigned int> nSeed, BOOL bSync) {
  const bool bRecords = settings.m_bSequenceNumbers || settings.m_bLineBreaks;
  const bool bContent = settings.m_nContentMode != ContentUndefined;
  CFile in;
  if (settings.m_nContentMode == ContentRepeatInput && !OpenInput(in, settings.m_strInputFile)) return FALSE;
  CFile out;
  CFileException openError;
  if (!out.Open(settings.m_strOutputFile.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::shareDenyWrite,
                &openError)) {
    in.Abort();
    openError.ReportError(MB_ICONEXCLAMATION);
    return FALSE;
  }
  CFileStatus opened;
  out.GetStatus(opened);
  bool bWindow = false;
  const auto fail = [&](const CFileException& e) {
    in.Abort();
    e.ReportError(MB_ICONEXCLAMATION);
    out.Abort();
    DeleteOutput(opened);
    if (bWindow) progress.DestroyProgressWindow();
    return FALSE;
  };
  try {
    SizeOutput(out, settings, nFileSize, !bContent && !bRecords, app);
    // No Step hears a cancel asked for while the file was being sized.
    progress.CancelRequested();
    if (bContent || bRecords) {
      progress.m_nTotal = nFileSize;
      progress.CreateProgressWindow();
      bWindow = true;
    }
    if (bContent) LayContent(out, in, settings, nFileSize, progress, nSeed);
    if (bRecords) {
      if (!bContent && !progress.m_bCancel) EndOutputAtItsSize(out, settings, nFileSize);
      WriteRecords(out, settings, nFileSize, progress);
    }
    // A cancel that came after the last Step that acted is still a cancel.
    if (!progress.CancelRequested()) CompleteOutput(out, settings, nFileSize, bSync);
  } catch (const CFileException& e) {
    return fail(e);
  }
  if (bWindow) progress.DestroyProgressWindow();
  bWindow = false;
  if (!progress.m_bCancel) {
    AfxMessageBox(IDS_GENERATED, MB_OK | MB_ICONINFORMATION);
    return TRUE;
  }
  // The partial file stays short until the user keeps it.
  if (AfxMessageBox(IDS_CANCELLED_DELETE, MB_YESNO | MB_ICONHAND) == IDYES) {
    out.Abort();
    DeleteOutput(opened);
    return FALSE;
  }
  try {
    CompleteOutput(out, settings, nFileSize, bSync);
  } catch (const CFileException& e) {
    return fail(e);
  }
  return FALSE;
}
