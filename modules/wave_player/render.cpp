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
    if (m_silent > BlockSize() && !streams && m_held.HeldFor(BlockSize())) {
        m_silent = 0;
        m_held.Break();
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
    return m_gate && m_rewind && m_file_pos_in && m_start_adj && m_end_adj && m_pitch && m_out_left &&
           m_out_right && m_file_pos_out && m_play_length_out && m_buf_left && m_buf_right && sample_frames > 0;
}

SampleWindow Module::Window(bool reverse) const {
    return SampleWindow::For(m_buf_first, m_buf_slots, !reverse);
}

Module::LoopBounds Module::FileLoop() const {
    // The loop plays frames loop start to loop end, both included. Going
    // forward a position sounds the frame before it, so the positions run
    // one higher than the frames; in reverse they are the frames.
    LoopBounds b;
    b.length = double(m_loop_end) - double(m_loop_start) + 1.0;
    b.forward_wrap = double(m_loop_end) + 2.0;
    b.forward_to = double(m_loop_start) + 1.0;
    b.reverse_wrap = double(m_loop_start) - 1.0;
    b.reverse_to = double(m_loop_end);
    return b;
}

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
    const float* gate = m_gate + buffer_offset;
    const float* rewind = m_rewind + buffer_offset;
    const float* file_pos = m_file_pos_in + buffer_offset;
    const float* start_adj = m_start_adj + buffer_offset;
    const float* end_adj = m_end_adj + buffer_offset;
    const float* pitch = m_pitch + buffer_offset;
    float* out_left = m_out_left + buffer_offset;
    float* out_right = m_out_right + buffer_offset;
    float* file_pos_out = m_file_pos_out + buffer_offset;
    float* play_length_out = m_play_length_out + buffer_offset;

    constexpr bool reverse = kReverse;
    const bool rewind_to_file_pos = m_rewind_mode == REWIND_MODE_FILE_POS;
    const bool use_file_loop = m_use_file_loop != 0;
    const float last_frame = m_last_frame;
    const LoopBounds loop = FileLoop();
    const float* table = m_pitch_table;
    const float rate_ratio = m_rate_ratio;
    const float host_rate = m_host_rate;

    // Everything the loop changes is kept in locals: stores to the outputs
    // would otherwise force reloads of members, and only the fill is a
    // call, made outside the inner loop so that the position stays in a
    // register while the window serves it.
    const float* buf_left = m_buf_left;
    const float* buf_right = m_buf_right;
    SampleWindow window = Window(reverse);
    double pos_span = m_pos_span;
    float length_scale = m_length_scale;

    double position = m_position;
    float last_gate = m_last_gate;
    float last_rewind = m_last_rewind;
    float last_file_pos = m_last_file_pos;
    float start = m_start;
    float end = m_end;
    float play_length = m_play_length;
    float last_pitch = m_last_pitch;
    float increment = m_increment;
    bool playing = m_playing;
    bool played = m_last_played;
    int32_t silent = m_silent;
    HeldOutputs held = m_held;
    bool go_idle = false;

    int32_t i = 0;
    while (i < sample_frames) {
        bool fetch = false;
        for (; i < sample_frames; ++i) {
            // Start and end; start may lie beyond end.
            start = start_adj[i] * last_frame;
            if (start < 0.0f) {
                start = 0.0f;
            }
            end = end_adj[i] * last_frame;
            if (end > last_frame) {
                end = last_frame;
            }
            play_length = (end - start) * length_scale;

            // Rewind on a step away from exactly 0.
            const float rw = rewind[i];
            if (rw != 0.0f && last_rewind == 0.0f) {
                if (rewind_to_file_pos) {
                    position = file_pos[i] * last_frame;
                } else {
                    position = reverse ? end : start;
                }
            }
            last_rewind = rw;

            bool open;
            if (kTrigger) {
                const float g = gate[i];
                if (g != 0.0f && last_gate == 0.0f) {
                    playing = true;
                }
                last_gate = g;
                open = playing;
            } else {
                open = gate[i] > 0.0f;
            }

            const float fp = file_pos[i];
            played = open && fp == last_file_pos;
            if (!kRepeat) {
                played = played && position >= start && position <= end;
            }

            if (played) {
                if (kRepeat) {
                    if (use_file_loop) {
                        position = loop.Wrap(position, reverse, increment);
                    } else if (reverse ? position <= start : position >= end) {
                        position = rewind_to_file_pos ? double(fp * last_frame) : double(reverse ? end : start);
                    }
                }
                if (pitch[i] != last_pitch) {
                    last_pitch = pitch[i];
                    float rate = 0.0f;
                    if (table && SpeedFor(table, last_pitch, rate_ratio, host_rate, &rate, &length_scale)) {
                        play_length = (end - start) * length_scale;
                        increment = reverse ? -rate : rate;
                    }
                }
                if (!window.Serves(position)) {
                    fetch = true;  // the rest of this sample follows the fill
                    break;
                }
                Interpolate(buf_left, buf_right, window.origin, position, &out_left[i], &out_right[i]);
                silent = 0;
                held.Break();
                position += increment;
            } else {
                if (fp != last_file_pos) {
                    position = static_cast<float>(m_frames - 1) * fp;
                    last_file_pos = fp;
                }
                if (kTrigger && !kRepeat) {
                    playing = false;
                }
                out_left[i] = 0.0f;
                out_right[i] = 0.0f;
                silent = CountSilent(silent);
                if (silent > m_block_size) {
                    go_idle = true;
                }
            }

            // A quotient rather than a product with 1 / (frames - 1): under
            // truncation the product falls just short of 1.0 at the last
            // frame for about half of all lengths, and short of simple
            // fractions such as 0.25 that a File Pos input asked for; the
            // quotient is exact wherever the exact value is a float.
            const float pos_out = pos_span > 0.0 ? static_cast<float>(position / pos_span) : 0.0f;
            file_pos_out[i] = pos_out;
            play_length_out[i] = play_length;
            if (!played) {
                held.Take(pos_out, play_length);
            }
        }
        if (!fetch) {
            break;
        }
        const Fetch fetched = FetchOutsideWindow(position, reverse, &out_left[i], &out_right[i]);
        switch (fetched) {
        case Fetch::SOUND:
            silent = 0;
            break;
        case Fetch::OUTSIDE:
            silent = CountSilent(silent);
            break;
        case Fetch::FAILED_FILL:
            break;
        }
        window = Window(reverse);
        pos_span = m_pos_span;
        position += increment;
        const float pos_out = pos_span > 0.0 ? static_cast<float>(position / pos_span) : 0.0f;
        file_pos_out[i] = pos_out;
        play_length_out[i] = play_length;
        // A silent position outside the file moves on all the same.
        if (fetched == Fetch::SOUND) {
            held.Break();
        } else {
            held.Take(pos_out, play_length);
        }
        ++i;
    }

    m_position = position;
    m_last_gate = last_gate;
    m_last_rewind = last_rewind;
    m_last_file_pos = last_file_pos;
    m_start = start;
    m_end = end;
    m_play_length = play_length;
    m_length_scale = length_scale;
    m_last_pitch = last_pitch;
    m_increment = increment;
    m_playing = playing;
    m_last_played = played;
    m_silent = silent;
    m_held = held;
    if (go_idle) {
        SetProcessRoutine(RoutineOf<&Module::RenderIdle>());
    }
}

