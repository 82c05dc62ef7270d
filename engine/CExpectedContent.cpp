#include "engine/CExpectedContent.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <utility>

#include "engine/CProfileContent.h"
#include "engine/MakeOffsetContent.h"
#include "engine/RecordNumbers.h"
#include "platform/runtime/Processors.h"
#include "platform/files/CFileException.h"
#include "platform/runtime/CopyShort.h"
#include "platform/runtime/PageAlignedBuffer.h"

namespace {

// An input up to this long is kept in memory; a longer one is read where it is needed.
constexpr ULONGLONG kShortInput = ULONGLONG{1} << 20;
// Text drawn ahead: pieces of whole blocks, a few of them ahead of the reader.
constexpr size_t kTextPiece = size_t{1} << 20;
constexpr int kTextPieces = 4;
// Workers that draw a profile's content ahead of a comparison.
constexpr int kMostProfileDrawers = 16;
static_assert(kTextPiece % CExpectedContent::kBlockSize == 0, "a block lies in one piece");
// What one copy from the laid-out pattern can take at the least.
constexpr ULONGLONG kRunLength = ULONGLONG{1} << 18;

void RaiseInputChanged(const CString& strInput) { throw CFileException(CFileException::endOfFile, 0, strInput); }

// The bytes of [nFrom, nFrom + nLength) that lie in the stretch [nBegin, nBegin + nCount) of p,
// copied from pSrc, which holds the nLength bytes.
void CopyInto(BYTE* p, ULONGLONG nBegin, size_t nCount, ULONGLONG nFrom, const char* pSrc, ULONGLONG nLength) {
  const ULONGLONG nEnd = nBegin + nCount;
  const ULONGLONG nFirst = std::max(nFrom, nBegin);
  const ULONGLONG nLast = std::min(nFrom + nLength, nEnd);
  if (nFirst >= nLast) return;
  std::memcpy(p + (nFirst - nBegin), pSrc + (nFirst - nFrom), nLast - nFirst);
}

}  // namespace

CExpectedContent::CExpectedContent(const GenerationSettings& settings, unsigned int nSeed)
    : m_nMode(settings.m_nContentMode),
      m_chFill(static_cast<BYTE>(settings.m_chFill)),
      m_nFileSize(static_cast<ULONGLONG>(settings.m_nFileSize)),
      m_bTextOnly(settings.m_bTextOnly),
      m_nSeed(nSeed),
      m_bNumbers(settings.m_bSequenceNumbers),
      m_bLineBreaks(settings.m_bLineBreaks),
      m_nRecordLength(static_cast<ULONGLONG>(settings.m_nRecordLength)),
      m_nStride(m_nRecordLength + (settings.m_bLineBreaks ? 2 : 0)),
      m_nNumberOffset(static_cast<ULONGLONG>(settings.m_nSequencePosition)) {
  m_offsetContent = MakeOffsetContent(settings, nSeed);
  if (m_nMode == ContentRandom) m_pProfile = settings.m_pContentProfile;
  if (!m_offsetContent && m_nMode == ContentRandom) {
    m_stream.Seed(m_nSeed);
    m_block.resize(kBlockSize);
  }
  if (m_nMode == ContentRepeatInput) {
    CFileException error;
    if (!m_input.Open(settings.m_strInputFile.c_str(), CFile::modeRead | CFile::shareDenyWrite, &error)) throw error;
    m_nInputLength = m_input.GetLength();
    if (m_nInputLength == 0) RaiseInputChanged(settings.m_strInputFile);
    if (m_nInputLength <= kShortInput) {
      const ULONGLONG nCopies = (m_nInputLength + kRunLength + m_nInputLength - 1) / m_nInputLength;
      m_nPatternLength = static_cast<size_t>(nCopies * m_nInputLength);
      m_pattern = MakeLendableBuffer(m_nPatternLength);
      const UINT nLength = static_cast<UINT>(m_nInputLength);
      if (m_input.Read(m_pattern.get(), nLength) != nLength) RaiseInputChanged(settings.m_strInputFile);
      for (ULONGLONG nCopy = 1; nCopy < nCopies; ++nCopy) {
        std::memcpy(m_pattern.get() + nCopy * m_nInputLength, m_pattern.get(), m_nInputLength);
      }
      m_input.Close();
    }
  }
  if (m_bNumbers) m_digits.assign(static_cast<size_t>(settings.m_nSequenceLength), '0');
  if (settings.m_nSparsePercent > 0) m_sparse.emplace(m_nFileSize, settings.m_nSparsePercent, nSeed);
}

CExpectedContent::RecordPlace CExpectedContent::RecordAt(ULONGLONG nOffset) const {
  assert(HasRecords() && "records have places only when they are on");
  return {nOffset / m_nStride + 1, nOffset % m_nStride};
}

