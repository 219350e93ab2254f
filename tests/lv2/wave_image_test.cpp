// The form in which the LV2 adapter hands the wave player a file it has
// read into memory: the player's reader gives the same result, format,
// frames and samples from the image as from the file, and takes a name for
// an image only when it is exactly an image's name (anything else is a
// path, and no look-alike makes it read memory it was not given).
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "WaveFile.h"
#include "WaveImage.h"

namespace {

using wave_player::WaveFile;
using wave_player::WaveImage;

std::vector<uint8_t> Bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

struct Format {
    const char* what;
    int channels;
    int format;
    std::vector<char> extra;  // a chunk appended after the file's own
    bool plays;
};

// Every frame the reader delivers, left then right, in runs of 1023 frames
// from `first`.
std::vector<float> ReadAll(WaveFile& w, int32_t first) {
    std::vector<float> out, left(1023), right(1023);
    w.SeekFrame(first);
    for (;;) {
        const int32_t n = w.ReadFrames(left.data(), right.data(), 1023);
        if (n <= 0) {
            return out;
        }
        for (int32_t k = 0; k < n; ++k) {
            out.push_back(left[k]);
            out.push_back(right[k]);
        }
    }
}

TEST(WaveImage, ReadsAsTheFileDoes) {
    const Format formats[] = {
        {"16-bit stereo", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, true},
        {"24-bit mono", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_24, {}, true},
        {"a chunk after the data", 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16, {'J', 'U', 'N', 'K', 4, 0, 0, 0, 1, 2, 3, 4},
         true},
        {"8-bit", 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, {}, false},
    };
    for (const Format& f : formats) {
        SCOPED_TRACE(f.what);
        const std::string path = std::string(SE_TEST_DIR) + "/wave_image_test.wav";
        SF_INFO info{};
        info.channels = f.channels;
        info.samplerate = 44100;
        info.format = f.format;
        SNDFILE* s = sf_open(path.c_str(), SFM_WRITE, &info);
        ASSERT_NE(s, nullptr);
        std::vector<float> samples(3000 * static_cast<size_t>(f.channels));
        for (size_t k = 0; k < samples.size(); ++k) {
            samples[k] = static_cast<float>((static_cast<int>(k * 7919) % 2000) - 1000) / 1200.0f;
        }
        sf_writef_float(s, samples.data(), 3000);
        sf_close(s);
        std::ofstream(path, std::ios::binary | std::ios::app).write(f.extra.data(), static_cast<long>(f.extra.size()));

        const std::vector<uint8_t> bytes = Bytes(path);
        WaveImage image;
        image.bytes = bytes.data();
        image.size = static_cast<int64_t>(bytes.size());
        image.object_size = sizeof(WaveFile);
        char name[wave_player::kImageNameBytes];
        wave_player::ImageName(&image, name);
        ASSERT_EQ(wave_player::ImageOf(name), &image);

        WaveFile from_file;
        WaveFile* from_image = WaveFile::Make(name);
        ASSERT_NE(from_image, nullptr);
        const int32_t result = from_file.OpenFile(path.c_str());
        EXPECT_EQ(from_image->OpenFile(name), result);
        EXPECT_EQ(result == wave_player::WAVE_OK, f.plays) << result;
        if (result == wave_player::WAVE_OK) {
            EXPECT_EQ(from_image->FrameCount(), from_file.FrameCount());
            EXPECT_EQ(from_image->SampleRate(), from_file.SampleRate());
            EXPECT_EQ(from_image->Channels(), from_file.Channels());
            EXPECT_TRUE(from_image->ReserveFrames(1023));
            for (int32_t first : {0, 1500, 2999, 3000}) {
                EXPECT_EQ(ReadAll(*from_image, first), ReadAll(from_file, first)) << "from frame " << first;
            }
            EXPECT_EQ(ReadAll(*from_image, 0).size(), 6000u);
        }
        WaveFile::Release(from_image);
        std::remove(path.c_str());
    }
}

// Names that are not an image's are paths: opening them opens files.
TEST(WaveImage, OnlyAnImagesOwnNameIsOne) {
    WaveImage image;
    static const uint8_t kNothing[1] = {0};
    image.bytes = kNothing;
    image.object_size = sizeof(WaveFile);
    char name[wave_player::kImageNameBytes];
    wave_player::ImageName(&image, name);
    const std::string good = name;
    ASSERT_EQ(wave_player::ImageOf(good.c_str()), &image);
    std::string wrong_check = good;
    wrong_check.back() = wrong_check.back() == '0' ? '1' : '0';
    std::string upper = good;
    for (char& c : upper) {
        c = (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string cases[] = {
        "", "wave-image:", good.substr(0, good.size() - 1), good + "0", good + "/x.wav", "/tmp/" + good,
        wrong_check, "WAVE-IMAGE:" + good.substr(11), good.substr(0, 11) + std::string(16, '0') + good.substr(27),
    };
    for (const std::string& c : cases) {
        EXPECT_EQ(wave_player::ImageOf(c.c_str()), nullptr) << c;
    }
    if (upper != good) {
        EXPECT_EQ(wave_player::ImageOf(upper.c_str()), nullptr) << upper;
    }
    // The name of memory that holds no image.
    WaveImage other = image;
    other.magic = 0;
    wave_player::ImageName(&other, name);
    EXPECT_EQ(wave_player::ImageOf(name), nullptr);
    // An image made by a reader of another size is not built into.
    other.magic = WaveImage::kMagic;
    other.object_size = sizeof(WaveFile) + 8;
    wave_player::ImageName(&other, name);
    EXPECT_EQ(WaveFile::Make(name), nullptr);
}

}  // namespace
