// Windows form of the read-only file, on the Windows file API.
#include "ReadOnlyFile.h"

#include <windows.h>

namespace se {

namespace {
HANDLE AsHandle(intptr_t h) {
    return reinterpret_cast<HANDLE>(h);
}
}  // namespace

bool ReadOnlyFile::Open(const char* path) {
    Close();
    if (!path) {
        return false;
    }
    // The name is the host's byte text, taken in the system code page.
    // Only an existing file; others may keep reading and writing it.
    HANDLE h = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        return false;
    }
    // Pipes, consoles and devices could block a read; only disk files.
    if (::GetFileType(h) != FILE_TYPE_DISK) {
        ::CloseHandle(h);
        return false;
    }
    m_handle = reinterpret_cast<intptr_t>(h);
    return true;
}

int32_t ReadOnlyFile::Read(void* buffer, int32_t bytes) {
    if (!IsOpen() || bytes < 0 || (bytes > 0 && !buffer)) {
        return -1;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    int32_t done = 0;
    while (done < bytes) {
        DWORD n = 0;
        if (!::ReadFile(AsHandle(m_handle), out + done, static_cast<DWORD>(bytes - done), &n, nullptr)) {
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<int32_t>(n);
    }
    return done;
}

int64_t ReadOnlyFile::Seek(int64_t offset, Origin origin) {
    if (!IsOpen()) {
        return -1;
    }
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    if (!::SetFilePointerEx(AsHandle(m_handle), distance, &result,
                            origin == Origin::Begin     ? FILE_BEGIN
                            : origin == Origin::Current ? FILE_CURRENT
                                                        : FILE_END)) {
        return -1;
    }
    return static_cast<int64_t>(result.QuadPart);
}

int64_t ReadOnlyFile::Tell() {
    return Seek(0, Origin::Current);
}

void ReadOnlyFile::Close() {
    if (IsOpen()) {
        ::CloseHandle(AsHandle(m_handle));
        m_handle = kInvalid;
    }
}

}  // namespace se
