#pragma once

// Reading the system's font configuration (its XML files and caches) takes several milliseconds,
// and the first screen waits for it on its first line of text. start() reads it on a side thread
// while the program sets up its window and data; wait() is called before the first window is
// shown and returns once it is read (at once when start() was never called).
namespace FontWarmUp {

void start();
void wait();

} // namespace FontWarmUp
