/*
 * Lists the names a library file offers to its loader by parsing the bytes of the file, without
 * loading it. ReadExports takes the whole file into memory, tells the format from its first bytes
 * and hands over to the ELF or the PE reader. Both go through Get, which refuses a read past the
 * end, and TextAt, which ends a name there. Names are appended to the caller's list, which is not
 * cleared first.
 */
#include "exports.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>

namespace modhost::validate {

namespace {

using Bytes = std::vector<unsigned char>;

// Little-endian reads that stay inside the file.
bool Get(const Bytes& b, uint64_t at, uint64_t size, uint64_t* out) {
    // The second test catches a sum that wraps: at = 2^64 - 2 with size 4 gives 2, which would
    // pass the first. On failure *out keeps its old value.
    if (at + size > b.size() || at + size < at) {
        return false;
    }
    uint64_t v = 0;
    for (uint64_t i = 0; i < size; ++i) {
        v |= static_cast<uint64_t>(b[at + i]) << (8 * i);
    }
    *out = v;
    return true;
}

std::string TextAt(const Bytes& b, uint64_t at) {
    std::string s;
    // An offset outside the file gives an empty text, and a name without a terminator stops at
    // 4096 characters.
    while (at < b.size() && b[at] != 0 && s.size() < 4096) {
        s.push_back(static_cast<char>(b[at++]));
    }
    return s;
}

struct ElfLayout {
    bool is64;
    uint64_t word;  // size of an address field
};

// Every defined global or weak symbol of the dynamic symbol table.
bool ReadElf(const Bytes& b, std::vector<std::string>* names, std::string* error) {
    const ElfLayout l{b[4] == 2, b[4] == 2 ? 8u : 4u};
    uint64_t shoff = 0, shentsize = 0, shnum = 0;
    if (!Get(b, l.is64 ? 0x28 : 0x20, l.word, &shoff) || !Get(b, l.is64 ? 0x3A : 0x2E, 2, &shentsize) ||
        !Get(b, l.is64 ? 0x3C : 0x30, 2, &shnum)) {
        *error = "its ELF header is cut short";
        return false;
    }
    auto section = [&](uint64_t i, uint64_t field32, uint64_t field64, uint64_t size32, uint64_t* out) {
        return Get(b, shoff + i * shentsize + (l.is64 ? field64 : field32), l.is64 ? 8 : size32, out);
    };
    for (uint64_t i = 0; i < shnum; ++i) {
        uint64_t type = 0, offset = 0, size = 0, link = 0, entsize = 0;
        if (!Get(b, shoff + i * shentsize + 4, 4, &type) || type != 11) {  // SHT_DYNSYM
            continue;
        }
        uint64_t stroff = 0;
        // An entry size of 0 must be refused, or the loop below would not advance. link is the
        // index of the section that holds the names.
        if (!section(i, 0x10, 0x18, 4, &offset) || !section(i, 0x14, 0x20, 4, &size) ||
            !Get(b, shoff + i * shentsize + (l.is64 ? 0x28 : 0x18), 4, &link) ||
            !section(i, 0x24, 0x38, 4, &entsize) || entsize == 0 || !section(link, 0x10, 0x18, 4, &stroff)) {
            *error = "its dynamic symbol table cannot be read";
            return false;
        }
        // Starts at the second entry, since the first of an ELF symbol table is reserved and
        // empty.
        for (uint64_t at = offset + entsize; at + entsize <= offset + size; at += entsize) {
            uint64_t name = 0, info = 0, shndx = 0;
            Get(b, at, 4, &name);
            Get(b, at + (l.is64 ? 4 : 12), 1, &info);
            Get(b, at + (l.is64 ? 6 : 14), 2, &shndx);
            // An info byte of 0x12 splits into bind 1 and kind 2, a global function. A failed read
            // above leaves 0, a local binding or an undefined section, so the symbol is skipped.
            const unsigned bind = static_cast<unsigned>(info >> 4), kind = static_cast<unsigned>(info & 0xF);
            const bool global = bind == 1 || bind == 2 || bind == 10;  // GLOBAL, WEAK, GNU_UNIQUE
            if (global && shndx != 0 && kind != 3 && kind != 4) {       // defined; not SECTION or FILE
                names->push_back(TextAt(b, stroff + name));
            }
        }
        return true;
    }
    return true;  // no dynamic symbols: nothing exported
}

bool ReadPe(const Bytes& b, std::vector<std::string>* names, std::string* error) {
    uint64_t pe = 0, sig = 0, sections = 0, optsize = 0, magic = 0;
    if (!Get(b, 0x3C, 4, &pe) || !Get(b, pe, 4, &sig) || sig != 0x4550 || !Get(b, pe + 6, 2, &sections) ||
        !Get(b, pe + 20, 2, &optsize) || !Get(b, pe + 24, 2, &magic)) {
        *error = "its PE header cannot be read";
        return false;
    }
    const uint64_t opt = pe + 24;
    // The data directories follow the fixed fields, 112 bytes in for PE32+ (magic 0x20B) and 96
    // for PE32; the export directory is the first of them.
    const uint64_t dirs = opt + (magic == 0x20B ? 112 : 96);
    uint64_t export_rva = 0;
    if (!Get(b, dirs, 4, &export_rva) || export_rva == 0) {
        return true;  // no export directory
    }
    const uint64_t table = opt + optsize;
    // Turns a load address into a file offset through the 40-byte section headers: with vaddr
    // 0x1000 and raw 0x400, rva 0x1234 becomes 0x634.
    auto file_offset = [&](uint64_t rva, uint64_t* out) {
        for (uint64_t s = 0; s < sections; ++s) {
            uint64_t vsize = 0, vaddr = 0, rawsize = 0, raw = 0;
            const uint64_t h = table + s * 40;
            if (Get(b, h + 8, 4, &vsize) && Get(b, h + 12, 4, &vaddr) && Get(b, h + 16, 4, &rawsize) &&
                Get(b, h + 20, 4, &raw) && rva >= vaddr && rva < vaddr + std::max(vsize, rawsize)) {
                *out = rva - vaddr + raw;
                return true;
            }
        }
        return false;
    };
    uint64_t dir = 0, count = 0, names_rva = 0, names_at = 0;
    if (!file_offset(export_rva, &dir) || !Get(b, dir + 24, 4, &count) || !Get(b, dir + 32, 4, &names_rva) ||
        (count > 0 && !file_offset(names_rva, &names_at))) {
        *error = "its export directory cannot be read";
        return false;
    }
    for (uint64_t i = 0; i < count && i < 65536; ++i) {
        uint64_t rva = 0, at = 0;
        if (Get(b, names_at + 4 * i, 4, &rva) && file_offset(rva, &at)) {
            names->push_back(TextAt(b, at));
        }
    }
    return true;
}

}  // namespace

bool ReadExports(const std::string& path, std::vector<std::string>* names, std::string* error) {
    // Iterators on the stream buffer do not touch the stream's state, so `in` below is false only
    // when the file did not open.
    std::ifstream in(path, std::ios::binary);
    const Bytes b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 64 bytes cover the fixed header offsets that the readers use; b[5] == 1 means little-endian,
    // the one order Get decodes.
    if (b.size() >= 64 && std::memcmp(b.data(), "\x7F" "ELF", 4) == 0 && (b[4] == 1 || b[4] == 2) && b[5] == 1) {
        return ReadElf(b, names, error);
    }
    if (b.size() >= 64 && b[0] == 'M' && b[1] == 'Z') {
        return ReadPe(b, names, error);
    }
    *error = in ? "it is neither an ELF shared object nor a PE DLL" : "it cannot be read";
    return false;
}

}  // namespace modhost::validate
