#include "engine/BuildOutputFile.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "engine/CHeldOutput.h"
#include "engine/COffsetAhead.h"
#include "engine/CSparseLayout.h"
#include "engine/MakeOffsetContent.h"
#include "engine/CacheFlags.h"
#include "engine/ContentMode.h"
#include "engine/RecordNumbers.h"
#include "lang/Translate.h"
#include "platform/files/CFile.h"
#include "platform/files/CFileException.h"
#include "platform/files/CFileStatus.h"
#include "platform/runtime/CTextAhead.h"
#include "platform/runtime/CopyShort.h"
#include "platform/runtime/PageAlignedBuffer.h"
#include "platform/runtime/Processors.h"
#include "platform/runtime/QuietThread.h"
#include "platform/runtime/RunTime.h"

namespace {

constexpr LONGLONG kBlockSize = 65536;
constexpr const char* kContentCaption = N_("ﾌｧｲﾙの内容を設定中です...");
constexpr const char* kRecordCaption = N_("連番･改行を設定中です...");
constexpr char kLineBreak[] = "\r\n";

constexpr UINT kInputMode = CFile::modeRead | CFile::shareDenyWrite;

// n rounded up to a multiple of nUnit, or the largest position where that has none: a file may be
// as long as a position goes.
LONGLONG RoundUp(LONGLONG n, LONGLONG nUnit) {
  LONGLONG nSum;
  if (__builtin_add_overflow(n, nUnit - 1, &nSum)) return std::numeric_limits<LONGLONG>::max();
  return nSum / nUnit * nUnit;
}

// The file the run wrote is deleted by its own name, never through a link: only the file the run
// opened, and not another that meanwhile took that name.
void DeleteOutput(const CFileStatus& opened, const CBeneath& beneath) {
  if (beneath.Given()) {
    beneath.RemoveIfSame(opened.m_strFullName, opened.m_nDevice, opened.m_nInode);
    return;
  }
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
// output as it was. Raises CFileException.
void OpenInput(CFile& in, const CString& strInput) {
  CFileException error;
  if (!in.Open(strInput.c_str(), kInputMode, &error)) throw error;
  // Emptied since the checks looked at it: a loop over no bytes would never advance.
  if (in.GetLength() == 0) ThrowInputChanged(strInput);
}

void EndOutputAtItsSize(CFile& out, const GenerationSettings& settings, LONGLONG nSize) {
  out.Seek(nSize, CFile::begin);
  if (!out.SetEndOfFile()) CFileException::ThrowOsError(GetLastError(), settings.m_strOutputFile.c_str());
}

// Only a file of undefined content without records is given its length here. Any other has its
// space set aside and grows as its content is laid, so that a run that dies leaves a file visibly
// shorter than asked, never one of full length with content missing.
void SizeOutput(CFile& out, const GenerationSettings& settings, LONGLONG nSize, bool bLengthOnly, bool bNew,
                CCmdTarget& app) {
  struct WaitCursor {
    explicit WaitCursor(CCmdTarget& target) : m_target(target) { m_target.BeginWaitCursor(); }
    ~WaitCursor() { m_target.EndWaitCursor(); }
    CCmdTarget& m_target;
  } waitCursor(app);
  if (bLengthOnly) {
    EndOutputAtItsSize(out, settings, nSize);
    return;
  }
  // A new file of one block is written whole at its end, with nothing in it that a full disk
  // would leave half laid: its write shows the full disk, or the size limit, as well.
  if (bNew && nSize <= kBlockSize) return;
  if (!out.Reserve(static_cast<ULONGLONG>(nSize))) {
    CFileException::ThrowOsError(GetLastError(), settings.m_strOutputFile.c_str());
  }
}

// Bytes given to one Write: the system takes large page-aligned writes at the least cost per byte.
constexpr LONGLONG kBatchSize = LONGLONG{1} << 20;
// A direct write goes to the disk as one request of up to what the disk takes at once: fewer
// requests, each waited for, than of 1 MiB (bench/README.md has the figures).
constexpr LONGLONG kDirectBatchSize = LONGLONG{1} << 22;
static_assert(kBatchSize % kBlockSize == 0 && kDirectBatchSize % kBlockSize == 0, "a batch holds whole blocks");

LONGLONG BatchSize(const GenerationSettings& settings) { return settings.m_bDirect ? kDirectBatchSize : kBatchSize; }

// The file's last stretch, held back from the file until everything before it is laid, content and
// records: a run that dies before leaves a file shorter than asked by at least a block (empty when
// the file is no longer), never one of full length with bytes missing. It begins at a record's
// start (a block's without records), so that a record lies wholly in the file or in the stretch.
class CHeldTail {
 public:
  CHeldTail(LONGLONG nSize, LONGLONG nStride)
      : m_nBegin(nSize > kBlockSize ? (nSize - kBlockSize) / nStride * nStride : 0),
        m_bytes(MakePageAlignedBuffer(static_cast<size_t>(std::max<LONGLONG>(nSize - m_nBegin, 1)))),
        m_nSize(nSize) {}

  LONGLONG Begin() const { return m_nBegin; }
  // The stretch's byte at file position nPos, which must lie in it.
  BYTE* At(LONGLONG nPos) { return m_bytes.get() + (nPos - m_nBegin); }

  // Bytes [nPos, nPos + nCount) of the file, in order: those before the stretch are written, the
  // rest kept.
  void Put(CFile& out, LONGLONG nPos, const BYTE* p, LONGLONG nCount) {
    const LONGLONG nToFile = std::clamp<LONGLONG>(m_nBegin - nPos, 0, nCount);
    if (nToFile > 0) out.Write(p, static_cast<UINT>(nToFile));
    if (nToFile == nCount) return;
    std::memcpy(At(nPos + nToFile), p + nToFile, static_cast<size_t>(nCount - nToFile));
    m_nLaid = nPos + nCount - m_nBegin;
  }
  // Content that reads as zeros: all of the stretch.
  void LayZeros() {
    std::memset(m_bytes.get(), 0, static_cast<size_t>(m_nSize - m_nBegin));
    m_nLaid = m_nSize - m_nBegin;
  }
  // What has been laid of the stretch, written after the file's other bytes; of a sparse file,
  // only what lies between its holes.
  void Release(CFile& out, const CSparseLayout* pSparse = nullptr) {
    if (m_nLaid == 0) return;
    if (!pSparse) {
      out.Seek(m_nBegin, CFile::begin);
      out.Write(m_bytes.get(), static_cast<UINT>(m_nLaid));
    } else {
      const auto nBegin = static_cast<ULONGLONG>(m_nBegin);
      pSparse->ForEachData(nBegin, nBegin + static_cast<ULONGLONG>(m_nLaid), [&](ULONGLONG nFrom, ULONGLONG nTo) {
        out.Seek(static_cast<LONGLONG>(nFrom), CFile::begin);
        out.Write(At(static_cast<LONGLONG>(nFrom)), static_cast<UINT>(nTo - nFrom));
      });
    }
    m_nLaid = 0;
  }

 private:
  const LONGLONG m_nBegin;
  PageAlignedBuffer m_bytes;
  const LONGLONG m_nSize;
  LONGLONG m_nLaid = 0;
};

// The Steps of the pieces (blocks, or copies of a short input) that start below nEnd, as a Step
// before every piece makes them, but calling only those that can act; nNext is the start of the
// next piece whose Step is due. Returns the start of the piece whose Step heard a cancel, or nEnd.
LONGLONG StepPieces(CProgressMeter& progress, LONGLONG nEnd, LONGLONG nPiece, LONGLONG& nNext) {
  while (nNext < nEnd) {
    if (progress.Step(nNext)) return nNext;
    nNext = progress.NextActingStep(nNext + nPiece, nPiece);
  }
  return nEnd;
}

// The loop all modes share: pieces of nPiece bytes from the start of the file, a Step before
// each, gathered into batches of nBatch bytes that are written with one Write each. lay(nFrom, nTo) lays the
// bytes [nFrom, nTo), whole pieces or cut at the end of the file, and returns where they are.
// Returns the position reached: the piece at which a cancel was heard, or the size.
template <class Lay>
LONGLONG LayBatches(CFile& out, CHeldTail& tail, CProgressMeter& progress, LONGLONG nSize, LONGLONG nBatch,
                    LONGLONG nPiece, Lay lay) {
  LONGLONG nNext = 0;
  for (LONGLONG nPos = 0; nPos < nSize;) {
    const LONGLONG nEnd = nPos + std::min(nBatch, nSize - nPos);
    const LONGLONG nStop = StepPieces(progress, nEnd, nPiece, nNext);
    if (nStop > nPos) tail.Put(out, nPos, lay(nPos, nStop), nStop - nPos);
    if (nStop < nEnd) return nStop;
    nPos = nEnd;
  }
  return nSize;
}

// The memory a batch is written from: a direct write goes from it to the disk as it lies.
PageAlignedBuffer MakeBatchBuffer(size_t nBytes, const GenerationSettings& settings) {
  return settings.m_bDirect ? MakeLargePageBuffer(nBytes) : MakePageAlignedBuffer(nBytes);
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

// Output byte i is input byte (i mod L). An input up to kShortInput long is read once and laid end
// to end over a batch and a span more, so that every batch is a stretch of it; a longer one is
// read block by block, wrapping at its end.
constexpr LONGLONG kShortInput = LONGLONG{1} << 20;

// The span after which the laid-out input repeats at the same place within a page, when that
// fits a batch: every batch (which starts at a page) then starts at a page of the pattern too,
// and is written without a copy. Otherwise one copy of the input, and the file layer copies.
LONGLONG PatternSpan(LONGLONG nLength, LONGLONG nBatch) {
  const LONGLONG nPage = static_cast<LONGLONG>(kBufferPageSize);
  const LONGLONG nMultiple = nLength / std::gcd(nLength, nPage) * nPage;
  return nMultiple <= nBatch ? nMultiple : nLength;
}

LONGLONG RepeatInput(CFile& out, CHeldTail& tail, CFile& in, const GenerationSettings& settings, LONGLONG nSize,
                     CProgressMeter& progress, BYTE* pBatch) {
  const CString& strInput = settings.m_strInputFile;
  const ULONGLONG nLength = in.GetLength();
  const LONGLONG nBatch = BatchSize(settings);
  LONGLONG nPos;
  if (nLength <= static_cast<ULONGLONG>(kShortInput)) {
    // Read once: a change to it meanwhile shows when it is closed.
    const LONGLONG nCopy = static_cast<LONGLONG>(nLength);
    const LONGLONG nSpan = PatternSpan(nCopy, nBatch);
    const LONGLONG nLaidOut = nBatch + nSpan;
    const PageAlignedBuffer pattern = MakeBatchBuffer(static_cast<size_t>(nLaidOut), settings);
    BYTE* const pPattern = pattern.get();
    if (ReadFully(in, pPattern, static_cast<UINT>(nCopy)) != nCopy) ThrowInputChanged(strInput);
    for (LONGLONG nLaid = nCopy; nLaid < nLaidOut; nLaid += nCopy) {
      std::memcpy(pPattern + nLaid, pPattern, static_cast<size_t>(std::min(nCopy, nLaidOut - nLaid)));
    }
    // A Step before every copy of an input up to a block long, before every block of a longer one.
    nPos = LayBatches(out, tail, progress, nSize, nBatch, std::min(nCopy, kBlockSize),
                      [&](LONGLONG nFrom, LONGLONG) -> const BYTE* { return pPattern + nFrom % nSpan; });
  } else {
    const auto readBlock = [&](BYTE* pBuffer) {
      const UINT nFirst = ReadFully(in, pBuffer, kBlockSize);
      if (nFirst == kBlockSize) return;
      in.SeekToBegin();
      const UINT nRest = kBlockSize - nFirst;
      // An input longer than a block completes it after the rewind, unless it shrank.
      if (ReadFully(in, pBuffer + nFirst, nRest) != nRest) ThrowInputChanged(strInput);
    };
    nPos = LayBatches(out, tail, progress, nSize, nBatch, kBlockSize, [&](LONGLONG nFrom, LONGLONG nTo) -> const BYTE* {
      for (LONGLONG nBlock = nFrom; nBlock < nTo; nBlock += kBlockSize) readBlock(pBatch + (nBlock - nFrom));
      return pBatch;
    });
  }
  in.Close();
  return nPos;
}

// Random bytes or text drawn from the run's stream on a thread of its own, up to kAhead batches
// ahead of the one the run writes: the blocks are drawn in the same order and by the same calls as on the run's own
// thread, so the bytes never depend on timing. The thread draws nothing but the generator's blocks
// into its buffers, and hears no signal. Eight buffers rather than two let either side run ahead
// over the other's hiccups: on a shared host either thread's speed changes from second to second.
class CRandomBatches {
 public:
  CRandomBatches(CRandomStream& stream, LONGLONG nSize, const GenerationSettings& settings)
      : m_stream(stream), m_nSize(nSize), m_nBatch(BatchSize(settings)), m_bText(settings.m_bTextOnly != FALSE) {
    // A file of one batch has nothing to draw ahead: it is drawn when asked for, in a buffer of
    // its whole blocks, as a set of many small files needs.
    if (nSize <= m_nBatch) {
      m_buffers.push_back(MakePageAlignedBuffer(static_cast<size_t>(RoundUp(nSize, kBlockSize))));
      return;
    }
    // Text, where one thread draws it slower than the writes go, is drawn on several (CTextAhead)
    // into a few batches, each written where it lies.
    if (m_bText) {
      const int nWorkers = CTextAhead::WorkersToStart(m_stream);
      if (nWorkers > 0) {
        std::vector<PageAlignedBuffer> pieces;
        for (int i = 0; i < kTextPieces; ++i)
          pieces.push_back(MakeBatchBuffer(static_cast<size_t>(m_nBatch), settings));
        m_text.emplace(m_stream, std::move(pieces), static_cast<size_t>(m_nBatch), nWorkers);
        if (m_text->Workers() > 0) return;
        m_text.reset();
      }
    }
    for (LONGLONG i = 0; i < kAhead; ++i) m_buffers.push_back(MakeBatchBuffer(static_cast<size_t>(m_nBatch), settings));
    try {
      m_thread = StartQuietThread([this] { Draw(); });
    } catch (const std::system_error&) {
      // No thread to be had: each batch is drawn when it is asked for.
    }
  }
  CRandomBatches(const CRandomBatches&) = delete;
  CRandomBatches& operator=(const CRandomBatches&) = delete;
  ~CRandomBatches() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable()) m_thread.join();
  }

  // The batch that begins at nPos, once drawn; the batch before it has been written by then.
  const BYTE* Batch(LONGLONG nPos) {
    const LONGLONG nBatch = nPos / m_nBatch;
    if (m_text) return GatherText(nBatch);
    if (!m_thread.joinable()) return DrawBatch(nBatch);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_nWritten = nBatch;  // batches before this one are free again
    m_changed.notify_all();
    m_changed.wait(lock, [&] { return m_nDrawn > nBatch; });
    return m_buffers[nBatch % kAhead].get();
  }

 private:
  // Every block is drawn whole, the last one too, though only part of it is written.
  const BYTE* DrawBatch(LONGLONG nBatch) {
    BYTE* const pBatch = m_buffers[nBatch % kAhead].get();
    const LONGLONG nEnd = std::min(m_nSize - nBatch * m_nBatch, m_nBatch);
    for (LONGLONG nBlock = 0; nBlock < nEnd; nBlock += kBlockSize) {
      if (m_bText) {
        m_stream.FillText(pBatch + nBlock, kBlockSize);
      } else {
        m_stream.Fill(pBatch + nBlock, kBlockSize);
      }
    }
    return pBatch;
  }

  // Every block whole, as DrawBatch draws them.
  const BYTE* GatherText(LONGLONG nBatch) {
    const LONGLONG nEnd = std::min(m_nSize - nBatch * m_nBatch, m_nBatch);
    return m_text->Next(static_cast<size_t>(RoundUp(nEnd, kBlockSize)));
  }

  void Draw() {
    for (LONGLONG nBatch = 0; nBatch * m_nBatch < m_nSize; ++nBatch) {
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        // A buffer is drawn into again once the batch that used it has been written.
        m_changed.wait(lock, [&] { return m_bStop || nBatch - m_nWritten < kAhead; });
        if (m_bStop) return;
      }
      DrawBatch(nBatch);
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nDrawn = nBatch + 1;
      }
      m_changed.notify_all();
    }
  }

  CRandomStream& m_stream;
  const LONGLONG m_nSize;
  const LONGLONG m_nBatch;
  const bool m_bText;
  static constexpr LONGLONG kAhead = 8;
  static constexpr int kTextPieces = 4;
  std::vector<PageAlignedBuffer> m_buffers;  // batch i in buffer i % kAhead
  std::mutex m_mutex;
  std::condition_variable m_changed;
  LONGLONG m_nDrawn = 0;    // batches drawn
  LONGLONG m_nWritten = 0;  // batches written
  bool m_bStop = false;
  std::thread m_thread;
  std::optional<CTextAhead> m_text;
};

