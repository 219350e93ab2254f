// The platform's read-only file: what a reader of hostile files relies on.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ReadOnlyFile.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using se::ReadOnlyFile;
using Origin = se::ReadOnlyFile::Origin;

// Gives a path under test_files/file_io, relative to the working directory. It creates the folders
// but not the file, so a test can name a missing file; folders that already exist are no error.
std::string Scratch(const std::string& name) {
    const fs::path dir = fs::path("test_files") / "file_io";
    fs::create_directories(dir);
    return (dir / name).string();
}

// "wb" truncates, so bytes left by an earlier run do not matter. A failed ASSERT returns from this
// helper only; the calling test goes on.
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

const std::string kDigits = "0123456789";

TEST(ReadOnlyFile, RefusesMissingFilesDirectoriesAndNull) {
    ReadOnlyFile f;
    EXPECT_FALSE(f.Open(Scratch("does_not_exist.bin").c_str()));
    EXPECT_FALSE(f.IsOpen());
    // Opening must not have created it.
    EXPECT_FALSE(fs::exists(Scratch("does_not_exist.bin")));
    // The Scratch calls above have created this directory, so it is refused for being a directory
    // and not for being absent.
    EXPECT_FALSE(f.Open((fs::path("test_files") / "file_io").string().c_str()));
    EXPECT_FALSE(f.Open(nullptr));
    EXPECT_FALSE(f.Open(""));
}

TEST(ReadOnlyFile, ClosedFileAnswersFailure) {
    ReadOnlyFile f;
    char buf[4];
    // Failure is -1 throughout, which keeps it apart from the 0 that Read gives at the end of a
    // file.
    EXPECT_EQ(f.Read(buf, 4), -1);
    EXPECT_EQ(f.Seek(0, Origin::Begin), -1);
    EXPECT_EQ(f.Tell(), -1);
    f.Close();  // harmless
}

TEST(ReadOnlyFile, ReadsSeeksAbsoluteAndRelativeAndTells) {
    const std::string path = Scratch("digits.bin");
    WriteBytes(path, kDigits);
    ReadOnlyFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "012");
    EXPECT_EQ(f.Tell(), 3);
    // Seek returns the new absolute position: 3 bytes read plus 4 gives 7.
    EXPECT_EQ(f.Seek(4, Origin::Current), 7);
    EXPECT_EQ(f.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], '7');
    // Reading the '7' moved the position to 8, and 8 - 6 = 2.
    EXPECT_EQ(f.Seek(-6, Origin::Current), 2);
    EXPECT_EQ(f.Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "23");
    EXPECT_EQ(f.Seek(5, Origin::Begin), 5);
    // A read across the end delivers what is there.
    EXPECT_EQ(f.Read(buf, 16), 5);
    EXPECT_EQ(std::string(buf, 5), "56789");
    // At the end, Read gives 0 rather than the -1 of a closed file.
    EXPECT_EQ(f.Read(buf, 16), 0);
    EXPECT_EQ(f.Read(buf, 0), 0);
}

TEST(ReadOnlyFile, SeekPastEndIsAllowedAndBeforeStartFailsWithoutMoving) {
    const std::string path = Scratch("digits2.bin");
    WriteBytes(path, kDigits);
    ReadOnlyFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    // Far beyond any 32-bit position: sizes taken from files add up to this.
    const int64_t far = (int64_t{1} << 33) + 12345;
    // A position cut to 32 bits would come back as 12345, so the returned value shows that all 64
    // bits are kept.
    EXPECT_EQ(f.Seek(far, Origin::Begin), far);
    char buf[4];
    EXPECT_EQ(f.Read(buf, 4), 0);
    EXPECT_EQ(f.Seek(4, Origin::Begin), 4);
    // The target would be 4 - 5 = -1. Tell and the read of '4' below prove that neither refused
    // seek moved the position.
    EXPECT_EQ(f.Seek(-5, Origin::Current), -1);
    EXPECT_EQ(f.Seek(-1, Origin::Begin), -1);
    EXPECT_EQ(f.Tell(), 4);
    EXPECT_EQ(f.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], '4');
}

TEST(ReadOnlyFile, OthersMayWriteTheFileWhileItIsOpen) {
    const std::string path = Scratch("shared.bin");
    WriteBytes(path, kDigits);
    // Another writer holds the file before we open it ...
    std::FILE* writer = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(writer, nullptr);
    ReadOnlyFile f;
    ASSERT_TRUE(f.Open(path.c_str()));
    // ... and one may open it for writing while we hold it.
    std::FILE* late_writer = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(late_writer, nullptr);
    ASSERT_EQ(std::fwrite("AB", 1, 2, late_writer), 2u);
    // fwrite may hold the two bytes in its buffer until fclose writes them out, so this must come
    // before f reads.
    std::fclose(late_writer);
    std::fclose(writer);
    char buf[2];
    EXPECT_EQ(f.Read(buf, 2), 2);
    EXPECT_EQ(std::string(buf, 2), "AB");
    // And a second reader is fine too.
    ReadOnlyFile g;
    EXPECT_TRUE(g.Open(path.c_str()));
}

TEST(ReadOnlyFile, ReopenClosesThePreviousFile) {
    const std::string a = Scratch("a.bin");
    const std::string b = Scratch("b.bin");
    WriteBytes(a, "aaaa");
    WriteBytes(b, "bbbb");
    ReadOnlyFile f;
    ASSERT_TRUE(f.Open(a.c_str()));
    // There is no Close in between: the second Open has to let go of the first file itself.
    ASSERT_TRUE(f.Open(b.c_str()));
    char c = 0;
    EXPECT_EQ(f.Read(&c, 1), 1);
    EXPECT_EQ(c, 'b');
    f.Close();
    EXPECT_FALSE(f.IsOpen());
    EXPECT_EQ(f.Read(&c, 1), -1);
}

#if !defined(_WIN32)
// By default, opening a FIFO for reading blocks until a writer appears, so a plain open would hang
// this test rather than fail it.
TEST(ReadOnlyFile, RefusesAFifoWithoutWaitingForAWriter) {
    const std::string path = Scratch("fifo");
    // mkfifo fails if the path exists, so a FIFO left by an aborted run has to go first.
    fs::remove(path);
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    ReadOnlyFile f;
    EXPECT_FALSE(f.Open(path.c_str()));
    fs::remove(path);
}
#endif

}  // namespace
