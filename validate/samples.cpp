/*
 * Builds short WAV files and malformed ones in memory, writes them to a temporary folder and
 * removes them when the object dies. The Put functions append little-endian fields to a byte
 * vector, ToneFile joins them into a complete file, and the constructor sends the results through
 * one lambda that also records each path. Playable files end in the good list, the others in the
 * bad list. No clock or outside random source is used, so the bytes are the same in each run.
 */
#include "samples.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "test_process.h"

namespace modhost::validate {

namespace {

// Keeps the low 16 bits, lowest byte first. A negative sample works through its two's complement
// form: -1 arrives as 0xFFFFFFFF and is stored as FF FF.
void Put16(std::vector<unsigned char>& b, uint32_t v) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

void PutText(std::vector<unsigned char>& b, const char* t) {
    b.insert(b.end(), t, t + std::strlen(t));
}

enum class Format { Pcm8, Pcm16, Pcm24, Float32 };

struct Tone {
    const char* name;
    Format format;
    int channels, rate, frames;
    bool loop;
};

// One sample of the tone (two sines and a little noise), in the file's
// own encoding.
void PutSample(std::vector<unsigned char>& b, Format format, double x) {
    switch (format) {
    case Format::Pcm8:
        // 8-bit WAV samples are unsigned around 128, unlike the wider ones. The tone stays within
        // ±0.65, so the result lies between 45 and 211 and needs no clamp.
        b.push_back(static_cast<unsigned char>(std::lround(128.0 + 127.0 * x)));
        break;
    case Format::Pcm16:
        Put16(b, static_cast<uint32_t>(static_cast<int32_t>(std::lround(32767.0 * x))));
        break;
    case Format::Pcm24: {
        const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(8388607.0 * x)));
        b.push_back(static_cast<unsigned char>(v));
        b.push_back(static_cast<unsigned char>(v >> 8));
        b.push_back(static_cast<unsigned char>(v >> 16));
        break;
    }
    case Format::Float32: {
        const float f = static_cast<float>(x);
        uint32_t v;
        std::memcpy(&v, &f, sizeof v);
        Put32(b, v);
        break;
    }
    }
}

