// The render routines: the per-sample transport, the sample window that
// the file is read into, the steady routine for inputs that do not stream,
// and the idle routine that puts the player to sleep after more than a
// block of silence.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "PitchTable.h"
#include "SampleWindow.h"
#include "wave_player.h"

namespace wave_player {

using namespace se;

namespace {

// The silent count only needs to tell "more than a block"; it stops
// counting long before it could overflow.
inline int32_t CountSilent(int32_t silent) {
    return silent < std::numeric_limits<int32_t>::max() ? silent + 1 : silent;
}

// The smallest double above x: "p <= x" is "p < Above(x)".
inline double Above(double x) {
    return std::nextafter(x, std::numeric_limits<double>::infinity());
}

}  // namespace

int32_t Module::RenderTrigger(int32_t buffer_offset, int32_t sample_frames) {
    return Render<true, false>(buffer_offset, sample_frames);
}
int32_t Module::RenderTriggerRepeat(int32_t buffer_offset, int32_t sample_frames) {
    return Render<true, true>(buffer_offset, sample_frames);
}
int32_t Module::RenderGate(int32_t buffer_offset, int32_t sample_frames) {
    return Render<false, false>(buffer_offset, sample_frames);
}
int32_t Module::RenderGateRepeat(int32_t buffer_offset, int32_t sample_frames) {
    return Render<false, true>(buffer_offset, sample_frames);
}

int32_t Module::RenderIdle(int32_t buffer_offset, int32_t sample_frames) {
    // With no input streaming every input holds one value through the
    // call, which the steady routine relies on.
    const bool streams = AnyInputStreams();
    if (m_gate_mode == GATE_MODE_TRIGGER) {
        if (streams) {
            m_repeat ? RenderTriggerRepeat(buffer_offset, sample_frames) : RenderTrigger(buffer_offset, sample_frames);
        } else {
            m_repeat ? RenderSteady<true, true>(buffer_offset, sample_frames)
                     : RenderSteady<true, false>(buffer_offset, sample_frames);
        }
    } else if (streams) {
        m_repeat ? RenderGateRepeat(buffer_offset, sample_frames) : RenderGate(buffer_offset, sample_frames);
    } else {
        m_repeat ? RenderSteady<false, true>(buffer_offset, sample_frames)
                 : RenderSteady<false, false>(buffer_offset, sample_frames);
    }
    // A streaming input can start sound at any sample (a gate edge, a
    // rewind, a File Pos or start/end that moves the position back into
    // the file), and no event would wake a sleeping player for it; so
    // sleep only when every input is still.
    // The block left behind is repeated while asleep, so the File Pos and
    // Play Length outputs must have held one value through all of it.
    if (m_state.silent > BlockSize() && !streams && m_state.held.HeldFor(BlockSize())) {
        m_state.silent = 0;
        m_state.held.Break();
        ReportOutputs(PS_ONCE);
        return RequestHost(HOST_SLEEP);
    }
    return 0;
}

bool Module::Ready(bool trigger_mode, bool repeat_routine, int32_t sample_frames) {
    if (!m_wave) {
        LoadFile(trigger_mode, repeat_routine);
    }
    // A host that gave no buffer for a pin, or an open that could not
    // allocate the sample buffers, leaves nothing that can be rendered.
    return m_gate && m_rewind && m_file_pos_in && m_start_adj && m_end_adj && m_pitch && m_out_left && m_out_right &&
           m_file_pos_out && m_play_length_out && m_buf_left && m_buf_right && sample_frames > 0;
}

SampleWindow Module::Window(bool reverse) const {
    return SampleWindow::For(m_buf_first, m_buf_slots, !reverse);
}

Settings Module::CallSettings() const {
    Settings set;
    set.rewind_to_file_pos = m_rewind_mode == REWIND_MODE_FILE_POS;
    set.use_file_loop = m_use_file_loop != 0;
    set.last_frame = m_last_frame;
    set.loop_start = m_loop_start;
    set.loop_end = m_loop_end;
    set.table = m_pitch_table;
    set.rate_ratio = m_rate_ratio;
    set.host_rate = m_host_rate;
    set.block_size = m_block_size;
    return set;
}

TransportView Module::CurrentView(bool reverse) const {
    TransportView v;
    v.window = Window(reverse);
    v.pos_span = m_pos_span;
    v.divisor = m_pos_span > 0.0 ? m_pos_span : std::numeric_limits<double>::infinity();
    v.jump_span = static_cast<float>(m_frames - 1);
    return v;
}

namespace {

// The steps of the per-sample transport, each on the loop's local copy of
// the state.

// Start and end from the adjustments; start may lie beyond end.
inline void TakeBounds(TransportState& s, float start_adj, float end_adj, float last_frame) {
    s.start = start_adj * last_frame;
    if (s.start < 0.0f) {
        s.start = 0.0f;
    }
    s.end = end_adj * last_frame;
    if (s.end > last_frame) {
        s.end = last_frame;
    }
    s.play_length = (s.end - s.start) * s.length_scale;
}

// Rewind on a step away from exactly 0.
template <bool kReverse>
inline void TakeRewind(TransportState& s, float rewind, float file_pos, const Settings& set) {
    if (rewind != 0.0f && s.last_rewind == 0.0f) {
        if (set.rewind_to_file_pos) {
            s.position = file_pos * set.last_frame;
        } else {
            s.position = kReverse ? s.end : s.start;
        }
    }
    s.last_rewind = rewind;
}

// Trigger mode: a step away from exactly 0 starts play. Off/On: open
// while above 0.
template <bool kTrigger>
inline bool GateOpen(TransportState& s, float gate) {
    if (!kTrigger) {
        return gate > 0.0f;
    }
    if (gate != 0.0f && s.last_gate == 0.0f) {
        s.playing = true;
    }
    s.last_gate = gate;
    return s.playing;
}

// Without repeat the position must lie within start and end, both
// included; going forward the end frame sounds one position later.
template <bool kRepeat, bool kReverse>
inline bool InPlay(const TransportState& s) {
    if (kRepeat) {
        return true;
    }
    const double last = kReverse ? double(s.end) : double(s.end) + 1.0;
    return s.position >= double(s.start) && s.position <= last;
}

// The increment, when the pitch input changed.
template <bool kReverse>
inline void TakePitch(TransportState& s, float pitch, const Settings& set) {
    if (pitch == s.last_pitch) {
        return;
    }
    s.last_pitch = pitch;
    float rate = 0.0f;
    if (set.table && SpeedFor(set.table, pitch, set.rate_ratio, set.host_rate, &rate, &s.length_scale)) {
        s.play_length = (s.end - s.start) * s.length_scale;
        s.increment = kReverse ? -rate : rate;
    }
}

// A sample that does not play: a change of File Pos moves the position.
template <bool kTrigger, bool kRepeat>
inline void StandStill(TransportState& s, float file_pos, float jump_span) {
    if (file_pos != s.last_file_pos) {
        s.position = jump_span * file_pos;
        s.last_file_pos = file_pos;
    }
    if (kTrigger && !kRepeat) {
        s.playing = false;
    }
}

// The span a repeat goes round: the file's loop, or start to end; in File
// Pos rewind mode from File Pos to the end going forward and from the
// start to File Pos in reverse.
inline RepeatSpan SpanOf(const Settings& set, const TransportState& s, float file_pos, bool reverse) {
    RepeatSpan span;
    if (set.use_file_loop) {
        span.first = set.loop_start;
        span.last = set.loop_end;
    } else if (set.rewind_to_file_pos) {
        const double target = file_pos * set.last_frame;
        span.first = reverse ? double(s.start) : target;
        span.last = reverse ? target : double(s.end);
    } else {
        span.first = s.start;
        span.last = s.end;
    }
    return span;
}

// Whether the position has passed the last frame a repeat goes round
// before the first again: the end going forward, the start in reverse, or
// the file's loop; only then can it wrap or lie on the seam.
template <bool kReverse>
inline bool PastTheEdge(const TransportState& s, const Settings& set) {
    if (kReverse) {
        return s.position < double(set.use_file_loop ? set.loop_start : s.start);
    }
    return s.position > double(set.use_file_loop ? set.loop_end : s.end) + 1.0;
}

// File Pos out before it is held within 0 .. 1: what the sleep compares,
// so that a silent position that still moves keeps the player awake.
inline float PositionRatio(double p, double span) {
    return span > 0.0 ? static_cast<float>(p / span) : 0.0f;
}

}  // namespace

template <bool kTrigger, bool kRepeat>
int32_t Module::Render(int32_t buffer_offset, int32_t sample_frames) {
    if (!Ready(kTrigger, kRepeat, sample_frames)) {
        return 0;
    }
    // Table and buffer indices are taken by truncation for the whole call;
    // the caller's state comes back when the guard goes.
    const FpGuard truncating(m_truncating);
    Transport<kTrigger, kRepeat>(buffer_offset, sample_frames);
    return 0;
}

template <bool kTrigger, bool kRepeat>
void Module::Transport(int32_t buffer_offset, int32_t sample_frames) {
    if (m_direction == DIRECTION_REV) {
        Transport<kTrigger, kRepeat, true>(buffer_offset, sample_frames);
    } else {
        Transport<kTrigger, kRepeat, false>(buffer_offset, sample_frames);
    }
}

template <bool kTrigger, bool kRepeat, bool kReverse>
void Module::Transport(int32_t buffer_offset, int32_t sample_frames) {
    const Inputs in{m_gate + buffer_offset,      m_rewind + buffer_offset,  m_file_pos_in + buffer_offset,
                    m_start_adj + buffer_offset, m_end_adj + buffer_offset, m_pitch + buffer_offset};
    const Outputs out{m_out_left + buffer_offset, m_out_right + buffer_offset, m_file_pos_out + buffer_offset,
                      m_play_length_out + buffer_offset};
    const Settings set = CallSettings();
    TransportView view = CurrentView(kReverse);
    TransportState st = m_state;
    bool go_idle = false;
    for (int32_t i = 0; i < sample_frames; ++i) {
        Seam seam;
        i = TransportRun<kTrigger, kRepeat, kReverse>(in, out, set, view, st, seam, go_idle, i, sample_frames);
        if (i < sample_frames) {
            FinishSample<kRepeat, kReverse>(out, seam, view, st, i);
        }
    }
    m_state = st;
    if (go_idle) {
        SetProcessRoutine(RoutineOf<&Module::RenderIdle>());
    }
}

template <bool kTrigger, bool kRepeat, bool kReverse>
int32_t Module::TransportRun(const Inputs& in, const Outputs& out, const Settings& set, const TransportView& view,
                             TransportState& state, Seam& seam, bool& go_idle, int32_t i, int32_t count) {
    // Everything the loop changes is in locals, and it calls nothing, so
    // the position stays in a register while the window serves it.
    TransportState s = state;
    const SampleWindow window = view.window;
    const float* buf_left = m_buf_left;
    const float* buf_right = m_buf_right;
    bool idle = false;
    for (; i < count; ++i) {
        TakeBounds(s, in.start_adj[i], in.end_adj[i], set.last_frame);
        const float fp = in.file_pos[i];
        TakeRewind<kReverse>(s, in.rewind[i], fp, set);
        const bool open = GateOpen<kTrigger>(s, in.gate[i]);
        s.played = open && fp == s.last_file_pos && InPlay<kRepeat, kReverse>(s);
        if (s.played) {
            // The span matters only once the position is past the frame a
            // repeat goes round from last (forward: the end, reverse: the
            // start; or the file's loop).
            if (kRepeat && PastTheEdge<kReverse>(s, set)) {
                seam.span = SpanOf(set, s, fp, kReverse);
                const double step = kReverse ? -double(s.increment) : double(s.increment);
                s.position = seam.span.Wrap<!kReverse>(s.position, step);
                seam.at = seam.span.InSeam<!kReverse>(s.position, &seam.f);
            }
            TakePitch<kReverse>(s, in.pitch[i], set);
            if (seam.at || !window.Serves(s.position)) {
                break;  // the rest of this sample is FinishSample's
            }
            Interpolate(buf_left, buf_right, window.origin, s.position, &out.left[i], &out.right[i]);
            s.silent = 0;
            s.held.Break();
            s.position += s.increment;
        } else {
            StandStill<kTrigger, kRepeat>(s, fp, view.jump_span);
            out.left[i] = 0.0f;
            out.right[i] = 0.0f;
            s.silent = CountSilent(s.silent);
            idle = idle || s.silent > set.block_size;
        }
        out.file_pos[i] = ClampedRatio(s.position / view.divisor);
        out.play_length[i] = s.play_length;
        if (!s.played) {
            s.held.Take(PositionRatio(s.position, view.pos_span), s.play_length);
        }
    }
    state = s;
    go_idle = go_idle || idle;
    return i;
}

template <bool kRepeat, bool kReverse>
void Module::FinishSample(const Outputs& out, const Seam& seam, TransportView& view, TransportState& s, int32_t i) {
    Fetch fetched = Fetch::SOUND;
    if (kRepeat && seam.at) {
        PlaySeam(seam.span, seam.f, &out.left[i], &out.right[i]);
    } else {
        fetched = FetchOutsideWindow(s.position, kReverse, &out.left[i], &out.right[i]);
        view = CurrentView(kReverse);
    }
    switch (fetched) {
    case Fetch::SOUND:
        s.silent = 0;
        break;
    case Fetch::OUTSIDE:
        s.silent = CountSilent(s.silent);
        break;
    case Fetch::FAILED_FILL:
        break;
    }
    s.position += s.increment;
    out.file_pos[i] = FilePosOut(s.position, view.pos_span);
    out.play_length[i] = s.play_length;
    // A silent position outside the file moves on all the same.
    if (fetched == Fetch::SOUND) {
        s.held.Break();
    } else {
        s.held.Take(PositionRatio(s.position, view.pos_span), s.play_length);
    }
}

template <bool kTrigger, bool kRepeat>
int32_t Module::RenderSteady(int32_t buffer_offset, int32_t sample_frames) {
    // The first two samples go through the transport: the first sees any
    // step of the inputs since the last call and the second any change of
    // File Pos that the first made silent. From then on nothing changes
    // but the position, and a sample plays exactly when the one before it
    // did, up to the end of the play or the next seam.
    if (!Ready(kTrigger, kRepeat, sample_frames)) {
        return 0;
    }
    const FpGuard truncating(m_truncating);
    int32_t i = std::min(sample_frames, 2);
    Transport<kTrigger, kRepeat>(buffer_offset, i);
    while (i < sample_frames) {
        if (!m_state.played) {
            Transport<kTrigger, kRepeat>(buffer_offset + i, sample_frames - i);
            break;
        }
        i += PlaySteady<kRepeat>(buffer_offset + i, sample_frames - i);
        if (i < sample_frames) {
            // A wrap, the seam, the end of play, a fill or a position
            // outside the file.
            Transport<kTrigger, kRepeat>(buffer_offset + i, 1);
            ++i;
        }
    }
    return 0;
}

template <bool kRepeat>
int32_t Module::PlaySteady(int32_t buffer_offset, int32_t sample_frames) {
    const bool reverse = m_direction == DIRECTION_REV;
    const SampleWindow window = Window(reverse);
    const float increment = m_state.increment;
    double position = m_state.position;
    // The run ends where the transport would do anything but play on from
    // the window: the seam (and the wrap after it) with repeat, the end of
    // play without.
    double limit;
    if (kRepeat) {
        const RepeatSpan span = SpanOf(CallSettings(), m_state, m_state.last_file_pos, reverse);
        limit = reverse ? span.first : Above(span.last + 1.0);
    } else {
        limit = reverse ? double(m_state.start) : Above(double(m_state.end) + 1.0);
    }
    limit = reverse ? std::max(limit, window.lo) : std::min(limit, window.hi);
    const bool starts_inside = reverse ? position < window.hi : position >= window.lo;
    if (!starts_inside) {
        return 0;
    }
    float* out_l = m_out_left + buffer_offset;
    float* out_r = m_out_right + buffer_offset;
    float* pos_out = m_file_pos_out + buffer_offset;
    const int32_t n = reverse ? PlayRun<false>(m_buf_left, m_buf_right, window.origin, limit, increment, m_pos_span,
                                               &position, out_l, out_r, pos_out, sample_frames)
                              : PlayRun<true>(m_buf_left, m_buf_right, window.origin, limit, increment, m_pos_span,
                                              &position, out_l, out_r, pos_out, sample_frames);
    std::fill_n(m_play_length_out + buffer_offset, n, m_state.play_length);
    m_state.position = position;
    if (n > 0) {
        m_state.silent = 0;
        m_state.held.Break();
    }
    return n;
}

Module::Fetch Module::FetchOutsideWindow(double p, bool reverse, float* left, float* right) {
    // Positions sound from the frame before the first to the frame after
    // the last, each side of which is silence; going forward that is one
    // position later. Written so that a position that is not a number
    // counts as outside.
    const double frames = m_frames;
    const bool inside = m_frames > 0 && (reverse ? (p > -1.0 && p < frames) : (p >= 0.0 && p < frames + 1.0));
    if (!inside) {
        *left = 0.0f;
        *right = 0.0f;
        return Fetch::OUTSIDE;
    }
    return Fill(p, reverse, left, right);
}

Module::Fetch Module::Fill(double p, bool reverse, float* left, float* right) {
    // The frames around the position it sounds, and as many after them
    // (forward) or before them (reverse) as the buffers hold.
    const double sounds = reverse ? p : p - 1.0;
    const int32_t below = static_cast<int32_t>(sounds + 1.0) - 1;  // the frame at or below; sounds >= -1
    FillFrom(reverse ? std::max(below - kBackwardReach, -1) : below);
    const SampleWindow window = Window(reverse);
    if (!window.Serves(p)) {
        // The file ended before the frames it claimed.
        *left = 0.0f;
        *right = 0.0f;
        return Fetch::FAILED_FILL;
    }
    Interpolate(m_buf_left, m_buf_right, window.origin, p, left, right);
    return Fetch::SOUND;
}

void Module::PlaySeam(const RepeatSpan& span, double f, float* left, float* right) {
    float l0, r0, l1, r1;
    FileValue(span.last, &l0, &r0);
    FileValue(span.first, &l1, &r1);
    const float ff = static_cast<float>(f);
    *left = l0 + (l1 - l0) * ff;
    *right = r0 + (r1 - r0) * ff;
}

void Module::FileValue(double x, float* left, float* right) {
    // Written so that a position that is not a number counts as outside.
    if (!(x > -1.0 && x < double(m_frames))) {
        *left = 0.0f;
        *right = 0.0f;
        return;
    }
    const int32_t k = x >= 0.0 ? static_cast<int32_t>(x) : -1;  // the frame at or below
    const float f = static_cast<float>(x - double(k));
    const float* l;
    const float* r;
    if (k >= m_buf_first && k + 1 < m_buf_first + m_buf_slots) {
        l = m_buf_left + (k - m_buf_first);
        r = m_buf_right + (k - m_buf_first);
    } else {
        const SeamFrames& frames = SeamFramesAt(k);
        l = frames.left;
        r = frames.right;
    }
    *left = l[0] + (l[1] - l[0]) * f;
    *right = r[0] + (r[1] - r[0]) * f;
}

const Module::SeamFrames& Module::SeamFramesAt(int32_t k) {
    for (const SeamFrames& s : m_seam) {
        if (s.valid && s.frame == k) {
            return s;
        }
    }
    // Two frames, once for as long as the span's ends stay where they are:
    // the seam comes round once a pass.
    SeamFrames& s = m_seam[m_seam_next];
    m_seam_next ^= 1;
    s = SeamFrames{};
    s.frame = k;
    s.valid = true;
    const int32_t lead = k < 0 ? 1 : 0;  // frame -1 is silence
    if (m_wave && k + lead < m_frames) {
        m_wave->SeekFrame(k + lead);
        m_wave->ReadFrames(s.left + lead, s.right + lead, 2 - lead);
    }
    return s;
}

void Module::ForgetSeamFrames() {
    m_seam[0].valid = false;
    m_seam[1].valid = false;
}

void Module::FillFrom(int32_t first) {
    float* l = m_buf_left;
    float* r = m_buf_right;
    // Slot 0 holds frame `first`; before frame 0 that is silence.
    int32_t lead = 0;
    if (first < 0) {
        l[0] = 0.0f;
        r[0] = 0.0f;
        lead = 1;
    }
    const int32_t from = first + lead;
    int32_t n = 0;
    if (from < m_frames) {
        m_wave->SeekFrame(from);
        n = std::max(m_wave->ReadFrames(l + lead, r + lead, kBufferSlots - lead), 0);
    }
    m_buf_count = n;
    int32_t slots = lead + n;
    if (slots < kBufferSlots) {
        // The file ends after these frames; if it holds fewer than it said
        // at load, it ends here from now on.
        if (from + n < m_frames) {
            ShortenFile(from + n);
        }
        l[slots] = 0.0f;
        r[slots] = 0.0f;
        ++slots;
    }
    m_buf_first = first;
    m_buf_slots = slots;
}

void Module::ShortenFile(int32_t frames) {
    ForgetSeamFrames();
    m_frames = frames;
    m_pos_span = m_frames > 1 ? static_cast<double>(m_frames - 1) : 0.0;
}

}  // namespace wave_player
