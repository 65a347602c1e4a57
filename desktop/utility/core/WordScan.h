#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstring>

// Word scans shared by the run-length coder and decoder. Words are native
// 32-bit values; pointers need no particular alignment.
namespace WordScan {

// The smallest i with i + 1 < count and words[i] == words[i + 1], or count
// when no two neighbours are equal.
std::size_t findAdjacentEqual(const uchar *words, std::size_t count);

// How many words from the start equal the first one (at least 1; 0 for count 0).
std::size_t leadingRunLength(const uchar *words, std::size_t count);

// The native word at a byte pointer.
inline quint32 load(const uchar *p)
{
    quint32 w;
    memcpy(&w, p, sizeof w);
    return w;
}

} // namespace WordScan