// Returns where the pass stopped: the size, or the piece at which a cancel was heard.
LONGLONG LayContent(CFile& out, CHeldTail& tail, CFile& in, const GenerationSettings& settings, LONGLONG nSize,
                    CProgressMeter& progress, CRandomStream& stream, std::optional<unsigned int> nSeed) {
  progress.Start(kContentCaption);
  out.Seek(0, CFile::begin);
  // No more than the file's whole blocks: a set of small files would otherwise pay a fresh
  // mapping and its page faults for every one.
  const LONGLONG nBatch = BatchSize(settings);
  const LONGLONG nBatchBytes = std::min(nBatch, RoundUp(nSize, kBlockSize));
  const PageAlignedBuffer batch = MakeBatchBuffer(static_cast<size_t>(std::max<LONGLONG>(nBatchBytes, 1)), settings);
  BYTE* const pBatch = batch.get();
  LONGLONG nPos = 0;
  switch (settings.m_nContentMode) {
    case ContentFillCharacter:
      std::memset(pBatch, static_cast<unsigned char>(settings.m_chFill), static_cast<size_t>(nBatchBytes));
      nPos = LayBatches(out, tail, progress, nSize, nBatch, kBlockSize,
                        [pBatch](LONGLONG, LONGLONG) -> const BYTE* { return pBatch; });
      break;
    case ContentRandom: {
      const unsigned int nRunSeed = nSeed ? *nSeed : crt::FreshSeed();
      if (settings.m_pContentProfile && nSize > nBatch) {
        // A profile's content costs several times what writing it does: drawn ahead on every
        // processor, two batches a worker (the writer mostly waits in the system meanwhile).
        constexpr int kMostDrawers = 16;
        const int nWorkers = std::clamp(AvailableProcessors(), 1, kMostDrawers);
        std::vector<PageAlignedBuffer> buffers;
        for (int i = 0; i < 2 * nWorkers; ++i)
          buffers.push_back(MakeBatchBuffer(static_cast<size_t>(nBatch), settings));
        COffsetAhead ahead([&] { return MakeOffsetContent(settings, nRunSeed); }, static_cast<ULONGLONG>(nSize),
                           static_cast<size_t>(nBatch), std::move(buffers));
        if (ahead.Workers() > 0) {
          nPos = LayBatches(out, tail, progress, nSize, nBatch, kBlockSize,
                            [&ahead](LONGLONG nFrom, LONGLONG) { return ahead.Batch(static_cast<ULONGLONG>(nFrom)); });
          break;
        }
      }
      if (const std::unique_ptr<COffsetContent> content = MakeOffsetContent(settings, nRunSeed)) {
        // Drawn on the run's own thread, as plain random bytes are.
        const auto lay = [&content, pBatch](LONGLONG nFrom, LONGLONG nTo) -> const BYTE* {
          content->Read(static_cast<ULONGLONG>(nFrom), pBatch, static_cast<size_t>(nTo - nFrom));
          return pBatch;
        };
        nPos = LayBatches(out, tail, progress, nSize, nBatch, kBlockSize, lay);
        break;
      }
      stream.Seed(nRunSeed);
      if (settings.m_bTextOnly || settings.m_bDirect) {
        // Text costs about as much to draw as to write, and a direct write from large pages leaves
        // the processor idle: drawn on a thread of its own, meanwhile.
        CRandomBatches batches(stream, nSize, settings);
        nPos = LayBatches(out, tail, progress, nSize, nBatch, kBlockSize,
                          [&batches](LONGLONG nFrom, LONGLONG) { return batches.Batch(nFrom); });
        break;
      }
      // Plain bytes cost less to draw than to bring over from another processor's cache. Every
      // block is drawn whole, the last one too, though only part of it is written.
      nPos = LayBatches(out, tail, progress, nSize, nBatch, kBlockSize,
                        [pBatch, &stream](LONGLONG nFrom, LONGLONG nTo) -> const BYTE* {
                          for (LONGLONG nBlock = nFrom; nBlock < nTo; nBlock += kBlockSize)
                            stream.Fill(pBatch + (nBlock - nFrom), kBlockSize);
                          return pBatch;
                        });
      break;
    }
    case ContentRepeatInput:
      nPos = RepeatInput(out, tail, in, settings, nSize, progress, pBatch);
      break;
    default:
      return nSize;
  }
  if (nPos >= nSize) progress.Finish();
  return nPos;
}

