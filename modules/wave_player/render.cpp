// The render routines: the per-sample transport, the two sample buffers
// with linear interpolation, and the idle routine that puts the player to
// sleep after more than a block of silence.
#include <cstdint>
#include <limits>

#include "wave_player.h"

namespace wave_player {

using namespace se;

namespace {

// The silent count only needs to tell "more than a block"; it stops
// counting long before it could overflow.
inline int32_t CountSilent(int32_t silent) {
    return silent < std::numeric_limits<int32_t>::max() ? silent + 1 : silent;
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
    if (m_gate_mode == GATE_MODE_TRIGGER) {
        m_repeat ? RenderTriggerRepeat(buffer_offset, sample_frames) : RenderTrigger(buffer_offset, sample_frames);
    } else {
        m_repeat ? RenderGateRepeat(buffer_offset, sample_frames) : RenderGate(buffer_offset, sample_frames);
    }
    // A streaming input can start sound at any sample (a gate edge, a
    // rewind, a File Pos or start/end that moves the position back into
    // the file), and no event would wake a sleeping player for it; so
    // sleep only when every input is still.
    if (m_silent > BlockSize() && !AnyInputStreams()) {
        m_silent = 0;
        ReportOutputs(PS_ONCE);
        return RequestHost(HOST_SLEEP);
    }
    return 0;
}

template <bool kTrigger, bool kRepeat>
int32_t Module::Render(int32_t buffer_offset, int32_t sample_frames) {
    if (!m_wave) {
        LoadFile(kTrigger, kRepeat);
    }
    // A host that gave no buffer for a pin, or an open that could not
    // allocate the sample buffers, leaves nothing that can be rendered.
    if (!m_gate || !m_rewind || !m_file_pos_in || !m_start_adj || !m_end_adj || !m_pitch || !m_out_left ||
        !m_out_right || !m_file_pos_out || !m_play_length_out || !m_buf_left || !m_buf_right ||
        sample_frames <= 0) {
        return 0;
    }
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

    // Table and buffer indices are taken by truncation for the whole call;
    // the caller's state comes back when the guard goes.
    const FpGuard truncating(m_truncating);

    const bool reverse = m_direction == DIRECTION_REV;
    const bool rewind_to_file_pos = m_rewind_mode == REWIND_MODE_FILE_POS;
    const bool use_file_loop = m_use_file_loop != 0;
    const float last_frame = m_last_frame;
    const float loop_start = m_loop_start;
    const float loop_end = m_loop_end;

    // The window of the sample buffers, the File Pos span and the length
    // scale change only in a fill or a pitch change; kept in locals, they
    // need not be reloaded after every store to an output.
    const float* buf_left = m_buf_left;
    const float* buf_right = m_buf_right;
    double buf_start = m_buf_start;
    double buf_end = m_buf_end;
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
    int32_t silent = m_silent;
    bool go_idle = false;

    for (int32_t i = 0; i < sample_frames; ++i) {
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
        bool plays = open && fp == last_file_pos;
        if (!kRepeat) {
            plays = plays && position >= start && position <= end;
        }

        if (plays) {
            if (kRepeat) {
                const float ls = use_file_loop ? loop_start : start;
                const float le = use_file_loop ? loop_end : end;
                if (reverse ? position <= ls : position >= le) {
                    if (rewind_to_file_pos && !use_file_loop) {
                        position = fp * last_frame;
                    } else {
                        position = reverse ? le : ls;
                    }
                }
            }
            if (pitch[i] != last_pitch) {
                m_start = start;
                m_end = end;
                UpdateIncrement(pitch[i]);
                last_pitch = pitch[i];
                increment = m_increment;
                play_length = m_play_length;
                length_scale = m_length_scale;
            }
            if (position >= buf_start && position < buf_end) {
                // Served from the window: slots i and i + 1 hold the frames
                // one before and at trunc(position) going forward, at and
                // after it going backward.
                const double d = position - buf_start;
                const int32_t j = static_cast<int32_t>(d);
                const float f = static_cast<float>(d - j);
                out_left[i] = buf_left[j] + (buf_left[j + 1] - buf_left[j]) * f;
                out_right[i] = buf_right[j] + (buf_right[j + 1] - buf_right[j]) * f;
                silent = 0;
            } else {
                switch (FetchOutsideWindow(position, &out_left[i], &out_right[i])) {
                case Fetch::SOUND:
                    silent = 0;
                    break;
                case Fetch::OUTSIDE:
                    silent = CountSilent(silent);
                    break;
                case Fetch::FAILED_FILL:
                    break;
                }
                buf_start = m_buf_start;
                buf_end = m_buf_end;
                pos_span = m_pos_span;
            }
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
        // truncation the product falls just short of 1.0 at the last frame
        // for about half of all lengths, and short of simple fractions such
        // as 0.25 that a File Pos input asked for; the quotient is exact
        // wherever the exact value is a float.
        file_pos_out[i] = pos_span > 0.0 ? static_cast<float>(position / pos_span) : 0.0f;
        play_length_out[i] = play_length;
    }

    m_position = position;
    m_last_gate = last_gate;
    m_last_rewind = last_rewind;
    m_last_file_pos = last_file_pos;
    m_start = start;
    m_end = end;
    m_play_length = play_length;
    m_last_pitch = last_pitch;
    m_playing = playing;
    m_silent = silent;
    if (go_idle) {
        SetProcessRoutine(RoutineOf<&Module::RenderIdle>());
    }
    return 0;
}

Module::Fetch Module::FetchOutsideWindow(double p, float* left, float* right) {
    // Written so that a position that is not a number counts as outside.
    if (!(p >= 0.0 && p < m_frames)) {
        *left = 0.0f;
        *right = 0.0f;
        return Fetch::OUTSIDE;
    }
    return Fill(p, left, right);
}

Module::Fetch Module::Fill(double p, float* left, float* right) {
    float* l = m_buf_left;
    float* r = m_buf_right;
    // p lies in [0, frames), so this conversion is in range.
    const int32_t e = static_cast<int32_t>(p);
    const float f = static_cast<float>(p - e);
    if (m_increment > 0.0f) {
        // The last frame of the previous forward fill moves to the front:
        // forward play sounds one frame late, continuous across fills.
        l[0] = l[kBufferSlots - 1];
        r[0] = r[kBufferSlots - 1];
        m_wave->SeekFrame(e);
        const int32_t n = m_wave->ReadFrames(l + 1, r + 1, kFillFrames);
        m_buf_count = n;
        if (n <= 0) {
            ShortenFile(e);
            *left = 0.0f;
            *right = 0.0f;
            return Fetch::FAILED_FILL;
        }
        m_buf_start = e;
        m_buf_end = e + n;
        *left = l[0] + (l[1] - l[0]) * f;
        *right = r[0] + (r[1] - r[0]) * f;
        return Fetch::SOUND;
    }
    // Backward: the first frame of the previous backward fill moves to the
    // back, where it is the frame after the last one this fill reads.
    l[kBufferSlots - 1] = l[0];
    r[kBufferSlots - 1] = r[0];
    const int32_t s = e > kBackwardReach ? e - kBackwardReach : 0;
    m_wave->SeekFrame(s);
    const int32_t n = m_wave->ReadFrames(l, r, kFillFrames);
    m_buf_count = n;
    const int32_t i = e - s;  // the slot that holds frame e
    if (n <= i) {
        // The file ends before frame e: it really ends at s + n. Playing
        // the slots past n would replay whatever an earlier fill left.
        ShortenFile(s + (n > 0 ? n : 0));
        *left = 0.0f;
        *right = 0.0f;
        return Fetch::FAILED_FILL;
    }
    m_buf_start = s;
    m_buf_end = e;  // the window ends below the frame that holds p
    *left = l[i] + (l[i + 1] - l[i]) * f;
    *right = r[i] + (r[i + 1] - r[i]) * f;
    return Fetch::SOUND;
}

void Module::ShortenFile(int32_t frames) {
    m_frames = frames;
    m_pos_span = m_frames > 1 ? static_cast<double>(m_frames - 1) : 0.0;
    // No window may outlast a failed fill: its slots no longer match it.
    m_buf_start = 0;
    m_buf_end = 0;
}

}  // namespace wave_player
