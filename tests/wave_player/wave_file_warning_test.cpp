// modhost's warning about a file on a file-name pin: the wave player's
// own verdict, and nothing for a file it plays in full as written.
#include <gtest/gtest.h>

#include <filesystem>

#include "VerdictFiles.h"
#include "wave_file_warning.h"

using namespace wavtest;

namespace {

TEST(WaveFileWarning, IsThePlayersVerdictWhereItDoesNotPlayTheFileAsWritten) {
    const std::filesystem::path dir = std::filesystem::path("test_files") / "wave_player";
    std::filesystem::create_directories(dir);
    for (const VerdictFile& f : VerdictFiles()) {
        SCOPED_TRACE(f.name);
        const std::string warning = modhost::WaveFileWarning(VerdictPath(f, dir.string()));
        EXPECT_EQ(warning, f.Warns() ? "the wave player " + f.message : std::string());
    }
}

}  // namespace
