// How far apart the data that different threads change all the time must
// lie: not in one cache line, nor in the pair of lines a processor fetches
// together. The parts of a file are read side by side, each into a sink
// and samples of its own kept in one vector; without this, the end of
// one part's sink and the start of the next share a line, and every
// record of either thread takes that line from the other.
#pragma once

#include <cstddef>

inline constexpr std::size_t thread_apart = 128;
