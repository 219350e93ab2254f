/*
 * Gives the player its identity and pin table, and handles what happens between render calls:
 * setup, pin changes, choice of process routine and file load. A new file name only drops the old
 * file and resets position and window; the render routines then call LoadFile, which fills in the
 * frame count, rate ratio and loop points they work from. Direction, gate mode, repeat and input
 * statuses take effect through PinChanged, which ends by installing a routine. Both sides share
 * the transport state, so a load or pin change has to leave it consistent for the next sample.
 */
#include "wave_player.h"

#include <cstring>
#include <limits>
#include <new>

#include "ModuleEntry.h"
#include "PitchTable.h"
#include "descriptor.h"

namespace wave_player {

using namespace se;

namespace {

const char kAbout[] =
    "Reelmont2+ Wave Player V1.0.1\n"
    "Written for this module collection by its developers.\n"
    "\n"
    "\n"
    "Plays 16-bit and 24-bit PCM WAVE files recorded at any sample rate.\n"
    "Features gated start and stop, rewind, variable play position within file,\n"
    "variable pitch, forward and reverse playback, adjustable start and end points,\n"
    "and repeat. Repeat will optionally use file loop points if present.\n"
    "\n"
    "Inputs:\n"
    "\n"
    "   Gate\n"
    "\t- Trigger mode - Starts play. Play continues until end (fwd) or start (rev).\n"
    "\t- Off/On mode - Module plays when gate is positive, stops when 0 or below.\n"
    "\n"
    "   Rewind\n"
    "\t- Full mode - Returns to start (fwd) or end (rev) position.\n"
    "\t- File Pos mode - Returns to File Pos.\n"
    "\n"
    "   Wave File in - Name of the .wav file to be played\n"
    "\n"
    "   File Pos - Moves read pointer to any position in the file;\n"
    "\tserves as repeat and rewind target.\n"
    "\t(0 - 10, 0 = start of file, 10 = end)\n"
    "\tNote: This is not a scrub function.\n"
    "\n"
    "   Start Adj - Adjusts the start position. (0 - 10, 0 = start of file, 10 = end)\n"
    "\n"
    "   End Adj - Adjusts the end position. (0 - 10, 0 = start of file, 10 = end)\n"
    "\n"
    "   Pitch - Controls play speed and pitch.\n"
    "\t(1 volt/octave, 5 volts = as recorded.)\n"
    "\n"
    "   Direction - Forward or Reverse playback\n"
    "\n"
    "   Repeat - When On, play repeats at end (fwd) or start (rev).\n"
    "\n"
    "   Use File Loop - Causes Repeat to use the file's embedded loop\n"
    "\tstart and end points, if present. (Default is beginning\n"
    "\tand end of file.)\n"
    "\n"
    "   Rewind Mode - Selects Rewind pin behavior (see above)\n"
    "\n"
    "   Gate Mode - Selects Gate pin behavior (see above)\n"
    "\n"
    "Outputs:\n"
    "\n"
    "   L Output - Left audio out\n"
    "\n"
    "   R Output - Right audio out\n"
    "\n"
    "   File Pos - Current position in file (0 - 10, 0 = start of file, 10 = end)\n"
    "\n"
    "   Play Length (ms) - Playing time from start to end of file, adjusted\n"
    "\tfor Start Adj, End Adj, and Pitch.";

}  // namespace

// The pin table that GetPinInfo reads; the order is the pin index.
constexpr PinSpec<Module> Module::kPins[] = {
    {PIN_GATE, "Gate", DIR_IN, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_gate; }},
    {PIN_REWIND, "Rewind", DIR_IN, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_rewind; }},
    {PIN_FILE_NAME, "Wave File in", DIR_IN, PT_TEXT, nullptr, "wav", PF_FILENAME,
     [](Module& m) -> void* { return &m.m_file_name_pin; }},
    {PIN_FILE_POS_IN, "File Pos", DIR_IN, PT_AUDIO, "0", nullptr, 0,
     [](Module& m) -> void* { return &m.m_file_pos_in; }},
    {PIN_START_ADJ, "Start Adj", DIR_IN, PT_AUDIO, "0", nullptr, 0, [](Module& m) -> void* { return &m.m_start_adj; }},
    {PIN_END_ADJ, "End Adj", DIR_IN, PT_AUDIO, "10", nullptr, 0, [](Module& m) -> void* { return &m.m_end_adj; }},
    {PIN_PITCH, "Pitch", DIR_IN, PT_AUDIO, "5", nullptr, 0, [](Module& m) -> void* { return &m.m_pitch; }},
    {PIN_DIRECTION, "Direction", DIR_IN, PT_LIST, "0", "Fwd,Rev", 0, [](Module& m) -> void* { return &m.m_direction; }},
    {PIN_REPEAT, "Repeat", DIR_IN, PT_LIST, "0", "Off,On", 0, [](Module& m) -> void* { return &m.m_repeat; }},
    {PIN_USE_FILE_LOOP, "Use File Loop", DIR_IN, PT_LIST, "0", "Off,On", 0,
     [](Module& m) -> void* { return &m.m_use_file_loop; }},
    {PIN_REWIND_MODE, "Rewind Mode", DIR_IN, PT_LIST, "0", "Full,File Pos", 0,
     [](Module& m) -> void* { return &m.m_rewind_mode; }},
    {PIN_GATE_MODE, "Gate Mode", DIR_IN, PT_LIST, "0", "Off/On,Trigger", 0,
     [](Module& m) -> void* { return &m.m_gate_mode; }},
    {PIN_OUT_LEFT, "Output L", DIR_OUT, PT_AUDIO, nullptr, nullptr, 0,
     [](Module& m) -> void* { return &m.m_out_left; }},
    {PIN_OUT_RIGHT, "Output R", DIR_OUT, PT_AUDIO, nullptr, nullptr, 0,
     [](Module& m) -> void* { return &m.m_out_right; }},
    {PIN_FILE_POS_OUT, "File Pos", DIR_OUT, PT_AUDIO, nullptr, nullptr, 0,
     [](Module& m) -> void* { return &m.m_file_pos_out; }},
    {PIN_PLAY_LENGTH_OUT, "Play Length (ms)", DIR_OUT, PT_AUDIO, nullptr, nullptr, 0,
     [](Module& m) -> void* { return &m.m_play_length_out; }},
};

