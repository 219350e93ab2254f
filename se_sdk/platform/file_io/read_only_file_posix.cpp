// POSIX form of the read-only file. 64-bit offsets on the 32-bit target too.
#ifndef _FILE_OFFSET_BITS
#define _FILE_OFFSET_BITS 64
#endif

#include "ReadOnlyFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace se {

// The macro above takes effect only when it comes before the first system header. With a 4-byte
// off_t, the cast in Seek would cut off the upper half of a large offset.
static_assert(sizeof(off_t) == 8, "64-bit file offsets expected");

// After any failure the object is closed, because the earlier file is closed first and m_handle is
// set only once every check has passed.
bool ReadOnlyFile::Open(const char* path) {
    Close();
    if (!path) {
        return false;
    }
    // Non-blocking only for the open itself: opening a FIFO would otherwise
    // wait for a writer. Anything but a regular file is refused below.
    int fd;
    do {
        fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    // F_SETFL replaces the whole set of status flags, so the current set is read first and only
    // O_NONBLOCK is dropped from it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return false;
    }
    m_handle = fd;
    return true;
}

// One read may deliver less than was asked, so this repeats until the request is filled. A result
// below bytes means the end of the file was reached; an error gives -1 even when earlier passes
// have already moved the position.
int32_t ReadOnlyFile::Read(void* buffer, int32_t bytes) {
    if (!IsOpen() || bytes < 0 || (bytes > 0 && !buffer)) {
        return -1;
    }
    const int fd = static_cast<int>(m_handle);
    auto* out = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    while (done < bytes) {
        const ssize_t n = ::read(fd, out + done, static_cast<size_t>(bytes - done));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (n == 0) {
            break;
        }
        // With 100 bytes asked for and 60 delivered, the next pass reads 40 to out + 60.
        done += static_cast<int32_t>(n);
    }
    return done;
}

int64_t ReadOnlyFile::Seek(int64_t offset, Origin origin) {
    if (!IsOpen()) {
        return -1;
    }
    const off_t result = ::lseek(static_cast<int>(m_handle), static_cast<off_t>(offset),
                                 origin == Origin::Begin     ? SEEK_SET
                                 : origin == Origin::Current ? SEEK_CUR
                                                             : SEEK_END);
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

int64_t ReadOnlyFile::Tell() {
    return Seek(0, Origin::Current);
}

void ReadOnlyFile::Close() {
    if (IsOpen()) {
        ::close(static_cast<int>(m_handle));
        // Makes a second Close do nothing; the system may by then have given the same descriptor
        // number to another file.
        m_handle = kInvalid;
    }
}

}  // namespace se
