// modhost's command lines as a user types them: each case is a command
// line, the exit code it must give and words its output must hold (or
// must not). The patches and files they use are written to a fresh
// folder first.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio_file.h"

namespace {

// Returns the file's bytes unchanged, with no newline translation, so tests can compare offsets
// and magic bytes. A file that cannot be opened gives an empty string, the same as an empty file;
// a test that needs content therefore has to check for it.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The folder must already exist: an ofstream creates the file but not
// its parents, which is why SetUpTestSuite makes sub before it writes sub/relative.json.
void Write(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// One finished modhost run, as Run returns it. The texts are copies, so a Result stays valid when
// the next run overwrites the two capture files.
struct Result {
    int code;
    std::string out, err;
};

// The tests of this suite share one folder, filled once before the first of them and removed after
// the last. Files a test renders there stay for the tests that follow, so a new test must not rely
// on a name such as a.wav being absent, and must not overwrite a fixture.
class Cli : public ::testing::Test {
protected:
    static std::string dir;

    // Builds all the fixtures before any test runs. It has to be started from the build folder:
    // the paths plugins/ and test_plugins/ below are taken from the current directory. Several
    // expected messages quote a line and column of these patches, so even a blank added to a patch
    // text can fail a case.
    static void SetUpTestSuite() {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char name[] = "/tmp/modhost-cli-XXXXXX";
        dir = mkdtemp(name);
        const std::string src = SE_SOURCE_DIR;
        // A tone as 16-bit PCM (playable), as 32-bit float (not playable by
        // the wave player, but fine as an input source), and at 48 kHz.
        std::vector<std::vector<float>> tone(2, std::vector<float>(4410));
        // The two channels are easy to tell apart: channel 0 is a 441 Hz sine, 100 samples to a
        // period, and channel 1 is a constant 0.25. A constant shows both which channel was read
        // and by how many samples it was shifted.
        for (size_t k = 0; k < tone[0].size(); ++k) {
            tone[0][k] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * 441.0 * k / 44100.0));
            tone[1][k] = 0.25f;
        }
        std::string error;
        ASSERT_TRUE(modhost::WriteWav(dir + "/pcm.wav", tone, 44100, &error, modhost::SampleFormat::Pcm16)) << error;
        // With no format given the samples are written as 32-bit float, which float_file.json
        // needs for its warning. The calls differ only in format and rate, so each refusal or
        // warning has one cause.
        ASSERT_TRUE(modhost::WriteWav(dir + "/float.wav", tone, 44100, &error)) << error;
        // The same 4410 samples labelled 48000 Hz, for the case in which a patch at 44100 Hz must
        // refuse an input at another rate.
        ASSERT_TRUE(modhost::WriteWav(dir + "/at48k.wav", tone, 48000, &error)) << error;
        // Splices a file name into a patch between two raw strings. The name goes into the JSON as
        // it is, so it must hold no quote or backslash.
        auto player = [](const std::string& file) {
            return R"({"seconds": 0.1, "modules": [{"name": "player", "plugin": "wave_player",
                       "values": {"Wave File in": ")" + file + R"(", "Gate": 10}}],
                       "record": ["player.Output L"]})";
        };
        // no_such.wav is not written anywhere here. The render is still expected to exit 0, with a
        // warning that names the file and another that the output is silent.
        Write(dir + "/missing_file.json", player("no_such.wav"));
        Write(dir + "/float_file.json", player("float.wav"));
        Write(dir + "/trimmed.json", R"({"seconds": 0.1, "modules": [{"name": "filter", "plugin": "biquad_filter",
            "values": {"Input": {"sine": {"frequency": 100, "amplitude": 5}}}}],
            "record": ["filter.Output"]})");
        // One patch gives two separate warnings: 99999 lies above the pin's limit of 20000, and
        // the change at 5 s comes after the render's end at 0.1 s. Two cases in the table each
        // look for one of them.
        Write(dir + "/range.json", R"({"seconds": 0.1, "modules": [{"name": "filter", "plugin": "biquad_filter",
            "values": {"Center Freq": 99999}}],
            "changes": [{"time": 5, "pin": "filter.Gain", "value": 3}],
            "record": ["filter.Output"]})");
        // An amplitude of 20 V is twice the 10 V full scale. The pcm16 case must report clipped
        // samples, while the float case must not, since float can hold values beyond full scale.
        Write(dir + "/loud.json", R"({"seconds": 0.1, "modules": [{"name": "delay", "plugin": "unit_delay",
            "values": {"Signal In": {"sine": {"frequency": 441, "amplitude": 20}}}}],
            "record": ["delay.Out"]})");
        // The validator's fixture that outputs NaN for inputs above 5 V, fed
        // 9 to 10 V: the output is not finite from the start to the end.
        // (The biquad filter no longer makes one: it starts afresh.)
        Write(dir + "/blows_up.json", R"({"seconds": 0.1, "modules": [{"name": "nan",
            "plugin": ")" + std::filesystem::current_path().string() + R"(/test_plugins/test_broken_nan.so",
            "values": {"In": {"ramp": {"from": 9, "to": 10, "seconds": 0.1}}}}],
            "record": ["nan.Out"]})");
        // The deliverable and pin names in this patch and the next are one letter off a real name,
        // close enough for modhost to suggest the right one.
        Write(dir + "/misspelt.json", R"({"seconds": 0.1, "modules": [{"name": "d", "plugin": "unit_dely"}],
            "record": ["d.Out"]})");
        Write(dir + "/bad_pin.json", R"({"seconds": 0.1, "modules": [{"name": "d", "plugin": "unit_delay",
            "values": {"Signal Inn": 1}}], "record": ["d.Out"]})");
        // Channels count from 0, so channel 1 is the constant 0.25 of the tone files. At 10 V full
        // scale that is 2.5 V, the peak the file_input case expects.
        auto input = [](const std::string& file) {
            return R"({"seconds": 0.1, "modules": [{"name": "d", "plugin": "unit_delay",
                "values": {"Signal In": {"file": ")" + file + R"(", "channel": 1}}}], "record": ["d.Out"]})";
        };
        Write(dir + "/file_input.json", input("float.wav"));
        Write(dir + "/file_input_48k.json", input("at48k.wav"));
        // The file has channels 0 and 1, so 2 is the first number out of range.
        Write(dir + "/file_input_channel.json", R"({"seconds": 0.1, "modules": [{"name": "d", "plugin": "unit_delay",
                "values": {"Signal In": {"file": "pcm.wav", "channel": 2}}}], "record": ["d.Out"]})");
        // Other tests count on this example's shape: one recorded output, 44100 frames and a peak
        // of 4 V. Changing the example means changing those expectations too.
        ASSERT_EQ(std::system(("cp " + src + "/examples/unit_delay_sine.json " + dir + "/sine.json").c_str()), 0);
        // Patches with one mistake each.
        auto delay = [](const std::string& values, const std::string& rest = "") {
            return R"({"seconds": 0.1, "modules": [{"name": "delay", "plugin": "unit_delay", "values": )" + values +
                   "}]" + rest + R"(, "record": ["delay.Out"]})";
        };
        // The expected position 1:17 is where the value starts, counted from 1: the brace is
        // column 1, the key fills 2 to 14, the colon and blank are 15 and 16, and 44100.5 begins
        // at 17.
        Write(dir + "/fraction_rate.json", R"({"sample_rate": 44100.5, "modules": []})");
        // The message must point at 1:137, the column of the minus sign in -1. The text `delay`
        // puts before the values counts too, so editing that lambda moves this number.
        Write(dir + "/back_ramp.json", delay(R"({"Signal In": {"ramp": {"from": 0, "to": 1, "seconds": -1}}})"));
        Write(dir + "/true_audio.json", delay(R"({"Signal In": true})"));
        Write(dir + "/twice.json", R"({"seconds": 0.1, "seconds": 2, "modules": []})");
        // The line break is part of the test: the error is expected at 2:15. On the second line
        // two blanks, the key, the colon, a blank and the bracket take 14 columns, and the brace
        // that does not belong there is the 15th.
        Write(dir + "/broken.json", "{\"seconds\": 0.1,\n  \"modules\": [}");
        // The expected position 1:78 is that of the empty object after the misspelt key, not of
        // the key itself, which starts at column 68.
        Write(dir + "/typo_key.json", R"({"seconds": 0.1, "modules": [{"name": "d", "plugin": "unit_delay", "valuse": {}}]})");
        Write(dir + "/typo_module.json", delay("{}", R"(, "wires": [{"from": "dealy.Out", "to": "delay.Signal In"}])"));
        // A value too large for the usual fixed notation; the summary is expected to show it as
        // 3.00e+12 V.
        Write(dir + "/huge.json", delay(R"({"Signal In": 3e12})"));
        std::string late;
        // Ten changes at 5, 6 and so on up to 14 s, all after the 0.1 s render ends. Ten of a kind
        // is enough to have the list shortened: three are shown, then a line speaks of 7 more and
        // 10 in all. The --strict case counts 11 warnings, one more than these ten. The separator
        // goes before each entry but the first, which keeps the array valid JSON.
        for (int k = 0; k < 10; ++k) late += std::string(k ? ", " : "") + R"({"time": )" + std::to_string(5 + k) + R"(, "pin": "delay.Signal In", "value": 1})";
        Write(dir + "/late.json", delay("{}", R"(, "changes": [)" + late + "]"));
        // A deliverable named by a path relative to the patch's folder.
        ASSERT_EQ(std::system(("mkdir -p " + dir + "/sub").c_str()), 0);
        // From sub, ../my_delay.so is the copy made in the next step. The case runs in the folder
        // above sub, from where the same path would lead outside the fixtures, so it passes only
        // if the path is resolved from the patch.
        Write(dir + "/sub/relative.json", R"({"seconds": 0.1, "modules": [{"name": "d", "plugin": "../my_delay.so"}],
            "record": ["d.Out"]})");
        // The copy has a name of its own, so finding it proves that the path was used rather than
        // a search for unit_delay. The test of a file in the current folder uses it as well.
        ASSERT_EQ(std::system(("cp plugins/unit_delay.so " + dir + "/my_delay.so").c_str()), 0);
    }

    static void TearDownTestSuite() { std::system(("rm -rf " + dir).c_str()); }

    // Runs modhost through the shell and waits for it. `arguments` are not quoted, so a case may
    // use shell quotes or redirect stdin with <. `env` goes directly before the program and must
    // end in a blank, as in "MODHOST_PROGRESS_AFTER=0 ". An empty `in_dir` keeps the test's own
    // working directory.
    static Result Run(const std::string& arguments, const std::string& in_dir = "", const std::string& env = "") {
        const std::string out = dir + "/stdout.txt", err = dir + "/stderr.txt";
        std::string command = env + std::string(MODHOST_PATH) + " " + arguments + " > " + out + " 2> " + err;
        // The cd comes first so that `env` still applies to modhost and not to cd. The capture
        // files have absolute paths and so stay in the fixture folder whatever the working
        // directory is.
        if (!in_dir.empty()) command = "cd " + in_dir + " && " + command;
        const int status = std::system(command.c_str());
        // A status that is not a normal exit becomes -1, which equals no code a test expects, so
        // such a run cannot pass for an ordinary failure.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
    }
};

