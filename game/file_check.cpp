/*
 * Gate before start-up: loops until FindFile returns something for the path, rewriting the
 * caller's string with each answer.
 */
#include "game/file_check.h"

#include "machine/services.h"

namespace qv {

void CheckCharSetFile(std::string& CharSetPath) {
  for (;;) {
    ConsoleClear();
    if (!FindFile(CharSetPath).empty()) return;
    ConsoleLocate(12, 12);
    ConsoleColours(5, 7);
    ConsolePrint("CHARSET.BSV was not found.  Please enter the path for CHARSET.BSV");
    ConsoleNewLine();
    ConsolePrint("Syntax = Drive:\\Directory\\[Directory\\]CHARSET.BSV");
    ConsoleNewLine();
    ConsoleColours(7, 5);
    const std::string answer = ConsoleReadLine();
    if (answer.empty()) EndProgram();
    // Stored unchecked; the next pass looks it up and asks again if needed.
    CharSetPath = answer;
  }
}

}  // namespace qv
