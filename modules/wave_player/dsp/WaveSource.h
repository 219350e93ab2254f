// Where the WAVE reader takes its bytes from: a file opened by name, or an
// image in memory (WaveImage.h) when the name is an image's. Both answer
// the same calls with the same results.
#pragma once

#include <cstdint>

#include "ReadOnlyFile.h"
#include "WaveImage.h"

namespace wave_player {

class WaveSource {
public:
    using Origin = se::ReadOnlyFile::Origin;

    bool Open(const char* name);
    bool IsOpen() const { return m_image || m_file.IsOpen(); }
    int32_t Read(void* buffer, int32_t bytes);
    int64_t Seek(int64_t offset, Origin origin);
    int64_t Tell();
    void Close();

    // The image's bytes when reading from memory, else null.
    const uint8_t* Memory() const { return m_image ? m_image->bytes : nullptr; }
    int64_t MemorySize() const { return m_image ? m_image->size : 0; }

private:
    se::ReadOnlyFile m_file;
    const WaveImage* m_image = nullptr;
    int64_t m_position = 0;
};

}  // namespace wave_player
