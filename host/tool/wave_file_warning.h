// What modhost tells the user about a file named on a module's file-name
// pin before it renders: the wave player's own judgement of the file, so
// that the warning and the sound agree.
#pragma once

#include <string>

namespace modhost {

// Empty when the player plays the whole file as it is written; otherwise
// what it does, in its own words ("the wave player plays silence: ...").
std::string WaveFileWarning(const std::string& path);

}  // namespace modhost
