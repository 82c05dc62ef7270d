#include "engine/VerifyOutputFile.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/CExpectedContent.h"
#include "engine/CacheFlags.h"
#include "lang/Translate.h"
#include "platform/files/CFile.h"
#include "platform/files/CStandardStream.h"
#include "platform/runtime/PageAlignedBuffer.h"
#include "platform/runtime/QuietThread.h"

namespace {

constexpr const char* kVerifyCaption = N_("ﾌｧｲﾙを照合中です...");
// Large reads, so that a system call and a generated piece serve a MiB each.
constexpr ULONGLONG kPiece = ULONGLONG{1} << 20;

// The pieces of a file read on a thread of their own, a few ahead of the one compared: a direct
// read has no read-ahead of the system's to keep the disk busy meanwhile. The thread only reads;
// what it raises is raised again where its piece is asked for.
class CReadAhead {
 public:
  explicit CReadAhead(CFile& file) : m_file(file) {
    for (auto& piece : m_pieces) piece.bytes = MakeLargePageBuffer(kAheadPiece);
    m_thread = StartQuietThread([this] { ReadAll(); });  // std::system_error: read in turn instead
  }
  CReadAhead(const CReadAhead&) = delete;
  CReadAhead& operator=(const CReadAhead&) = delete;
  ~CReadAhead() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
    }
    m_changed.notify_all();
    m_thread.join();
  }

  // Up to nCount of the next bytes, fewer only at the end of the file: in the piece they were read
  // into where it holds them all, until the next call, else copied to pSpare. A copy is a pass
  // over memory while the disk transfers: on a virtual machine it slowed the reads themselves.
  const BYTE* Next(BYTE* pSpare, UINT nCount, UINT& nGot) {
    if (m_nOffset == m_nHeld && !m_bEnded) Take();
    if (m_nHeld - m_nOffset >= nCount || m_bEnded) {
      nGot = std::min(nCount, m_nHeld - m_nOffset);
      const BYTE* const p = m_pHeld + m_nOffset;
      m_nOffset += nGot;
      return p;
    }
    nGot = Read(pSpare, nCount);
    return pSpare;
  }

 private:
  // Large pieces, so that the two threads meet seldom: on a busy machine each meeting can cost a
  // wait for the other to be scheduled.
  static constexpr size_t kAhead = 4;
  static constexpr UINT kAheadPiece = UINT{8} << 20;

  UINT Read(BYTE* p, UINT nCount) {
    UINT nDone = 0;
    while (nDone < nCount) {
      if (m_nOffset == m_nHeld) {
        if (m_bEnded || !Take()) break;
        continue;
      }
      const UINT nCopy = std::min(nCount - nDone, m_nHeld - m_nOffset);
      std::memcpy(p + nDone, m_pHeld + m_nOffset, nCopy);
      m_nOffset += nCopy;
      nDone += nCopy;
    }
    return nDone;
  }

  // Hands the piece in hand back and takes the next; false when there is none (the end).
  bool Take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_pHeld) {
      ++m_nTaken;
      m_changed.notify_all();
    }
    m_changed.wait(lock, [&] { return m_nRead > m_nTaken || m_error; });
    if (m_nRead == m_nTaken) std::rethrow_exception(m_error);
    const Piece& piece = m_pieces[m_nTaken % kAhead];
    m_pHeld = piece.bytes.get();
    m_nHeld = piece.nCount;
    m_nOffset = 0;
    m_bEnded = piece.nCount < kAheadPiece;
    return m_nHeld > 0;
  }
  struct Piece {
    // Aligned for a direct read straight into it, in requests as large as the disk takes.
    PageAlignedBuffer bytes;
    UINT nCount = 0;
  };

  void ReadAll() {
    for (size_t nPiece = 0;; ++nPiece) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_bStop || nPiece - m_nTaken < kAhead; });
        if (m_bStop) return;
      }
      Piece& piece = m_pieces[nPiece % kAhead];
      try {
        piece.nCount = m_file.Read(piece.bytes.get(), kAheadPiece);
      } catch (...) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_error = std::current_exception();
        m_changed.notify_all();
        return;
      }
      std::lock_guard<std::mutex> lock(m_mutex);
      m_nRead = nPiece + 1;
      m_changed.notify_all();
      if (piece.nCount < kAheadPiece) return;
    }
  }

  CFile& m_file;
  Piece m_pieces[kAhead];
  std::mutex m_mutex;
  std::condition_variable m_changed;
  size_t m_nRead = 0;   // pieces read
  size_t m_nTaken = 0;  // pieces handed on
  std::exception_ptr m_error;
  bool m_bStop = false;
  // The reader's side: the piece in hand and how far it has been handed on.
  const BYTE* m_pHeld = nullptr;
  UINT m_nHeld = 0;
  UINT m_nOffset = 0;
  bool m_bEnded = false;
  std::thread m_thread;
};