std::optional<BYTE> CExpectedContent::ConstantByte() const {
  if (HasRecords()) return std::nullopt;
  if (m_sparse && m_nMode != ContentUndefined && !(m_nMode == ContentFillCharacter && m_chFill == 0))
    return std::nullopt;
  if (m_nMode == ContentFillCharacter) return m_chFill;
  if (m_nMode == ContentUndefined) return BYTE{0};
  return std::nullopt;
}

void CExpectedContent::Read(ULONGLONG nOffset, BYTE* p, size_t nCount) {
  assert(nOffset <= m_nFileSize && nCount <= m_nFileSize - nOffset && "a stretch inside the file");
  if (nCount == 0) return;
  switch (m_nMode) {
    case ContentFillCharacter:
      std::memset(p, m_chFill, nCount);
      break;
    case ContentRandom:
      if (m_offsetContent) {
        ReadOffsetContent(nOffset, p, nCount);
        break;
      }
      ReadRandom(nOffset, p, nCount);
      break;
    case ContentRepeatInput:
      ReadRepeat(nOffset, p, nCount);
      break;
    default:
      std::memset(p, 0, nCount);
      break;
  }
  if (HasRecords()) LayRecords(nOffset, p, nCount);
  if (m_sparse) m_sparse->ZeroHoles(nOffset, p, nCount);
}

const BYTE* CExpectedContent::HeldBytes(ULONGLONG nOffset, size_t& nCount) const {
  if (m_nMode != ContentRepeatInput || !m_pattern || HasRecords() || m_sparse) return nullptr;
  const size_t nAt = static_cast<size_t>(nOffset % m_nInputLength);
  nCount = std::min(nCount, m_nPatternLength - nAt);
  return m_pattern.get() + nAt;
}

void CExpectedContent::DrawTextAhead() {
  m_bDrawAhead = true;
  if (!m_ahead) StartText();
  if (m_offsetContent && m_pProfile && !m_offsetAhead && m_nFileSize > kTextPiece) {
    const int nWorkers = std::clamp(AvailableProcessors() - 1, 1, kMostProfileDrawers);
    std::vector<PageAlignedBuffer> buffers;
    for (int i = 0; i < 2 * nWorkers; ++i) buffers.push_back(MakePageAlignedBuffer(kTextPiece));
    const std::shared_ptr<const CContentProfile> pProfile = m_pProfile;
    const unsigned int nSeed = m_nSeed;
    m_offsetAhead =
        std::make_unique<COffsetAhead>([pProfile, nSeed] { return std::make_unique<CProfileContent>(pProfile, nSeed); },
                                       m_nFileSize, kTextPiece, std::move(buffers));
    if (m_offsetAhead->Workers() == 0) m_offsetAhead.reset();
  }
}

// Forward from the batches drawn ahead; a read behind them from the content itself.
void CExpectedContent::ReadOffsetContent(ULONGLONG nOffset, BYTE* p, size_t nCount) {
  while (nCount > 0) {
    const ULONGLONG nBatch = nOffset / kTextPiece;
    if (!m_offsetAhead || (m_nAheadBatch && nBatch < *m_nAheadBatch)) {
      m_offsetContent->Read(nOffset, p, nCount);
      return;
    }
    if (m_nAheadBatch != nBatch) {
      m_pAheadBatch = m_offsetAhead->Batch(nBatch * kTextPiece);
      m_nAheadBatch = nBatch;
    }
    const size_t nWithin = static_cast<size_t>(nOffset % kTextPiece);
    const size_t nTake = std::min(nCount, kTextPiece - nWithin);
    std::memcpy(p, m_pAheadBatch + nWithin, nTake);
    p += nTake;
    nOffset += nTake;
    nCount -= nTake;
  }
}

// A file of one piece starts no thread: a set of many small files is verified at once.
void CExpectedContent::StartText() {
  if (!m_bDrawAhead || m_nMode != ContentRandom || m_offsetContent || !m_bTextOnly || m_nFileSize <= kTextPiece) return;
  const int nWorkers = CTextAhead::WorkersToStart(m_stream);
  if (nWorkers <= 0) return;
  std::vector<PageAlignedBuffer> pieces;
  for (int i = 0; i < kTextPieces; ++i) pieces.push_back(MakePageAlignedBuffer(kTextPiece));
  m_ahead.emplace(m_stream, std::move(pieces), kTextPiece, nWorkers);
  if (m_ahead->Workers() == 0) m_ahead.reset();  // none to be had: drawn on the reader's thread
}

void CExpectedContent::DrawBlock(BYTE* p) {
  if (m_ahead) {
    std::memcpy(p, m_ahead->Next(kBlockSize), kBlockSize);
  } else if (m_bTextOnly) {
    m_stream.FillText(p, kBlockSize);
  } else {
    m_stream.Fill(p, kBlockSize);
  }
  ++m_nNextBlock;
}