// The record layout, and the number of the record last written.
struct RecordPass {
  LONGLONG nSize;
  LONGLONG nRecord;
  LONGLONG nStride;  // from one record's start to the next
  LONGLONG nOffset;
  LONGLONG nDigits;
  bool bNumbers;
  bool bLineBreaks;
  std::vector<char> digits;
};

// Lays the numbers and line breaks of the records that start in [nFrom, nTo), in order, through
// put(position, bytes, count). Nothing lands at or beyond the file's end, nor before nFrom or at
// or beyond nTo: a number lies inside its record and a line break right after it.
template <class Put>
void LayRecords(RecordPass& pass, LONGLONG nFrom, LONGLONG nTo, Put put) {
  for (LONGLONG nPos = nFrom; nPos < nTo; nPos += pass.nStride) {
    if (pass.bNumbers) {
      IncrementDigits(pass.digits);
      const LONGLONG nCount = std::min(pass.nDigits, pass.nSize - (nPos + pass.nOffset));
      if (nCount > 0) put(nPos + pass.nOffset, pass.digits.data(), nCount);
    }
    const LONGLONG nBreak = nPos + pass.nRecord;
    if (pass.bLineBreaks && nBreak < pass.nSize) put(nBreak, kLineBreak, std::min<LONGLONG>(2, pass.nSize - nBreak));
  }
}