// A file whose length is known before it is read, or a stream that ends where it ends.
class CSource {
 public:
  CSource(const CString& strName, UINT nCacheFlags, CBeneath beneath) {
    if (strName == "-") {
      m_stream.emplace(CStandardStream::input);
      return;
    }
    CFileException error;
    if (!m_file.Open(strName.c_str(), CFile::modeRead | nCacheFlags, &error, beneath)) throw error;
    m_nLength = m_file.GetLength();
    if (nCacheFlags & CFile::osNoBuffer) {
      try {
        m_ahead.emplace(m_file);
      } catch (const std::system_error&) {
        // No thread to be had: each piece is read when it is asked for.
      }
    }
  }
  std::optional<ULONGLONG> Length() const { return m_nLength; }
  // The next bytes, up to nCount, fewer only at the end: read into pBuffer, or where they lie.
  const BYTE* Next(BYTE* pBuffer, UINT nCount, UINT& nGot) {
    if (m_ahead) return m_ahead->Next(pBuffer, nCount, nGot);
    nGot = m_stream ? m_stream->Read(pBuffer, nCount) : m_file.Read(pBuffer, nCount);
    return pBuffer;
  }
  // Where the file holds data at or after nFrom; nothing where that cannot be told (a stream, or
  // a file system that tells no holes).
  std::optional<ULONGLONG> NextData(ULONGLONG nFrom) const {
    if (m_stream) return std::nullopt;
    return m_file.NextData(nFrom);
  }
  void Close() {
    m_ahead.reset();
    if (!m_stream) m_file.Close();
  }

 private:
  CFile m_file;
  std::optional<CReadAhead> m_ahead;  // declared after the file: gone before it is
  std::optional<CStandardStream> m_stream;
  std::optional<ULONGLONG> m_nLength;
};

// Which expected bytes a file must hold. Undefined content may hold anything; what is laid over
// it is told apart by laying the records over two contents with no byte in common.
class CExpectedBytes {
 public:
  CExpectedBytes(const GenerationSettings& settings, unsigned int nSeed) : m_expected(settings, nSeed) {
    m_expected.DrawTextAhead();
    if (m_expected.IsContentDefined() || (!m_expected.HasRecords() && !m_expected.Sparse())) return;
    GenerationSettings other = settings;
    other.m_nContentMode = ContentFillCharacter;
    other.m_chFill = static_cast<char>(0xFF);
    m_overOther.emplace(other, nSeed);
  }
  BOOL IsContentDefined() const { return m_expected.IsContentDefined(); }
  // Whether any byte is compared at all.
  bool ComparesBytes() const { return IsContentDefined() || m_overOther.has_value(); }
  const CExpectedContent& Content() const { return m_expected; }

  // The first of the nCount bytes at nOffset that differs from what is expected there, or nCount;
  // want receives the byte expected there (and may receive others).
  size_t FirstDifference(ULONGLONG nOffset, const BYTE* pFound, BYTE* pWant, size_t nCount) {
    // Compared where they lie: copying them first, from a source that drifts against the
    // destination within a cache line, cost several times the comparison.
    size_t nRun = nCount;
    if (const BYTE* pHeld = m_expected.HeldBytes(nOffset, nRun)) {
      for (size_t nDone = 0;;) {
        if (std::memcmp(pFound + nDone, pHeld, nRun) != 0) {
          const size_t nAt =
              static_cast<size_t>(std::mismatch(pFound + nDone, pFound + nDone + nRun, pHeld).first - (pFound + nDone));
          pWant[nDone + nAt] = pHeld[nAt];
          return nDone + nAt;
        }
        nDone += nRun;
        if (nDone == nCount) return nCount;
        nRun = nCount - nDone;
        pHeld = m_expected.HeldBytes(nOffset + nDone, nRun);
      }
    }
    m_expected.Read(nOffset, pWant, nCount);
    if (std::memcmp(pFound, pWant, nCount) == 0) return nCount;
    if (!m_overOther) return static_cast<size_t>(std::mismatch(pFound, pFound + nCount, pWant).first - pFound);
    m_other.resize(nCount);
    m_overOther->Read(nOffset, m_other.data(), nCount);
    for (size_t i = 0; i < nCount; ++i) {
      if (pWant[i] == m_other[i] && pFound[i] != pWant[i]) return i;
    }
    return nCount;
  }

 private:
  CExpectedContent m_expected;
  std::optional<CExpectedContent> m_overOther;
  std::vector<BYTE> m_other;
};

struct WindowScope {
  explicit WindowScope(CProgressMeter& progress, ULONGLONG nTotal) : m_progress(progress) {
    m_progress.m_nTotal = static_cast<LONGLONG>(nTotal);
    m_progress.CreateProgressWindow();
  }
  ~WindowScope() { m_progress.DestroyProgressWindow(); }
  CProgressMeter& m_progress;
};