template <bool kTrigger, bool kRepeat>
int32_t Module::RenderSteady(int32_t buffer_offset, int32_t sample_frames) {
    // The first two samples go through the transport: the first sees any
    // step of the inputs since the last call and the second any change of
    // File Pos that the first made silent. From then on nothing changes
    // but the position, and a sample plays exactly when the one before it
    // did, up to the end of the play or the next wrap.
    if (!Ready(kTrigger, kRepeat, sample_frames)) {
        return 0;
    }
    const FpGuard truncating(m_truncating);
    int32_t i = std::min(sample_frames, 2);
    Transport<kTrigger, kRepeat>(buffer_offset, i);
    while (i < sample_frames) {
        if (!m_last_played) {
            Transport<kTrigger, kRepeat>(buffer_offset + i, sample_frames - i);
            break;
        }
        i += PlaySteady<kRepeat>(buffer_offset + i, sample_frames - i);
        if (i < sample_frames) {
            // A wrap, the end of play, a fill or a position outside the file.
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
    const float increment = m_increment;
    double position = m_position;
    // The run ends where the transport would do anything but play on: the
    // end of play without repeat, the wrap with it.
    double limit;
    if (kRepeat) {
        const bool file_loop = m_use_file_loop != 0;
        const LoopBounds loop = FileLoop();
        limit = reverse ? Above(file_loop ? loop.reverse_wrap : double(m_start))
                        : (file_loop ? loop.forward_wrap : double(m_end));
    } else {
        limit = reverse ? double(m_start) : Above(double(m_end));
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
    std::fill_n(m_play_length_out + buffer_offset, n, m_play_length);
    m_position = position;
    if (n > 0) {
        m_silent = 0;
        m_held.Break();
    }
    return n;
}

double Module::LoopBounds::Wrap(double p, bool reverse, float increment) const {
    // A step that just crossed the bound keeps the part of it beyond, so
    // that a loop at any pitch keeps its phase; a position that was put
    // beyond the loop starts it afresh.
    const double step = reverse ? -double(increment) : double(increment);
    if (reverse) {
        if (p <= reverse_wrap) {
            return reverse_wrap - p < step ? p + length : reverse_to;
        }
    } else if (p >= forward_wrap) {
        return p - forward_wrap < step ? p - length : forward_to;
    }
    return p;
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
    m_frames = frames;
    m_pos_span = m_frames > 1 ? static_cast<double>(m_frames - 1) : 0.0;
}

}  // namespace wave_player
