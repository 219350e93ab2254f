// Writing and reading audio files with libsndfile.
#pragma once

#include <string>
#include <vector>

namespace modhost {

// Writes channels of equal length as a 32-bit float WAV file.
bool WriteWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sample_rate,
              std::string* error);

// Reads a whole audio file as float frames, channel by channel.
bool ReadAudio(const std::string& path, std::vector<std::vector<float>>* channels, int* sample_rate,
               std::string* error);

}  // namespace modhost
