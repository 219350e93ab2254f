// Builds WAVE files byte by byte, well-formed or deliberately broken, for
// the reader's and the player's tests and for the fuzzer's seed corpus.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace wavtest {

using Bytes = std::vector<uint8_t>;

inline void Put16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
inline void Put24(Bytes& b, uint32_t v) {
    Put16(b, v);
    b.push_back(uint8_t(v >> 16));
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}

// A "fmt " chunk body. block_align < 0 means channels x bytes per sample,
// valid_bits < 0 means bits; size is the body's length (16, 18 or 40
// usually; others are cut or padded with zeros).
struct Format {
    uint16_t tag = 1;
    uint16_t channels = 1;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    int block_align = -1;
    int valid_bits = -1;
    bool pcm_subformat = true;
    int size = 16;
};

constexpr uint16_t kExtensible = 0xFFFE;

// A format chunk with the fields most fixtures vary.
inline Format Fmt(uint16_t channels, uint16_t bits, uint32_t rate, int size = 16, uint16_t tag = 1) {
    Format f;
    f.channels = channels;
    f.bits = bits;
    f.rate = rate;
    f.size = size;
    f.tag = tag;
    return f;
}

inline Bytes FmtBody(const Format& f) {
    const uint32_t align = f.block_align >= 0 ? uint32_t(f.block_align) : uint32_t(f.channels) * (f.bits / 8u);
    Bytes b;
    Put16(b, f.tag);
    Put16(b, f.channels);
    Put32(b, f.rate);
    Put32(b, f.rate * align);
    Put16(b, align);
    Put16(b, f.bits);
    Put16(b, 22);
    Put16(b, uint32_t(f.valid_bits >= 0 ? f.valid_bits : f.bits));
    Put32(b, f.channels == 2 ? 3u : 4u);
    static const uint8_t pcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                    0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    for (int i = 0; i < 16; ++i) {
        // Anything else, e.g. the float sub-format 3.
        b.push_back(f.pcm_subformat ? pcm[i] : (i == 0 ? 0x03 : pcm[i]));
    }
    if (f.size == 18) {
        b[16] = b[17] = 0;  // no extension
    }
    b.resize(size_t(f.size), 0);
    return b;
}

// A "smpl" chunk body with one loop record (36 + 24 bytes), or with none
// when loop_count is 0 and with_record is false.
inline Bytes SmplBody(int32_t loop_start, int32_t loop_end, uint32_t loop_count = 1, bool with_record = true) {
    Bytes b;
    for (int i = 0; i < 7; ++i) {
        Put32(b, 0);
    }
    Put32(b, loop_count);
    Put32(b, 0);
    if (with_record) {
        Put32(b, 0);  // cue id
        Put32(b, 0);  // loop type
        Put32(b, uint32_t(loop_start));
        Put32(b, uint32_t(loop_end));
        Put32(b, 0);
        Put32(b, 0);
    }
    return b;
}

// Interleaved samples as 16- or 24-bit little-endian PCM.
inline Bytes Pcm(int bits, const std::vector<int32_t>& samples) {
    Bytes b;
    for (int32_t s : samples) {
        if (bits == 16) {
            Put16(b, uint32_t(s));
        } else {
            Put24(b, uint32_t(s));
        }
    }
    return b;
}

struct Chunk {
    std::string id;
    Bytes body;
    int64_t size_field = -1;  // < 0: the body's length
    bool pad = true;          // add the pad byte after an odd body
};

inline Chunk FmtChunk(const Format& f) {
    return {"fmt ", FmtBody(f)};
}
inline Chunk DataChunk(int bits, const std::vector<int32_t>& samples) {
    return {"data", Pcm(bits, samples)};
}

// The whole file: "RIFF", size, form, then the chunks in order.
inline Bytes Riff(const std::vector<Chunk>& chunks, const char* form = "WAVE", const char* magic = "RIFF") {
    Bytes b(magic, magic + 4);
    Put32(b, 0);
    b.insert(b.end(), form, form + 4);
    for (const Chunk& c : chunks) {
        b.insert(b.end(), c.id.begin(), c.id.begin() + 4);
        Put32(b, uint32_t(c.size_field >= 0 ? c.size_field : int64_t(c.body.size())));
        b.insert(b.end(), c.body.begin(), c.body.end());
        if (c.pad && (c.body.size() & 1)) {
            b.push_back(0);
        }
    }
    const uint32_t riff_size = uint32_t(b.size() - 8);
    b[4] = uint8_t(riff_size);
    b[5] = uint8_t(riff_size >> 8);
    b[6] = uint8_t(riff_size >> 16);
    b[7] = uint8_t(riff_size >> 24);
    return b;
}

// A plain file of one format and its samples.
inline Bytes SimpleWave(const Format& f, const std::vector<int32_t>& samples) {
    return Riff({FmtChunk(f), DataChunk(f.bits, samples)});
}

inline bool WriteBytes(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        return false;
    }
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

// Distinct samples for every frame and channel, both signs, within
// range for the bit depth: frame k of channel c.
inline int32_t TestSample(int bits, int32_t k, int c) {
    const int32_t full = bits == 16 ? 32767 : 8388607;
    const int32_t step = bits == 16 ? 97 : 24593;
    return int32_t((int64_t(k) * step + int64_t(c) * (full / 3)) % (2 * int64_t(full)) - full);
}
inline std::vector<int32_t> TestSamples(int bits, int channels, int32_t frames) {
    std::vector<int32_t> s;
    for (int32_t k = 0; k < frames; ++k) {
        for (int c = 0; c < channels; ++c) {
            s.push_back(TestSample(bits, k, c));
        }
    }
    return s;
}

}  // namespace wavtest