std::string Cli::dir;

// One row of the table. `expect` and `forbid` are searched for in stdout and stderr joined
// together, so a row says nothing about which stream carries the words. An empty `expect` is found
// in any output, which leaves only the exit code and the files to check; an empty `forbid` turns
// that check off.
struct Case {
    const char* command;  // $D: the folder of the fixtures
    int code;
    const char* expect;      // in stdout or stderr
    const char* forbid = "";  // in neither
};

std::string Expand(std::string s, const std::string& dir) {
    // Replaces each $D before the shell sees the command, since the shell would take it for a
    // variable. The search starts from the beginning again after each replacement, so it ends only
    // because the folder's own name holds no $D.
    for (size_t at = s.find("$D"); at != std::string::npos; at = s.find("$D")) s.replace(at, 2, dir);
    return s;
}

// Every file of the fixture folder (links as what they name) with its
// bytes and its inode: an output is written under another name and
// renamed, so a file written again has a new inode even when its bytes
// are the same. The command's own stdout and stderr are left out.
std::map<std::string, std::pair<std::string, ino_t>> Files(const std::string& dir) {
    std::map<std::string, std::pair<std::string, ino_t>> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
        // Names are relative to the folder, such as sub/relative.json, the form OutputsOf gives
        // too, so the two can be compared.
        const std::string name = std::filesystem::relative(e.path(), dir).string();
        // terminal.txt is the log OnATerminal writes; like the two capture files it comes from the
        // test and not from modhost.
        if (e.is_directory() || name == "stdout.txt" || name == "stderr.txt" || name == "terminal.txt") continue;
        struct stat st {};
        // stat follows a link, so the inode belongs to the same file whose bytes are read on the
        // next line.
        stat(e.path().c_str(), &st);
        files[name] = {Read(e.path().string()), st.st_ino};
    }
    return files;
}

