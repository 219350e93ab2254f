// The wave player: plays one 16- or 24-bit PCM WAVE file to a left and a
// right output under gate or trigger, rewind, file position, start and end
// adjustment, pitch at one volt per octave, direction and repeat over the
// file's own loop points; it also reports the position in the file and
// the playing time between start and end.
//
// wave_player.cpp holds the identity, the pins, the file load and the
// pitch; render.cpp the per-sample transport of the four render routines,
// the buffering and interpolation, and the idle routine with sleep.
#pragma once

#include <cstdint>

#include "HeldOutputs.h"
#include "ModuleDsp.h"
#include "PinTable.h"
#include "RepeatSpan.h"
#include "SampleWindow.h"
#include "WaveFile.h"
#include "fp_control.h"

namespace wave_player {

// Pin indices.
enum Pins : int32_t {
    PIN_GATE = 0,
    PIN_REWIND = 1,
    PIN_FILE_NAME = 2,
    PIN_FILE_POS_IN = 3,
    PIN_START_ADJ = 4,
    PIN_END_ADJ = 5,
    PIN_PITCH = 6,
    PIN_DIRECTION = 7,
    PIN_REPEAT = 8,
    PIN_USE_FILE_LOOP = 9,
    PIN_REWIND_MODE = 10,
    PIN_GATE_MODE = 11,
    PIN_OUT_LEFT = 12,
    PIN_OUT_RIGHT = 13,
    PIN_FILE_POS_OUT = 14,
    PIN_PLAY_LENGTH_OUT = 15,
    PIN_COUNT = 16,
};

// List values.
constexpr int16_t DIRECTION_REV = 1;
constexpr int16_t REWIND_MODE_FILE_POS = 1;
constexpr int16_t GATE_MODE_TRIGGER = 1;

// Sample buffers: slots per channel, and how far below the frame at the
// position a backward fill starts.
constexpr int32_t kBufferSlots = 1024;
constexpr int32_t kBackwardReach = 1022;

// The transport's state that changes from sample to sample. The
// sample loops work on a local copy of it, so that stores to the
// outputs do not force reloads of members.
struct TransportState {
    double position = 0.0;  // in frames of the file
    float last_gate = 0.0f;
    float last_rewind = 0.0f;
    float last_file_pos = 0.0f;
    float start = 0.0f;
    float end = 1.0f;
    float play_length = 0.0f;   // milliseconds / 10
    float length_scale = 0.0f;  // 100 / (|increment| x host rate)
    float last_pitch = 0.5f;
    float increment = 1.0f;  // negative in reverse
    bool playing = false;    // trigger mode: started by a gate edge
    bool played = false;     // the last sample rendered played
    int32_t silent = 0;      // silent samples in a row
    HeldOutputs held;        // File Pos and Play Length out, since they last changed
};
// What the transport reads once per call.
struct Settings {
    bool rewind_to_file_pos = false;
    bool use_file_loop = false;
    float last_frame = 0.0f;
    float loop_start = 0.0f;  // the file's loop
    float loop_end = 0.0f;
    const float* table = nullptr;
    float rate_ratio = 1.0f;
    float host_rate = 0.0f;
    int32_t block_size = 0;
};
// The buffers' view that changes only with a fill.
struct TransportView {
    SampleWindow window;
    double pos_span = 0.0;  // frames - 1 of the file as it now stands, 0 below 2
    // pos_span, or infinity below 2 frames: File Pos out is then 0 without
    // a test on every sample.
    double divisor = 0.0;
    float jump_span = 0.0f;  // where a File Pos change puts the position, per unit
};
// Where a sample stopped the run: between the last frame of the span and
// its first (at), and how far from the last (f).
struct Seam {
    RepeatSpan span;
    bool at = false;
    double f = 0.0;
};
// The input and output buffers of one stretch, addressed at its start.
struct Inputs {
    const float* gate;
    const float* rewind;
    const float* file_pos;
    const float* start_adj;
    const float* end_adj;
    const float* pitch;
};
struct Outputs {
    float* left;
    float* right;
    float* file_pos;
    float* play_length;
};

class Module : public se::ModuleDsp {
public:
    Module(se::HostCallback callback, void* host_data);
    ~Module() override;

    void PinChanged(se::SEPin* pin) override;
    void Open() override;
    bool GetPinInfo(int32_t index, se::PinInfo* info) override;

    // The process routines: one render routine per gate mode and repeat
    // setting, and the idle routine that renders like them and sleeps.
    int32_t RenderTrigger(int32_t buffer_offset, int32_t sample_frames);
    int32_t RenderTriggerRepeat(int32_t buffer_offset, int32_t sample_frames);
    int32_t RenderGate(int32_t buffer_offset, int32_t sample_frames);
    int32_t RenderGateRepeat(int32_t buffer_offset, int32_t sample_frames);
    int32_t RenderIdle(int32_t buffer_offset, int32_t sample_frames);

    static void Describe(se::ModuleInfo* info);

private:
    static const se::PinSpec<Module> kPins[];

    // What a fetch outside the window produced for one sample.
    enum class Fetch {
        SOUND,        // a frame from the buffers
        OUTSIDE,      // a position outside the file: silence
        FAILED_FILL,  // the file ended early: silence, the file shortened
    };

