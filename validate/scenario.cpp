/*
 * Turns a seed into a sequence of host blocks and pin events and drives a rig with it. Start opens
 * the rig and fixes the clock origin; each Step picks a block length, sends the events that fall
 * inside it and then runs the block, until the frames are used up. Event chooses a value by the
 * pin's way and datatype with the Draw functions. They share one generator, so adding, removing or
 * reordering a draw changes everything drawn after it for the same seed.
 */
#include "scenario.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <limits>

namespace modhost::validate {

// Finite values at the edges of float arithmetic: the square of 1e30 overflows to infinity, that
// of 1e-30 underflows to zero, and three entries are subnormal.
const std::vector<float>& HostileFloats() {
    static const std::vector<float> values = {
        0.0f, -0.0f, 1.0f, -1.0f, 1e30f, -1e30f, FLT_MIN / 4.0f, -FLT_MIN / 4.0f,
        std::numeric_limits<float>::denorm_min(), 1e-30f, 0.5f, -0.5f, 2.0f, -2.0f,
    };
    return values;
}

// The first entry must stay the quiet NaN, because the recovery test takes it by index.
const std::vector<float>& NonFiniteFloats() {
    static const std::vector<float> values = {
        std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
    };
    return values;
}

// Valid indices run from 0 to items - 1, so `items` is the first one past the end. 65537 turns
// into 1 when cut to 16 bits, which a range check after the cut would miss.
std::vector<int32_t> HostileIndices(int32_t items) {
    return {-1, -2, -32768, 32767, items, items + 1, 65535, 65536 + 1, INT_MAX, INT_MIN, 0};
}

// The settings are held by reference and must outlive the scenario. A mean is drawn only when no
// fixed interval is given, and then holds for the whole run.
Scenario::Scenario(uint64_t seed, const ScenarioOptions& options, const Settings& settings)
    : rng_(seed), options_(options), settings_(settings) {
    static const int32_t kMeans[] = {1, 4, 16, 100, 700, 3000};
    mean_interval_ = options.interval > 0 ? options.interval : kMeans[rng_.Below(6)];
}

void Scenario::Start(Rig& rig) {
    rig.Open();
    rig.SendDefaults();
    start_clock_ = rig.clock();
    done_ = 0;
    next_event_ = DrawInterval();
}

int64_t Scenario::DrawInterval() {
    if (options_.interval > 0) {
        return options_.interval;
    }
    // With a mean of 4 this gives 1 to 8 frames. The result is at least 1, which lets the event
    // loop in Step finish.
    return 1 + rng_.Below(2 * mean_interval_);
}

int32_t Scenario::DrawStatus(bool streaming) {
    // Outside normal values the status ignores the signal, so a changing input may be reported as
    // static and a constant one as streaming.
    if (options_.values != ValueSet::Normal) {
        return rng_.Below(3);
    }
    if (streaming) {
        return se::PS_STREAMING;
    }
    return rng_.Chance(0.8) ? se::PS_ONCE : se::PS_STATIC;
}

float Scenario::DrawFloat() {
    switch (options_.values) {
    case ValueSet::Normal:
        return static_cast<float>(rng_.Uniform(-100.0, 100.0));
    case ValueSet::Hostile:
        return rng_.Pick(HostileFloats());
    case ValueSet::NonFinite:
        return rng_.Chance(0.5) ? rng_.Pick(NonFiniteFloats()) : rng_.Pick(HostileFloats());
    }
    return 0.0f;
}

std::vector<char> Scenario::DrawText(const Rig& rig, int32_t pin) {
    const PinDescription& desc = rig.instance().pin(pin);
    auto terminated = [](const std::string& s) {
        std::vector<char> bytes(s.begin(), s.end());
        bytes.push_back('\0');
        return bytes;
    };
    const bool hostile = options_.hostile_texts || options_.values != ValueSet::Normal;
    if (hostile && rng_.Chance(0.7)) {
        switch (rng_.Below(6)) {
        case 0:
            return terminated("");
        case 1: {
            // As many bytes as the host copies, and no zero among them.
            std::vector<char> bytes(static_cast<size_t>(se::PIN_TEXT_CAPACITY), 'x');
            return bytes;
        }
        case 2: {
            std::vector<char> bytes(static_cast<size_t>(se::PIN_TEXT_CAPACITY) + 40, 'y');
            return bytes;
        }
        case 3:
            return terminated(std::string(299, 'z'));
        // Cases 4 and 5 both land here, so a third of the hostile draws name a bad file.
        default:
            if (!settings_.bad_files.empty()) {
                return terminated(rng_.Pick(settings_.bad_files));
            }
            return terminated("/nonexistent/missing.wav");
        }
    }
    // The pin's extra text is the extension it wants; an empty one matches every good file. The
    // default is sent when nothing matches, and otherwise about 15 times in 100.
    if (desc.flags & se::PF_FILENAME) {
        const std::string ext = desc.extra.value_or("");
        std::vector<std::string> matching;
        for (const auto& [e, path] : settings_.good_files) {
            if (e == ext || ext.empty()) {
                matching.push_back(path);
            }
        }
        if (!matching.empty() && rng_.Chance(0.85)) {
            return terminated(rng_.Pick(matching));
        }
        return terminated(desc.default_value.value_or(""));
    }
    static const std::vector<std::string> words = {"", "a", "text", "Hello, world", "0", "1.5"};
    return terminated(rng_.Pick(words));
}

Signal Scenario::DrawSignal(Rig& rig, int32_t pin, bool* streaming) {
    float low, high;
    rig.Range(pin, &low, &high);
    *streaming = false;
    if (options_.values == ValueSet::Normal) {
        const double pick = rng_.Uniform();
        if (pick < 0.4) {
            return Signal::Constant(static_cast<float>(rng_.Uniform(low, high)));
        }
        *streaming = true;
        if (pick < 0.8) {
            return Signal::Noise(low, high, rng_.Next());
        }
        const double nyquist = rig.options().sample_rate / 2.0;
        // The sine spans the range exactly: 0 to 10 gives an amplitude of 5 around 5. Its
        // frequency stays below a quarter of the sample rate.
        return Signal::Sine(rng_.Uniform(1.0, nyquist * 0.5), (high - low) / 2.0, (high + low) / 2.0);
    }
    const auto& pool = options_.values == ValueSet::Hostile ? HostileFloats() : NonFiniteFloats();
    if (rng_.Chance(0.5)) {
        return Signal::Constant(options_.values == ValueSet::NonFinite && rng_.Chance(0.5) ? rng_.Pick(pool)
                                                                                          : rng_.Pick(HostileFloats()));
    }
    std::vector<float> seq;
    // One to 16 values, about half from the pool and the rest from the pin's own range.
    const int32_t n = 1 + rng_.Below(16);
    for (int32_t k = 0; k < n; ++k) {
        seq.push_back(rng_.Chance(0.5) ? rng_.Pick(pool) : static_cast<float>(rng_.Uniform(low, high)));
    }
    *streaming = true;
    return Signal::Sequence(seq);
}

void Scenario::Event(Rig& rig, int32_t pin, uint32_t time) {
    const PinDescription& p = rig.instance().pin(pin);
    switch (rig.way(pin)) {
    case PinWay::Audio: {
        bool streaming = false;
        const Signal s = DrawSignal(rig, pin, &streaming);
        rig.SendAudio(pin, s, DrawStatus(streaming), time);
        break;
    }
    case PinWay::Value:
    case PinWay::Gui: {
        int32_t raw = 0;
        if (p.datatype == se::PT_LIST) {
            int32_t items = static_cast<int32_t>(p.list_items().size());
            if (p.extra && *p.extra == "{AUTO}") {
                // The items are the repeats of the last described pin, as
                // many as this instance has.
                const int32_t described = static_cast<int32_t>(rig.instance().plugin().pins().size());
                // The last described pin is itself the first repeat, hence the 1: with 8 described
                // pins and 10 in the instance there are 3 items.
                items = std::max(1, rig.instance().pin_count() - described + 1);
            }
            // The lower bound of 1 gives an empty list index 0 instead of a draw from nothing.
            raw = options_.values == ValueSet::Normal ? rng_.Below(std::max(items, 1))
                                                      : rng_.Pick(HostileIndices(items));
        } else if (p.datatype == se::PT_BOOL) {
            static const std::vector<int32_t> odd = {2, -1, 255, INT_MIN, 0, 1};
            raw = options_.values == ValueSet::Normal ? rng_.Below(2) : rng_.Pick(odd);
        } else {
            // Every datatype but list and bool is sent as a float and leaves by the break below,
            // so `raw` after this chain holds an index or a bool.
            const float f = DrawFloat();
            if (rig.way(pin) == PinWay::Gui) {
                rig.SetGuiFloat(pin, f);
            } else {
                rig.SendFloat(pin, DrawStatus(false), f, time);
            }
            break;
        }
        if (rig.way(pin) == PinWay::Gui) {
            rig.SetGui(pin, raw);
        } else {
            rig.SendValue(pin, DrawStatus(false), raw, time);
        }
        break;
    }
    case PinWay::Text:
        rig.SendText(pin, DrawText(rig, pin), DrawStatus(false), time);
        break;
    case PinWay::None:
        break;
    }
}

bool Scenario::Step(Rig& rig) {
    if (!rig.created() || !rig.instance().is_open() || rig.stopped() || done_ >= options_.frames) {
        return false;
    }
    const int32_t block = rig.options().block_size;
    int64_t len = std::min<int64_t>(block, options_.frames - done_);
    const auto& inputs = rig.inputs();
    const bool eventful = options_.events && !inputs.empty();
    if (eventful) {
        // The host may end its block where an event falls.
        if (next_event_ > done_ && next_event_ < done_ + len && rng_.Chance(options_.cut_chance)) {
            // The event then falls on the first sample of the next block. With a block of 64 and
            // an event at 40, this block has 40 frames and the loop below sends nothing until the
            // next Step.
            len = next_event_ - done_;
        }
        const uint32_t block_start = start_clock_ + static_cast<uint32_t>(done_);
        // Events are sent before the block runs, stamped with their place inside it.
        while (next_event_ < done_ + len) {
            const uint32_t t = start_clock_ + static_cast<uint32_t>(next_event_);
            const int32_t count = options_.bursts ? 2 + rng_.Below(4) : 1;
            for (int32_t k = 0; k < count; ++k) {
                Event(rig, rng_.Pick(inputs), t);
            }
            next_event_ += DrawInterval();
        }
        // These come on top of the regular events and are sent after them, so the order of sending
        // need not be the order of the time stamps. In a block of one frame both edges are the
        // same sample.
        if (options_.edges) {
            if (rng_.Chance(0.5)) {
                Event(rig, rng_.Pick(inputs), block_start);
            }
            if (rng_.Chance(0.5)) {
                Event(rig, rng_.Pick(inputs), block_start + static_cast<uint32_t>(len - 1));
            }
        }
    }
    rig.RunBlock(static_cast<int32_t>(len));
    done_ += len;
    return done_ < options_.frames;
}

void Scenario::Run(Rig& rig) {
    Start(rig);
    while (Step(rig)) {
    }
}

}  // namespace modhost::validate
