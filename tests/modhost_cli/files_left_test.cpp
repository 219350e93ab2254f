// What modhost leaves on disk: each case runs one command line in a
// fresh folder of known files and states its exit status, words of its
// message and which files it changed or made. Every other file must be
// byte for byte what it was, and no file (a temporary one included) may
// appear that the case does not name.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio_file.h"

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Every file below `dir` (links as what they name) and its bytes; folders
// as "<folder>".
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(e.path(), dir).string();
        files[name] = e.is_directory() ? "<folder>" : Read(e.path().string());
    }
    return files;
}

std::string Tone(double seconds) {
    return R"({"seconds": )" + std::to_string(seconds) + R"(, "modules": [{"name": "delay", "plugin": "unit_delay",
        "values": {"Signal In": {"sine": {"frequency": 441, "amplitude": 4}}}}], "record": ["delay.Out"]})";
}

class FilesLeft : public ::testing::Test {
protected:
    std::string dir;

    // The folder every case starts from: an old render, old side files,
    // a played file with a hard link and a symbolic link to it, patches.
    void SetUp() override {
        char name[] = "/tmp/modhost-files-XXXXXX";
        dir = mkdtemp(name);
        std::vector<std::vector<float>> tone(1, std::vector<float>(441));
        for (size_t k = 0; k < tone[0].size(); ++k)
            tone[0][k] = static_cast<float>(0.5 * std::sin(0.1 * k));
        std::string error;
        ASSERT_TRUE(modhost::WriteWav(dir + "/played.wav", tone, 44100, &error, modhost::SampleFormat::Pcm16));
        ASSERT_TRUE(modhost::WriteWav(dir + "/a.wav", tone, 44100, &error));
        fs::create_hard_link(dir + "/played.wav", dir + "/link.wav");
        fs::create_symlink("played.wav", dir + "/sym.wav");
        fs::create_directory(dir + "/folder.svg");
        Write(dir + "/a.json", "old summary\n");
        Write(dir + "/a.svg", "old plot\n");
        Write(dir + "/tone.json", Tone(0.05));
        Write(dir + "/long.json", Tone(30000));
        Write(dir + "/player.json", R"({"seconds": 0.05, "modules": [{"name": "player", "plugin": "wave_player",
            "values": {"Wave File in": "played.wav", "Gate": 10}}], "record": ["player.Output L"]})");
        Write(dir + "/input.json", R"({"seconds": 0.005, "modules": [{"name": "d", "plugin": "unit_delay",
            "values": {"Signal In": {"file": "played.wav"}}}], "record": ["d.Out"]})");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Expand(std::string s) const {
        for (size_t at = s.find("$D"); at != std::string::npos; at = s.find("$D"))
            s.replace(at, 2, dir);
        return s;
    }
};

struct Case {
    const char* command;  // $D: the case's folder
    int code;
    const char* expect;             // in stdout or stderr
    std::set<std::string> changed;  // files written or replaced
};