struct RecordStretch {
  RecordPass* pPass;
  LONGLONG nFrom;
  LONGLONG nTo;
};

// The records of [nFrom, nTo) that the file's end does not cut, numbered with D digits (0: no
// numbers) at p, the stretch's first byte. Returns where they end.
template <int D>
LONGLONG PatchWholeRecords(char* p, RecordPass& pass, LONGLONG nFrom, LONGLONG nTo) {
  const LONGLONG nReach = std::max(pass.bLineBreaks ? pass.nRecord + 2 : 0, D > 0 ? pass.nOffset + D : 0);
  const LONGLONG nWholeEnd = std::min(nTo, std::max<LONGLONG>(nFrom, pass.nSize - nReach + 1));
  DigitWord number = 0;
  if constexpr (D > 0) std::memcpy(&number, pass.digits.data(), D);
  LONGLONG nPos = nFrom;
  for (char* pRecord = p; nPos < nWholeEnd; nPos += pass.nStride, pRecord += pass.nStride) {
    if constexpr (D > 0) {
      number = NextNumber<D>(number);
      std::memcpy(pRecord + pass.nOffset, &number, D);
    }
    if (pass.bLineBreaks) std::memcpy(pRecord + pass.nRecord, kLineBreak, 2);
  }
  if constexpr (D > 0) std::memcpy(pass.digits.data(), &number, D);
  return nPos;
}