// The files a command line names as its outputs (-o, --plot, --json,
// --csv; not stdout), relative to the fixture folder.
std::set<std::string> OutputsOf(const std::string& command, const std::string& dir) {
    // The words are split at blanks with no regard for quotes. A quoted pin name falls into
    // several words, which does no harm, but an output path in a case must hold no blank and must
    // be a word of its own after its option.
    std::istringstream words(command);
    std::set<std::string> outputs;
    std::string word, before;
    while (words >> word) {
        if ((before == "-o" || before == "--plot" || before == "--json" || before == "--csv") && word != "-") {
            // A path under the folder loses that prefix, and any other is kept as written:
            // $D/a.wav and a.wav both become a.wav. This is right because the cases run with the
            // fixture folder as their current directory.
            outputs.insert(word.rfind(dir + "/", 0) == 0 ? word.substr(dir.size() + 1) : word);
        }
        before = word;
    }
    return outputs;
}

// The command lines, from the fixture folder ($D).
const Case kCommandLines[] = {
    // Unknown options, malformed numbers and names: exit 2, the option named.
    {"render $D/sine.json -o $D/a.wav --bogus", 2, "--bogus"},
    {"info unit_delay --jsn", 2, "--jsn"},
    {"render $D/sine.json -o $D/a.wav --seconds abc", 2, "--seconds: 'abc' is not a number"},
    {"render $D/sine.json -o $D/a.wav --rate 44100x", 2, "--rate: '44100x' is not a number"},
    {"render $D/sine.json -o $D/a.wav --block 0", 2, "--block: '0' must be from 1"},
    {"render $D/sine.json -o $D/a.wav --seconds -1", 2, "--seconds"},
    {"render $D/sine.json", 2, "--output is required"},
    {"validate unit_delay --seed xyz", 2, "--seed: a seed is a whole number"},
    {"validate unit_delay --level 11", 2, "--level: '11' must be from 1 to 10"},
    {"validate unit_delay --test lnt", 2, "did you mean 'lint'?"},
    {"response biquad_filter --from Input --to Output -o $D/r.svg --points x", 2, "--points"},
    {"response biquad_filter --from Input --to Output -o $D/r.svg -q", 0, "", "peak"},
    {"rendr $D/sine.json", 2, "unknown command 'rendr'; did you mean 'render'?"},
    {"", 2, "modhost --help"},
    // Help for every command on stdout, exit 0; the version.
    {"--help", 0, "render"},
    {"info --help", 0, "--json"},
    {"render --help", 0, "--shared-scale"},
    {"validate --help", 0, "--level"},
    {"response --help", 0, "--exact"},
    {"--version", 0, "modhost 1."},
    // Deliverables: suggestions and the folders searched; paths.
    {"info unit_dely", 1, "did you mean 'unit_delay'?"},
    {"info unit_dely", 1, "looked for unit_dely.so in:"},
    {"render $D/misspelt.json -o $D/a.wav", 1, "did you mean 'unit_delay'?"},
    {"info ./nowhere/x.so", 1, "nowhere/x.so"},
    {"render $D/bad_pin.json -o $D/a.wav", 1, "did you mean 'Signal In'?"},
    {"response biquad_filter --from Inptu --to Output -o $D/r.svg", 1, "did you mean 'Input'?"},
    // Left out, --from and --to are a deliverable's one signal input and
    // output, as its descriptor says; a stereo pair or a patch needs them.
    {"response unit_delay -o -", 0, "unit_delay: Signal In to Out"},
    {"response biquad_filter --to Output -o -", 0, "biquad_filter: Input to Output"},
    {"response stereo_balance -o $D/r.svg", 2, "--from is needed: name one of Audio_L, Audio_R"},
    {"response stereo_balance --from Audio_L -o $D/r.svg", 2, "--to is needed: name one of Left, Right"},
    {"response autolist_values -o $D/r.svg", 2, "the module has no signal input"},
    {"response $D/sine.json -o $D/r.svg", 2, "a patch needs --from and --to"},
    // Pin texts with blanks around them are found by their names.
    {"render $D/trimmed.json -o $D/a.wav", 0, "filter.Output", "warning"},
    // Outputs: type by extension, refusals before anything renders.
    {"render $D/sine.json -o $D/sine.json", 2, "cannot tell the file type"},
    {"render $D/sine.json -o $D/a.mp3", 2, "use .wav, .flac, .aiff, .w64 or .rf64"},
    {"render $D/sine.json -o $D/a.flac --format float", 2, "FLAC files cannot store float samples"},
    {"render $D/sine.json -o $D/a.wav --format pcm8", 2, "--format is float, pcm16, pcm24 or pcm32"},
    {"render $D/file_input.json -o $D/float.wav", 2, "is also an input"},
    {"render $D/float_file.json -o $D/float.wav", 2, "is also an input"},
    {"render $D/sine.json -o $D/no/such/folder/a.wav", 1, "cannot write", "rendered"},
    {"render $D/sine.json -o $D/a.flac", 0, "FLAC, pcm24"},
    {"render $D/sine.json -o $D/a.aiff --format pcm16", 0, "AIFF, pcm16"},
    {"render $D/sine.json -o $D/a.w64", 0, "W64, float"},
    {"render $D/sine.json -o $D/a.rf64", 0, "RF64, float"},
    {"render $D/sine.json -o - -q", 0, "RIFF"},
    {"render $D/sine.json -o - --json -", 2, "cannot both go to stdout"},
    // Summaries and warnings.
    {"render $D/sine.json -o $D/a.wav", 0, "peak    4.000 V", "warning"},
    {"render $D/sine.json -o $D/a.wav -q", 0, "", "peak"},
    {"render $D/sine.json -o $D/a.wav -v", 0, "module 'delay': ", "reads '"},
    {"render $D/sine.json -o $D/a.wav -vv", 0, "modhost: reads '$D/sine.json'"},
    {"render $D/sine.json -o $D/a.wav -vv", 0, "/.a.wav.modhost-"},
    {"render $D/sine.json -o $D/a.wav -vv -q", 0, "", "reads"},
    {"render $D/missing_file.json -o $D/a.wav", 0, "no_such.wav': the wave player plays silence: the file cannot be opened"},
    {"render $D/missing_file.json -o $D/a.wav", 0, "is silent"},
    {"render $D/float_file.json -o $D/a.wav", 0, "float.wav': the wave player plays silence: its samples are 32-bit floating point"},
    {"render $D/range.json -o $D/a.wav", 0, "'filter.Center Freq' = 99999 is outside its range 0 to 20000"},
    {"render $D/range.json -o $D/a.wav", 0, "comes after the render's end at 0.1 s"},
    {"render $D/loud.json -o $D/a.wav --format pcm16", 0, "samples beyond full scale (10 V) were clipped"},
    {"render $D/loud.json -o $D/a.wav", 0, "clipped -", "were clipped"},
    {"render $D/blows_up.json -o $D/a.wav", 0, "'nan.Out' went non-finite at"},
    {"render $D/blows_up.json -o $D/a.wav", 0, "to the end"},
    // Inputs from files.
    {"render $D/file_input.json -o $D/a.wav", 0, "peak    2.500 V"},
    {"render $D/file_input_48k.json -o $D/a.wav", 1, "is at 48000 Hz, the patch runs at 44100 Hz"},
    {"render $D/file_input_channel.json -o $D/a.wav", 1, "has 2 channel(s), numbered from 0"},
    // Nonsense is refused with a reason, never taken for something else.
    {"render $D/sine.json -o $D/a.wav --seconds 0x10", 2, "--seconds: '0x10' is not a number"},
    {"render $D/sine.json -o $D/a.wav --rate 44100.5", 2, "'44100.5' is not a whole number of Hz"},
    {"render $D/fraction_rate.json -o $D/a.wav", 1,
     "fraction_rate.json:1:17: sample_rate: a rate from 1 to 10000000 Hz is expected, a whole"},
    {"render $D/back_ramp.json -o $D/a.wav", 1,
     "back_ramp.json:1:137: module 1 value of 'Signal In' ramp seconds: a length from 0 to 86400 seconds is expected, "
     "not -1"},
    {"render $D/true_audio.json -o $D/a.wav", 1, "'delay.Signal In' is an audio pin and takes volts, not true"},
    {"render $D/twice.json -o $D/a.wav", 1, "twice.json: the key 'seconds' is given twice in one object"},
    {"render $D/broken.json -o $D/a.wav", 1, "broken.json:2:15: not valid JSON: syntax error"},
    {"render $D/typo_key.json -o $D/a.wav", 1, "typo_key.json:1:78: module 1: unknown key 'valuse'; did you mean 'values'?"},
    {"render $D/typo_module.json -o $D/a.wav", 1, "wire 1: no module named 'dealy'; did you mean 'delay'?"},
    {"render $D/none.json -o $D/a.wav", 1, "cannot read '$D/none.json': no such file"},
    {"render $D/sub -o $D/a.wav", 1, "'$D/sub' is a folder"},
    {"info $D/sub", 1, "no deliverable '$D/sub': it is a folder"},
    {"info ./none.so", 1, "no deliverable './none.so': no such file"},
    {"apply stereo_balance $D/sub -o $D/bal.wav", 1, "cannot read '$D/sub': it is a folder"},
    {"response biquad_filter --from 'Center Freq' --to Output -o $D/r.svg", 1, "does not answer an impulse"},
    {"--bogus", 2, "unknown option '--bogus'"},
    {"-V", 2, "unknown option '-V'"},
    {"--versio", 2, "did you mean '--version'?"},
    // One value per option unless it is repeated.
    {"validate --test lint unit_delay --list", 0, "lint", "no test"},
    {"info --plugins $D unit_delay", 0, "TW_Unit_Delay"},
    {"validate unit_delay -q --test lint", 0, "0 FAIL", "  NOTE "},
    {"validate unit_delay --test determinism -v", 0, "ok   determinism", "hash"},
    {"validate unit_delay --test determinism -vv", 0, "  hash "},
    // - is stdin or stdout.
    {"render - -o $D/a.wav < $D/sine.json", 0, "peak    4.000 V"},
    {"render - -o - -q < $D/sine.json", 0, "RIFF"},
    {"response biquad_filter --from Input --to Output -o -", 0, "<svg"},
    {"response biquad_filter --from Input --to Output --csv - -q", 0, "curve,frequency_hz"},
    {"render $D/sine.json -o $D/a.wav --plot -", 0, "<svg", "wrote -"},
    // Relative deliverable paths from the patch's folder.
    {"render sub/relative.json -o a.wav", 0, "d.Out"},
    // Summaries stay readable: huge values, many warnings of a kind.
    {"render $D/huge.json -o $D/a.wav", 0, "peak 3.00e+12 V"},
    {"render $D/late.json -o $D/a.wav", 0, "7 more warnings like the 3 above (10 in all)", "change 4 "},
    // --strict fails on any warning; dither is named in the summary.
    {"render $D/late.json -o $D/a.wav --strict", 1, "--strict: 11 warning(s)"},
    {"render $D/sine.json -o $D/a.wav --strict", 0, "wrote"},
    {"render $D/sine.json -o $D/a.wav --format pcm16", 0, "(WAV, pcm16, TPDF dither)"},
    {"render $D/sine.json -o $D/a.wav --format pcm24 --no-dither", 0, "(WAV, pcm24)"},
    {"render $D/sine.json -o $D/a.wav --no-dither", 0, "(WAV, float)"},
    // list and apply.
    {"list", 0, "unit_delay           effect   A            2  /"},
    // The player's kind comes from its descriptor: its gate, pitch and
    // position inputs are controls, so it is a source and apply plays no
    // file into them.
    {"list", 0, "wave_player          source   B           16  /"},
    {"apply wave_player $D/pcm.wav -o $D/w.wav", 2, "has 2 channel(s) and QV_Reelmont2+ takes 0 signal input(s)"},
    {"list --json", 0, "\"kind\": \"effect\""},
    {"apply stereo_balance $D/pcm.wav -o $D/bal.wav --set 'Balance +/-5=2'", 0,
     "apply: channel 1 -> 'Audio_L', channel 2 -> 'Audio_R'; writing 'Left', 'Right'"},
    {"apply stereo_balance $D/pcm.wav -o $D/bal.wav --format pcm16", 0, "(WAV, pcm16, TPDF dither)"},
    {"apply unit_delay $D/pcm.wav -o $D/d.wav", 2, "has 2 channel(s) and TW_Unit_Delay takes 1 signal input(s)"},
    {"apply stereo_balance $D/pcm.wav -o $D/pcm.wav", 2, "is also an input"},
    {"apply stereo_balance $D/pcm.wav -o $D/bal.wav --set Balance", 2, "--set takes PIN=VALUE"},
    {"apply stereo_balance $D/none.wav -o $D/bal.wav", 1, "cannot read '$D/none.wav': no such file"},
    // sweep: outputs against one held input.
    {"sweep stereo_balance --pin 'Balance +/-5' --from -5 --to 5 --points 3 --set Audio_L=10 --set Audio_R=10 "
     "--each Mode=Linear,Analogue2 --csv -",
     0, "Linear,Left,0,10\nLinear,Left,5,0\nLinear,Right,-5,0\nLinear,Right,0,10\nLinear,Right,5,10\nAnalogue2,Left,-5,10"},
    {"sweep stereo_balance --pin 'Balance +/-5' --from -5 --to 5 -o $D/s.svg --csv $D/s.svg", 2, "cannot both go to"},
    {"sweep stereo_balance --pin 'Balance +/-5' --from -5 --to 5", 2, "sweep needs -o OUT.svg or --csv"},
};