void Module::Describe(ModuleInfo* info) {
    info->name = "QV_Reelmont2+";
    info->id = kFacts.id;
    info->about = kAbout;
}

Module::Module(HostCallback callback, void* host_data) : ModuleDsp(callback, host_data, kDspVariant) {}

// The module owns the wave file and both sample buffers. The pitch table is shared and stays
// untouched here; the buffers may still be null, which delete[] accepts.
Module::~Module() {
    WaveFile::Release(m_wave);
    delete[] m_buf_left;
    delete[] m_buf_right;
}

bool Module::GetPinInfo(int32_t index, PinInfo* info) {
    // Both checks run at compile time, so a pin added to the enum needs a row in kPins and one in
    // descriptor.h, in the same order, before this builds.
    static_assert(RowsFollowPins(kPins, PIN_COUNT), "one pin table row per pin, in the order of the pin enum");
    static_assert(FactsFollowPins(kFacts, kPins), "descriptor.h has one row per pin, matching the pin table");
    return DescribePin(kPins, *this, index, info);
}

// Installs a first routine, which ChooseRoutine replaces at the next pin change, and gathers what
// rendering needs. Block size and host rate are read once here; LoadFile later divides by this
// stored rate. Allocation happens only for a buffer that is still null, so opening again keeps the
// existing ones.
void Module::Open() {
    SetProcessRoutine(RoutineOf<&Module::RenderTrigger>());
    ModuleDsp::Open();
    m_block_size = BlockSize();
    m_host_rate = SampleRate();
    // Without its buffers the player stays silent (the render routines
    // test for them once per call).
    if (!m_buf_left) {
        m_buf_left = new (std::nothrow) float[kBufferSlots]();
    }
    if (!m_buf_right) {
        m_buf_right = new (std::nothrow) float[kBufferSlots]();
    }
    m_pitch_table = PitchTable();
    m_truncating = FpState::Current().Truncating();
}

void Module::PinChanged(SEPin* pin) {
    switch (pin->Index()) {
    case PIN_FILE_NAME:
        // The file is dropped now and loaded by the next process call.
        WaveFile::Release(m_wave);
        // A null pointer is what makes the next render call load a file, and it keeps the
        // destructor or another name change from releasing the same object twice.
        m_wave = nullptr;
        // Zeroed first, so that a shorter name leaves no tail of the previous one behind it.
        std::memset(m_file_name, 0, sizeof m_file_name);
        RequestHost(HOST_GET_PIN_TEXT, PIN_FILE_NAME, PIN_TEXT_CAPACITY, m_file_name);
        // A text that fills the buffer without its zero is cut to fit.
        m_file_name[sizeof m_file_name - 1] = '\0';
        m_state.position = 0.0;
        m_buf_first = 0;
        // With no slots the window serves nothing, so frames of the old file cannot be played as
        // if they belonged to the new one.
        m_buf_slots = 0;
        m_buf_count = 0;
        break;
    case PIN_DIRECTION:
        // Keeps the increment's sign in step with the direction without waiting for a pitch
        // change: at 1.5, switching to reverse gives -1.5. An increment that already has the right
        // sign, or is zero, is left alone. Any direction value other than 1 counts as forward.
        if ((m_direction == DIRECTION_REV && m_state.increment > 0.0f) ||
            (m_direction != DIRECTION_REV && m_state.increment < 0.0f)) {
            m_state.increment = -m_state.increment;
        }
        break;
    default:
        break;
    }
    // Runs for every pin, since any change may alter an input's status, and gate mode and repeat
    // decide which routine fits.
    ChooseRoutine();
}

