#pragma once

#include <functional>
#include <thread>

// Starts a thread that hears no signal sent to the process, so that Ctrl+C, SIGTERM and the like
// stay with the thread that handles them. What it draws random numbers from is what its work is
// given. Raises std::system_error, as std::thread does, when none can be had.
std::thread StartQuietThread(std::function<void()> fnWork);
