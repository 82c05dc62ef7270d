#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "engine/COffsetAhead.h"
#include "engine/COffsetContent.h"
#include "engine/CSparseLayout.h"
#include "engine/ContentMode.h"
#include "engine/GenerationSettings.h"
#include "platform/files/CFile.h"
#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/CTextAhead.h"
#include "platform/runtime/PageAlignedBuffer.h"
#include "platform/runtime/WinTypes.h"

// The bytes that a completed run writes for given settings, content and records together, in
// order, without a file or a window: verify compares a file with them, a stream is written from
// them, and the builder's tests hold the builder to them.
//
// Reads are cheapest in order, each starting where the last one ended. Random content is drawn
// from its seed in the builder's 65,536-byte blocks, and text-only content drops results as it
// goes, so that stream cannot jump: a read further on draws the blocks in between, and a read of
// an earlier block draws again from the seed. The other modes reach any offset at once.
// Undefined content reads as zeros, as a sized file does where nothing was written; so does a
// sparse file's every hole, whatever the content and the records.
//
// Memory: one block (and for text drawn ahead, 4 MiB and a chunk a thread), the record number,
// and for repeat content a copy of a short input (up to 1 MiB, laid out a few times over, in pages
// of its own that may be lent to a pipe) or nothing beyond the file layer's for a longer one.
class CExpectedContent {
 public:
  static constexpr size_t kBlockSize = 65536;

  // Where an offset falls among the records: the record's number, counting from 1 as its
  // sequence number does, and the offset inside it; a line break belongs to the record before it.
  struct RecordPlace {
    ULONGLONG nRecord = 0;
    ULONGLONG nOffset = 0;
  };

  // Of m_nFileSize bytes; nSeed seeds random content. The layout is one the Generate checks let through (P + D <= R
  // with sequence numbers). Repeat content opens the input now and takes it as it is now: a CFileException when it
  // cannot be read or has become empty.
  CExpectedContent(const GenerationSettings& settings, unsigned int nSeed);

  ULONGLONG GetLength() const { return m_nFileSize; }
  BOOL IsContentDefined() const { return m_nMode != ContentUndefined; }
  BOOL HasRecords() const { return m_bNumbers || m_bLineBreaks; }
  // The holes of a sparse file; nullptr for any other.
  const CSparseLayout* Sparse() const { return m_sparse ? &*m_sparse : nullptr; }
  // The byte that every byte of the file is, when one is: fill or undefined content, no records.
  std::optional<BYTE> ConstantByte() const;
  // Only with records.
  RecordPlace RecordAt(ULONGLONG nOffset) const;

  // Bytes [nOffset, nOffset + nCount) of the file into p; the stretch lies inside the file.
  void Read(ULONGLONG nOffset, BYTE* p, size_t nCount);
  // The bytes at nOffset where they already lie in memory (a short input repeated, no records):
  // nCount is lowered to how many lie there in a row. nullptr where they must be read. They never
  // change, and their pages are unmapped at the end, never reused (MakeLendableBuffer).
  const BYTE* HeldBytes(ULONGLONG nOffset, size_t& nCount) const;
  // Text-only content, and content from a profile, of more than a megabyte is drawn ahead on
  // other threads from now on, where that pays: for a reader that has a processor to spare beside it, as verify has and
  // a stream into a pipe has not (its reader takes the other one).
  void DrawTextAhead();

 private:
  void ReadRandom(ULONGLONG nOffset, BYTE* p, size_t nCount);
  void ReadOffsetContent(ULONGLONG nOffset, BYTE* p, size_t nCount);
  void StartText();
  void DrawBlock(BYTE* p);
  void ReadRepeat(ULONGLONG nOffset, BYTE* p, size_t nCount);
  void LayRecords(ULONGLONG nOffset, BYTE* p, size_t nCount);
  void LayRecordPart(ULONGLONG nRecord, ULONGLONG nOffset, BYTE* p, size_t nCount);
  void SetNumber(ULONGLONG nRecord);
  void IncrementNumber();

  int m_nMode;
  BYTE m_chFill;
  ULONGLONG m_nFileSize;

  // Random content: the stream stands before block m_nNextBlock; m_block holds block
  // m_nBufferedBlock when that is set.
  BOOL m_bTextOnly;
  unsigned int m_nSeed;
  CRandomStream m_stream;
  std::vector<BYTE> m_block;
  ULONGLONG m_nNextBlock = 0;
  std::optional<ULONGLONG> m_nBufferedBlock;
  // Text drawn ahead on other threads, for a file of more than one piece of it; after m_stream.
  bool m_bDrawAhead = false;
  std::optional<CTextAhead> m_ahead;
  // Random content that reaches any offset at once (shaped, ASCII text, a profile's), in place of
  // the stream; a profile's drawn ahead on other threads where that is asked for, and read from
  // there while the reads go forward.
  std::unique_ptr<COffsetContent> m_offsetContent;
  std::shared_ptr<const CContentProfile> m_pProfile;
  std::unique_ptr<COffsetAhead> m_offsetAhead;
  std::optional<ULONGLONG> m_nAheadBatch;
  const BYTE* m_pAheadBatch = nullptr;

  // Repeat content: a short input laid end to end in m_pattern, long enough that any offset of
  // the input starts a run of at least kRunLength bytes; a longer one is read from the file.
  CFile m_input;
  ULONGLONG m_nInputLength = 0;
  PageAlignedBuffer m_pattern;
  size_t m_nPatternLength = 0;

  // Records: the number of record m_nNumberRecord (counting from 0) as its digits.
  BOOL m_bNumbers;
  BOOL m_bLineBreaks;
  ULONGLONG m_nRecordLength;
  ULONGLONG m_nStride;
  ULONGLONG m_nNumberOffset;
  std::vector<char> m_digits;
  std::optional<ULONGLONG> m_nNumberRecord;

  std::optional<CSparseLayout> m_sparse;
};
