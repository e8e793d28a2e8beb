#pragma once

#include <string>

namespace qv {

// Makes sure the character-set file can be found, asking on the text
// console for its path until a path is found; an empty answer ends the
// program. On return CharSetPath names a file that was found.
void CheckCharSetFile(std::string& CharSetPath);

}  // namespace qv