LONGLONG PatchWholeRecords(char* p, RecordPass& pass, LONGLONG nFrom, LONGLONG nTo) {
  switch (pass.bNumbers ? pass.nDigits : 0) {
    case 0:
      return PatchWholeRecords<0>(p, pass, nFrom, nTo);
    case 1:
      return PatchWholeRecords<1>(p, pass, nFrom, nTo);
    case 2:
      return PatchWholeRecords<2>(p, pass, nFrom, nTo);
    case 3:
      return PatchWholeRecords<3>(p, pass, nFrom, nTo);
    case 4:
      return PatchWholeRecords<4>(p, pass, nFrom, nTo);
    case 5:
      return PatchWholeRecords<5>(p, pass, nFrom, nTo);
    case 6:
      return PatchWholeRecords<6>(p, pass, nFrom, nTo);
    case 7:
      return PatchWholeRecords<7>(p, pass, nFrom, nTo);
    case 8:
      return PatchWholeRecords<8>(p, pass, nFrom, nTo);
    default:
      return nFrom;  // longer numbers digit by digit
  }
}

// Patches the records of a stretch in the output's own bytes; p is the stretch's first byte.
void PatchRecords(char* p, void* pContext) {
  const RecordStretch& stretch = *static_cast<const RecordStretch*>(pContext);
  const LONGLONG nFrom = stretch.nFrom;
  const LONGLONG nRest = PatchWholeRecords(p, *stretch.pPass, nFrom, stretch.nTo);
  LayRecords(*stretch.pPass, nRest, stretch.nTo, [p, nFrom](LONGLONG nPos, const char* pBytes, LONGLONG nCount) {
    CopyShort(p + (nPos - nFrom), pBytes, static_cast<size_t>(nCount));
  });
}

