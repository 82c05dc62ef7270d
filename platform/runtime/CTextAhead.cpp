#include "platform/runtime/CTextAhead.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <utility>

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "platform/runtime/CLaneJump.h"
#include "platform/runtime/Processors.h"
#include "platform/runtime/QuietThread.h"

namespace {

constexpr std::size_t kChunkBytes = CTextAhead::kChunkRounds * RandomKernels::Lanes::kRoundBytes;

const CLaneJump& ChunkJump() {
  static const CLaneJump jump(CTextAhead::kChunkRounds);
  return jump;
}

// A chunk's bytes go to memory that the reader's processor read last: stored past the caches, no
// line is first fetched from there, as a plain copy would. The source drifts against the
// destination, so it is loaded unaligned.
void PlaceBytes(BYTE* p, const BYTE* pFrom, std::size_t n) {
#if defined(__x86_64__)
  const std::size_t nHead = std::min(n, static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(p) & 15));
  std::memcpy(p, pFrom, nHead);
  p += nHead;
  pFrom += nHead;
  n -= nHead;
  for (; n >= 16; n -= 16, p += 16, pFrom += 16) {
    _mm_stream_si128(reinterpret_cast<__m128i*>(p), _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFrom)));
  }
  _mm_sfence();  // before the lock tells the reader: streamed stores are not ordered by it
#endif
  std::memcpy(p, pFrom, n);
}

}  // namespace

// At AVX-512 one processor draws text faster than another takes the bytes over from memory; below
// it two workers pay, and four lost more to waking each other than they drew (bench/README.md
// has the figures). The reader draws as well.
int CTextAhead::WorkersToStart(const CRandomStream& stream) {
  if (&stream.m_kernels == Avx512RandomKernels()) return 0;
  constexpr int kMost = 2;
  return std::min(kMost, AvailableProcessors() - 1);
}

CTextAhead::CTextAhead(CRandomStream& stream, std::vector<PageAlignedBuffer> pieces, std::size_t nPieceBytes,
                       int nWorkers)
    : m_stream(stream), m_nPieceBytes(nPieceBytes), m_pieces(std::move(pieces)) {
  assert(m_pieces.size() >= 2 && nPieceBytes >= kChunkBytes && "pieces that a chunk's bytes span two of at most");
  if (nWorkers <= 0) return;
  m_pieceStarts.resize(m_pieces.size());
  BYTE* const pFirst = m_pieces.front().get();
  for (std::size_t i = stream.m_nRoundUsed; i < RandomKernels::Lanes::kRoundBytes; ++i) {
    if (IsTextByte(stream.m_round[i])) pFirst[m_nLeftover++] = stream.m_round[i];
  }
  m_nKnownEnd = m_nPlacedEnd = m_nLeftover;
  m_next = stream.m_lanes;
  m_pieceStarts.front() = {m_next, 0, m_nLeftover};
  ChunkJump();  // made once, before any worker needs it
  // Two chunks for each thread that draws, the reader too: one drawn while the other is placed.
  m_chunks.resize(2 * static_cast<std::size_t>(nWorkers + 1));
  // Each thread draws into memory of its own: memory that another processor wrote or read last
  // costs a transfer for every line stored (four workers drawing into shared chunks took 1.75
  // times as long).
  for (int i = 0; i <= nWorkers; ++i) m_drawRoom.push_back(MakePageAlignedBuffer(kChunkBytes));
  for (int i = 0; i < nWorkers; ++i) {
    try {
      m_workers.push_back(StartQuietThread([this, i] { Work(m_drawRoom[static_cast<std::size_t>(i) + 1].get()); }));
    } catch (const std::system_error&) {
      break;  // as many as could be had
    }
  }
  if (m_workers.empty()) {
    m_chunks.clear();
    m_drawRoom.clear();
  }
}

CTextAhead::~CTextAhead() {
  if (m_workers.empty()) return;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_room.notify_all();
  m_changed.notify_all();
  for (std::thread& worker : m_workers) worker.join();
  LeaveStream();
}

const BYTE* CTextAhead::Next(std::size_t n) {
  const std::uint64_t nPiece = m_nTaken / m_nPieceBytes;
  const std::size_t nAt = static_cast<std::size_t>(m_nTaken % m_nPieceBytes);
  assert(n <= m_nPieceBytes - nAt && "bytes that end in the piece where they begin");
  BYTE* const p = m_pieces[nPiece % m_pieces.size()].get() + nAt;
  if (n == 0) return p;  // gives back no piece: the one before may hold the last byte taken
  m_nTaken += n;
  if (m_workers.empty()) {
    m_stream.FillText(p, n);
    return p;
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  if (m_nPieceFreed < nPiece) {
    m_nPieceFreed = nPiece;
    if (m_nWaiting > 0) m_changed.notify_all();
  }
  // Waiting, the reader draws a chunk itself where one is free: the workers are behind.
  while (m_nPlacedEnd < m_nTaken) {
    if (ReaderMayDraw()) {
      DrawAndPlace(m_drawRoom.front().get(), lock);
    } else {
      ++m_nWaiting;
      m_changed.wait(lock);
      --m_nWaiting;
    }
  }
  return p;
}

void CTextAhead::Work(BYTE* pDrawn) {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    while (!m_bStop && !CanHand()) {
      ++m_nSleeping;
      m_room.wait(lock);
      --m_nSleeping;
    }
    if (m_bStop) return;
    DrawAndPlace(pDrawn, lock);
  }
}

bool CTextAhead::CanHand() const { return m_chunks[m_nHanded % m_chunks.size()].bFree; }

