/*
 * Turns the verdict of JudgeWaveFile into a sentence by putting the player's name before its
 * message.
 */
#include "wave_file_warning.h"

#include "FileVerdict.h"

namespace modhost {

std::string WaveFileWarning(const std::string& path) {
    const wave_player::FileVerdict v = wave_player::JudgeWaveFile(path.c_str());
    return v.as_written ? std::string() : "the wave player " + v.message;
}

}  // namespace modhost
