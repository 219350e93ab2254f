// Reader for 16- and 24-bit PCM WAVE files, mono or stereo, at any rate.
//
// OpenFile checks the RIFF/WAVE header, scans the chunk list for "fmt ",
// "data" and the optional "smpl" chunk, and records the format, the extent
// of the sample data and the sampler chunk's first loop. ReadFrames then
// delivers runs of frames as floats split into a left and a right array
// (mono files give the same value to both), with a single file read per
// run into a raw buffer kept across calls.
//
// Everything a file says is treated as hostile: sizes are signed 32-bit
// and positions are computed in 64 bits, a frame must be exactly channels
// times bytes per sample, and no chunk size can make a scan go backwards
// or run past a buffer.
#pragma once

#include <cstdint>
#include <memory>

#include "WaveSource.h"

namespace wave_player {

// Results of OpenFile.
enum WaveResult : int32_t {
    WAVE_OK = 0,             // format accepted, fmt and data chunks recorded
    WAVE_CANNOT_OPEN = 1,    // opening the file failed
    WAVE_NOT_WAVE = 2,       // the first 12 bytes are not "RIFF", size, "WAVE"
    WAVE_UNSUPPORTED = 3,    // a format the reader does not play
    WAVE_MISSING_CHUNK = 4,  // "data" before "fmt ", or chunks ended without both
    WAVE_READ_ERROR = 5,     // reading a chunk header failed
    WAVE_SCANNING = 6,       // internal: the scan is still running; never returned
};

// A chunk id as the little-endian 32-bit word it is in a file.
constexpr uint32_t ChunkId(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
           uint32_t(uint8_t(s[3])) << 24;
}

class WaveFile {
public:
    // The byte sizes read from the bodies of the two chunks that matter.
    static constexpr int32_t kFormatBytes = 40;
    static constexpr int32_t kSamplerBytes = 64;

    WaveFile();
    virtual ~WaveFile();
    WaveFile(const WaveFile&) = delete;
    WaveFile& operator=(const WaveFile&) = delete;

    // Opens and checks `path` (zero-terminated). Called once per object.
    // A WaveImage's name (WaveImage.h) opens that image in memory.
    int32_t OpenFile(const char* path);

    // A reader for the file `name`, not yet opened: built inside the image
    // when `name` is a WaveImage's (no allocation), else on the heap. Null
    // when no memory is left. Release it with Release, never delete.
    static WaveFile* Make(const char* name);
    static void Release(WaveFile* file);

    // Frames in the data chunk that the file really holds: its size, or
    // what is left of the file after the chunk's start when the file was
    // cut short, divided by the frame size.
    int32_t FrameCount();

    // Moves the file to the first byte of frame `frame` of the data and
    // returns that file position (the computed offset when not reading).
    int64_t SeekFrame(int32_t frame);

    // Reads `count` frames from the current position into `left` and
    // `right` (at least `count` floats each) and returns the number of
    // whole frames delivered; bytes at or past the end of the data chunk
    // never become samples. 0 when the read fails or nothing is left.
    int32_t ReadFrames(float* left, float* right, int32_t count);
    // Makes room for reads of up to `count` frames now, so that the reads
    // themselves (inside a player's process calls) allocate nothing. False
    // when no file is open or the room cannot be had.
    bool ReserveFrames(int32_t count);

    // What OpenFile recorded.
    uint32_t SampleRate() const;
    int32_t Channels() const;
    int32_t BitsPerSample() const;
    int32_t BlockAlign() const;
    int64_t DataStart() const { return m_data_start; }
    int64_t DataEnd() const { return m_data_end; }
    int32_t DataSize() const { return m_data.size; }
    bool HasSampler() const { return m_smpl.id == kSmplId; }
    // The first loop of the sampler chunk, in frames. Both are 0 when the
    // file has no sampler chunk or the chunk holds no loop record.
    int32_t LoopStart() const;
    int32_t LoopEnd() const;