// Runs the rows in order in the one folder, with a snapshot of its files before and after each. An
// a.wav left by one row is the old file that the next row must replace or leave alone.
TEST_F(Cli, CommandLinesGiveTheirExitCodesMessagesAndFiles) {
    for (const Case& c : kCommandLines) {
        const std::string command = Expand(c.command, dir);
        const auto before = Files(dir);
        const Result r = Run(command, dir);
        const std::string both = r.out + r.err;
        // A command that fails leaves every file as it was; one that
        // succeeds writes its outputs and nothing else.
        const auto after = Files(dir);
        // The expected exit code decides, not the actual one. A row that should fail gets an empty
        // set, so even the output it names must be unchanged or still absent.
        const std::set<std::string> written = c.code == 0 ? OutputsOf(command, dir) : std::set<std::string>();
        for (const auto& [name, file] : after) {
            const auto old = before.find(name);
            if (written.count(name)) {
                // A named output passes if it is new or has another inode. The old file still
                // exists while its replacement is being written, so the two cannot share an inode
                // number, and a rewrite with equal bytes is still seen.
                EXPECT_TRUE(old == before.end() || old->second.second != file.second)
                    << "not written: " << name << "\nmodhost " << command;
            } else {
                // For the other files bytes and inode must both match, so a temporary file left
                // behind, an edited fixture and one rewritten with the same content all fail here.
                EXPECT_TRUE(old != before.end() && old->second == file)
                    << (old == before.end() ? "left behind: " : "changed: ") << name << "\nmodhost " << command;
            }
        }
        // The loop above goes through the files that exist afterwards and cannot notice one that
        // has gone.
        for (const auto& [name, file] : before) EXPECT_TRUE(after.count(name)) << "removed: " << name;
        EXPECT_EQ(r.code, c.code) << "modhost " << command << "\n" << both;
        EXPECT_NE(both.find(Expand(c.expect, dir)), std::string::npos) << "modhost " << command << "\n" << both;
        // find gives 0 for an empty string, so without this test a row with no forbidden words
        // would fail. `forbid` is not expanded, unlike `expect`, so $D cannot be used in it.
        if (*c.forbid) {
            EXPECT_EQ(both.find(c.forbid), std::string::npos) << "modhost " << command << "\n" << both;
        }
    }
}

