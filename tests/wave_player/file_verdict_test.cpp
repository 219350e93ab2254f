// The reader's verdict on a file against what the player does with it:
// the words of every verdict in a table of files, and the player's sound
// for each, which must be what the verdict says.
#include <gtest/gtest.h>

#include "FileVerdict.h"
#include "PlayerHarness.h"
#include "VerdictFiles.h"

using namespace wavtest;

namespace {

TEST(FileVerdict, SaysWhatThePlayerDoesWithEachFile) {
    auto plugin = testing_support::LoadDeliverable("wave_player");
    ASSERT_TRUE(plugin);
    const std::string dir = std::filesystem::path(FixturePath("verdict")).parent_path().string();
    for (const VerdictFile& f : VerdictFiles()) {
        SCOPED_TRACE(f.name);
        const std::string path = VerdictPath(f, dir);
        const wave_player::FileVerdict v = wave_player::JudgeWaveFile(path.c_str());
        EXPECT_EQ(v.message, f.message);
        EXPECT_EQ(v.plays, f.plays);
        EXPECT_EQ(v.frames, f.frames);
        EXPECT_EQ(v.as_written, !f.Warns());

        // Forward from the start: the first sample is the silence before
        // frame 0, sample k frame k - 1, and the last frame sounds at
        // sample `frames`.
        Player p(*plugin);
        p.Load(path);
        const Rendered out = p.Run(f.frames + 300);
        int64_t last_sound = -1;
        for (size_t k = 0; k < out.l.size(); ++k) {
            if (out.l[k] != 0.0f || out.r[k] != 0.0f) {
                last_sound = int64_t(k);
            }
        }
        EXPECT_EQ(last_sound, v.plays ? int64_t(v.frames) : -1);
    }
}

}  // namespace
