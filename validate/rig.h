// One instance under test, driven as a host drives it, with every check
// that can be made around a call: guard samples around each buffer, writes
// past the frames handed over or into inputs, streaming outputs left
// unwritten (pre-filled with a marked NaN), outputs that are not finite or
// subnormal, status reports stamped in the past, sleep requests while an
// output streams, events a module leaves in its queue, GUI chains that do
// not settle. The rig also counts what the module does inside its calls.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "checks.h"
#include "context.h"
#include "fp_state.h"
#include "interpose.h"
#include "host/src/signal_source.h"
#include "modhost/instance.h"

namespace modhost::validate {

// Bit patterns the rig writes into buffers; a module never produces them.
constexpr uint32_t kUnwrittenBits = 0x7FC5A5A5u;  // streaming output, before the call
constexpr uint32_t kHeldBits = 0x7FC3C3C3u;       // other outputs, before the call
constexpr uint32_t kTailBits = 0x7FC4B0B0u;       // just past the frames handed over (outputs)
constexpr uint32_t kInputTailBits = 0x7FC4C0C0u;  // just past the frames handed over (inputs)
constexpr uint32_t kInputGuardBits = 0x7FC1DEADu; // guards of input buffers (outputs keep the host's)

// What an audio input carries from some clock on.
struct Signal {
    enum class Kind { Constant, Noise, Sine, Sequence };
    Kind kind = Kind::Constant;
    float value = 0.0f;                  // Constant
    float low = -1.0f, high = 1.0f;      // Noise
    uint64_t seed = 0;                   // Noise
    double frequency = 440.0;            // Sine, Hz
    double amplitude = 0.5, offset = 0.0;
    std::vector<float> sequence;         // Sequence: repeats, indexed by the clock

    static Signal Constant(float v);
    static Signal Noise(float low, float high, uint64_t seed);
    static Signal Sine(double frequency, double amplitude, double offset);
    static Signal Sequence(std::vector<float> values);
    // The samples it stands for, from the host's signal source.
    SignalSource Source(float sample_rate) const;
};

struct RigOptions {
    float sample_rate = 44100.0f;
    int32_t block_size = 256;
    int32_t pin_count = -1;
    uint32_t start_clock = 0;
    int32_t guard_samples = 16;
    std::string label;       // names the instance in findings
    bool record = false;     // keep every output sample, for comparisons
    bool split_at_events = false;  // cut host blocks at every event sent
};

// How the host gives a pin its value.
enum class PinWay { None, Audio, Value, Text, Gui };

class Rig : public CallObserver {
public:
    Rig(TestContext& context, const RigOptions& options);
    ~Rig() override;
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    bool created() const { return instance_ != nullptr; }
    Instance& instance() { return *instance_; }
    const Instance& instance() const { return *instance_; }
    const std::string& label() const { return label_; }
    const RigOptions& options() const { return options_; }
    uint32_t clock() const { return instance_ ? instance_->clock() : 0; }

    // The pins by the way the host feeds them, and the outputs it reads.
    PinWay way(int32_t pin) const { return ways_.at(pin); }
    const std::vector<int32_t>& inputs() const { return inputs_; }
    const std::vector<int32_t>& audio_outputs() const { return audio_outputs_; }
    const std::vector<int32_t>& gui_outputs() const { return gui_outputs_; }
    // An audio pin's range in sample units, from its range text (±1 without one).
    void Range(int32_t pin, float* low, float* high) const;

    void Open();
    // Every input gets its default, as a host does at the start.
    void SendDefaults();
    void Close();

    // Events at `time` (not before clock()).
    void SendAudio(int32_t pin, const Signal& signal, int32_t status, uint32_t time);
    void SendValue(int32_t pin, int32_t status, int32_t raw, uint32_t time);
    void SendFloat(int32_t pin, int32_t status, float value, uint32_t time);
    void SendText(int32_t pin, const std::vector<char>& bytes, int32_t status, uint32_t time);
    // A GUI pin's value, set at once (GUI pins carry no time).
    void SetGui(int32_t pin, int32_t raw);
    void SetGuiFloat(int32_t pin, float value);

    // One host block of `frames` frames, with every check (cut at every
    // event when the options say so).
    void RunBlock(int32_t frames);

    // Recorded outputs (RigOptions::record): one channel per audio output,
    // then one per GUI output (sampled at the end of each block).
    const std::vector<std::vector<float>>& recorded() const { return recorded_; }
    std::vector<int32_t> recorded_pins() const;
    uint64_t output_hash() const { return hash_; }
    int64_t frames_run() const { return frames_run_; }
    int64_t process_calls() const { return process_calls_; }
    bool tainted() const { return nonfinite_input_; }
    // Set once running on could only repeat what was found (a GUI chain
    // that does not settle costs the host its whole bound on every value).
    bool stopped() const { return stopped_; }

    // Checks the values the outputs hold now (after a run that should have
    // settled), written in the last block or not.
    void CheckHeldValues();

