// Three of the four machine addresses the program reaches directly, as
// real-mode far pointers (segment in the high word); the fourth,
// FrameBufferBase, is the drawing routines' (graphics/frame_buffer.h).
// CreateProgramObjects sets them at start-up; they hold the same values
// from the start, so that a routine called before it still reads the
// right place.
#pragma once

#include "machine/bios_data.h"
#include "machine/far_pointer.h"

namespace qv {

inline FarPointer KeyBufferHead = MakeFarPointer(bda::kSegment, bda::kKeyBufferHead);  // type-ahead buffer head word
inline FarPointer KeyBufferTail = MakeFarPointer(bda::kSegment, bda::kKeyBufferTail);  // type-ahead buffer tail word
inline FarPointer TickCounter = MakeFarPointer(bda::kSegment, bda::kTickCount);        // low byte of the timer-tick count

}  // namespace qv
