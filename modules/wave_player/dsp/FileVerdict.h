// What the wave player does with a file, judged by its own reader: whether
// it plays, how many frames of what kind, and in a sentence what it does
// and why, for hosts and tools that want to tell the user before they
// listen. The player itself never calls this; it only reads the file the
// same way.
#pragma once

#include <cstdint>
#include <string>

namespace wave_player {

struct FileVerdict {
    bool plays = false;          // false: the player is silent with this file
    bool as_written = false;     // plays all the file says it holds, nothing to tell
    int32_t result = 0;          // what the reader's OpenFile said (WAVE_OK, ...)
    int32_t frames = 0;          // frames it plays
    int32_t claimed_frames = 0;  // frames the "data" chunk says it holds
    int32_t channels = 0;
    int32_t bits = 0;
    uint32_t sample_rate = 0;
    bool has_loop = false;    // the sampler chunk holds a loop...
    bool loop_plays = false;  // ...that repeat uses
    int32_t loop_start = 0, loop_end = 0;
    // What the player does, starting with "plays", for example
    // "plays 1200 frames (0.027 s) of 16-bit PCM, stereo, at 44100 Hz" or
    // "plays silence: it has 3 channels; it plays mono and stereo files".
    std::string message;
};

// Opens `path` (zero-terminated) as the player would and says what it
// does with it.
FileVerdict JudgeWaveFile(const char* path);

}  // namespace wave_player
