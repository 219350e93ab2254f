/*
 * Fills a fresh temporary folder with WAVE files for trying out a reader, and removes them again
 * when the object goes. The constructor sorts the paths into good_, for well-formed PCM files, and
 * bad_, for missing, cut, malformed or less common ones. Each file it creates is also noted in
 * written_, which the destructor works through before it removes the folder. The cut files are
 * made from the first good file, so the good ones have to be written first.
 */
#include "samples.h"

#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace modhost::validate {

namespace {

bool WriteTone(const std::string& path, int format, int channels, int rate, int frames, bool loop) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) {
        return false;
    }
    // The loop runs from a quarter to half of the file: 8000 frames give 2000 to 4000. It is set
    // before any frames are written because libsndfile puts it in the header.
    if (loop) {
        SF_INSTRUMENT inst{};
        inst.basenote = 60;
        inst.velocity_hi = 127;
        inst.key_hi = 127;
        inst.loop_count = 1;
        inst.loops[0].mode = SF_LOOP_FORWARD;
        inst.loops[0].start = static_cast<unsigned>(frames / 4);
        inst.loops[0].end = static_cast<unsigned>(frames / 2);
        inst.loops[0].count = 0;
        sf_command(f, SFC_SET_INSTRUMENT, &inst, sizeof inst);
    }
    std::vector<float> data(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    uint32_t noise = 12345u;
    for (int k = 0; k < frames; ++k) {
        for (int c = 0; c < channels; ++c) {
            noise = noise * 1664525u + 1013904223u;
            // The top 24 bits of the generator, scaled, give noise from -0.05 up to 0.05. With the
            // sine at 0.6 the sum stays within 0.65, so nothing clips. The fixed seed makes the
            // same samples on every run.
            const double n = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.1;
            data[static_cast<size_t>(k * channels + c)] =
                static_cast<float>(0.6 * std::sin(2.0 * 3.14159265358979 * 220.0 * (c + 1) * k / rate) + n);
        }
    }
    const sf_count_t written = sf_writef_float(f, data.data(), frames);
    sf_close(f);
    return written == frames;
}

bool WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Appends the lowest byte first, as RIFF wants, whatever the machine's own byte order: 16 becomes
// 16, 0, 0, 0.
void Put32(std::vector<unsigned char>& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    }
}

void PutText(std::vector<unsigned char>& b, const char* t) {
    b.insert(b.end(), t, t + std::strlen(t));
}

}  // namespace

SampleFiles::SampleFiles() {
    // mkdtemp replaces the X's in place, so this must be a writable array. If it fails, dir_ and
    // all lists stay empty and the destructor has nothing to do.
    char name[] = "/tmp/modhost-validate-XXXXXX";
    if (!mkdtemp(name)) {
        return;
    }
    dir_ = name;
    auto file = [&](const std::string& base) {
        const std::string path = dir_ + "/" + base;
        // Noted before anything is written, so that a file whose writing fails halfway is removed
        // too.
        written_.push_back(path);
        return path;
    };
    struct Tone {
        const char* name;
        int format, channels, rate, frames;
        bool loop;
    };
    const Tone tones[] = {
        {"tone16.wav", SF_FORMAT_PCM_16, 1, 44100, 22050, false},
        {"tone24_stereo.wav", SF_FORMAT_PCM_24, 2, 48000, 14400, false},
        {"loop16.wav", SF_FORMAT_PCM_16, 2, 22050, 8000, true},
        {"short16.wav", SF_FORMAT_PCM_16, 1, 8000, 3, false},
    };
    std::string first;
    for (const Tone& t : tones) {
        const std::string path = file(t.name);
        if (WriteTone(path, t.format, t.channels, t.rate, t.frames, t.loop)) {
            good_.push_back({"wav", path});
            if (first.empty()) {
                first = path;
            }
        }
    }
    // Hostile files.
    bad_.push_back(dir_ + "/missing.wav");
    // Not under dir_: this one is looked up from the process's working directory. Nothing is
    // created for it, so it does not go through file().
    bad_.push_back("relative/missing.wav");
    bad_.push_back(dir_);  // a folder
    {
        const std::string path = file("empty.wav");
        if (WriteBytes(path, {})) bad_.push_back(path);
    }
    if (!first.empty()) {
        std::ifstream in(first, std::ios::binary);
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // With a plain 44-byte header, 12 keeps only the RIFF start, 40 ends before the data size,
        // and 47 and 1001 end in the middle of a 16-bit sample.
        for (size_t cut : {12u, 40u, 47u, 1001u}) {
            if (bytes.size() > cut) {
                const std::string path = file("cut" + std::to_string(cut) + ".wav");
                if (WriteBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.begin() + static_cast<long>(cut)))) {
                    bad_.push_back(path);
                }
            }
        }
    }
    {
        // Chunk sizes far beyond the file.
        std::vector<unsigned char> b;
        PutText(b, "RIFF");
        // Read as a signed 32-bit number this is -16, while the 0x7FFFFFF0 below stays positive,
        // so the file tries both kinds of size. The whole file is 116 bytes long.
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
        for (int i = 0; i < 64; ++i) b.push_back(static_cast<unsigned char>(i * 37));
        const std::string path = file("huge_chunks.wav");
        if (WriteBytes(path, b)) bad_.push_back(path);
    }
    {
        // A format the reader does not play (8-bit) and one it may not (float).
        const std::string p8 = file("pcm8.wav");
        if (WriteTone(p8, SF_FORMAT_PCM_U8, 1, 8000, 800, false)) bad_.push_back(p8);
        const std::string pf = file("float32.wav");
        if (WriteTone(pf, SF_FORMAT_FLOAT, 1, 8000, 800, false)) bad_.push_back(pf);
    }
    {
        std::vector<unsigned char> b;
        uint32_t x = 99u;
        for (int i = 0; i < 4096; ++i) {
            x = x * 1103515245u + 12345u;
            // Takes bits 16 to 23, since the lowest bits of such a generator repeat after a few
            // steps.
            b.push_back(static_cast<unsigned char>(x >> 16));
        }
        const std::string path = file("garbage.wav");
        if (WriteBytes(path, b)) bad_.push_back(path);
    }
}

// The files go first because rmdir removes only an empty folder.
SampleFiles::~SampleFiles() {
    for (const auto& path : written_) {
        std::remove(path.c_str());
    }
    if (!dir_.empty()) {
        rmdir(dir_.c_str());
    }
}

}  // namespace modhost::validate