// The records of [nFrom, nTo) in one patch of the file where it can be mapped, each piece with a
// write of its own where it cannot; those of the held tail in its bytes.
void WriteRecordStretch(CFile& out, CHeldTail& tail, RecordPass& pass, LONGLONG nFrom, LONGLONG nTo) {
  const LONGLONG nSplit = std::clamp(tail.Begin(), nFrom, nTo);
  if (nSplit < nTo) {
    RecordStretch held{&pass, nSplit, nTo};
    // The records before it go first: the numbers are raised in order.
    if (nFrom < nSplit) WriteRecordStretch(out, tail, pass, nFrom, nSplit);
    PatchRecords(reinterpret_cast<char*>(tail.At(nSplit)), &held);
    return;
  }
  RecordStretch stretch{&pass, nFrom, nTo};
  if (out.Patch(static_cast<ULONGLONG>(nFrom), static_cast<size_t>(nTo - nFrom), PatchRecords, &stretch)) return;
  LayRecords(pass, nFrom, nTo, [&out](LONGLONG nPos, const char* pBytes, LONGLONG nCount) {
    out.Seek(nPos, CFile::begin);
    out.Write(pBytes, static_cast<UINT>(nCount));
  });
}

// A Step before every record, as a Step at each record's start makes them; the records between
// two Steps that act are written in one stretch. Returns where the pass stopped: the size, or the
// record at which a cancel was heard.
LONGLONG WriteRecords(CFile& out, CHeldTail& tail, const GenerationSettings& settings, LONGLONG nSize,
                      CProgressMeter& progress) {
  progress.Start(kRecordCaption);
  RecordPass pass{nSize,
                  settings.m_nRecordLength,
                  settings.m_nRecordLength + (settings.m_bLineBreaks ? 2 : 0),
                  settings.m_nSequencePosition,
                  settings.m_nSequenceLength,
                  settings.m_bSequenceNumbers != FALSE,
                  settings.m_bLineBreaks != FALSE,
                  {}};
  if (pass.bNumbers) pass.digits.assign(static_cast<size_t>(pass.nDigits), '0');
  if (nSize <= 0) return nSize;
  if (progress.Step(0)) return 0;
  // The start of the first record beyond the file's end, or the largest position when that lies beyond
  // it: no record starting there has a byte in the file.
  const LONGLONG nLast = RoundUp(nSize, pass.nStride);
  LONGLONG nFrom = 0;
  for (;;) {
    const LONGLONG nNext = std::min(progress.NextActingStep(nFrom + pass.nStride, pass.nStride), nLast);
    WriteRecordStretch(out, tail, pass, nFrom, nNext);
    if (nNext >= nLast) return nSize;
    if (progress.Step(nNext)) return nNext;
    nFrom = nNext;
  }
}

