#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tree/CMadeFiles.h"

namespace {

// Jobs note files of the same blocks at once, each the first to need a block now and then: every
// inode noted is there afterwards, and a file never noted has none, in a table for more files
// than could be held whole.
TEST(MadeFiles, WhatJobsNoteAtOnceIsAllThere) {
  const ULONGLONG nFiles = ULONGLONG{1} << 36;
  CMadeFiles made(nFiles);
  const int nJobs = 8;
  const ULONGLONG nEach = 200000;
  std::vector<std::thread> jobs;
  for (int j = 0; j < nJobs; ++j) {
    jobs.emplace_back([&made, j] {
      // Interleaved indices, so that the jobs meet in every block; and a far one of its own.
      for (ULONGLONG k = 0; k < nEach; ++k) ASSERT_TRUE(made.Note(k * nJobs + static_cast<ULONGLONG>(j), k + 1));
      ASSERT_TRUE(made.Note(nFiles - 1 - static_cast<ULONGLONG>(j), 7));
    });
  }
  for (std::thread& job : jobs) job.join();
  for (int j = 0; j < nJobs; ++j) {
    for (ULONGLONG k = 0; k < nEach; ++k) ASSERT_EQ(made.Inode(k * nJobs + static_cast<ULONGLONG>(j)), k + 1);
    EXPECT_EQ(made.Inode(nFiles - 1 - static_cast<ULONGLONG>(j)), 7u);
  }
  EXPECT_EQ(made.Inode(nEach * nJobs), 0u) << "past the files noted";
  EXPECT_EQ(made.Inode(nFiles / 2), 0u) << "in a block never needed";
}

}  // namespace