// Looks at the two streams separately, which the table does not: help that was asked for leaves
// stderr empty, and a usage error leaves stdout empty, so neither mixes with piped data.
TEST_F(Cli, HelpGoesToStdoutAndErrorsToStderr) {
    const Result help = Run("render --help");
    EXPECT_EQ(help.err, "");
    for (const char* option : {"--output", "--format", "--seconds", "--rate", "--block", "--plot", "--shared-scale",
                               "--json", "--plugins", "--quiet", "--verbose"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    const Result bad = Run("render --bogus");
    EXPECT_EQ(bad.out, "");
    EXPECT_NE(bad.err, "");
}

// `script` runs a command on a terminal of its own and copies what it
// shows into the file given.
std::string OnATerminal(const std::string& arguments, const std::string& dir) {
    const std::string log = dir + "/terminal.txt";
    // The whole command sits between single quotes for script's -c, so `arguments` must not hold a
    // single quote. The variable is set for script and inherited by modhost, which makes progress
    // appear at once instead of after a delay.
    const std::string command = "MODHOST_PROGRESS_AFTER=0 script -qec '" + std::string(MODHOST_PATH) + " " +
                                arguments + "' " + log + " > /dev/null 2>&1";
    // The exit status is not used; callers judge by the text in the log alone.
    std::system(command.c_str());
    return Read(log);
}

TEST_F(Cli, ProgressIsShownOnATerminalOnly) {
    // Progress from the start (MODHOST_PROGRESS_AFTER=0), but never into a file.
    const std::string render = "render " + dir + "/sine.json -o " + dir + "/a.wav --seconds 5";
    const Result r = Run(render, "", "MODHOST_PROGRESS_AFTER=0 ");
    EXPECT_EQ(r.code, 0);
    // Progress redraws its line with a carriage return, so the absence of one in both captured
    // streams shows that none was written, although the variable asks for it from the start.
    EXPECT_EQ(r.err.find('\r'), std::string::npos);
    EXPECT_EQ(r.out.find('\r'), std::string::npos);
    EXPECT_NE(OnATerminal(render, dir).find("\rrendering"), std::string::npos);
    // With -q the word must be missing even on a terminal, where the line before has just shown
    // that it appears.
    EXPECT_EQ(OnATerminal(render + " -q", dir).find("rendering"), std::string::npos);
}

TEST_F(Cli, AudioIsNotWrittenOntoATerminal) {
    const std::string shown = OnATerminal("render " + dir + "/sine.json -o -", dir);
    EXPECT_NE(shown.find("stdout is a terminal"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("RIFF"), std::string::npos);
}

TEST_F(Cli, AFileInTheCurrentFolderIsTakenAsAPath) {
    // The name has no ./ in front, and the run takes place in the folder that holds the file. The
    // output is expected to show it with ./ added, as a path and not as a name to search for.
    const Result r = Run("info my_delay.so", dir);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("./my_delay.so"), std::string::npos) << r.out;
}

TEST_F(Cli, TheOutputFileIsOfTheTypeItsExtensionNames) {
    const std::pair<const char*, const char*> types[] = {
        {"wav", "RIFF"}, {"flac", "fLaC"}, {"aiff", "FORM"}, {"w64", "riff"}, {"rf64", "RF64"}};
    for (const auto& [extension, magic] : types) {
        const std::string out = dir + "/typed." + extension;
        ASSERT_EQ(Run("render " + dir + "/sine.json -o " + out + " -q").code, 0) << extension;
        // The first four bytes tell the container apart whatever the extension says; W64 differs
        // from WAV here only in its lower case.
        EXPECT_EQ(Read(out).substr(0, 4), magic) << extension;
        std::vector<std::vector<float>> channels;
        int rate = 0;
        std::string error;
        ASSERT_TRUE(modhost::ReadAudio(out, &channels, &rate, &error)) << error;
        // An ASSERT, because the next line indexes the first channel and must not run when there
        // is none.
        ASSERT_EQ(channels.size(), 1u) << extension;
        EXPECT_EQ(channels[0].size(), 44100u) << extension;
    }
}

TEST_F(Cli, StdoutCarriesTheSameWavAsAFile) {
    ASSERT_EQ(Run("render " + dir + "/sine.json -o " + dir + "/file.wav --format pcm24 -q").code, 0);
    const std::string streamed = dir + "/streamed.wav";
    // The pipe to cat matters: a pipe cannot be rewound, while a plain redirection gives modhost a
    // seekable file and would not test streaming. The shell reports the status of cat, so a failed
    // render shows up below, when the stream is read as audio.
    ASSERT_EQ(std::system((std::string(MODHOST_PATH) + " render " + dir + "/sine.json -o - --format pcm24 -q | cat > " +
                           streamed)
                              .c_str()),
              0);
    std::vector<std::vector<float>> a, b;
    int rate_a = 0, rate_b = 0;
    std::string error;
    ASSERT_TRUE(modhost::ReadAudio(dir + "/file.wav", &a, &rate_a, &error)) << error;
    ASSERT_TRUE(modhost::ReadAudio(streamed, &b, &rate_b, &error)) << error;
    EXPECT_EQ(rate_a, rate_b);
    ASSERT_EQ(a.size(), 1u);
    // Exact equality of the samples. Any noise added in the conversion to 24 bits must therefore
    // be the same in both runs.
    EXPECT_EQ(a, b);
    EXPECT_EQ(a[0].size(), 44100u);
}

TEST_F(Cli, TheJsonSummaryNamesEveryOutputAndWarning) {
    const Result r = Run("render " + dir + "/blows_up.json -o " + dir + "/a.wav --json -");
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("\"name\": \"nan.Out\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"non_finite\": "), std::string::npos);
    EXPECT_NE(r.out.find("went non-finite"), std::string::npos);
    // The four blanks are those of the text summary's layout, as in "peak    4.000 V", so a JSON
    // key that contains the word peak does not match.
    EXPECT_EQ(r.out.find("peak    "), std::string::npos) << "the text summary stays out of the JSON";
}

TEST_F(Cli, AFileInputPlaysItsChannelThroughTheModule) {
    ASSERT_EQ(Run("render " + dir + "/file_input.json -o " + dir + "/through.wav -q").code, 0);
    std::vector<std::vector<float>> out;
    int rate = 0;
    std::string error;
    ASSERT_TRUE(modhost::ReadAudio(dir + "/through.wav", &out, &rate, &error)) << error;
    ASSERT_EQ(out.size(), 1u);
    // 0.1 s at 44100 Hz is 4410 frames, and this check also guards the fixed indices below, the
    // last of which is 4409.
    ASSERT_EQ(out[0].size(), 4410u);
    // Channel 1 holds 0.25 for 4410 samples; the delay shifts it by one.
    EXPECT_EQ(out[0][0], 0.0f);
    // The first input sample comes out at index 1. A sample taken from channel 0 would be part of
    // the sine, and a missing delay would put 0.25 at index 0.
    EXPECT_EQ(out[0][1], 0.25f);
    EXPECT_EQ(out[0][4409], 0.25f);
}

}  // namespace