// The output while the run lays it, and after a cancel or a failure until the caller decides.
class COpenOutput : public CHeldOutput {
 public:
  COpenOutput(const GenerationSettings& settings, BOOL bSync, CBeneath beneath)
      : m_strName(settings.m_strOutputFile), m_bSync(bSync), m_beneath(beneath) {}

  void Complete() override { Finish(false); }
  // bWritten: the run wrote every byte, and a hole in them can only be another program's cut.
  void Finish(bool bWritten) {
    if (m_sparse) {
      FinishSparse(bWritten);
    } else {
      if (m_tail) m_tail->Release(m_out);
      EndAtItsSize(m_nSize);
      if (bWritten) m_out.CheckNoHoleBelow(static_cast<ULONGLONG>(m_nSize));
    }
    if (m_bSync) m_out.Flush();
    m_out.Close();
  }
  void Delete() override {
    m_out.Abort();
    DeleteOutput(m_opened, m_beneath);
  }
  void EndAtItsSize(LONGLONG nSize) {
    m_out.Seek(nSize, CFile::begin);
    if (!m_out.SetEndOfFile()) CFileException::ThrowOsError(GetLastError(), m_strName.c_str());
  }

  CFile m_out;
  CFileStatus m_opened;
  std::optional<CHeldTail> m_tail;
  std::optional<CSparseLayout> m_sparse;
  LONGLONG m_nSize = 0;

 private:
  // The holes before the held tail are punched while the file is still short of it; the tail's
  // own after it is written around them. Sizing a file up sets space aside over every hole: they
  // are punched again then.
  void FinishSparse(bool bWritten) {
    const auto nSize = static_cast<ULONGLONG>(m_nSize);
    const ULONGLONG nHeld = m_tail ? static_cast<ULONGLONG>(m_tail->Begin()) : nSize;
    PunchHoles(0, nHeld);
    if (m_tail) m_tail->Release(m_out, &*m_sparse);
    const bool bGrows = m_out.GetLength() < nSize;
    EndAtItsSize(m_nSize);
    PunchHoles(bGrows ? 0 : nHeld, nSize);
    if (bWritten) {
      m_sparse->ForEachData(0, nSize, [this](ULONGLONG nFrom, ULONGLONG nTo) { m_out.CheckNoHoleIn(nFrom, nTo); });
    }
  }
  void PunchHoles(ULONGLONG nFrom, ULONGLONG nTo) {
    m_sparse->ForEachHole(nFrom, nTo, [this](ULONGLONG nBegin, ULONGLONG nEnd) {
      if (!m_out.PunchHole(nBegin, nEnd - nBegin)) CFileException::ThrowOsError(GetLastError(), m_strName.c_str());
    });
  }

