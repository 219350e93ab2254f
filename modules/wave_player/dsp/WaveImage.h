// A WAVE file that a host has already read into memory, handed to the
// player under a name of its own instead of a path. The player then plays
// it straight from memory: opening, seeking and reading it make no
// file-system call and allocate nothing, so a host can keep all file work
// off its audio thread (a plug-in adapter reads the file on its worker
// thread and hands the finished image over).
//
// The image belongs to the host. It must stay alive, unchanged, until the
// player has let go of it, that is until the player has taken another file
// name (or has been closed). The player's reader object for the image is
// built inside the image, in `object`.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wave_player {

struct WaveImage {
    static constexpr uint32_t kMagic = 0x57564D49u;  // "IMVW"
    static constexpr size_t kObjectRoom = 512;

    uint32_t magic = kMagic;
    uint32_t object_size = 0;  // the reader's size in the code that made the image
    const uint8_t* bytes = nullptr;
    int64_t size = 0;
    alignas(16) unsigned char object[kObjectRoom] = {};
};

// The name under which the player finds `image`; `out` needs
// kImageNameBytes bytes. A name holds the image's address and a check of
// it, so that a text that merely looks like one is taken as a path.
constexpr size_t kImageNameBytes = 48;
void ImageName(const WaveImage* image, char* out);
// The image a name stands for, or null when it is not an image's name.
const WaveImage* ImageOf(const char* name);

}  // namespace wave_player
