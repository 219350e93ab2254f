// Writing and reading audio files with libsndfile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output_files.h"

namespace modhost {

// How samples are stored. Integer formats clip at full scale (1.0).
enum class SampleFormat { Float32, Pcm16, Pcm24, Pcm32 };

// A file type and its sample format.
struct AudioFormat {
    int container = 0;  // a libsndfile major format (WAV, FLAC, ...)
    SampleFormat sample = SampleFormat::Float32;
    const char* name = "";  // "WAV", "FLAC", ...
    // 16- and 24-bit samples get TPDF dither (see AudioWriter).
    bool dither = false;
};

// True when 16- or 24-bit samples are written with dither.
bool Dithered(const AudioFormat& format);

// Refuses, before anything is rendered, a length that the file type
// cannot hold (WAV and AIFF keep 32-bit sizes), naming the types that can.
bool FitsContainer(const AudioFormat& format, int channels, int64_t frames, std::string* error);

// True when samples beyond full scale clip in this format.
bool ClipsAtFullScale(SampleFormat sample);

// The file type a path's extension names (.wav, .flac, .aif/.aiff, .w64,
// .rf64; "-" is a WAV file on stdout) with `sample_name` ("float", "pcm16",
// "pcm24", "pcm32"; empty: float, or pcm24 where float is not stored).
// False with a message for an extension or a sample format it cannot take.
bool FormatForPath(const std::string& path, const std::string& sample_name, AudioFormat* format, std::string* error);

// "WAV, pcm16": the type and the sample format.
std::string FormatName(const AudioFormat& format);

// Writes an audio file block by block as a render goes, so nothing of the
// render is kept in memory. A file is written under a temporary name
// beside its target (PendingFile) and takes its name in Commit, so a
// failed or abandoned render leaves the old file as it was. "-" writes a
// WAV file of `frames` frames to stdout, which need not be able to seek
// (a pipe); its header goes out with the first samples.
//
// With dither, every 16- or 24-bit sample gets triangular noise of one
// step's height each way (the sum of two uniform values, one step wide)
// before it is rounded, as sox does by default. The noise comes from
// splitmix64 seeded with kDitherSeed at the start of every file, one value
// per sample in the file's order (frame by frame, channel by channel): its
// top 24 bits give the first uniform value, the next 24 bits the second
// (each divided by 2^24), so the same render always writes the same file.
class AudioWriter {
public:
    static std::unique_ptr<AudioWriter> Open(const std::string& path, const AudioFormat& format, int channels,
                                             int sample_rate, int64_t frames, std::string* error);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // One block: a pointer per channel, `frames` samples each.
    bool Write(const std::vector<const float*>& channels, int frames);
    // Finishes the file (under its temporary name); false with a message
    // when anything failed.
    bool Close(std::string* error);
    // Puts the finished file in place.
    bool Commit(std::string* error);
    // The temporary name the file is written under ("" on stdout).
    const std::string& temp_path() const { return pending_file_.temp_path(); }

    static constexpr uint64_t kDitherSeed = 0x6D6F64686F7374ull;  // "modhost"

private:
    AudioWriter();
    void* file_ = nullptr;  // SNDFILE*
    PendingFile pending_file_;
    std::string path_;
    float dither_step_ = 0.0f;  // one step of the integer format, 0 without dither
    uint64_t dither_state_ = kDitherSeed;
    void Dither(float* samples, size_t count);
    int channels_ = 0;
    bool failed_ = false;
    bool Flush();
    std::vector<float> interleaved_;  // frames waiting to be written
    size_t pending_ = 0;              // frames in interleaved_
};

// Writes channels of equal length as a WAV file (32-bit float unless
// told otherwise; PCM clips at full scale).
bool WriteWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sample_rate,
              std::string* error, SampleFormat format = SampleFormat::Float32);

// Why a file cannot be opened for reading ("no such file", "it is a
// folder", "it cannot be read"), or "".
std::string FileProblem(const std::string& path);

// Reads a whole audio file as float frames, channel by channel.
bool ReadAudio(const std::string& path, std::vector<std::vector<float>>* channels, int* sample_rate,
               std::string* error);

}  // namespace modhost
