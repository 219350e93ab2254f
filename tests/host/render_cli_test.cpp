// modhost render on hostile patches: each is refused with a message that
// names the place and a non-zero exit, never a crash, an abort or a stall.
// A patch it can run prints the host's share of the time.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Returns the whole file as one string. A file that cannot be opened gives an empty string, so a
// missing log fails the message search instead of throwing.
std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Result {
    int status;
    std::string output;
};

Result Render(const std::string& patch_text) {
    // Named after this process: other test runs on the machine share the
    // temporary folder.
    const std::string base = ::testing::TempDir() + "hostile_patch_" + std::to_string(getpid());
    const std::string patch = base + ".json", log = base + ".txt", wav = base + ".wav";
    std::ofstream(patch) << patch_text;
    const std::string command = std::string(MODHOST_PATH) + " render " + patch + " -o " + wav + " > " + log + " 2>&1";
    const int status = std::system(command.c_str());
    const Result result{status, Read(log)};
    for (const std::string& f : {patch, log, wav}) std::remove(f.c_str());
    return result;
}

// 64 modules x 4096 pins x 1048576 samples x 4 bytes a float is 2^40 bytes, or 1024 GiB.
std::string TooBig() {
    std::string modules;
    for (int i = 0; i < 64; ++i) {
        modules += std::string(i ? ", " : "") + R"({"name": "r)" + std::to_string(i) +
                   R"(", "plugin": "multi_choice16", "pin_count": 4096})";
    }
    return R"({"block_size": 1048576, "modules": [)" + modules + "]}";
}

}  // namespace

TEST(RenderCommand, RefusesHostilePatchesWithAMessageAndExitStatusOne) {
    // The table keeps only the c_str() pointer, so this string has to outlive it.
    const std::string too_big = TooBig();
    const struct {
        const char* what;
        const char* patch;
        const char* message;
    } cases[] = {
        {"too few pins", R"({"modules": [{"name": "r", "plugin": "multi_choice16", "pin_count": 3}]})",
         "pin_count 3 is below the 50 pins"},
        // 64 routers of 4096 pins at the largest block: a terabyte of buffers.
        {"too much memory", too_big.c_str(), "GiB of pin buffers at a block_size of 1048576"},
        {"late change", R"({"modules": [{"name": "d", "plugin": "unit_delay"}],
           "changes": [{"time": 1e15, "pin": "d.Signal In", "value": 1}]})", "change 1 time"},
        {"block size", R"({"block_size": 4294967296, "modules": []})", "block_size: a whole number"},
        {"huge volts", R"({"modules": [{"name": "d", "plugin": "unit_delay", "values": {"Signal In": 1e308}}]})",
         "'d.Signal In': wrong type: value 1e+308 does not fit a 32-bit float"},
        {"list index", R"({"modules": [{"name": "b", "plugin": "stereo_balance", "values": {"Mode": 99}}]})",
         "'b.Mode': wrong type: value 99 is not an item index"},
        {"sample rate", R"({"sample_rate": 0.001, "modules": []})", "sample_rate: a rate from 1"},
    };
    for (const auto& c : cases) {
        const Result r = Render(c.patch);
        // A crash fails here either way: as a signal WIFEXITED is false, and as the shell's 128
        // plus signal number the exit status is not 1.
        EXPECT_TRUE(WIFEXITED(r.status) && WEXITSTATUS(r.status) == 1) << c.what << ": status " << r.status;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
    }
}

TEST(RenderCommand, PrintsTheHostsShareOfTheTime) {
    const Result r = Render(R"({"seconds": 0.5, "modules": [{"name": "d", "plugin": "unit_delay",
        "values": {"Signal In": {"sine": {"frequency": 100, "amplitude": 1}}}}], "record": ["d.Out"]})");
    EXPECT_EQ(r.status, 0) << r.output;
    // Only the fixed words are matched, as the measured figures differ from run to run.
    EXPECT_NE(r.output.find("host: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("% of the time running blocks"), std::string::npos) << r.output;
}
