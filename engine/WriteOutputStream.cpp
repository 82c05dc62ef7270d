#include "engine/WriteOutputStream.h"

#include <algorithm>
#include <optional>

#include "engine/CExpectedContent.h"
#include "lang/Translate.h"
#include "platform/files/CStandardStream.h"
#include "platform/runtime/PageAlignedBuffer.h"

namespace {

constexpr const char* kContentCaption = N_("ﾌｧｲﾙの内容を設定中です...");
// A pipe takes as much at once at best; fewer, larger writes cost fewer switches to the reader.
constexpr ULONGLONG kPiece = ULONGLONG{1} << 20;

// As much of the nCount bytes at nPos as one loan takes from where a short input lies laid out;
// 0 where they do not lie in memory or the stream cannot be lent pages. Copied into the buffer,
// the input would land at an offset to its source that drifts with every wrap, and some offsets
// make a copy several times slower. Whole pages keep the stream's page offset as it is.
UINT LendHeld(const CExpectedContent& expected, CStandardStream& out, ULONGLONG nPos, UINT nCount) {
  size_t nHeld = nCount;
  const BYTE* const pHeld = out.LendsPages() ? expected.HeldBytes(nPos, nHeld) : nullptr;
  if (!pHeld) return 0;
  if (nHeld < nCount && nHeld >= kBufferPageSize) nHeld -= nHeld % kBufferPageSize;
  return out.Lend(pHeld, static_cast<UINT>(nHeld));
}

// TRUE when every byte was written, FALSE after a cancel; raises CFileException.
BOOL Write(const GenerationSettings& settings, unsigned int nSeed, CProgressMeter& progress) {
  const ULONGLONG nFileSize = static_cast<ULONGLONG>(settings.m_nFileSize);
  CExpectedContent expected(settings, nSeed);
  CStandardStream out(CStandardStream::output);
  progress.m_nTotal = static_cast<LONGLONG>(std::max<ULONGLONG>(nFileSize, 1));
  progress.CreateProgressWindow();
  struct WindowScope {
    CProgressMeter& progress;
    ~WindowScope() { progress.DestroyProgressWindow(); }
  } window{progress};
  progress.Start(kContentCaption);
  // One byte throughout needs no buffer of its own: a pipe can be lent the pages of a lasting one.
  const std::optional<BYTE> chConstant = expected.ConstantByte();
  const PageAlignedBuffer buffer = chConstant ? PageAlignedBuffer() : MakePageAlignedBuffer(kPiece);
  for (ULONGLONG nPos = 0; nPos < nFileSize;) {
    if (progress.Step(static_cast<LONGLONG>(nPos))) return FALSE;
    UINT nCount = static_cast<UINT>(std::min(kPiece, nFileSize - nPos));
    if (chConstant) {
      out.WriteRepeated(*chConstant, nCount);
    } else if (const UINT nLent = LendHeld(expected, out, nPos, nCount)) {
      nCount = nLent;
    } else {
      expected.Read(nPos, buffer.get(), nCount);
      out.Write(buffer.get(), nCount);
    }
    nPos += nCount;
  }
  progress.Finish();
  return TRUE;
}

}  // namespace

StreamOutcome WriteOutputStream(const GenerationSettings& settings, unsigned int nSeed, CProgressMeter& progress) {
  StreamOutcome outcome;
  try {
    if (!Write(settings, nSeed, progress)) outcome.m_kind = StreamOutcome::Cancelled;
  } catch (const CFileException& e) {
    outcome.m_kind = StreamOutcome::FileError;
    outcome.m_error = e;
  }
  return outcome;
}
