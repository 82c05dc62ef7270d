#pragma once

#include <functional>
#include <thread>

// Starts a thread that hears no signal, so that Ctrl+C, SIGTERM and the like stay with the
// thread that handles them. Raises std::system_error, as std::thread does, when none can be had.
std::thread StartQuietThread(std::function<void()> fnWork);
