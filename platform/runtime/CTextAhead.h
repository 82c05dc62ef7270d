#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/runtime/CRandomStream.h"
#include "platform/runtime/PageAlignedBuffer.h"
#include "platform/runtime/RandomKernels.h"
#include "platform/runtime/WinTypes.h"

// The text-only bytes of a stream, drawn ahead on worker threads into pieces of a fixed length.
// The stream's rounds are cut into chunks of kChunkRounds; a worker draws a chunk from a copy of
// the lanes jumped to its start, with the stream's own level of vector code, and copies its kept
// bytes into the pieces once the chunks before it have told where it begins. Piece k holds bytes
// [k * length, (k + 1) * length) of what the stream's FillText would give, and is read where it
// lies. The stream is left alone meanwhile; when this goes, it stands where FillText of every byte
// taken would have left it.
class CTextAhead {
 public:
  // 512 KiB of candidates, about 316 KiB kept: in a worker's cache until it is copied.
  static constexpr std::uint64_t kChunkRounds = 8192;

  // Draws into the given pieces, all of one length (at least a chunk's), with up to nWorkers
  // threads, which hear no signal. With none (asked for or to be had) Next draws from the stream
  // on the caller's thread into the first piece.
  CTextAhead(CRandomStream& stream, std::vector<PageAlignedBuffer> pieces, std::size_t nPieceBytes, int nWorkers);
  CTextAhead(const CTextAhead&) = delete;
  CTextAhead& operator=(const CTextAhead&) = delete;
  ~CTextAhead();

  // The next n bytes, which end in the piece where they begin; they stay until a call that passes
  // into another piece.
  const BYTE* Next(std::size_t n);
  int Workers() const { return static_cast<int>(m_workers.size()); }

  // The workers worth starting for a stream, on the processors this process may run on: none on
  // one, nor where the stream's level draws faster than bytes move between processors.
  static int WorkersToStart(const CRandomStream& stream);

 private:
  struct Chunk {
    RandomKernels::Lanes start;
    const BYTE* pBytes = nullptr;  // where its drawer drew it
    std::uint64_t nIndex = 0;      // the chunk it holds, while it is not free
    std::uint64_t nOffset = 0;
    std::size_t nKept = 0;
    bool bFree = true;
    bool bDrawn = false;
    bool bPlaced = false;
  };
  // Where the chunk that holds a piece's first byte began, to draw the stream on from there.
  struct PieceStart {
    RandomKernels::Lanes lanes;
    std::uint64_t nChunk = 0;
    std::uint64_t nOffset = 0;
  };

  void Work(BYTE* pDrawn);
  bool CanHand() const;
  bool ReaderMayDraw() const;
  void DrawAndPlace(BYTE* pBytes, std::unique_lock<std::mutex>& lock);
  void LearnOffsets();
  void Place(Chunk& chunk, std::unique_lock<std::mutex>& lock);
  void LeaveStream();

  CRandomStream& m_stream;
  const std::size_t m_nPieceBytes;
  std::vector<PageAlignedBuffer> m_pieces;  // piece k in m_pieces[k % size]
  std::vector<PieceStart> m_pieceStarts;
  // The text bytes left in the stream's round when this began: the first bytes of piece 0.
  std::size_t m_nLeftover = 0;

  std::vector<Chunk> m_chunks;                // chunk c in m_chunks[c % size]
  std::vector<PageAlignedBuffer> m_drawRoom;  // a chunk's room for the reader, then each worker
  std::mutex m_mutex;
  std::condition_variable m_room;     // a chunk is free to be drawn, or the workers are to stop
  std::condition_variable m_changed;  // offsets learnt, chunks placed, pieces given back
  int m_nSleeping = 0;                // workers waiting on m_room
  int m_nWaiting = 0;                 // threads waiting on m_changed
  RandomKernels::Lanes m_next;        // the lanes where chunk m_nHanded starts
  std::uint64_t m_nHanded = 0;        // chunks handed out to be drawn
  std::uint64_t m_nKnown = 0;         // chunks whose offsets are known
  std::uint64_t m_nKnownEnd = 0;      // where chunk m_nKnown begins
  std::uint64_t m_nPlaced = 0;        // chunks placed in the pieces, all before them too
  std::uint64_t m_nPlacedEnd = 0;     // the bytes placed, from the start
  std::uint64_t m_nPieceFreed = 0;    // pieces given back by the reader
  bool m_bStop = false;
  std::vector<std::thread> m_workers;

  std::uint64_t m_nTaken = 0;  // bytes handed to the reader
};
