// The four machine addresses the program reaches directly, as real-mode far
// pointers (segment in the high word). Set once at start-up.
#pragma once

#include "machine/memory.h"

namespace qv {

inline FarPointer KeyBufferHead = 0;  // 0040:001A, BIOS type-ahead buffer head word
inline FarPointer KeyBufferTail = 0;  // 0040:001C, BIOS type-ahead buffer tail word
inline FarPointer TickCounter = 0;    // 0040:006C, low byte of the BIOS timer-tick count

}  // namespace qv