void CExpectedContent::ReadRandom(ULONGLONG nOffset, BYTE* p, size_t nCount) {
  while (nCount > 0) {
    const ULONGLONG nBlock = nOffset / kBlockSize;
    const size_t nWithin = static_cast<size_t>(nOffset % kBlockSize);
    const size_t nTake = std::min(nCount, kBlockSize - nWithin);
    if (m_nBufferedBlock != nBlock) {
      if (nBlock < m_nNextBlock) {
        m_ahead.reset();
        m_stream.Seed(m_nSeed);
        m_nNextBlock = 0;
        StartText();
      }
      m_nBufferedBlock.reset();
      while (m_nNextBlock < nBlock) DrawBlock(m_block.data());
      if (nTake == kBlockSize) {
        DrawBlock(p);  // a whole block: straight into place
        p += nTake;
        nOffset += nTake;
        nCount -= nTake;
        continue;
      }
      DrawBlock(m_block.data());
      m_nBufferedBlock = nBlock;
    }
    std::memcpy(p, m_block.data() + nWithin, nTake);
    p += nTake;
    nOffset += nTake;
    nCount -= nTake;
  }
}

void CExpectedContent::ReadRepeat(ULONGLONG nOffset, BYTE* p, size_t nCount) {
  ULONGLONG nAt = nOffset % m_nInputLength;
  while (nCount > 0) {
    size_t nTake;
    if (m_pattern) {
      nTake = static_cast<size_t>(std::min<ULONGLONG>(nCount, m_nPatternLength - nAt));
      std::memcpy(p, m_pattern.get() + nAt, nTake);
      nAt = (nAt + nTake) % m_nInputLength;
    } else {
      const UINT nWant = static_cast<UINT>(std::min<ULONGLONG>({nCount, m_nInputLength - nAt, UINT{1} << 30}));
      m_input.Seek(static_cast<LONGLONG>(nAt), CFile::begin);
      nTake = m_input.Read(p, nWant);  // all of it: fewer would have come only past the input's end
      nAt += nTake;
      if (nAt == m_nInputLength) nAt = 0;
    }
    p += nTake;
    nCount -= nTake;
  }
}

void CExpectedContent::IncrementNumber() {
  IncrementDigits(m_digits);
  ++*m_nNumberRecord;
}

void CExpectedContent::SetNumber(ULONGLONG nRecord) {
  if (m_nNumberRecord == nRecord) return;
  if (m_nNumberRecord && *m_nNumberRecord + 1 == nRecord) {
    IncrementNumber();
    return;
  }
  SetDigits(m_digits, nRecord);
  m_nNumberRecord = nRecord;
}

void CExpectedContent::LayRecordPart(ULONGLONG nRecord, ULONGLONG nOffset, BYTE* p, size_t nCount) {
  static constexpr char kLineBreak[] = "\r\n";
  const ULONGLONG nStart = nRecord * m_nStride;
  if (m_bNumbers) {
    SetNumber(nRecord);
    CopyInto(p, nOffset, nCount, nStart + m_nNumberOffset, m_digits.data(), m_digits.size());
  }
  if (m_bLineBreaks) CopyInto(p, nOffset, nCount, nStart + m_nRecordLength, kLineBreak, 2);
}

void CExpectedContent::LayRecords(ULONGLONG nOffset, BYTE* p, size_t nCount) {
  const ULONGLONG nEnd = nOffset + nCount;
  ULONGLONG nRecord = nOffset / m_nStride;
  ULONGLONG nStart = nRecord * m_nStride;
  if (nStart < nOffset) {
    LayRecordPart(nRecord++, nOffset, p, nCount);
    nStart += m_nStride;
  }
  // Records wholly inside the stretch, the bulk of them: no bounds to look at, the number raised
  // in place from one to the next.
  if (nStart + m_nStride <= nEnd) {
    if (m_bNumbers) SetNumber(nRecord);
    const size_t nDigits = m_digits.size();
    const size_t nNumberOffset = static_cast<size_t>(m_nNumberOffset);
    const size_t nRecordLength = static_cast<size_t>(m_nRecordLength);
    for (BYTE* q = p + (nStart - nOffset); nStart + m_nStride <= nEnd; q += m_nStride, nStart += m_nStride) {
      if (m_bNumbers) {
        CopyShort(q + nNumberOffset, m_digits.data(), nDigits);
        IncrementNumber();
      }
      if (m_bLineBreaks) {
        q[nRecordLength] = '\r';
        q[nRecordLength + 1] = '\n';
      }
    }
    nRecord = nStart / m_nStride;
  }
  if (nStart < nEnd) LayRecordPart(nRecord, nOffset, p, nCount);
}