// A RIFF WAVE file: "fmt ", "data" and, for a loop, a "smpl" chunk with
// one forward loop over the second quarter.
std::vector<unsigned char> ToneFile(const Tone& t) {
    const int bytes = t.format == Format::Pcm8 ? 1 : t.format == Format::Pcm16 ? 2 : t.format == Format::Pcm24 ? 3 : 4;
    std::vector<unsigned char> data;
    // The seed restarts for each file, so equal tones give equal bytes. The generator steps once
    // per channel, which gives the channels of a frame different noise.
    uint32_t noise = 12345u;
    for (int k = 0; k < t.frames; ++k) {
        for (int c = 0; c < t.channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits become a number from 0 to just under 1, then noise within ±0.05.
            // Each channel carries one sine: 220 Hz in the first, 440 Hz in the second.
            const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.1;
            PutSample(data, t.format, 0.6 * std::sin(2.0 * 3.14159265358979 * 220.0 * (c + 1) * k / t.rate) + n);
        }
    }
    std::vector<unsigned char> b;
    PutText(b, "RIFF");
    Put32(b, 0);  // set below
    PutText(b, "WAVE");
    PutText(b, "fmt ");
    Put32(b, 16);
    Put16(b, t.format == Format::Float32 ? 3 : 1);
    Put16(b, static_cast<uint32_t>(t.channels));
    Put32(b, static_cast<uint32_t>(t.rate));
    Put32(b, static_cast<uint32_t>(t.rate * t.channels * bytes));
    Put16(b, static_cast<uint32_t>(t.channels * bytes));
    Put16(b, static_cast<uint32_t>(8 * bytes));
    if (t.loop) {
        PutText(b, "smpl");
        // Nine 32-bit words of header and six for the single loop.
        Put32(b, 36 + 24);
        const uint32_t head[9] = {0, 0, 1000000000u / static_cast<uint32_t>(t.rate), 60, 0, 0, 0, 1, 0};
        for (uint32_t v : head) {
            Put32(b, v);
        }
        // Start and end are frame numbers: the 8000 frames of loop16.wav give 2000 and 4000.
        const uint32_t loop[6] = {0, 0, static_cast<uint32_t>(t.frames / 4), static_cast<uint32_t>(t.frames / 2), 0, 0};
        for (uint32_t v : loop) {
            Put32(b, v);
        }
    }
    PutText(b, "data");
    Put32(b, static_cast<uint32_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    // RIFF chunks start at even offsets. The pad byte is left out of the chunk's own size but
    // counts in the RIFF size below.
    if (data.size() % 2) {
        b.push_back(0);
    }
    // The RIFF size leaves out its own 8 bytes of tag and size, and is known only now. A mono
    // 16-bit file of 3 frames has 50 bytes and stores 42.
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) {
        b[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
    }
    return b;
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Chunk sizes far beyond the file.
std::vector<unsigned char> HugeChunks() {
    // The file has 116 bytes in all. Added to the data offset of 52 in 32 bits, the size
    // 0xFFFFFFF0 wraps to 36, so a bounds check done that way would pass.
    std::vector<unsigned char> b;
    PutText(b, "RIFF");
    Put32(b, 0xFFFFFFF0u);
    PutText(b, "WAVE");
    PutText(b, "fmt ");
    Put32(b, 16);
    const unsigned char fmt[16] = {1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
    b.insert(b.end(), fmt, fmt + 16);
    PutText(b, "smpl");
    Put32(b, 0x7FFFFFF0u);
    PutText(b, "data");
    Put32(b, 0xFFFFFFF0u);
    for (int i = 0; i < 64; ++i) {
        b.push_back(static_cast<unsigned char>(i * 37));
    }
    return b;
}

std::vector<unsigned char> Garbage() {
    std::vector<unsigned char> b;
    uint32_t x = 99u;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245u + 12345u;
        b.push_back(static_cast<unsigned char>(x >> 16));
    }
    return b;
}

}  // namespace

SampleFiles::SampleFiles() {
    dir_ = MakeTempFolder("modhost-validate");
    if (dir_.empty()) {
        return;
    }
    auto write = [&](const std::string& base, const std::vector<unsigned char>& bytes) {
        const std::string path = dir_ + "/" + base;
        // Recorded before the write, so that a partly written file is removed too. An empty result
        // tells the caller to leave the file out of its list.
        written_.push_back(path);
        return WriteBytes(path, bytes) ? path : std::string();
    };
    const Tone tones[] = {
        {"tone16.wav", Format::Pcm16, 1, 44100, 22050, false},
        {"tone24_stereo.wav", Format::Pcm24, 2, 48000, 14400, false},
        {"loop16.wav", Format::Pcm16, 2, 22050, 8000, true},
        {"short16.wav", Format::Pcm16, 1, 8000, 3, false},
    };
    std::vector<unsigned char> first;
    for (const Tone& t : tones) {
        const std::vector<unsigned char> bytes = ToneFile(t);
        if (!write(t.name, bytes).empty()) {
            good_.push_back({"wav", dir_ + "/" + t.name});
            first = first.empty() ? bytes : first;
        }
    }
    // Hostile files.
    bad_.push_back(dir_ + "/missing.wav");
    bad_.push_back("relative/missing.wav");
    bad_.push_back(dir_);  // a folder
    std::vector<std::pair<std::string, std::vector<unsigned char>>> hostile = {
        {"empty.wav", {}}, {"huge_chunks.wav", HugeChunks()}, {"garbage.wav", Garbage()},
        // A format the reader does not play (8-bit) and one it may not (float).
        {"pcm8.wav", ToneFile({"", Format::Pcm8, 1, 8000, 800, false})},
        {"float32.wav", ToneFile({"", Format::Float32, 1, 8000, 800, false})},
    };
    // Measured on a 44-byte header: 12 leaves the RIFF header alone, 40 ends after the "data" tag
    // and before its size, 47 leaves three data bytes, and 1001 leaves 957, an odd number that
    // splits a sample.
    for (size_t cut : {12u, 40u, 47u, 1001u}) {
        if (first.size() > cut) {
            hostile.push_back({"cut" + std::to_string(cut) + ".wav",
                               std::vector<unsigned char>(first.begin(), first.begin() + static_cast<long>(cut))});
        }
    }
    for (const auto& [name, bytes] : hostile) {
        const std::string path = write(name, bytes);
        if (!path.empty()) {
            bad_.push_back(path);
        }
    }
}

SampleFiles::~SampleFiles() {
    for (const auto& path : written_) {
        std::remove(path.c_str());
    }
    if (!dir_.empty()) {
        RemoveFolder(dir_);
    }
}

}  // namespace modhost::validate
