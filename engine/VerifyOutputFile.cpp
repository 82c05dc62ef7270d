#include "engine/VerifyOutputFile.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/CExpectedContent.h"
#include "engine/CacheFlags.h"
#include "platform/files/CFile.h"
#include "platform/files/CStandardStream.h"
#include "platform/runtime/PageAlignedBuffer.h"

namespace {

constexpr char kVerifyCaption[] = "ﾌｧｲﾙを照合中です...";
// Large reads, so that a system call and a generated piece serve a MiB each.
constexpr ULONGLONG kPiece = ULONGLONG{1} << 20;

// A file whose length is known before it is read, or a stream that ends where it ends.
class CSource {
 public:
  CSource(const CString& strName, UINT nCacheFlags) {
    if (strName == "-") {
      m_stream.emplace(CStandardStream::input);
      return;
    }
    CFileException error;
    if (!m_file.Open(strName.c_str(), CFile::modeRead | nCacheFlags, &error)) throw error;
    m_nLength = m_file.GetLength();
  }
  std::optional<ULONGLONG> Length() const { return m_nLength; }
  UINT Read(BYTE* p, UINT nCount) { return m_stream ? m_stream->Read(p, nCount) : m_file.Read(p, nCount); }
  void Close() {
    if (!m_stream) m_file.Close();
  }

 private:
  CFile m_file;
  std::optional<CStandardStream> m_stream;
  std::optional<ULONGLONG> m_nLength;
};

// Which expected bytes a file must hold. Undefined content may hold anything; what is laid over
// it is told apart by laying the records over two contents with no byte in common.
class CExpectedBytes {
 public:
  CExpectedBytes(const GenerationSettings& settings, ULONGLONG nFileSize, unsigned int nSeed)
      : m_expected(settings, nFileSize, nSeed) {
    if (m_expected.IsContentDefined() || !m_expected.HasRecords()) return;
    GenerationSettings other = settings;
    other.m_nContentMode = ContentFillCharacter;
    other.m_chFill = static_cast<char>(0xFF);
    m_overOther.emplace(other, nFileSize, nSeed);
  }
  BOOL IsContentDefined() const { return m_expected.IsContentDefined(); }
  // Whether any byte is compared at all.
  bool ComparesBytes() const { return IsContentDefined() || m_overOther.has_value(); }
  const CExpectedContent& Content() const { return m_expected; }

  // The first of the nCount bytes at nOffset that differs from what is expected there, or nCount;
  // want receives the expected bytes.
  size_t FirstDifference(ULONGLONG nOffset, const BYTE* pFound, BYTE* pWant, size_t nCount) {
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

}  // namespace

VerifyResult VerifyOutputFile(const GenerationSettings& settings, ULONGLONG nFileSize, unsigned int nSeed,
                              CProgressMeter& progress) {
  CSource source(settings.m_strOutputFile, CacheFlags(settings));
  CExpectedBytes expected(settings, nFileSize, nSeed);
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
    const UINT nGot = source.Read(found, nWant);
    if (nPos < nFileSize && expected.ComparesBytes() && nGot > 0) {
      const size_t nAt = expected.FirstDifference(nPos, found, want, nGot);
      if (nAt < nGot) {
        result.m_outcome = VerifyResult::ByteDiffers;
        result.m_nOffset = nPos + nAt;
        result.m_chExpected = want[nAt];
        result.m_chFound = found[nAt];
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
  source.Close();
  const ULONGLONG nFound = source.Length() ? *source.Length() : nPos;
  if (nFound != nFileSize) return lengthsDiffer(nFound);
  progress.Finish();
  return result;
}