// Only a chunk whose bytes surely fit the pieces the reader has given back: it cannot give back
// more while it draws, and would wait on itself.
bool CTextAhead::ReaderMayDraw() const {
  if (!CanHand()) return false;
  const std::uint64_t nMostEnd = m_nKnownEnd + (m_nHanded + 1 - m_nKnown) * kChunkBytes;
  return nMostEnd <= (m_nPieceFreed + m_pieces.size()) * m_nPieceBytes;
}

// Takes the next chunk, draws it without the lock, and places it once its offset is known.
void CTextAhead::DrawAndPlace(BYTE* pBytes, std::unique_lock<std::mutex>& lock) {
  const std::uint64_t nIndex = m_nHanded++;
  Chunk& chunk = m_chunks[nIndex % m_chunks.size()];
  chunk.bFree = false;
  chunk.bDrawn = chunk.bPlaced = false;
  chunk.nIndex = nIndex;
  chunk.start = m_next;
  chunk.pBytes = pBytes;
  ChunkJump().Apply(m_next);
  lock.unlock();
  RandomKernels::Lanes lanes = chunk.start;
  std::uint64_t nRounds = 0;
  const BYTE* const pEnd =
      m_stream.m_kernels.fillTextRounds(lanes, pBytes, pBytes + kChunkBytes, kChunkRounds, nRounds);
  lock.lock();
  chunk.nKept = static_cast<std::size_t>(pEnd - pBytes);
  chunk.bDrawn = true;
  LearnOffsets();
  Place(chunk, lock);
}

// Each chunk drawn in a row from m_nKnown on begins where the one before it ends.
void CTextAhead::LearnOffsets() {
  const std::uint64_t nBefore = m_nKnown;
  for (;;) {
    Chunk& chunk = m_chunks[m_nKnown % m_chunks.size()];
    if (chunk.bFree || chunk.nIndex != m_nKnown || !chunk.bDrawn) break;
    chunk.nOffset = m_nKnownEnd;
    m_nKnownEnd += chunk.nKept;
    ++m_nKnown;
  }
  if (m_nKnown != nBefore && m_nWaiting > 0) m_changed.notify_all();
}

// Copies the chunk's bytes into their pieces once those are given back, then frees it.
void CTextAhead::Place(Chunk& chunk, std::unique_lock<std::mutex>& lock) {
  const auto lastPiece = [&] { return (chunk.nOffset + std::max<std::size_t>(chunk.nKept, 1) - 1) / m_nPieceBytes; };
  while (!m_bStop && (chunk.nIndex >= m_nKnown || lastPiece() >= m_nPieceFreed + m_pieces.size())) {
    ++m_nWaiting;
    m_changed.wait(lock);
    --m_nWaiting;
  }
  if (m_bStop) return;
  const std::uint64_t nOffset = chunk.nOffset;
  // A piece whose first byte the chunk holds starts the stream's way there.
  const std::uint64_t nFirstPiece = (nOffset + m_nPieceBytes - 1) / m_nPieceBytes;
  if (nFirstPiece * m_nPieceBytes < nOffset + chunk.nKept) {
    m_pieceStarts[nFirstPiece % m_pieces.size()] = {chunk.start, chunk.nIndex, nOffset};
  }
  lock.unlock();
  for (std::size_t nDone = 0; nDone < chunk.nKept;) {
    const std::uint64_t nAt = nOffset + nDone;
    const std::size_t nInPiece = static_cast<std::size_t>(nAt % m_nPieceBytes);
    const std::size_t nCount = std::min(chunk.nKept - nDone, m_nPieceBytes - nInPiece);
    PlaceBytes(m_pieces[(nAt / m_nPieceBytes) % m_pieces.size()].get() + nInPiece, chunk.pBytes + nDone, nCount);
    nDone += nCount;
  }
  lock.lock();
  chunk.bPlaced = true;
  int nFreed = 0;
  for (;;) {
    Chunk& next = m_chunks[m_nPlaced % m_chunks.size()];
    if (next.bFree || next.nIndex != m_nPlaced || !next.bPlaced) break;
    m_nPlacedEnd = next.nOffset + next.nKept;
    next.bFree = true;
    ++m_nPlaced;
    ++nFreed;
  }
  if (nFreed == 0) return;
  if (m_nWaiting > 0) m_changed.notify_all();
  // A sleeping worker for each chunk freed: waking all of them each time cost about a quarter of
  // the drawing.
  for (int i = 0; i < std::min(nFreed, m_nSleeping); ++i) m_room.notify_one();
}

// The stream is moved past the last byte taken: through its round's leftovers, over the chunks
// before the one where the last byte's piece begins, and drawn again from there (at most a piece
// and a chunk).
void CTextAhead::LeaveStream() {
  if (m_nTaken <= m_nLeftover) {
    BYTE unused[RandomKernels::Lanes::kRoundBytes];
    m_stream.FillText(unused, static_cast<std::size_t>(m_nTaken));
    return;
  }
  const PieceStart& from = m_pieceStarts[((m_nTaken - 1) / m_nPieceBytes) % m_pieces.size()];
  m_stream.m_nDrawn += RandomKernels::Lanes::kRoundBytes - m_stream.m_nRoundUsed;
  m_stream.m_nRoundUsed = RandomKernels::Lanes::kRoundBytes;
  m_stream.m_nDrawn += from.nChunk * kChunkBytes;
  m_stream.m_lanes = from.lanes;
  BYTE* const pScratch = m_drawRoom.front().get();
  for (std::uint64_t nLeft = m_nTaken - from.nOffset; nLeft != 0;) {
    const std::size_t nCount = static_cast<std::size_t>(std::min<std::uint64_t>(nLeft, kChunkBytes));
    m_stream.FillText(pScratch, nCount);
    nLeft -= nCount;
  }
}