namespace {

// Gives the first channel only. It uses EXPECT because ASSERT needs a function that returns void;
// after a failed read the caller gets an empty vector and must check the size before using it.
std::vector<float> Samples(const std::string& path) {
    std::vector<std::vector<float>> channels;
    int rate = 0;
    std::string error;
    EXPECT_TRUE(modhost::ReadAudio(path, &channels, &rate, &error)) << error;
    return channels.empty() ? std::vector<float>() : channels[0];
}

TEST_F(Cli, DitherIsTriangularNoiseOfOneStepTheSameOnEveryRun) {
    // The command ends in the folder's path, so each run below appends its own file name and, for
    // the last, one more option.
    const std::string render = "render " + dir + "/sine.json --format pcm16 -q -o " + dir;
    ASSERT_EQ(Run(render + "/d1.wav").code, 0);
    ASSERT_EQ(Run(render + "/d2.wav").code, 0);
    ASSERT_EQ(Run(render + "/plain.wav --no-dither").code, 0);
    // Compares the bytes after the first 44, the size of a plain PCM WAV header, so the sample
    // data has to be the same in both runs. substr throws if the file is shorter than that, and
    // the exit codes are asserted first.
    EXPECT_EQ(Read(dir + "/d1.wav").substr(44), Read(dir + "/d2.wav").substr(44));
    const std::vector<float> d = Samples(dir + "/d1.wav"), plain = Samples(dir + "/plain.wav");
    ASSERT_EQ(d.size(), plain.size());
    ASSERT_EQ(d.size(), 44100u);
    // Each sample moves by at most one step, many move, up and down alike.
    int up = 0, down = 0;
    double worst = 0.0;
    for (size_t k = 0; k < d.size(); ++k) {
        // One 16-bit step is 1/32768 of full scale, so the product counts steps: codes 6 and 5
        // differ by 1/32768, which gives 1.0. Both files hold whole codes, so the result is a
        // whole number, and the 0.5 limits below only separate no move from a move.
        const double steps = (static_cast<double>(d[k]) - plain[k]) * 32768.0;
        worst = std::max(worst, std::fabs(steps));
        up += steps > 0.5;
        down += steps < -0.5;
    }
    EXPECT_LE(worst, 1.0 + 1e-9);
    // For triangular noise of up to one step either way, with evenly spread rounding errors, about
    // a sixth of the samples move up and a sixth down, some 7350 of 44100 each. The limit of 4000
    // leaves room for the shape of the sine, and noise that rarely changes a sample still fails.
    EXPECT_GT(up, 4000);
    EXPECT_GT(down, 4000);
    // Far more moves one way than the other would mean that the noise shifts the signal by a
    // constant amount.
    EXPECT_LT(std::abs(up - down), 1000);
}

TEST_F(Cli, ValidateJsonOnStdoutIsTheJsonAlone) {
    const Result r = Run("validate unit_delay --test lint --json -");
    EXPECT_EQ(r.code, 0) << r.err;
    // Must stop the test here, since front() on an empty string is undefined and the subtraction
    // below would wrap around.
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.front(), '{') << r.out;
    // The closing brace and one newline must be the last bytes, so a summary line printed after
    // the JSON fails even when the start looks right.
    EXPECT_EQ(r.out.substr(r.out.size() - 2), "}\n");
    EXPECT_NE(r.err.find("modhost validate: 0 FAIL"), std::string::npos) << r.err;
}

}  // namespace

