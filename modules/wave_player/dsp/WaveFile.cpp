#include "WaveFile.h"

#include <cstring>
#include <limits>
#include <new>

#include "fp_control.h"

namespace wave_player {

namespace {

using Origin = se::ReadOnlyFile::Origin;

// The nearest floats to 1/32767 and 1/8388607: full scale positive becomes
// exactly 1.0, full scale negative slightly more than -1.
constexpr float kScale16 = 1.0f / 32767.0f;
constexpr float kScale24 = 1.0f / 8388607.0f;

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagExtensible = 0xFFFE;

// The PCM sub-format identifier of an extensible format chunk.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Offsets in the format record.
constexpr int kFmtTag = 0;
constexpr int kFmtChannels = 2;
constexpr int kFmtRate = 4;
constexpr int kFmtBlockAlign = 12;
constexpr int kFmtBits = 14;
constexpr int kFmtValidBits = 18;
constexpr int kFmtSubFormat = 24;

// Offsets in the sampler record.
constexpr int kSmplLoopCount = 28;
constexpr int kSmplLoopStart = 44;
constexpr int kSmplLoopEnd = 48;
// A chunk must reach this far to hold the first loop record.
constexpr int32_t kSmplFirstLoopEnd = 60;

uint32_t U32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t S32(const uint8_t* p) {
    const uint32_t u = U32(p);
    return u <= uint32_t(std::numeric_limits<int32_t>::max()) ? int32_t(u)
                                                               : int32_t(u - 0x80000000u) - 0x7FFFFFFF - 1;
}
int32_t S16(const uint8_t* p) {
    return int32_t((uint32_t(p[0]) | uint32_t(p[1]) << 8) ^ 0x8000u) - 0x8000;
}
int32_t S24(const uint8_t* p) {
    // The three bytes at the top of a word, shifted back arithmetically.
    return int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >> 8;
}

// A chunk's body plus its pad byte when the body size is odd.
int64_t Padded(int32_t size) {
    return int64_t(size) + (size & 1);
}

}  // namespace

WaveFile* WaveFile::Make(const char* name) {
    static_assert(sizeof(WaveFile) <= WaveImage::kObjectRoom && alignof(WaveFile) <= 16,
                  "a reader fits the room an image keeps for it");
    if (const WaveImage* image = ImageOf(name)) {
        // The image's room is the host's memory set aside for the player's
        // reader; the reader never writes the file's bytes.
        if (image->object_size != sizeof(WaveFile)) {
            return nullptr;
        }
        auto* room = const_cast<unsigned char*>(image->object);
        WaveFile* file = new (room) WaveFile;
        file->m_in_image = true;
        return file;
    }
    return new (std::nothrow) WaveFile;
}

void WaveFile::Release(WaveFile* file) {
    if (!file) {
        return;
    }
    if (file->m_in_image) {
        file->~WaveFile();
    } else {
        delete file;
    }
}

WaveFile::WaveFile() {
    std::memcpy(m_riff, "RIFF", 4);
}

WaveFile::~WaveFile() {
    if (m_state == STATE_READING) {
        m_file.Close();
    }
}

uint16_t WaveFile::FormatU16(int offset) const {
    return uint16_t(m_format[offset] | m_format[offset + 1] << 8);
}
uint32_t WaveFile::FormatU32(int offset) const {
    return U32(m_format + offset);
}

uint32_t WaveFile::SampleRate() const {
    return FormatU32(kFmtRate);
}
int32_t WaveFile::Channels() const {
    return FormatU16(kFmtChannels);
}
int32_t WaveFile::BitsPerSample() const {
    return FormatU16(kFmtBits);
}
int32_t WaveFile::BlockAlign() const {
    return FormatU16(kFmtBlockAlign);
}

uint16_t WaveFile::FormatTag() const {
    return FormatU16(kFmtTag);
}
int32_t WaveFile::ValidBits() const {
    return FormatU16(kFmtValidBits);
}
bool WaveFile::HasPcmSubFormat() const {
    return std::memcmp(m_format + kFmtSubFormat, kPcmSubFormat, sizeof kPcmSubFormat) == 0;
}

int32_t WaveFile::LoopStart() const {
    if (!HasSampler() || m_smpl.size < kSmplFirstLoopEnd || U32(m_sampler + kSmplLoopCount) == 0) {
        return 0;
    }
    return S32(m_sampler + kSmplLoopStart);
}
int32_t WaveFile::LoopEnd() const {
    if (!HasSampler() || m_smpl.size < kSmplFirstLoopEnd || U32(m_sampler + kSmplLoopCount) == 0) {
        return 0;
    }
    return S32(m_sampler + kSmplLoopEnd);
}

bool WaveFile::ReadChunkHeader(ChunkHeader* header, bool* failed) {
    uint8_t bytes[8];
    const int32_t n = m_file.Read(bytes, 8);
    *failed = n < 0;
    // A partial header cannot be taken apart; like no header at all it
    // ends the chunk list.
    if (n != 8) {
        return false;
    }
    header->id = U32(bytes);
    header->size = S32(bytes + 4);
    // A chunk of size 0 is an empty chunk and still advances the walk by
    // its header; a negative size would not advance it.
    return int32_t(header->id) > 0 && header->size >= 0;
}

bool WaveFile::Skip(int64_t bytes) {
    return m_file.Seek(bytes, Origin::Current) >= 0;
}

int32_t WaveFile::CheckFormat() {
    // The reader is chosen only for a format that passes every check, so
    // that no conversion ever runs on a record it was not checked against.
    m_reader = nullptr;
    const uint16_t tag = FormatU16(kFmtTag);
    const int32_t bits = BitsPerSample();
    if (tag == kTagExtensible) {
        if (std::memcmp(m_format + kFmtSubFormat, kPcmSubFormat, sizeof kPcmSubFormat) != 0 ||
            FormatU16(kFmtValidBits) != bits) {
            return WAVE_UNSUPPORTED;
        }
    } else if (tag != kTagPcm) {
        return WAVE_UNSUPPORTED;
    }
    const int32_t channels = Channels();
    if (channels != 1 && channels != 2) {
        return WAVE_UNSUPPORTED;
    }
    if (bits != 16 && bits != 24) {
        return WAVE_UNSUPPORTED;
    }
    // The conversions step through the data a frame at a time, so a frame
    // must be exactly one sample per channel; a rate of 0 would make the
    // playback rate 0 and every duration infinite.
    if (BlockAlign() != channels * (bits / 8) || SampleRate() == 0) {
        return WAVE_UNSUPPORTED;
    }
    m_reader = bits == 16 ? &WaveFile::Read16 : &WaveFile::Read24;
    return WAVE_SCANNING;
}

int32_t WaveFile::OpenFile(const char* path) {
    if (m_state == STATE_READING) {
        return WAVE_CANNOT_OPEN;  // once per object
    }
    if (!m_file.Open(path)) {
        return WAVE_CANNOT_OPEN;
    }
    m_state = STATE_READING;

    if (m_file.Read(m_riff, 12) != 12 || U32(m_riff) != kRiffId || U32(m_riff + 8) != kWaveId) {
        return WAVE_NOT_WAVE;
    }

    int32_t result = WAVE_SCANNING;
    for (;;) {
        if (m_fmt.id == kFmtId && m_data.id == kDataId && m_smpl.id == kSmplId) {
            if (result == WAVE_SCANNING) {
                result = WAVE_OK;
            }
            break;
        }
        if (result != WAVE_SCANNING) {
            break;
        }
        // Every pass reads a header and then moves past the chunk's body,
        // so the position only grows and the scan ends at the file's end.
        ChunkHeader chunk;
        bool failed = false;
        if (!ReadChunkHeader(&chunk, &failed)) {
            result = failed ? WAVE_READ_ERROR : ListEnded(chunk);
            break;
        }
        result = ReadChunk(chunk);
    }
    m_file.Seek(m_data.id == kDataId ? m_data_start : 0, Origin::Begin);
    return result;
}

int32_t WaveFile::ListEnded(const ChunkHeader& last) {
    // A whole header that cannot be taken as a chunk, or the file's end.
    m_scan_end = (last.id != 0 || last.size != 0) ? SCAN_BAD_HEADER : SCAN_LIST_ENDED;
    m_scan_end_id = last.id;
    m_scan_end_size = uint32_t(last.size);
    return (m_fmt.id == kFmtId && m_data.id == kDataId) ? WAVE_OK : WAVE_MISSING_CHUNK;
}

int32_t WaveFile::ReadChunk(const ChunkHeader& chunk) {
    if (chunk.size == 0) {
        return WAVE_SCANNING;  // nothing in it: not a format, data or sampler chunk
    }
    if (chunk.id == kFmtId) {
        m_fmt = chunk;
        // A shorter chunk's surplus comes from the bytes after it; a file
        // that ends early leaves the rest zero.
        std::memset(m_format, 0, sizeof m_format);
        const int32_t got = m_file.Read(m_format, kFormatBytes);
        if (got < 0 || !Skip(Padded(chunk.size) - got)) {
            return WAVE_READ_ERROR;
        }
        return CheckFormat();
    }
    if (chunk.id == kDataId) {
        return ReadDataChunk(chunk);
    }
    if (chunk.id == kSmplId) {
        m_smpl = chunk;
        std::memset(m_sampler, 0, sizeof m_sampler);
        const int32_t got = m_file.Read(m_sampler, kSamplerBytes);
        if (got < 0) {
            return WAVE_READ_ERROR;
        }
        if (m_fmt.id == kFmtId && m_data.id == kDataId) {
            return WAVE_OK;
        }
        return Skip(Padded(chunk.size) - got) ? WAVE_SCANNING : WAVE_READ_ERROR;
    }
    return Skip(Padded(chunk.size)) ? WAVE_SCANNING : WAVE_READ_ERROR;
}

int32_t WaveFile::ReadDataChunk(const ChunkHeader& chunk) {
    if (m_fmt.id != kFmtId) {
        m_scan_end = SCAN_DATA_FIRST;
        return WAVE_MISSING_CHUNK;
    }
    const int64_t start = m_file.Tell();
    if (start < 0) {
        return WAVE_READ_ERROR;
    }
    m_data = chunk;
    m_data_start = start;
    m_data_end = start + chunk.size;
    // Past the data, so that a sampler chunk after it is found.
    if (m_file.Seek(m_data_end + (chunk.size & 1), Origin::Begin) < 0) {
        return WAVE_READ_ERROR;
    }
    return WAVE_SCANNING;
}

int32_t WaveFile::FrameCount() {
    if (m_state == STATE_READING) {
        // Measure the data chunk afresh: others may write the file while
        // it is open. A chunk list that ends without one counts as empty.
        m_known_position = -1;
        const int64_t saved = m_file.Tell();
        if (saved < 0 || m_file.Seek(12, Origin::Begin) < 0) {
            return 0;
        }
        for (;;) {
            ChunkHeader chunk;
            bool failed = false;
            if (!ReadChunkHeader(&chunk, &failed)) {
                m_file.Seek(saved, Origin::Begin);
                return 0;
            }
            if (chunk.id == kDataId && chunk.size > 0) {
                const int64_t start = m_file.Tell();
                if (start < 0) {
                    m_file.Seek(saved, Origin::Begin);
                    return 0;
                }
                m_data = chunk;
                m_data_start = start;
                m_data_end = start + chunk.size;
                break;
            }
            if (!Skip(Padded(chunk.size))) {
                m_file.Seek(saved, Origin::Begin);
                return 0;
            }
        }
        // A recording cut short claims more than the file holds: only
        // the frames really present count.
        const int64_t file_end = m_file.Seek(0, Origin::End);
        m_file.Seek(saved, Origin::Begin);
        if (file_end < m_data_end) {
            m_data_end = file_end > m_data_start ? file_end : m_data_start;
        }
    }
    const int32_t align = BlockAlign();
    const int64_t bytes = m_data_end - m_data_start;
    if (align == 0 || m_data.size <= 0 || bytes <= 0) {
        return 0;
    }
    return int32_t(bytes / align);
}

int64_t WaveFile::SeekFrame(int32_t frame) {
    const int64_t offset = m_data_start + int64_t(frame) * BlockAlign();
    if (m_state == STATE_READING) {
        m_known_position = m_file.Seek(offset, Origin::Begin);
        return m_known_position;
    }
    return offset;
}

bool WaveFile::Room(std::unique_ptr<uint8_t[]>* storage, int32_t bytes) {
    // Allocated once and kept while the caller asks for no more than it
    // holds.
    if (bytes <= m_raw_bytes && *storage) {
        return true;
    }
    storage->reset();
    m_raw_bytes = 0;
    storage->reset(new (std::nothrow) uint8_t[size_t(bytes)]);
    if (!*storage) {
        return false;
    }
    m_raw_bytes = bytes;
    return true;
}

bool WaveFile::ReserveFrames(int32_t count) {
    const int32_t align = BlockAlign();
    if (m_state != STATE_READING || count <= 0 || align <= 0 ||
        int64_t(align) * count > std::numeric_limits<int32_t>::max()) {
        return false;
    }
    if (m_file.Memory()) {
        return true;  // reads point into the image
    }
    return Room(m_reader == &WaveFile::Read16 ? &m_raw16 : &m_raw24, align * count);
}

int32_t WaveFile::ReadRaw(uint8_t** raw, std::unique_ptr<uint8_t[]>* storage, int32_t count) {
    const int32_t align = BlockAlign();
    if (m_state != STATE_READING || count <= 0 || align <= 0) {
        return -1;
    }
    const int64_t wanted = int64_t(align) * count;
    if (wanted > std::numeric_limits<int32_t>::max()) {
        return -1;
    }
    const int32_t bytes = int32_t(wanted);
    // Where the read starts is known after a SeekFrame or a read, which
    // saves asking the system for it on every run.
    const int64_t from = m_known_position >= 0 ? m_known_position : m_file.Tell();
    m_known_position = -1;
    int32_t got = -1;
    if (const uint8_t* memory = m_file.Memory()) {
        // An image in memory is read in place, without a copy.
        if (from >= 0) {
            const int64_t left = from < m_file.MemorySize() ? m_file.MemorySize() - from : 0;
            got = left < bytes ? int32_t(left) : bytes;
            *raw = const_cast<uint8_t*>(memory) + (got > 0 ? from : 0);
            m_file.Seek(from + got, Origin::Begin);
        }
    } else {
        if (!Room(storage, bytes)) {
            return -1;
        }
        *raw = storage->get();
        got = from < 0 ? -1 : m_file.Read(*raw, bytes);
    }
    if (got < 0) {
        return -1;
    }
    const int64_t position = from + got;
    m_known_position = position;
    // Bytes of whatever follows the data chunk never become samples, nor
    // do bytes that were read from before its start.
    int64_t begin = position - got;
    int64_t end = position;
    if (end > m_data_end) {
        end = m_data_end;
    }
    int64_t usable = end - begin;
    if (usable <= 0 || begin < m_data_start) {
        return 0;
    }
    // Whole frames only: a trailing partial frame is not a sample.
    usable -= usable % align;
    return int32_t(usable);
}

int32_t WaveFile::Read16(float* left, float* right, int32_t count) {
    uint8_t* raw = nullptr;
    const int32_t usable = ReadRaw(&raw, &m_raw16, count);
    if (usable <= 0) {
        return 0;
    }
    const int32_t frames = usable / BlockAlign();
    // Each sample times the scale, rounded to the nearest float whatever
    // rounding the calling thread has set: the player reads while its
    // thread truncates, under which 32767 would become 0.99999994 rather
    // than 1.0. One plain product per sample, which vectorizes.
    const se::FpGuard nearest(se::FpState::Current().Nearest());
    if (Channels() == 2) {
        for (int32_t k = 0; k < frames; ++k) {
            left[k] = float(S16(raw + 4 * k)) * kScale16;
            right[k] = float(S16(raw + 4 * k + 2)) * kScale16;
        }
    } else {
        for (int32_t k = 0; k < frames; ++k) {
            const float v = float(S16(raw + 2 * k)) * kScale16;
            left[k] = v;
            right[k] = v;
        }
    }
    return frames;
}

int32_t WaveFile::Read24(float* left, float* right, int32_t count) {
    uint8_t* raw = nullptr;
    const int32_t usable = ReadRaw(&raw, &m_raw24, count);
    if (usable <= 0) {
        return 0;
    }
    const int32_t frames = usable / BlockAlign();
    // Rounded to nearest as in Read16; a 24-bit sample is exact as a float.
    const se::FpGuard nearest(se::FpState::Current().Nearest());
    if (Channels() == 2) {
        // Two 4-byte loads per frame: bytes 0-3 hold the left sample in
        // their low three, bytes 2-5 the right one in their high three.
        for (int32_t k = 0; k < frames; ++k) {
            const uint32_t a = U32(raw + 6 * k);
            const uint32_t b = U32(raw + 6 * k + 2);
            left[k] = float(int32_t(a << 8) >> 8) * kScale24;
            right[k] = float(int32_t(b) >> 8) * kScale24;
        }
    } else {
        for (int32_t k = 0; k < frames; ++k) {
            const float v = float(S24(raw + 3 * k)) * kScale24;
            left[k] = v;
            right[k] = v;
        }
    }
    return frames;
}

int32_t WaveFile::ReadFrames(float* left, float* right, int32_t count) {
    if (!m_reader || !left || !right) {
        return 0;
    }
    return (this->*m_reader)(left, right, count);
}

}  // namespace wave_player
