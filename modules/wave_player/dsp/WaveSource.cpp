/*
 * Answers the reader's open, read, seek and tell calls from either a file or a host's image in
 * memory. ImageName writes an image's address and a check value as text, and ImageOf turns that
 * text back into a pointer. Open tries ImageOf first and otherwise takes the name as a path; from
 * then on m_image decides which side answers. The image is only borrowed, so Close just drops the
 * pointer.
 */
#include "WaveSource.h"

#include <cstring>

namespace wave_player {

namespace {

constexpr char kPrefix[] = "wave-image:";
constexpr size_t kPrefixLength = sizeof kPrefix - 1;

// The exclusive or, the odd multiplier and the shifted mix each map 64-bit values one to one, so
// two different addresses never share a check.
uint64_t Check(uint64_t address) {
    uint64_t x = address ^ 0x5EC0FFEE5EA11EDull;
    x *= 0x9E3779B97F4A7C15ull;
    return x ^ (x >> 29);
}

void Hex(uint64_t v, char* out) {
    static const char kDigits[] = "0123456789abcdef";
    for (int k = 15; k >= 0; --k) {
        out[k] = kDigits[v & 15];
        v >>= 4;
    }
}

bool ParseHex(const char* text, uint64_t* v) {
    *v = 0;
    for (int k = 0; k < 16; ++k) {
        const char c = text[k];
        // Upper case is refused, and so is the terminator, which ends the parse before anything
        // past a short name is read.
        const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) {
            return false;
        }
        *v = *v << 4 | static_cast<uint64_t>(d);
    }
    return true;
}

}  // namespace

// "wave-image:" + 16 hex digits of the address + ":" + 16 of its check.
void ImageName(const WaveImage* image, char* out) {
    const uint64_t address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(image));
    std::memcpy(out, kPrefix, kPrefixLength);
    Hex(address, out + kPrefixLength);
    out[kPrefixLength + 16] = ':';
    Hex(Check(address), out + kPrefixLength + 17);
    out[kPrefixLength + 33] = '\0';
}

const WaveImage* ImageOf(const char* name) {
    static_assert(kPrefixLength + 34 <= kImageNameBytes, "an image's name fits its buffer");
    if (!name || std::strncmp(name, kPrefix, kPrefixLength) != 0) {
        return nullptr;
    }
    const char* p = name + kPrefixLength;
    uint64_t address = 0;
    uint64_t check = 0;
    // Order matters: each test shows that the text reaches far enough for the next, and the
    // address is followed only once its check matches.
    if (!ParseHex(p, &address) || p[16] != ':' || !ParseHex(p + 17, &check) || p[33] != '\0' ||
        check != Check(address) || address == 0 || address > UINTPTR_MAX) {
        return nullptr;
    }
    const auto* image = reinterpret_cast<const WaveImage*>(static_cast<uintptr_t>(address));
    return image->magic == WaveImage::kMagic && image->size >= 0 && (image->bytes || image->size == 0) ? image
                                                                                                       : nullptr;
}

bool WaveSource::Open(const char* name) {
    Close();
    if (const WaveImage* image = ImageOf(name)) {
        m_image = image;
        m_position = 0;
        return true;
    }
    return m_file.Open(name);
}

int32_t WaveSource::Read(void* buffer, int32_t bytes) {
    if (!m_image) {
        return m_file.Read(buffer, bytes);
    }
    if (bytes < 0) {
        return -1;
    }
    // Seek can leave the position past the end, where nothing is left. With 100 bytes, position 96
    // and 12 wanted, 4 are copied.
    const int64_t left = m_position < m_image->size ? m_image->size - m_position : 0;
    const int32_t n = left < bytes ? static_cast<int32_t>(left) : bytes;
    if (n > 0) {
        std::memcpy(buffer, m_image->bytes + m_position, static_cast<size_t>(n));
        m_position += n;
    }
    return n;
}

int64_t WaveSource::Seek(int64_t offset, Origin origin) {
    if (!m_image) {
        return m_file.Seek(offset, origin);
    }
    const int64_t base = origin == Origin::Begin ? 0 : origin == Origin::Current ? m_position : m_image->size;
    // The base is never negative, so only a positive offset could overflow; a refused move leaves
    // the position unchanged.
    if ((offset < 0 && base + offset < 0) || (offset > 0 && base > INT64_MAX - offset)) {
        return -1;
    }
    m_position = base + offset;
    return m_position;
}

int64_t WaveSource::Tell() {
    return m_image ? m_position : m_file.Tell();
}

void WaveSource::Close() {
    m_image = nullptr;
    m_position = 0;
    m_file.Close();
}

}  // namespace wave_player