    // The render routine that the current gate mode and repeat select.
    se::ProcessFn SelectedRender() const;
    // Installs the routine that the input statuses call for and reports
    // the outputs as streaming.
    void ChooseRoutine();
    // The highest status among the inputs is PS_STREAMING.
    bool AnyInputStreams();
    void ReportOutputs(int32_t status);

    Settings CallSettings() const;
    TransportView CurrentView(bool reverse) const;
    // Loads the file if none is, and tells whether every pin buffer and
    // both sample buffers are there.
    bool Ready(bool trigger_mode, bool repeat_routine, int32_t sample_frames);
    template <bool kTrigger, bool kRepeat>
    int32_t Render(int32_t buffer_offset, int32_t sample_frames);
    // The per-sample transport for the current direction, under the
    // truncating state the caller has set.
    template <bool kTrigger, bool kRepeat>
    void Transport(int32_t buffer_offset, int32_t sample_frames);
    template <bool kTrigger, bool kRepeat, bool kReverse>
    void Transport(int32_t buffer_offset, int32_t sample_frames);
    // Runs samples from i on while the window serves them; returns the
    // first that needs more (a fill, the seam or silence outside the
    // file), or the count.
    template <bool kTrigger, bool kRepeat, bool kReverse>
    int32_t TransportRun(const Inputs& in, const Outputs& out, const Settings& set, const TransportView& view,
                         TransportState& st, Seam& seam, bool& go_idle, int32_t i, int32_t count);
    // The rest of sample i after TransportRun stopped there.
    template <bool kRepeat, bool kReverse>
    void FinishSample(const Outputs& out, const Seam& seam, TransportView& view, TransportState& st, int32_t i);
    // The same as Render for inputs that hold one value through the call
    // (none streams): after the first samples it plays runs straight from
    // the window.
    template <bool kTrigger, bool kRepeat>
    int32_t RenderSteady(int32_t buffer_offset, int32_t sample_frames);
    // One run from the window up to the next seam, end of play or window
    // edge; returns the samples played (0 when the next needs the
    // transport).
    template <bool kRepeat>
    int32_t PlaySteady(int32_t buffer_offset, int32_t sample_frames);
    SampleWindow Window(bool reverse) const;
    // Opens the named file; the render routines run it when no file is
    // loaded. Only the repeat-off routines place the position.
    void LoadFile(bool trigger_mode, bool repeat_routine);
    // The window hit is inline in the render loop; a position outside the
    // window is outside the file (silence) or needs a fill.
    Fetch FetchOutsideWindow(double position, bool reverse, float* left, float* right);
    Fetch Fill(double position, bool reverse, float* left, float* right);
    // The sound between the span's last frame and its first.
    void PlaySeam(const RepeatSpan& span, double f, float* left, float* right);
    // The file's value at frame position x (fractional, silence outside
    // the file), from the window or the file.
    void FileValue(double x, float* left, float* right);
    // Reads the buffers from frame `first` (-1 or above) on.
    void FillFrom(int32_t first);
    // The file really ends at `frames`: positions there or later are
    // outside it from now on.
    void ShortenFile(int32_t frames);
    void ForgetSeamFrames();
    struct SeamFrames;
    const SeamFrames& SeamFramesAt(int32_t frame);

    // Pin members.
    float* m_gate = nullptr;
    float* m_rewind = nullptr;
    int32_t m_file_name_pin = 0;  // never read: the name is fetched
    float* m_file_pos_in = nullptr;
    float* m_start_adj = nullptr;
    float* m_end_adj = nullptr;
    float* m_pitch = nullptr;
    int16_t m_direction = 0;
    int16_t m_repeat = 0;
    int16_t m_use_file_loop = 0;
    int16_t m_rewind_mode = 0;
    int16_t m_gate_mode = 0;
    float* m_out_left = nullptr;
    float* m_out_right = nullptr;
    float* m_file_pos_out = nullptr;
    float* m_play_length_out = nullptr;

    // Transport.
    TransportState m_state;
    float m_loop_start = 0.0f;
    float m_loop_end = 0.0f;
    WaveFile* m_wave = nullptr;
    float m_host_rate = 44100.0f;
    float m_rate_ratio = 1.0f;  // file rate / host rate

    // Buffers and the window of file frames they serve.
    float* m_buf_left = nullptr;
    float* m_buf_right = nullptr;
    int32_t m_frames = 0;
    float m_last_frame = 0.0f;  // frames - 1 as loaded, 0 below 2 frames
    // frames - 1 of the file as it now stands (a fill that finds the file
    // ending early shortens it), 0 below 2 frames: File Pos out divides by it.
    double m_pos_span = 0.0;
    int32_t m_buf_first = 0;  // the frame in slot 0 (-1: silence before frame 0)
    int32_t m_buf_slots = 0;  // slots that hold it and the frames after it
    int32_t m_buf_count = 0;  // frames the last fill read
    int32_t m_block_size = 0;
    // Two frames each from around the ends of the span, read for the seam
    // when the window does not hold them.
    struct SeamFrames {
        int32_t frame = 0;  // the first of the two
        bool valid = false;
        float left[2] = {};
        float right[2] = {};
    };
    SeamFrames m_seam[2];
    int32_t m_seam_next = 0;  // the entry a new read replaces
    char m_file_name[se::PIN_TEXT_CAPACITY] = {};

    const float* m_pitch_table = nullptr;  // shared, read only
    // The state each render call runs under: the thread's state at open,
    // with conversions truncating and exceptions masked.
    se::FpState m_truncating;
};

}  // namespace wave_player