    // What the file says beyond what playing needs, so that the reader's
    // reasons for refusing a file can be told in words.
    uint16_t FormatTag() const;
    int32_t ValidBits() const;
    bool HasPcmSubFormat() const;
    bool HasFormat() const { return m_fmt.id == kFmtId; }
    bool HasData() const { return m_data.id == kDataId; }
    // How the chunk scan of OpenFile ended when it did not find both
    // chunks it needs.
    enum ScanEnd : int32_t {
        SCAN_COMPLETE = 0,        // it did not end early
        SCAN_LIST_ENDED = 1,      // the file ended
        SCAN_BAD_HEADER = 2,      // a header whose id or size is 0 or negative taken as signed
        SCAN_DATA_FIRST = 3,      // "data" came before "fmt "
    };
    ScanEnd HowScanEnded() const { return m_scan_end; }
    // The header that ended the scan, for SCAN_BAD_HEADER.
    uint32_t EndingChunkId() const { return m_scan_end_id; }
    uint32_t EndingChunkSize() const { return m_scan_end_size; }

private:
    static constexpr uint32_t kRiffId = ChunkId("RIFF");
    static constexpr uint32_t kWaveId = ChunkId("WAVE");
    static constexpr uint32_t kFmtId = ChunkId("fmt ");
    static constexpr uint32_t kDataId = ChunkId("data");
    static constexpr uint32_t kSmplId = ChunkId("smpl");

    enum State : int32_t {
        STATE_READING = 0,
        STATE_CLOSED = 2,
    };

    struct ChunkHeader {
        uint32_t id = 0;
        int32_t size = 0;  // taken as signed: below 0 ends a chunk list
    };

    using Reader = int32_t (WaveFile::*)(float*, float*, int32_t);

    // Reads one 8-byte chunk header; false when the chunk list has ended
    // (no complete header, an id of 0 or below, or a negative size; an
    // empty chunk, of size 0, is a chunk). Sets *failed
    // when the read itself failed.
    bool ReadChunkHeader(ChunkHeader* header, bool* failed);
    // Moves relatively; false when the move fails.
    bool Skip(int64_t bytes);
    int32_t CheckFormat();
    // The steps of OpenFile's chunk scan: each returns the scan's result
    // so far, WAVE_SCANNING to go on.
    int32_t ListEnded(const ChunkHeader& last);
    int32_t ReadChunk(const ChunkHeader& chunk);
    int32_t ReadDataChunk(const ChunkHeader& chunk);

    // Reads count frames and returns the bytes of them that lie inside the
    // data chunk (whole frames only), or -1 when the read failed.
    int32_t ReadRaw(uint8_t** raw, std::unique_ptr<uint8_t[]>* storage, int32_t count);
    // Gives `storage` room for `bytes`, allocating only when it holds less.
    bool Room(std::unique_ptr<uint8_t[]>* storage, int32_t bytes);
    int32_t Read16(float* left, float* right, int32_t count);
    int32_t Read24(float* left, float* right, int32_t count);

    uint16_t FormatU16(int offset) const;
    uint32_t FormatU32(int offset) const;

    WaveSource m_file;
    bool m_in_image = false;  // built inside an image by Make
    uint8_t m_riff[12] = {};
    ChunkHeader m_fmt;
    uint8_t m_format[kFormatBytes] = {};
    ChunkHeader m_smpl;
    uint8_t m_sampler[kSamplerBytes] = {};
    ChunkHeader m_data;
    std::unique_ptr<uint8_t[]> m_raw16;
    std::unique_ptr<uint8_t[]> m_raw24;
    int32_t m_raw_bytes = 0;
    int64_t m_data_start = 0;
    int64_t m_data_end = 0;
    // The file position after the last SeekFrame or frame read, or -1
    // after any other move.
    int64_t m_known_position = -1;
    int32_t m_state = STATE_CLOSED;
    Reader m_reader = nullptr;
    ScanEnd m_scan_end = SCAN_COMPLETE;
    uint32_t m_scan_end_id = 0;
    uint32_t m_scan_end_size = 0;
};

// Whether a sampler loop from `start` to `end` (both played) can play in a
// file of `frames` frames: one that cannot (empty, backwards, or reaching
// outside the file) counts as none, and repeat goes over the whole file.
inline bool LoopPlays(int32_t start, int32_t end, int32_t frames) {
    return start >= 0 && start < end && end < frames;
}

}  // namespace wave_player
