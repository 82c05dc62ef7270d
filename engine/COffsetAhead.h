#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/COffsetContent.h"
#include "platform/runtime/PageAlignedBuffer.h"
#include "platform/runtime/WinTypes.h"

// Content that reaches any offset at once, drawn ahead on worker threads a batch each, into a
// ring of two batches a worker: each worker has a content of its own and draws the batches
// b = w, w + W, ..., so the bytes are those of one content read in order, whatever the timing.
// For content that costs more to draw than to write (a content profile's).
class COffsetAhead {
 public:
  using MakeContent = std::function<std::unique_ptr<COffsetContent>()>;

  // buffers: two a worker, each of nBatch bytes; fewer workers start where no thread is to be had.
  COffsetAhead(const MakeContent& make, ULONGLONG nSize, size_t nBatch, std::vector<PageAlignedBuffer> buffers);
  COffsetAhead(const COffsetAhead&) = delete;
  COffsetAhead& operator=(const COffsetAhead&) = delete;
  ~COffsetAhead();

  int Workers() const { return static_cast<int>(m_threads.size()); }
  // The batch that starts at nFrom (a multiple of nBatch), once drawn; the ones before it are
  // free to be drawn over from now on.
  const BYTE* Batch(ULONGLONG nFrom);

 private:
  void Draw(int nWorker, int nWorkers, COffsetContent& content);

  const ULONGLONG m_nSize;
  const size_t m_nBatch;
  std::vector<PageAlignedBuffer> m_buffers;
  std::vector<long long> m_drawn;  // per buffer, the batch it holds, -1 none
  std::mutex m_mutex;
  std::condition_variable m_changed;
  long long m_nTaken = 0;  // batches before this one have been written
  bool m_bStop = false;
  std::vector<std::thread> m_threads;
};