  const CString m_strName;
  const BOOL m_bSync;
  const CBeneath m_beneath;
};

}  // namespace

CBuildOutcome BuildOutputFile(const GenerationSettings& settings, CProgressMeter& progress, CCmdTarget& app,
                              CRandomStream& stream, std::optional<unsigned int> nSeed, BOOL bSync, CBeneath newBeneath,
                              CFileStatus* pMade) {
  const LONGLONG nFileSize = settings.m_nFileSize;
  const BOOL bCreateNew = newBeneath.Given();
  const bool bRecords = settings.m_bSequenceNumbers || settings.m_bLineBreaks;
  const bool bContent = settings.m_nContentMode != ContentUndefined;
  CFile in;
  if (settings.m_nContentMode == ContentRepeatInput) {
    try {
      OpenInput(in, settings.m_strInputFile);
    } catch (const CFileException& e) {
      in.Abort();
      return CBuildOutcome::MakeFileError(FALSE, e);
    }
  }
  auto pOutput = std::make_unique<COpenOutput>(settings, bSync, newBeneath);
  CFile& out = pOutput->m_out;
  CFileException openError;
  const UINT nCreate = bCreateNew ? CFile::modeCreateNew : CFile::modeCreate | CFile::shareDenyWrite;
  if (!out.Open(settings.m_strOutputFile.c_str(), nCreate | CFile::modeWrite | CacheFlags(settings), &openError,
                newBeneath)) {
    in.Abort();
    return CBuildOutcome::MakeFileError(FALSE, openError);
  }
  out.GetStatus(pOutput->m_opened);
  if (pMade) *pMade = pOutput->m_opened;
  pOutput->m_nSize = nFileSize;
  if (settings.m_nSparsePercent > 0) {
    pOutput->m_sparse.emplace(static_cast<ULONGLONG>(nFileSize), settings.m_nSparsePercent, nSeed.value_or(0));
  }
  std::optional<CHeldTail>& tail = pOutput->m_tail;
  BOOL bWindow = FALSE;
  try {
    if (bContent || bRecords) {
      tail.emplace(nFileSize, bRecords ? settings.m_nRecordLength + (settings.m_bLineBreaks ? 2 : 0) : kBlockSize);
    }
    SizeOutput(out, settings, nFileSize, !bContent && !bRecords, bCreateNew, app);
    // No Step hears a cancel asked for while the file was being sized.
    progress.CancelRequested();
    if (bContent || bRecords) {
      progress.m_nTotal = nFileSize;
      progress.CreateProgressWindow();
      bWindow = TRUE;
    }
    std::optional<std::pair<CBuildOutcome::Pass, LONGLONG>> cancel;
    if (bContent) {
      const LONGLONG nStop = LayContent(out, *tail, in, settings, nFileSize, progress, stream, nSeed);
      if (progress.m_bCancel) cancel.emplace(CBuildOutcome::ContentPass, nStop);
    }
    if (bRecords) {
      if (!bContent && !progress.m_bCancel) {
        pOutput->EndAtItsSize(tail->Begin());
        tail->LayZeros();
      }
      const LONGLONG nStop = WriteRecords(out, *tail, settings, nFileSize, progress);
      if (progress.m_bCancel && !cancel) cancel.emplace(CBuildOutcome::RecordPass, nStop);
    }
    // A cancel that came after the last Step that acted is still a cancel. The partial file stays
    // short until the caller keeps it.
    if (progress.CancelRequested()) {
      if (!cancel) cancel.emplace(CBuildOutcome::AfterTheLastStep, nFileSize);
      return CBuildOutcome::MakeCancelled(bWindow, cancel->first, cancel->second, std::move(pOutput));
    }
    // A set's file, in a folder the run made, is not looked at: one system call a file.
    pOutput->Finish(bContent && !bCreateNew);
  } catch (const CFileException& e) {
    // The space the output took goes back before the failure is told: on a full disk, the
    // message may have to go to a file on that disk.
    in.Abort();
    pOutput->Delete();
    return CBuildOutcome::MakeFileError(bWindow, e);
  } catch (...) {
    // Anything else (memory) is not the run's to report, but its partial file must not stay.
    in.Abort();
    pOutput->Delete();
    throw;
  }
  return CBuildOutcome::MakeCompleted(bWindow);
}