    void Enter(const ModuleCall& call) override;
    void Leave(const ModuleCall& call) override;

private:
    struct Segment {
        uint32_t start;
        SignalSource source;
    };
    // What one host block showed, handed to each family of checks.
    struct Block {
        uint32_t start = 0, end = 0;
        int32_t frames = 0;
        int32_t tail = 0;            // marked samples past the frames handed over
        bool processed = false;      // the module was called (not asleep)
        std::vector<char> covered;   // frames the module was asked to produce
        std::vector<char> prefilled; // outputs pre-filled as unwritten (streaming)
        std::vector<std::vector<char>> written;  // by pin: the frames the module wrote
        std::vector<int32_t> status_at_start;  // last reported status of each output
    };
    // Status as the host sees it, per audio output (checks_status.cpp).
    struct OutputStatus {
        int32_t status = se::PS_STATIC;
        uint32_t since = 0;                               // the clock it holds from
        bool reported = false;                            // any report at all
        std::vector<std::pair<uint32_t, int32_t>> ahead;  // (from clock, status) not yet in force
        uint32_t last_bits = 0;                           // the sample before this block
    };
    void Classify();
    void Report(Severity severity, CheckId check, int32_t pin, uint32_t clock, const std::string& message);
    bool Documented(const std::string& check, std::string* reason) const;
    void ReportUnlessDocumented(CheckId check, int32_t pin, uint32_t clock, const std::string& message);
    void FillInputs(int32_t frames);
    void RunPiece(int32_t frames);
    void NoteDueEvents(uint32_t start, int32_t frames);
    void PrepareOutputs(Block& b);
    void MarkCovered(Block& b);
    void Record(const Block& b);
    void NoteSent(int32_t pin, uint32_t time);
    void NoteValueInput(int32_t pin, float value);
    void UpdateBucket();
    // The families of checks, each in a file of its own.
    void CheckBuffers(Block& b);             // checks_buffers.cpp
    bool CheckGuards(int32_t* pin, int32_t* offset);
    void ArmGuards();
    void CheckValues(const Block& b);              // checks_values.cpp
    void CheckValueHealth(int32_t pin, uint32_t clock, float value);
    void NoteInput(float value);
    void NoteInputBlock(uint32_t end);
    void CheckStatus(const Block& b);              // checks_status.cpp
    void CheckStatusLies(const Block& b);
    void CheckSleep(const Block& b);
    void CheckRunOn(const Block& b, int32_t output);
    void TakeStatusReports();
    void CheckQueue(const Block& b);               // checks_queue.cpp
    void Audit();                                  // checks_calls.cpp
    void AuditRequest(const TraceEntry& t);
    void EnterCall(const ModuleCall& call);
    void LeaveCall(const ModuleCall& call);
    void CheckGui(const Block& b);                 // checks_gui.cpp

    TestContext& ctx_;
    RigOptions options_;
    std::string label_;
    std::unique_ptr<Instance> instance_;
    std::vector<PinWay> ways_;
    std::vector<int32_t> inputs_, audio_outputs_, gui_outputs_, audio_inputs_;
    std::vector<std::vector<Segment>> segments_;  // by host pin (audio inputs)
    std::vector<std::pair<int32_t, uint32_t>> sent_;  // (pin, time) of events not yet run
    size_t statuses_seen_ = 0;                    // status reports audited and put on their time line
    std::vector<OutputStatus> output_status_;     // by host pin
    std::vector<std::set<int32_t>> items_held_;   // list pins: the indices they held
    std::vector<char> streamed_;                  // audio inputs that were reported streaming
    std::vector<char> value_hostile_;             // value pins now holding a non-finite or huge value
    std::vector<std::vector<float>> recorded_;
    uint64_t hash_ = 1469598103934665603ull;
    int64_t frames_run_ = 0;
    int64_t process_calls_ = 0;
    bool nonfinite_input_ = false;   // ever
    bool subnormal_input_ = false;   // ever
    bool extreme_input_ = false;     // ever
    bool hostile_in_block_ = false;  // a non-finite or huge input in the block being filled
    bool hostile_seen_ = false;      // such an input at some time
    uint32_t hostile_until_ = 0;     // the end of the last block that had one
    bool in_block_ = false;
    bool stopped_ = false;
    bool warned_guard_ = false;
    bool inputs_lied_ = false;       // an input that changes was sent as PS_STATIC or PS_ONCE
    bool stray_seen_ = false;        // a request with a wrong record was found
    bool resume_without_clock_ = false;  // the last MOD_RESUME did not read the clock
    bool clock_read_ = false;        // a clock request since the last call began
    std::vector<ModuleCall::Kind> calls_;
    int32_t process_depth_ = 0;
    FpState fp_before_;
    ResourceCounts process_before_;
    bool load_next_ = false;  // a new text (file name) reached the module and it has not loaded it yet
    bool load_call_ = false;  // the process call in progress is such a call
    int64_t stray_before_ = 0;
    int32_t unannounced_seen_ = 0;
    // Scratch, kept between blocks to save allocations.
    std::vector<std::vector<float>> saved_, input_copy_;
};

// The first place where two recordings differ.
struct Difference {
    bool found = false;
    size_t channel = 0;
    size_t frame = 0;
    float a = 0.0f, b = 0.0f;
};
Difference Compare(const std::vector<std::vector<float>>& a, const std::vector<std::vector<float>>& b);

}  // namespace modhost::validate