namespace {

// What the bash completion offers for a command line typed so far (the
// last word is the one being completed).
std::string Completions(const std::string& words) {
    // The folder of the modhost under test goes first on PATH, so a modhost called by name in the
    // completion script is this one and not an installed copy.
    const std::string bin = std::string(MODHOST_PATH).substr(0, std::string(MODHOST_PATH).find_last_of('/'));
    const std::string script = std::string(SE_SOURCE_DIR) + "/host/tool/completion/modhost.bash";
    // Does by hand what bash does on Tab: fills COMP_WORDS, sets COMP_CWORD to the last index and
    // calls the function, which leaves its offers in COMPREPLY. "modhost render x.json --no" is
    // four words, so the index is 3. The outer shell expands $PATH, while the single quotes keep
    // the rest for bash, so `words` must hold no single quote.
    const std::string command = "PATH=" + bin + ":$PATH bash -c 'source " + script + "; COMP_WORDS=(" + words +
                                "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _modhost; echo \"${COMPREPLY[*]}\"'";
    // If the pipe cannot be opened, the loop and the pclose below are skipped and the result is an
    // empty string.
    FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (p && std::fgets(buffer, sizeof buffer, p)) out += buffer;
    if (p) pclose(p);
    return out;
}

TEST_F(Cli, BashCompletionOffersCommandsOptionsAndDeliverables) {
    const struct {
        const char* words;
        // Looked for as one piece of text in the offers joined by blanks, so "render response"
        // also fixes their order. The empty string in the last row is found in anything, which
        // leaves only the option that must not be offered there.
        const char* offered;
        const char* not_offered;
    } cases[] = {
        {"modhost re", "render response", "validate"},
        {"modhost ap", "apply", "render"},
        {"modhost sw", "sweep", "render"},
        {"modhost render x.json --no", "--no-dither", "--markdown"},
        {"modhost render x.json --format pc", "pcm16 pcm24 pcm32", "float"},
        {"modhost apply unit", "unit_delay", "biquad_filter"},
        {"modhost validate --st", "", "--strict"},
    };
    for (const auto& c : cases) {
        const std::string offered = Completions(c.words);
        EXPECT_NE(offered.find(c.offered), std::string::npos) << c.words << ": " << offered;
        EXPECT_EQ(offered.find(c.not_offered), std::string::npos) << c.words << ": " << offered;
    }
}

}  // namespace