VerifyResult Compare(const GenerationSettings& settings, unsigned int nSeed, CProgressMeter& progress,
                     CBeneath beneath) {
  const ULONGLONG nFileSize = static_cast<ULONGLONG>(settings.m_nFileSize);
  CSource source(settings.m_strOutputFile, CacheFlags(settings), beneath);
  CExpectedBytes expected(settings, nSeed);
  VerifyResult result;
  result.m_bContentCompared = expected.IsContentDefined();
  const auto lengthsDiffer = [&](ULONGLONG nFound) {
    result.m_outcome = VerifyResult::LengthDiffers;
    result.m_nOffset = std::min(nFound, nFileSize);
    result.m_nFoundLength = nFound;
    return result;
  };
  // Nothing to read when the length alone is compared and known.
  if (!expected.ComparesBytes() && source.Length()) {
    source.Close();
    if (*source.Length() != nFileSize) return lengthsDiffer(*source.Length());
    return result;
  }

  WindowScope window(progress, std::max<ULONGLONG>(nFileSize, 1));
  progress.Start(kVerifyCaption);
  // A small file needs no larger pieces: each would be a fresh mapping with its page faults.
  const size_t nPieceBytes = static_cast<size_t>(std::clamp<ULONGLONG>(nFileSize, 1, kPiece));
  const PageAlignedBuffer foundBuffer = MakePageAlignedBuffer(nPieceBytes);
  const PageAlignedBuffer wantBuffer = MakePageAlignedBuffer(nPieceBytes);
  BYTE* const found = foundBuffer.get();
  BYTE* const want = wantBuffer.get();
  const ULONGLONG nCompared = source.Length() ? std::min(*source.Length(), nFileSize) : nFileSize;
  ULONGLONG nPos = 0;
  for (;;) {
    if (progress.Step(static_cast<LONGLONG>(std::min(nPos, nFileSize)))) {
      result.m_outcome = VerifyResult::Cancelled;
      return result;
    }
    // Past the expected length a stream is read no further than one byte: it may never end.
    const UINT nWant = static_cast<UINT>(nPos < nCompared ? std::min<ULONGLONG>(nPieceBytes, nCompared - nPos) : 1);
    if (source.Length() && nPos >= nCompared) break;
    UINT nGot = 0;
    const BYTE* const pFound = source.Next(found, nWant, nGot);
    if (nPos < nFileSize && expected.ComparesBytes() && nGot > 0) {
      const size_t nAt = expected.FirstDifference(nPos, pFound, want, nGot);
      if (nAt < nGot) {
        result.m_outcome = VerifyResult::ByteDiffers;
        result.m_nOffset = nPos + nAt;
        result.m_chExpected = want[nAt];
        result.m_chFound = pFound[nAt];
        if (expected.Content().HasRecords()) {
          const CExpectedContent::RecordPlace place = expected.Content().RecordAt(result.m_nOffset);
          result.m_bRecords = TRUE;
          result.m_nRecord = place.nRecord;
          result.m_nRecordOffset = place.nOffset;
        }
        return result;
      }
    }
    nPos += nGot;
    if (nGot < nWant) break;
    if (nPos > nFileSize) {
      VerifyResult longer = lengthsDiffer(nPos);
      longer.m_bFoundAtLeast = TRUE;
      return longer;
    }
  }
  const ULONGLONG nFound = source.Length() ? *source.Length() : nPos;
  if (const CSparseLayout* pSparse = expected.Content().Sparse(); pSparse && nFound == nFileSize) {
    // The bytes are right: what is left to lose is only the hole itself.
    pSparse->ForEachHole(0, nFileSize, [&](ULONGLONG nBegin, ULONGLONG nEnd) {
      if (result.m_outcome != VerifyResult::Same) return;
      const std::optional<ULONGLONG> nData = source.NextData(nBegin);
      if (!nData || *nData >= nEnd) return;
      result.m_outcome = VerifyResult::HoleMissing;
      result.m_nOffset = *nData;
      result.m_nHoleEnd = nEnd;
    });
  }
  source.Close();
  if (nFound != nFileSize) return lengthsDiffer(nFound);
  if (result.m_outcome != VerifyResult::Same) return result;
  progress.Finish();
  return result;
}

}  // namespace

VerifyResult VerifyOutputFile(const GenerationSettings& settings, unsigned int nSeed, CProgressMeter& progress,
                              CBeneath beneath) {
  try {
    return Compare(settings, nSeed, progress, beneath);
  } catch (const CFileException& e) {
    VerifyResult result;
    result.m_outcome = VerifyResult::FileError;
    result.m_error = e;
    return result;
  }
}
