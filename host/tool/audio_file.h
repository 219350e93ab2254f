// Writing and reading audio files with libsndfile.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace modhost {

// How samples are stored. Integer formats clip at full scale (1.0).
enum class SampleFormat { Float32, Pcm16, Pcm24, Pcm32 };

// A file type and its sample format.
struct AudioFormat {
    int container = 0;  // a libsndfile major format (WAV, FLAC, ...)
    SampleFormat sample = SampleFormat::Float32;
    const char* name = "";  // "WAV", "FLAC", ...
};

// True when samples beyond full scale clip in this format.
bool ClipsAtFullScale(SampleFormat sample);

// The file type a path's extension names (.wav, .flac, .aif/.aiff, .w64,
// .rf64; "-" is a WAV file on stdout) with `sample_name` ("float", "pcm16",
// "pcm24", "pcm32"; empty: float, or pcm24 where float is not stored).
// False with a message for an extension or a sample format it cannot take.
bool FormatForPath(const std::string& path, const std::string& sample_name, AudioFormat* format,
                   std::string* error);

// "WAV, pcm16": the type and the sample format.
std::string FormatName(const AudioFormat& format);

// Writes an audio file block by block as a render goes, so nothing of the
// render is kept in memory. "-" writes a WAV file of `frames` frames to
// stdout, which need not be able to seek (a pipe).
class AudioWriter {
public:
    static std::unique_ptr<AudioWriter> Open(const std::string& path, const AudioFormat& format, int channels,
                                             int sample_rate, int64_t frames, std::string* error);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // One block: a pointer per channel, `frames` samples each.
    bool Write(const std::vector<const float*>& channels, int frames);
    // Finishes the file; false with a message when anything failed.
    bool Close(std::string* error);

private:
    AudioWriter() = default;
    void* file_ = nullptr;  // SNDFILE*
    std::string path_;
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

// Reads a whole audio file as float frames, channel by channel.
bool ReadAudio(const std::string& path, std::vector<std::vector<float>>* channels, int* sample_rate,
               std::string* error);

// Why a file cannot be played by a player of 16- and 24-bit PCM WAVE
// files ("no such file", "32-bit float samples", ...), or "" when it can.
std::string WaveFileProblem(const std::string& path);

}  // namespace modhost