// Only gate mode 1 selects the trigger routines; any other value falls to the gate pair. Any
// nonzero repeat counts as on, so gate mode 1 with repeat 0 gives RenderTrigger.
ProcessFn Module::SelectedRender() const {
    if (m_gate_mode == GATE_MODE_TRIGGER) {
        return m_repeat ? RoutineOf<&Module::RenderTriggerRepeat>() : RoutineOf<&Module::RenderTrigger>();
    }
    return m_repeat ? RoutineOf<&Module::RenderGateRepeat>() : RoutineOf<&Module::RenderGate>();
}

bool Module::AnyInputStreams() {
    int32_t highest = PS_ONCE;
    // Relies on the inputs being contiguous in the pin enum, 0 to 11; a new input placed outside
    // that range would not be seen here.
    for (int32_t i = PIN_GATE; i <= PIN_GATE_MODE; ++i) {
        if (const SEPin* p = Pin(i)) {
            if (p->status > highest) {
                highest = p->status;
            }
        }
    }
    return highest >= PS_STREAMING;
}

void Module::ChooseRoutine() {
    // One streaming input is enough for a full render routine. When none streams, the idle routine
    // renders and may sleep, but the outputs are still reported as streaming because playback goes
    // on changing them while the inputs hold still.
    SetProcessRoutine(AnyInputStreams() ? SelectedRender() : RoutineOf<&Module::RenderIdle>());
    ReportOutputs(PS_STREAMING);
}

void Module::ReportOutputs(int32_t status) {
    for (int32_t i = PIN_OUT_LEFT; i <= PIN_PLAY_LENGTH_OUT; ++i) {
        const uint32_t clock = static_cast<uint32_t>(RequestHost(HOST_GET_SAMPLE_CLOCK));
        if (SEPin* p = Pin(i)) {
            p->SendStatus(clock, status);
        }
    }
}

// Resets the per-file values before opening, so a failed load leaves zero frames and no span. The
// rate ratio turns file frames into host samples: a 44100 Hz file at a 48000 Hz host advances
// 0.91875 frames per sample at recorded pitch. An infinite or NaN host rate fails the range test
// and gives 1.
void Module::LoadFile(bool trigger_mode, bool repeat_routine) {
    if (trigger_mode) {
        // In trigger mode a newly loaded file waits for a gate edge, even if the previous one was
        // playing.
        m_state.playing = false;
    }
    m_frames = 0;
    m_last_frame = 0.0f;
    m_pos_span = 0.0;
    // No pitch value equals this one, so the first sound sample after the
    // load sets the increment whatever the pitch input (0 V included).
    m_state.last_pitch = std::numeric_limits<float>::quiet_NaN();
    ForgetSeamFrames();
    m_wave = WaveFile::Make(m_file_name);
    if (!m_wave || m_wave->OpenFile(m_file_name) != WAVE_OK) {
        return;  // silent until the file name changes
    }
    // The read buffer is had now, with the file, so that later fills
    // allocate nothing.
    m_wave->ReserveFrames(kBufferSlots);
    m_frames = m_wave->FrameCount();
    // A file of 1000 frames has its last position at 999. With one frame or none both values stay
    // 0, so no span is formed.
    if (m_frames > 1) {
        m_last_frame = static_cast<float>(m_frames - 1);
        m_pos_span = static_cast<double>(m_frames - 1);
    }
    // Only a positive, finite host rate makes a ratio.
    m_rate_ratio = (m_host_rate > 0.0f && m_host_rate <= 3.0e38f)
                       ? static_cast<float>(m_wave->SampleRate()) / m_host_rate
                       : 1.0f;
    if (!repeat_routine) {
        // Reverse play starts from the last frame, because position 0 would already be its end.
        // The repeat routines keep the position as it stands.
        m_state.position = m_direction == DIRECTION_REV ? m_last_frame : 0.0;
    }
    // A loop that cannot play counts as no loop: repeat then goes over the
    // whole file.
    const int32_t loop_start = m_wave->LoopStart();
    const int32_t loop_end = m_wave->LoopEnd();
    // Judged against the frame count just read, so this has to follow FrameCount. Without a
    // playable loop the bounds become 0 and the last frame.
    const bool playable = LoopPlays(loop_start, loop_end, m_frames);
    m_loop_start = playable ? static_cast<float>(loop_start) : 0.0f;
    m_loop_end = playable ? static_cast<float>(loop_end) : m_last_frame;
}

}  // namespace wave_player

namespace {

se::ModuleDsp* MakeWavePlayer(se::HostCallback callback, void* host_data) {
    // Yields null instead of throwing when memory runs out.
    return new (std::nothrow) wave_player::Module(callback, host_data);
}

}  // namespace

const se::DeliverableBC& se::Deliverable() {
    // Static storage lets the returned reference outlive the call, and constexpr lets the
    // assertion below check the value at compile time.
    static constexpr se::DeliverableBC d = se::ThisDeliverable(&wave_player::Module::Describe, &MakeWavePlayer, nullptr);
    static_assert(se::GuiObjectFitsVariant(d), "the wave player has no GUI object: its variant is B");
    return d;
}
