#include "audio_file.h"

#include <sndfile.h>

#include <algorithm>

namespace modhost {

bool WriteWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sample_rate,
              std::string* error) {
    if (channels.empty()) {
        if (error) *error = "nothing to write: the patch records no output";
        return false;
    }
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = static_cast<int>(channels.size());
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        if (error) *error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    size_t frames = 0;
    for (const auto& c : channels) frames = std::max(frames, c.size());
    std::vector<float> interleaved(frames * channels.size(), 0.0f);
    for (size_t ch = 0; ch < channels.size(); ++ch) {
        for (size_t k = 0; k < channels[ch].size(); ++k) {
            interleaved[k * channels.size() + ch] = channels[ch][k];
        }
    }
    const sf_count_t written = sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    if (written != static_cast<sf_count_t>(frames)) {
        if (error) *error = "could not write all frames to '" + path + "'";
        return false;
    }
    return true;
}

bool ReadAudio(const std::string& path, std::vector<std::vector<float>>* channels, int* sample_rate,
               std::string* error) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error) *error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    channels->assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(got)));
    for (sf_count_t k = 0; k < got; ++k) {
        for (int ch = 0; ch < info.channels; ++ch) {
            (*channels)[ch][k] = interleaved[static_cast<size_t>(k) * info.channels + ch];
        }
    }
    if (sample_rate) *sample_rate = info.samplerate;
    return true;
}

}  // namespace modhost