TEST_F(FilesLeft, EachCommandLeavesOnlyTheFilesItNames) {
    const Case cases[] = {
        // One file for two outputs, or an output that is an input.
        {"render $D/tone.json -o $D/a.wav --json $D/a.wav", 2, "-o and --json cannot both go to", {}},
        {"render $D/tone.json -o $D/a.wav --plot $D/./a.wav", 2, "-o and --plot cannot both go to", {}},
        {"render $D/tone.json -o $D/a.wav --plot $D/a.svg --json $D/a.svg", 2, "--plot and --json", {}},
        {"render $D/tone.json -o - --plot -", 2, "cannot both go to stdout", {}},
        {"render $D/player.json -o $D/played.wav", 2, "is also an input", {}},
        {"render $D/player.json -o $D/link.wav", 2, "is also an input", {}},
        {"render $D/player.json -o $D/sym.wav", 2, "is also an input", {}},
        {"render $D/input.json -o $D/link.wav", 2, "is also an input", {}},
        {"render $D/tone.json -o $D/a.wav --plot $D/tone.json", 2, "is also an input", {}},
        {"response biquad_filter --from Input --to Output -o $D/a.svg --csv $D/a.svg", 2, "cannot both go to", {}},
        // Outputs that cannot be written are named before anything renders,
        // and the old files stay as they were.
        {"render $D/tone.json -o $D/a.wav --plot $D/nodir/x.svg", 1, "no such folder", {}},
        {"render $D/tone.json -o $D/a.wav --json $D/nodir/x.json", 1, "no such folder", {}},
        {"render $D/tone.json -o $D/a.wav --plot $D/folder.svg", 1, "is a folder", {}},
        {"render $D/tone.json -o $D/nodir/a.wav", 1, "no such folder", {}},
        {"response biquad_filter --from Input --to Output -o $D/nodir/r.svg", 1, "no such folder", {}},
        // Longer than the file type holds: refused before rendering.
        {"render $D/long.json -o $D/a.wav", 1, "write an .rf64 or .w64 file instead", {}},
        {"render $D/tone.json -o $D/a.wav --seconds 30000", 1, "at most 4 GB", {}},
        {"render $D/tone.json -o $D/a.aiff --seconds 15000", 1, "at most 2 GB", {}},
        // What succeeds replaces exactly its outputs.
        {"render $D/tone.json -o $D/a.wav --plot $D/a.svg --json $D/a.json", 0, "wrote", {"a.wav", "a.svg", "a.json"}},
        {"render $D/tone.json -o $D/b.wav -q", 0, "", {"b.wav"}},
        {"render $D/input.json -o $D/a.wav --json -", 0, "\"output\"", {"a.wav"}},
        {"response biquad_filter --from Input --to Output -o $D/a.svg --csv $D/r.csv", 0, "wrote", {"a.svg", "r.csv"}},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const auto before = Snapshot(dir);
        const std::string command = Expand(c.command);
        const std::string log = dir + "/../" + fs::path(dir).filename().string() + ".log";
        const int status = std::system((std::string(MODHOST_PATH) + " " + command + " > " + log + " 2>&1").c_str());
        const std::string said = Read(log);
        fs::remove(log);
        const std::string what = "modhost " + command + "\n" + said;
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code) << what;
        EXPECT_NE(said.find(c.expect), std::string::npos) << what;
        const auto after = Snapshot(dir);
        for (const auto& [name, bytes] : after) {
            if (c.changed.count(name))
                continue;
            const auto old = before.find(name);
            EXPECT_TRUE(old != before.end()) << "left behind: " << name << "\n" << what;
            if (old != before.end()) {
                EXPECT_TRUE(old->second == bytes) << "changed: " << name << "\n" << what;
            }
        }
        for (const auto& name : c.changed) {
            EXPECT_TRUE(after.count(name) && (!before.count(name) || before.at(name) != after.at(name)))
                << "not written: " << name << "\n"
                << what;
        }
        for (const auto& [name, bytes] : before)
            EXPECT_TRUE(after.count(name)) << "removed: " << name << "\n" << what;
    }
}

// modhost started with its output into a file, so that a test can
// signal it while it renders.
pid_t Start(const std::string& arguments, const std::string& log) {
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string command = "exec " + std::string(MODHOST_PATH) + " " + arguments + " > " + log + " 2>&1";
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The temporary file a render writes beside its target, once it has
// samples in it.
bool Rendering(const std::string& dir) {
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind(".a.wav.modhost-", 0) == 0 && fs::file_size(e.path()) > 100000)
            return true;
    }
    return false;
}

TEST_F(FilesLeft, AnInterruptedRenderLeavesAValidFileOfWhatItRendered) {
    for (const int signal : {SIGINT, SIGTERM}) {
        TearDown();
        SetUp();
        const std::string log = dir + "/log.txt";
        const pid_t pid =
            Start("render " + dir + "/long.json -o " + dir + "/a.wav --format pcm16 --plot " + dir + "/x.svg", log);
        for (int tries = 0; tries < 2000 && !Rendering(dir); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(Rendering(dir)) << Read(log);
        kill(pid, signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
        const std::string said = Read(log);
        EXPECT_NE(said.find(signal == SIGINT ? "interrupted by SIGINT" : "interrupted by SIGTERM"), std::string::npos)
            << said;
        // The file says how many frames it holds, and holds them.
        std::vector<std::vector<float>> channels;
        int rate = 0;
        std::string error;
        ASSERT_TRUE(modhost::ReadAudio(dir + "/a.wav", &channels, &rate, &error)) << error;
        ASSERT_EQ(channels.size(), 1u);
        const size_t frames = channels[0].size();
        EXPECT_GT(frames, 50000u);
        EXPECT_LT(frames, 30000u * 44100u);
        EXPECT_EQ(fs::file_size(dir + "/a.wav"), 44 + 2 * frames) << said;
        EXPECT_NE(said.find("'" + dir + "/a.wav' holds the " + std::to_string(frames / 44100)), std::string::npos)
            << said;
        // No plot, and no temporary file left.
        for (const auto& e : fs::directory_iterator(dir)) {
            EXPECT_EQ(e.path().filename().string().find("modhost-"), std::string::npos) << e.path();
            EXPECT_NE(e.path().filename().string(), "x.svg");
        }
    }
}

}  // namespace

namespace {

TEST_F(FilesLeft, ItsPatchesFollowTheSchema) {
    std::string command = "/usr/bin/python3 " + std::string(SE_SOURCE_DIR) + "/tests/docs/patch_schema.py " +
                          SE_SOURCE_DIR + "/docs/patch.schema.json";
    for (const char* name : {"tone", "long", "player", "input"})
        command += " " + dir + "/" + name + ".json";
    EXPECT_EQ(std::system((command + " > /dev/null").c_str()), 0) << command;
}

}  // namespace
