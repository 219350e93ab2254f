// Writing and reading audio files with libsndfile.
#pragma once

#include <string>
#include <vector>

namespace modhost {

enum class SampleFormat { Float32, Pcm16, Pcm24 };

// Writes channels of equal length as a WAV file (32-bit float unless
// told otherwise; PCM clips at full scale).
bool WriteWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sample_rate,
              std::string* error, SampleFormat format = SampleFormat::Float32);

// Reads a whole audio file as float frames, channel by channel.
bool ReadAudio(const std::string& path, std::vector<std::vector<float>>* channels, int* sample_rate,
               std::string* error);

}  // namespace modhost
