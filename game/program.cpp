/*
 * Prepares the program-wide state, then runs the file check and the start-up sequence, which does
 * not return.
 */
#include "game/program.h"

#include "game/program_objects.h"

#include "game/file_check.h"
#include "game/machine_addresses.h"
#include "game/pacing.h"
#include "game/startup_sequence.h"
#include "graphics/draw_ellipse.h"
#include "graphics/frame_buffer.h"
#include "machine/bios_data.h"
#include "machine/far_pointer.h"

namespace qv {

void CreateProgramObjects(ProgramObjects& objects) {
  // Two zero elements make the size slots readable; PutSprite draws nothing at zero size.
  objects.GlyphSet.assign(2, 0);
  objects.BallSprite.assign(2, 0);
  objects.BackgroundSprite.assign(2, 0);
  AspectRatio = 1.0f;

  FrameBufferBase = MakeFarPointer(kGraphicsSegment, 0x0000);
  KeyBufferHead = MakeFarPointer(bda::kSegment, bda::kKeyBufferHead);
  KeyBufferTail = MakeFarPointer(bda::kSegment, bda::kKeyBufferTail);
  TickCounter = MakeFarPointer(bda::kSegment, bda::kTickCount);

  objects.TitleText = "QUELVARNOSTIK";
  objects.CharSetPath = "CHARSET.BSV";
}

const char* ProgramVersion() { return QV_PROGRAM_VERSION; }

void QuelvarnostikMain() {
  ProgramObjects objects;
  // Zero LoopsPerTick makes the next WaitPace calibrate instead of pausing, so this comes before
  // the start-up sequence.
  ResetPacing();
  CreateProgramObjects(objects);
  CheckCharSetFile(objects.CharSetPath);
  RunStartUpSequence(objects);
}

}  // namespace qv
