/*
 * Turns a path and a sample format name into a libsndfile format, writes float blocks in that
 * format and reads whole audio files back. An AudioWriter comes from Open, which checks the size
 * before it creates anything; Write interleaves blocks into a buffer, adds dither there and hands
 * full runs to libsndfile through Flush. Close writes the rest and reports failures from earlier
 * calls too, and Commit comes last, once Close has succeeded. For the path "-" libsndfile writes
 * headerless samples through callbacks that share the one global stdout_stream, so only one such
 * writer can be open at a time.
 */
#include "audio_file.h"

#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace modhost {

namespace {

struct Container {
    const char* extension;
    int major;
    const char* name;
    bool stores_float;
};

// The WAV entry must stay first: FormatForPath takes entry 0 for "-".
const Container kContainers[] = {
    {".wav", SF_FORMAT_WAV, "WAV", true},   {".flac", SF_FORMAT_FLAC, "FLAC", false},
    {".aif", SF_FORMAT_AIFF, "AIFF", true}, {".aiff", SF_FORMAT_AIFF, "AIFF", true},
    {".w64", SF_FORMAT_W64, "W64", true},   {".rf64", SF_FORMAT_RF64, "RF64", true},
};

int Subtype(SampleFormat s) {
    switch (s) {
    case SampleFormat::Pcm16:
        return SF_FORMAT_PCM_16;
    case SampleFormat::Pcm24:
        return SF_FORMAT_PCM_24;
    case SampleFormat::Pcm32:
        return SF_FORMAT_PCM_32;
    default:
        return SF_FORMAT_FLOAT;
    }
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which bytes
// above 127 are where char is signed.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

bool ClipsAtFullScale(SampleFormat sample) {
    return sample != SampleFormat::Float32;
}

// `error` must not be null. `format->sample` is set before the container is checked, so `format`
// may be half changed on failure; `format->dither` is left as the caller set it. "Take.FLAC" with
// an empty sample name gives FLAC and pcm24.
bool FormatForPath(const std::string& path, const std::string& sample_name, AudioFormat* format, std::string* error) {
    const Container* container = path == "-" ? &kContainers[0] : nullptr;
    const std::string lower = Lower(path);
    for (const Container& c : kContainers) {
        const std::string ext = c.extension;
        // The name must be longer than the extension, so a path of just ".wav" has no type. ".aif"
        // does not match "x.aiff", whose last four characters are "aiff".
        if (!container && lower.size() > ext.size() && lower.compare(lower.size() - ext.size(), ext.size(), ext) == 0) {
            container = &c;
        }
    }
    if (!container) {
        *error = "cannot tell the file type of '" + path + "' from its name: use .wav, .flac, .aiff, .w64 or .rf64";
        return false;
    }
    const std::string sample = sample_name.empty() ? (container->stores_float ? "float" : "pcm24") : sample_name;
    static const std::pair<const char*, SampleFormat> kSamples[] = {{"float", SampleFormat::Float32},
                                                                    {"pcm16", SampleFormat::Pcm16},
                                                                    {"pcm24", SampleFormat::Pcm24},
                                                                    {"pcm32", SampleFormat::Pcm32}};
    bool known = false;
    for (const auto& [n, s] : kSamples) {
        if (sample == n) {
            format->sample = s;
            known = true;
        }
    }
    if (!known) {
        *error = "--format is float, pcm16, pcm24 or pcm32, not '" + sample + "'";
        return false;
    }
    // sf_format_check also looks at the channel count and rate, so both get ordinary values here
    // and the answer depends on the pair of container and sample format. FLAC with float is
    // refused this way.
    SF_INFO probe{};
    probe.channels = 1;
    probe.samplerate = 48000;
    probe.format = container->major | Subtype(format->sample);
    if (!sf_format_check(&probe)) {
        *error = std::string(container->name) + " files cannot store " + sample + " samples";
        return false;
    }
    format->container = container->major;
    format->name = container->name;
    return true;
}

std::string FormatName(const AudioFormat& format) {
    // Indexed by the enum's value, so the order must be that of SampleFormat.
    static const char* const kNames[] = {"float", "pcm16", "pcm24", "pcm32"};
    return std::string(format.name) + ", " + kNames[static_cast<int>(format.sample)];
}

namespace {

int BytesPerSample(SampleFormat s) {
    return s == SampleFormat::Pcm16 ? 2 : s == SampleFormat::Pcm24 ? 3 : 4;
}

// One step of a 16- or 24-bit format on the float scale libsndfile
// converts from (full scale 1.0).
void dither_step_for(const AudioFormat& format, float* step) {
    *step = format.sample == SampleFormat::Pcm16 ? 1.0f / 32768.0f : 1.0f / 8388608.0f;
}

// Lowest byte first, whatever the machine's own order; bytes above `bytes` are dropped. 44100 is
// 0xAC44 and goes out in four bytes as 44 AC 00 00.
void PutLe(std::string* out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The header of a WAV file whose length is known before its samples are
// written: a stream cannot go back to fill it in.
std::string StreamHeader(const AudioFormat& format, int channels, int rate, int64_t frames) {
    // For stereo pcm16 and 48000 frames, `block` is 4 and `data` 192000, and the RIFF size is
    // 192000 + 44 - 8 = 192036, as it leaves out its own first 8 bytes. The casts to 32 bits lose
    // nothing because Open calls FitsContainer first.
    const uint64_t block = static_cast<uint64_t>(channels) * static_cast<uint64_t>(BytesPerSample(format.sample));
    const uint64_t data = block * static_cast<uint64_t>(frames);
    const bool is_float = format.sample == SampleFormat::Float32;
    // RIFF, size and WAVE take 12 bytes, the fmt chunk 8 + 16 and the data chunk's head 8,
    // together 44. Float adds 2 bytes to fmt and a fact chunk of 12, which makes 58.
    const uint64_t header = is_float ? 58 : 44;
    std::string h = "RIFF";
    PutLe(&h, static_cast<uint32_t>(data + header - 8), 4);
    h += "WAVEfmt ";
    PutLe(&h, is_float ? 18 : 16, 4);
    PutLe(&h, is_float ? 3 : 1, 2);  // IEEE float or PCM
    PutLe(&h, static_cast<uint32_t>(channels), 2);
    PutLe(&h, static_cast<uint32_t>(rate), 4);
    PutLe(&h, static_cast<uint32_t>(block * static_cast<uint64_t>(rate)), 4);
    PutLe(&h, static_cast<uint32_t>(block), 2);
    PutLe(&h, static_cast<uint32_t>(8 * BytesPerSample(format.sample)), 2);
    if (is_float) {
        // The fmt chunk of a format other than PCM ends with the size of its extension, here none,
        // and a fact chunk gives the number of frames.
        PutLe(&h, 0, 2);
        h += "fact";
        PutLe(&h, 4, 4);
        PutLe(&h, static_cast<uint32_t>(frames), 4);
    }
    h += "data";
    PutLe(&h, static_cast<uint32_t>(data), 4);
    return h;
}

// A pipe may take fewer bytes than offered, so the rest is offered again from where write()
// stopped.
bool WriteAll(const char* p, size_t bytes) {
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n = write(STDOUT_FILENO, p + done, bytes - done);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Headerless samples to stdout as a stream that only goes forward (a
// pipe). The header waits for the first samples, so that a reader of the
// pipe finds both in one piece.
struct Stream {
    // Bytes of samples sent so far, without the header; libsndfile gets this as both length and
    // position.
    sf_count_t written = 0;
    // Empty once it has been sent.
    std::string header;
    bool failed = false;
};
sf_count_t StreamLength(void* user) {
    return static_cast<Stream*>(user)->written;
}
// Stays where it is and reports that position, whatever was asked for.
sf_count_t StreamSeek(sf_count_t, int, void* user) {
    return static_cast<Stream*>(user)->written;
}
sf_count_t StreamRead(void*, sf_count_t, void*) {
    return 0;
}
// Returns the count libsndfile passed in, not the larger one that includes the header, since
// libsndfile compares it with its request. After one failure nothing more is written, so the
// stream never goes on behind a gap.
sf_count_t StreamWrite(const void* data, sf_count_t bytes, void* user) {
    Stream* s = static_cast<Stream*>(user);
    std::string first;
    const char* p = static_cast<const char*>(data);
    size_t n = static_cast<size_t>(bytes);
    if (!s->header.empty()) {
        first = s->header + std::string(p, n);
        s->header.clear();
        p = first.data();
        n = first.size();
    }
    if (s->failed || !WriteAll(p, n)) {
        s->failed = true;
        return 0;
    }
    s->written += bytes;
    return bytes;
}
sf_count_t StreamTell(void* user) {
    return static_cast<Stream*>(user)->written;
}

// The order is fixed by SF_VIRTUAL_IO: length, seek, read, write, tell.
SF_VIRTUAL_IO kStdout = {StreamLength, StreamSeek, StreamRead, StreamWrite, StreamTell};
// Global because libsndfile keeps its address as user data until sf_close.
Stream stdout_stream;

}  // namespace

bool Dithered(const AudioFormat& format) {
    return format.dither && (format.sample == SampleFormat::Pcm16 || format.sample == SampleFormat::Pcm24);
}

bool FitsContainer(const AudioFormat& format, int channels, int64_t frames, std::string* error) {
    // Sizes in a WAV header are unsigned 32-bit, in AIFF signed; a margin
    // leaves room for the header chunks.
    const bool wav = format.container == SF_FORMAT_WAV, aiff = format.container == SF_FORMAT_AIFF;
    if (!wav && !aiff)
        return true;
    const double limit = wav ? 4294967295.0 - 4096.0 : 2147483647.0 - 4096.0;
    // Computed as a double, so a huge frame count cannot overflow. Stereo float at 48000 Hz takes
    // 384000 bytes a second and reaches the WAV limit after a little over three hours.
    const double bytes = static_cast<double>(frames) * channels * BytesPerSample(format.sample);
    if (bytes <= limit)
        return true;
    char text[200];
    std::snprintf(text, sizeof text, "%s file holds at most %s of samples and this render needs %.2f GB",
                  wav ? "a WAV" : "an AIFF", wav ? "4 GB" : "2 GB", bytes / 1e9);
    *error = std::string(text) + "; write an .rf64 or .w64 file instead (or a shorter render)";
    return false;
}

AudioWriter::AudioWriter() = default;

// `error` must not be null. The size check comes before the temporary file is created, so a
// refused length leaves nothing on disk.
std::unique_ptr<AudioWriter> AudioWriter::Open(const std::string& path, const AudioFormat& format, int channels,
                                               int sample_rate, int64_t frames, std::string* error) {
    if (channels <= 0) {
        *error = "nothing to write: the patch records no output";
        return nullptr;
    }
    if (!FitsContainer(format, channels, frames, error))
        return nullptr;
    SF_INFO info{};
    info.samplerate = sample_rate;
    info.channels = channels;
    info.format = format.container | Subtype(format.sample);
    std::unique_ptr<AudioWriter> writer(new AudioWriter);
    SNDFILE* file = nullptr;
    if (path == "-") {
        // Our own header, then libsndfile's samples (it converts and clips
        // them as it does for files) as headerless data.
        if (format.container != SF_FORMAT_WAV) {
            *error = "stdout takes WAV only";
            return nullptr;
        }
        // Clears the count and the failure of an earlier stream.
        stdout_stream = Stream{};
        stdout_stream.header = StreamHeader(format, channels, sample_rate, frames);
        info.format = SF_FORMAT_RAW | SF_ENDIAN_LITTLE | Subtype(format.sample);
        file = sf_open_virtual(&kStdout, SFM_WRITE, &info, &stdout_stream);
    } else {
        if (!writer->pending_file_.Create(path, error))
            return nullptr;
        // SF_FALSE keeps sf_close from closing the descriptor, which stays with pending_file_.
        file = sf_open_fd(writer->pending_file_.fd(), SFM_WRITE, &info, SF_FALSE);
    }
    if (!file) {
        *error = "cannot write '" + path + "': " + sf_strerror(nullptr);
        return nullptr;
    }
    if (ClipsAtFullScale(format.sample)) {
        // Beyond full scale PCM samples clip instead of wrapping.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    if (Dithered(format))
        dither_step_for(format, &writer->dither_step_);
    writer->file_ = file;
    writer->path_ = path;
    writer->channels_ = channels;
    return writer;
}

// Closes the file if Close was not called. Frames still gathered in interleaved_ are not written
// then.
AudioWriter::~AudioWriter() {
    if (file_)
        sf_close(static_cast<SNDFILE*>(file_));
}

// The state runs on from call to call, so the noise does not depend on how the render was cut into
// blocks.
void AudioWriter::Dither(float* samples, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        // splitmix64
        uint64_t z = (dither_state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        // 24 bits fit a float exactly, so a and b stay below 1 and the noise lies from -1 up to,
        // but not including, 1 step. With a = 0.75 and b = 0.5 the sample rises by a quarter of a
        // step.
        const float a = static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
        const float b = static_cast<float>((z >> 16) & 0xFFFFFF) * (1.0f / 16777216.0f);
        samples[k] += (a + b - 1.0f) * dither_step_;
    }
}

// Small host blocks are gathered into runs of this many frames, so that a
// render by blocks of 1 does not cost a write per frame.
constexpr size_t kWriteFrames = 4096;

namespace {

// Frame after frame, each frame's channels side by side; for the common
// channel counts the count is known to the compiler, which then keeps the
// channels' pointers in registers.
template <size_t kWidth>
void InterleaveFixed(const std::vector<const float*>& channels, size_t from, int n, float* out) {
    const float* in[kWidth];
    for (size_t ch = 0; ch < kWidth; ++ch) in[ch] = channels[ch] + from;
    for (int k = 0; k < n; ++k) {
        for (size_t ch = 0; ch < kWidth; ++ch) out[static_cast<size_t>(k) * kWidth + ch] = in[ch][k];
    }
}

// `channels` must hold at least `width` pointers, each with `from` + `n` samples. Each case gives
// the same layout: with two channels, frame 3 of channel 1 lands in out[7].
void Interleave(const std::vector<const float*>& channels, size_t width, size_t from, int n, float* out) {
    switch (width) {
    case 1: return InterleaveFixed<1>(channels, from, n, out);
    case 2: return InterleaveFixed<2>(channels, from, n, out);
    case 3: return InterleaveFixed<3>(channels, from, n, out);
    case 4: return InterleaveFixed<4>(channels, from, n, out);
    default:
        for (size_t ch = 0; ch < width; ++ch) {
            const float* in = channels[ch] + from;
            for (int k = 0; k < n; ++k) out[static_cast<size_t>(k) * width + ch] = in[k];
        }
    }
}

}  // namespace

bool AudioWriter::Write(const std::vector<const float*>& channels, int frames) {
    const size_t width = static_cast<size_t>(channels_);
    for (int done = 0; done < frames;) {
        // pending_ is below kWriteFrames here, so n is at least 1 and the loop moves on. With 4000
        // frames waiting and a block of 512, the first pass takes 96 and flushes, and the second
        // gathers the other 416.
        const int n = static_cast<int>(std::min<size_t>(kWriteFrames - pending_, static_cast<size_t>(frames - done)));
        // The size is the same each time, so this allocates on the first pass only.
        interleaved_.resize(kWriteFrames * width);
        Interleave(channels, width, static_cast<size_t>(done), n, interleaved_.data() + pending_ * width);
        // Only the frames just added get noise, so none gets it twice, and the caller's samples
        // stay as they are.
        if (dither_step_ > 0.0f)
            Dither(interleaved_.data() + pending_ * width, static_cast<size_t>(n) * width);
        pending_ += static_cast<size_t>(n);
        done += n;
        if (pending_ == kWriteFrames && !Flush())
            return false;
    }
    // True may mean only that the frames were gathered; a write error can show up in a later call
    // or in Close.
    return !failed_;
}

bool AudioWriter::Flush() {
    if (pending_ > 0 && file_) {
        const sf_count_t n = static_cast<sf_count_t>(pending_);
        // sf_writef_float counts frames, not samples. Once failed_ is set the call is skipped, and
        // the waiting frames are dropped below.
        failed_ = failed_ || sf_writef_float(static_cast<SNDFILE*>(file_), interleaved_.data(), n) != n;
    }
    pending_ = 0;
    return !failed_;
}

bool AudioWriter::Close(std::string* error) {
    Flush();
    // Flush has to come before this, while the file is still open. Clearing file_ afterwards keeps
    // the destructor from closing it a second time.
    const int status = file_ ? sf_close(static_cast<SNDFILE*>(file_)) : 0;
    file_ = nullptr;
    if (path_ == "-" && !stdout_stream.header.empty()) {
        // Nothing was rendered: the header still goes out.
        failed_ = failed_ || !WriteAll(stdout_stream.header.data(), stdout_stream.header.size());
        stdout_stream.header.clear();
    }
    if (failed_ || status != 0 || (path_ == "-" && stdout_stream.failed)) {
        if (error)
            *error = "could not write all frames to '" + path_ + "'";
        return false;
    }
    return true;
}

// On stdout there is no temporary file to rename.
bool AudioWriter::Commit(std::string* error) {
    return path_ == "-" || pending_file_.Commit(error);
}

// Shorter channels are padded with silence to the longest: 3 and 5 frames give a file of 5. No
// dither is added, and an empty list of channels is refused by Open.
bool WriteWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sample_rate,
              std::string* error, SampleFormat format) {
    AudioFormat f;
    f.container = SF_FORMAT_WAV;
    f.sample = format;
    f.name = "WAV";
    size_t frames = 0;
    for (const auto& c : channels)
        frames = std::max(frames, c.size());
    auto writer =
        AudioWriter::Open(path, f, static_cast<int>(channels.size()), sample_rate, static_cast<int64_t>(frames), error);
    if (!writer)
        return false;
    std::vector<std::vector<float>> padded = channels;
    std::vector<const float*> pointers;
    for (auto& c : padded) {
        c.resize(frames, 0.0f);
        pointers.push_back(c.data());
    }
    // The result can be ignored because failed_ remembers an error and Close reports it.
    writer->Write(pointers, static_cast<int>(frames));
    return writer->Close(error) && writer->Commit(error);
}

std::string FileProblem(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return "no such file";
    // Tested before access(), which can succeed on a folder.
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (access(path.c_str(), R_OK) != 0)
        return "it cannot be read";
    return std::string();
}

// `error` and `sample_rate` may be null, `channels` may not. On failure neither output is changed.
bool ReadAudio(const std::string& path, std::vector<std::vector<float>>* channels, int* sample_rate,
               std::string* error) {
    const std::string why = FileProblem(path);
    if (!why.empty()) {
        if (error)
            *error = "cannot read '" + path + "': " + why;
        return false;
    }
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) {
        if (error)
            *error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return false;
    }
    std::vector<float> interleaved(static_cast<size_t>(info.frames) * static_cast<size_t>(info.channels));
    // Fewer frames than the header promises may arrive, so the channels are sized by `got`.
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    channels->assign(static_cast<size_t>(info.channels), std::vector<float>(static_cast<size_t>(got)));
    for (sf_count_t k = 0; k < got; ++k) {
        for (int ch = 0; ch < info.channels; ++ch) {
            (*channels)[ch][k] = interleaved[static_cast<size_t>(k) * info.channels + ch];
        }
    }
    if (sample_rate)
        *sample_rate = info.samplerate;
    return true;
}

}  // namespace modhost
