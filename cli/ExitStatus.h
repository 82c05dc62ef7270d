#pragma once

#include <csignal>

// The exit statuses of korvane-cli.
enum ExitStatus {
  kCompleted = 0,
  kRefused = 1,
  kFileError = 2,
  kCancelled = 3,
  kDiffers = 4,
  kBadUsage = 64,
  kReaderGone = 128 + SIGPIPE,  // what a shell shows for a stream tool its reader stopped
};
