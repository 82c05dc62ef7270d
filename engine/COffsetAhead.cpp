#include "engine/COffsetAhead.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/runtime/QuietThread.h"

COffsetAhead::COffsetAhead(const MakeContent& make, ULONGLONG nSize, size_t nBatch,
                           std::vector<PageAlignedBuffer> buffers)
    : m_nSize(nSize), m_nBatch(nBatch), m_buffers(std::move(buffers)), m_drawn(m_buffers.size(), -1) {
  const int nWorkers = static_cast<int>(m_buffers.size() / 2);
  std::vector<std::unique_ptr<COffsetContent>> contents;
  for (int i = 0; i < nWorkers; ++i) contents.push_back(make());
  for (int i = 0; i < nWorkers; ++i) {
    COffsetContent* const pContent = contents[static_cast<size_t>(i)].release();
    try {
      m_threads.push_back(StartQuietThread([this, i, nWorkers, pContent] {
        const std::unique_ptr<COffsetContent> content(pContent);
        Draw(i, nWorkers, *content);
      }));
    } catch (const std::system_error&) {
      delete pContent;
      // Every worker's share is drawn by one that started: with fewer, none is left out.
      for (auto& rest : contents) rest.reset();
      break;
    }
  }
  if (m_threads.size() < static_cast<size_t>(nWorkers)) {
    // A worker of W that is missing would leave its batches undrawn: stop those that started.
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_bStop = true;
    }
    m_changed.notify_all();
    for (std::thread& thread : m_threads) thread.join();
    m_threads.clear();
  }
}

COffsetAhead::~COffsetAhead() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bStop = true;
  }
  m_changed.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

const BYTE* COffsetAhead::Batch(ULONGLONG nFrom) {
  const long long nBatch = static_cast<long long>(nFrom / m_nBatch);
  const size_t nSlot = static_cast<size_t>(nBatch) % m_buffers.size();
  std::unique_lock<std::mutex> lock(m_mutex);
  m_nTaken = nBatch;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_drawn[nSlot] == nBatch; });
  return m_buffers[nSlot].get();
}

void COffsetAhead::Draw(int nWorker, int nWorkers, COffsetContent& content) {
  const long long nRing = static_cast<long long>(m_buffers.size());
  for (long long nBatch = nWorker; static_cast<ULONGLONG>(nBatch) * m_nBatch < m_nSize; nBatch += nWorkers) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      // A buffer is drawn into again once the batch that used it has been written.
      m_changed.wait(lock, [&] { return m_bStop || nBatch < m_nTaken + nRing; });
      if (m_bStop) return;
    }
    const ULONGLONG nFrom = static_cast<ULONGLONG>(nBatch) * m_nBatch;
    const size_t nCount = static_cast<size_t>(std::min<ULONGLONG>(m_nBatch, m_nSize - nFrom));
    const size_t nSlot = static_cast<size_t>(nBatch % nRing);
    content.Read(nFrom, m_buffers[nSlot].get(), nCount);
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_drawn[nSlot] = nBatch;
    }
    m_changed.notify_all();
  }
}
