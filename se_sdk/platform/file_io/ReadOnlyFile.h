// A file opened for reading only, by name, and only if it already exists.
// Other processes may go on reading and writing it while it is open.
//
// Positions and offsets are 64-bit on every target, so that no size taken
// from a file's contents can overflow a position computation here.
#pragma once

#include <cstdint>

namespace se {

class ReadOnlyFile {
public:
    enum class Origin { Begin, Current, End };

    ReadOnlyFile() = default;
    ~ReadOnlyFile() { Close(); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    // Opens `path` (a zero-terminated byte string). Fails for a missing
    // file and for anything that is not a plain file (directories, pipes,
    // devices), whose reads could block or mean nothing. An open file is
    // closed first.
    bool Open(const char* path);
    bool IsOpen() const { return m_handle != kInvalid; }

    // Reads up to `bytes` bytes; fewer only at the end of the file.
    // Returns the count read (0 at or past the end), or -1 on failure.
    int32_t Read(void* buffer, int32_t bytes);

    // Moves the position; returns the new position, or -1 when the move
    // fails (a target before the start, a closed file), in which case the
    // position is unchanged. A target past the end is allowed; reads there
    // return 0.
    int64_t Seek(int64_t offset, Origin origin);

    // The current position, or -1 for a closed file.
    int64_t Tell();

    void Close();

private:
    // A POSIX descriptor or a Windows handle, whichever the target uses.
    static constexpr intptr_t kInvalid = -1;
    intptr_t m_handle = kInvalid;
};

}  // namespace se