namespace {

TEST_F(Cli, TheFixturePatchesFollowTheSchemaAndItsRefusalsAgreeWithModhost) {
    // modhost refuses these too, and for reasons the schema can see.
    const char* refused[] = {"fraction_rate", "back_ramp", "typo_key", "broken"};
    // Patches the schema cannot fault (an unknown deliverable, pin or
    // module, true on an audio pin) and patches that render.
    const char* follow[] = {"missing_file", "float_file", "trimmed",   "range",      "loud",        "blows_up",
                            "misspelt",     "bad_pin",    "file_input", "file_input_48k", "file_input_channel",
                            "sine",         "true_audio", "typo_module", "huge",     "late",        "sub/relative"};
    // The script is given the schema, then the patches that must follow it, then --refused and
    // those that must not. The order counts, because the option divides the two lists.
    std::string command = "/usr/bin/python3 " + std::string(SE_SOURCE_DIR) + "/tests/docs/patch_schema.py " +
                          SE_SOURCE_DIR + "/docs/patch.schema.json";
    for (const char* name : follow) command += " " + dir + "/" + name + ".json";
    command += " --refused";
    for (const char* name : refused) command += " " + dir + "/" + name + ".json";
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    std::string said;
    char buffer[4096];
    while (p && std::fgets(buffer, sizeof buffer, p)) said += buffer;
    // pclose waits for the script and gives its status, 0 only after a normal exit with code 0.
    // When the pipe could not be opened, -1 makes the check below fail.
    const int status = p ? pclose(p) : -1;
    EXPECT_EQ(status, 0) << said;
    // 17 names in `follow` and 4 in `refused` make 21. A patch added to either list must raise the
    // number here, and the fixed count keeps a script that checked fewer files from passing.
    EXPECT_NE(said.find("21 patch files checked, 0 disagree"), std::string::npos) << said;
}

}  // namespace

namespace {

// sox reads the header and the first samples from the pipe at once;
// a header written apart from them made soxi fail.
TEST_F(Cli, SoxReadsTheStdoutWavFromAPipe) {
    for (const char* format : {"float", "pcm16", "pcm24"}) {
        // How much of the stream a first read of the pipe gets can change from run to run, so each
        // format is tried three times.
        for (int run = 0; run < 3; ++run) {
            // The redirection belongs to soxi alone, the last command of the pipe: its error text
            // takes the place of the number and is then shown by the failed comparison. With -s
            // soxi prints the number of samples.
            const std::string command = std::string(MODHOST_PATH) + " render " + dir + "/sine.json -o - -q --format " +
                                        format + " | soxi -s - 2>&1";
            FILE* p = popen(command.c_str(), "r");
            char line[256] = "";
            // When fgets meets the end before reading anything, the line is left empty and the
            // comparison fails, rather than being made with leftover text.
            if (p && !std::fgets(line, sizeof line, p)) line[0] = '\0';
            if (p) pclose(p);
            EXPECT_STREQ(line, "44100\n") << format << ", run " << run;
        }
    }
}

}  // namespace

namespace {

// A file on stdout is that file alone; the words go to stderr.
TEST_F(Cli, AFileOnStdoutIsAloneThere) {
    // Each row names what stdout must begin with and which words must be on stderr; empty `words`
    // leave stderr unchecked. The streams are looked at apart here, while the command-line table
    // joins them and could not see a summary on the wrong one.
    const struct {
        const char* command;
        const char* starts;
        const char* words;
    } cases[] = {
        {"render $D/sine.json -o $D/a.wav --plot -", "<svg", "peak"},
        {"render $D/sine.json -o - --json $D/a.json", "RIFF", "peak"},
        {"render $D/sine.json -o $D/a.wav --json -", "{", ""},
        {"response biquad_filter --from Input --to Output -o - --csv $D/r.csv", "<svg", "wrote $D/r.csv"},
        {"response biquad_filter --from Input --to Output -o $D/r.svg --csv -", "curve,", "wrote $D/r.svg"},
    };
    for (const auto& c : cases) {
        const Result r = Run(Expand(c.command, dir), dir);
        EXPECT_EQ(r.code, 0) << c.command << "\n" << r.err;
        // rfind from position 0 can match only at the very start, so a single character of text
        // before the file fails. The message shows no more than 200 bytes, as the output may be a
        // whole WAV.
        EXPECT_EQ(r.out.rfind(c.starts, 0), 0u) << c.command << "\n" << r.out.substr(0, 200);
        EXPECT_NE(r.err.find(Expand(c.words, dir)), std::string::npos) << c.command << "\n" << r.err;
    }
}

}  // namespace
