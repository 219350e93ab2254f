// A small LV2 host on liblilv that drives the bundles the way real hosts
// do: the wave player's file set through its patch parameter and loaded
// through the worker, block lengths of 1 and lengths that change, outputs
// held while a module sleeps, and no heap use in run() once running.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <sndfile.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "registry.h"

// Heap, lock and file calls are counted while `g_counting` is set, in
// every library of the process (the adapter, our host library and the
// deliverable included): the test program defines these functions, so
// every call through a library's symbol table lands here first.
extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void* __libc_memalign(size_t, size_t);
extern "C" void __libc_free(void*);
namespace {
std::atomic<bool> g_counting{false};
std::atomic<long> g_heap{0}, g_locks{0}, g_files{0};
void CountHeap() {
    if (g_counting.load(std::memory_order_relaxed)) {
        ++g_heap;
    }
}
void CountLock() {
    if (g_counting.load(std::memory_order_relaxed)) {
        ++g_locks;
    }
}
void CountFile() {
    if (g_counting.load(std::memory_order_relaxed)) {
        ++g_files;
    }
}
// The next definition of a function after ours (libc's).
template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
}  // namespace
extern "C" void* malloc(size_t n) {
    CountHeap();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    CountHeap();
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    CountHeap();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) {
    if (p) {
        CountHeap();
    }
    __libc_free(p);
}
extern "C" int posix_memalign(void** out, size_t align, size_t n) {
    CountHeap();
    *out = __libc_memalign(align, n);
    return *out ? 0 : ENOMEM;
}
extern "C" void* aligned_alloc(size_t align, size_t n) {
    CountHeap();
    return __libc_memalign(align, n);
}
extern "C" void* memalign(size_t align, size_t n) {
    CountHeap();
    return __libc_memalign(align, n);
}
// Locks: mutexes (std::mutex), reader-writer locks (std::shared_mutex),
// spin locks, semaphores.
// Seen by every library, whatever visibility the build gives by default.
#define SE_EXPORTED __attribute__((visibility("default")))
#define SE_COUNTED(kind, ret, name, params, args)                                 \
    extern "C" SE_EXPORTED ret name params {                                     \
        Count##kind();                                                           \
        static ret(*next) params = nullptr;                                      \
        if (!next) {                                                             \
            next = Next<ret(*) params>(#name);                                   \
        }                                                                        \
        return next args;                                                        \
    }
// open and openat take a mode only when they create.
#define SE_COUNTED_OPEN(name, params, fixed, last)                               \
    extern "C" SE_EXPORTED int name params {                                     \
        CountFile();                                                             \
        va_list ap;                                                              \
        va_start(ap, last);                                                      \
        const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, mode_t) : 0; \
        va_end(ap);                                                              \
        static int (*next)(...) = nullptr;                                       \
        if (!next) {                                                             \
            next = Next<int (*)(...)>(#name);                                    \
        }                                                                        \
        return next fixed;                                                       \
    }
SE_COUNTED(Lock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m))
SE_COUNTED(Lock, int, pthread_mutex_trylock, (pthread_mutex_t * m), (m))
SE_COUNTED(Lock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l))
SE_COUNTED(Lock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l))
SE_COUNTED(Lock, int, pthread_rwlock_tryrdlock, (pthread_rwlock_t * l), (l))
SE_COUNTED(Lock, int, pthread_rwlock_trywrlock, (pthread_rwlock_t * l), (l))
SE_COUNTED(Lock, int, pthread_spin_lock, (pthread_spinlock_t * l), (l))
SE_COUNTED(Lock, int, sem_wait, (sem_t * s), (s))
// The file system: opening, reading, moving in and asking about files.
SE_COUNTED_OPEN(open, (const char* path, int flags, ...), (path, flags, mode), flags)
SE_COUNTED_OPEN(open64, (const char* path, int flags, ...), (path, flags, mode), flags)
SE_COUNTED_OPEN(openat, (int dir, const char* path, int flags, ...), (dir, path, flags, mode), flags)
SE_COUNTED(File, ssize_t, read, (int fd, void* b, size_t n), (fd, b, n))
SE_COUNTED(File, ssize_t, pread, (int fd, void* b, size_t n, off_t o), (fd, b, n, o))
SE_COUNTED(File, off_t, lseek, (int fd, off_t o, int w), (fd, o, w))
SE_COUNTED(File, off64_t, lseek64, (int fd, off64_t o, int w), (fd, o, w))
SE_COUNTED(File, int, close, (int fd), (fd))
SE_COUNTED(File, int, fstat, (int fd, struct stat* st), (fd, st))
SE_COUNTED(File, int, stat, (const char* p, struct stat* st), (p, st))
SE_COUNTED(File, int, access, (const char* p, int m), (p, m))
SE_COUNTED(File, FILE*, fopen, (const char* p, const char* m), (p, m))
SE_COUNTED(File, size_t, fread, (void* b, size_t s, size_t n, FILE* f), (b, s, n, f))
SE_COUNTED(File, int, fseek, (FILE * f, long o, int w), (f, o, w))
#undef SE_COUNTED
#undef SE_COUNTED_OPEN
#undef SE_EXPORTED

namespace {

constexpr uint32_t kMaxBlock = 256;

// Runs `f` with the heap, lock and file calls counted.
template <typename F>
void Counted(F f) {
    g_counting.store(true);
    f();
    g_counting.store(false);
}
constexpr double kRate = 48000.0;

class Host {
public:
    Host() {
        setenv("LV2_PATH", SE_LV2_DIR, 1);
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        map_.handle = this;
        map_.map = [](LV2_URID_Map_Handle h, const char* uri) { return static_cast<Host*>(h)->Map(uri); };
        schedule_.handle = this;
        schedule_.schedule_work = [](LV2_Worker_Schedule_Handle h, uint32_t size, const void* data) {
            // A real host copies the job into a ring it has ready; this one's
            // storage is its own business and not counted.
            const bool counting = g_counting.exchange(false);
            auto* host = static_cast<Host*>(h);
            const char* bytes = static_cast<const char*>(data);
            host->work_.emplace_back(bytes, bytes + size);
            g_counting.store(counting);
            return LV2_WORKER_SUCCESS;
        };
        max_block_ = static_cast<int32_t>(kMaxBlock);
        options_[0] = {LV2_OPTIONS_INSTANCE, 0, Map(LV2_BUF_SIZE__maxBlockLength), sizeof(int32_t),
                       Map(LV2_ATOM__Int), &max_block_};
        options_[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        map_feature_ = {LV2_URID__map, &map_};
        schedule_feature_ = {LV2_WORKER__schedule, &schedule_};
        options_feature_ = {LV2_OPTIONS__options, options_};
        log_.handle = this;
        log_.printf = LogPrintf;
        log_.vprintf = [](LV2_Log_Handle h, LV2_URID, const char* fmt, va_list ap) {
            char text[8192];
            const int n = std::vsnprintf(text, sizeof text, fmt, ap);
            static_cast<Host*>(h)->messages_.push_back(text);
            return n;
        };
        log_feature_ = {LV2_LOG__log, &log_};
        features_[0] = &map_feature_;
        features_[1] = &schedule_feature_;
        features_[2] = &options_feature_;
        features_[3] = &log_feature_;
        features_[4] = nullptr;
    }
    ~Host() {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        lilv_world_free(world_);
    }

    // Gives each URI its position in uris_ plus one, so the first is 1 and 0 is never handed out;
    // LV2 reserves 0 for "no URID". Text is compared, not pointers, and entries are never removed,
    // so a number stays valid for the life of the Host.
    LV2_URID Map(const char* uri) {
        for (size_t i = 0; i < uris_.size(); ++i) {
            if (uris_[i] == uri) {
                return static_cast<LV2_URID>(i + 1);
            }
        }
        uris_.push_back(uri);
        return static_cast<LV2_URID>(uris_.size());
    }

    // Loads a plug-in and connects every port: controls at their defaults,
    // audio ports to buffers of the longest block, atom ports to sequences.
    bool Load(const std::string& deliverable) {
        const std::string uri_text = "urn:se-modules:lv2:" + deliverable;
        LilvNode* uri = lilv_new_uri(world_, uri_text.c_str());
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        if (!plugin_) {
            return false;
        }
        instance_ = lilv_plugin_instantiate(plugin_, kRate, features_);
        if (!instance_) {
            return false;
        }
        const uint32_t n = lilv_plugin_get_num_ports(plugin_);
        controls_.assign(n, 0.0f);
        audio_.assign(n, std::vector<float>());
        atoms_.assign(n, std::vector<uint64_t>());
        std::vector<float> defaults(n);
        minimum_.assign(n, 0.0f);
        maximum_.assign(n, 1.0f);
        inputs_.clear();
        lilv_plugin_get_port_ranges_float(plugin_, minimum_.data(), maximum_.data(), defaults.data());
        LilvNode* input_class = lilv_new_uri(world_, LV2_CORE__InputPort);
        LilvNode* audio_class = lilv_new_uri(world_, LV2_CORE__AudioPort);
        LilvNode* atom_class = lilv_new_uri(world_, LV2_ATOM__AtomPort);
        for (uint32_t i = 0; i < n; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
            if (lilv_port_is_a(plugin_, port, audio_class)) {
                audio_[i].assign(2 * kMaxBlock, 0.0f);
                lilv_instance_connect_port(instance_, i, audio_[i].data());
            } else if (lilv_port_is_a(plugin_, port, atom_class)) {
                atoms_[i].assign(1024, 0);
                lilv_instance_connect_port(instance_, i, atoms_[i].data());
            } else {
                controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
                lilv_instance_connect_port(instance_, i, &controls_[i]);
                if (lilv_port_is_a(plugin_, port, input_class)) {
                    inputs_.push_back(i);
                }
            }
        }
        lilv_node_free(input_class);
        lilv_node_free(audio_class);
        lilv_node_free(atom_class);
        lilv_instance_activate(instance_);
        return true;
    }

    // An unknown symbol is recorded as a test failure and falls back to port 0, since an ASSERT
    // cannot be used in a function that returns a value.
    uint32_t Index(const char* symbol) {
        LilvNode* s = lilv_new_string(world_, symbol);
        const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin_, s);
        lilv_node_free(s);
        EXPECT_NE(port, nullptr) << symbol;
        return port ? lilv_port_get_index(plugin_, port) : 0;
    }
    // The reference is the very float the plug-in is connected to: write an input before Run, read
    // an output after it.
    float& Control(const char* symbol) { return controls_[Index(symbol)]; }
    std::vector<float>& Audio(const char* symbol) { return audio_[Index(symbol)]; }

    // Empties every atom input and gives every atom output its capacity.
    void ResetAtoms() {
        // Needed before each run of a plug-in with atom ports. The plug-in replaces an output's
        // capacity with the size of what it wrote, and an old message left on an input would be
        // delivered again.
        LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
        for (uint32_t i = 0; i < atoms_.size(); ++i) {
            // Audio and control ports have no atom buffer.
            if (atoms_[i].empty()) {
                continue;
            }
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*>(atoms_[i].data());
            const bool in = lilv_port_is_a(plugin_, lilv_plugin_get_port_by_index(plugin_, i), input);
            seq->atom.type = in ? Map(LV2_ATOM__Sequence) : Map(LV2_ATOM__Chunk);
            // An input holding just the 8-byte sequence body is a sequence without events. An
            // output offers 8192 - 8 = 8184 bytes, its buffer without the atom header.
            seq->atom.size = in ? sizeof(LV2_Atom_Sequence_Body)
                                : static_cast<uint32_t>(atoms_[i].size() * 8 - sizeof(LV2_Atom));
            seq->body.unit = 0;
            seq->body.pad = 0;
        }
        lilv_node_free(input);
    }

    // Puts a patch:Set of the file parameter into the control port.
    void SetFile(const std::string& deliverable, const std::string& path) {
        // Overwrites the whole control sequence, so it has to follow ResetAtoms, which would
        // otherwise empty the port again. The forge updates the sizes of the open sequence and
        // object as each item is appended; they are closed in reverse order.
        LV2_Atom_Forge forge;
        lv2_atom_forge_init(&forge, &map_);
        std::vector<uint64_t>& buf = atoms_[Index("control")];
        lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(buf.data()), buf.size() * 8);
        LV2_Atom_Forge_Frame seq, obj;
        lv2_atom_forge_sequence_head(&forge, &seq, 0);
        // Time 0 places the event on the first frame, so it is valid for a run of any length.
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &obj, 0, Map(LV2_PATCH__Set));
        lv2_atom_forge_key(&forge, Map(LV2_PATCH__property));
        lv2_atom_forge_urid(&forge, Map(("urn:se-modules:lv2:" + deliverable + "#file").c_str()));
        lv2_atom_forge_key(&forge, Map(LV2_PATCH__value));
        // The length leaves out the terminator; the forge writes one after the text.
        lv2_atom_forge_path(&forge, path.c_str(), static_cast<uint32_t>(path.size()));
        lv2_atom_forge_pop(&forge, &obj);
        lv2_atom_forge_pop(&forge, &seq);
    }

    // The paths that patch:Set messages on the notify port carried.
    std::vector<std::string> NotifiedFiles() {
        // Reads what the last run left in the notify buffer, so it has to be called before the
        // next ResetAtoms. Events that are not a patch:Set with a path value are passed over.
        std::vector<std::string> out;
        const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(atoms_[Index("notify")].data());
        LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
            const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
            // Stays null when the object has no such property, which the test below checks before
            // looking at the type.
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(obj, Map(LV2_PATCH__value), &value, 0);
            if (obj->body.otype == Map(LV2_PATCH__Set) && value && value->type == Map(LV2_ATOM__Path)) {
                out.push_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
            }
        }
        return out;
    }

    // One run; then the worker's jobs are done and answered, as a host's
    // worker thread would between two runs.
    void Run(uint32_t frames) {
        lilv_instance_run(instance_, frames);
        FinishWork();
    }
    // The worker's jobs, on this thread; its answers go to the plug-in as
    // in the audio thread, so they are counted like a run.
    void FinishWork() {
        auto* iface = static_cast<const LV2_Worker_Interface*>(
            lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
        LV2_Handle handle = lilv_instance_get_handle(instance_);
        std::vector<std::vector<char>> jobs;
        jobs.swap(work_);
        for (auto& job : jobs) {
            iface->work(handle, Respond, this, static_cast<uint32_t>(job.size()), job.data());
            ++jobs_done_;
        }
        for (auto& reply : replies_) {
            Counted([&] { iface->work_response(handle, static_cast<uint32_t>(reply.size()), reply.data()); });
        }
        replies_.clear();
    }
    // The plug-in's state as a host saves it with a session, and back.
    LilvState* SaveState(const std::string& dir) {
        return lilv_state_new_from_instance(plugin_, instance_, &map_, nullptr, nullptr, nullptr, dir.c_str(),
                                            PortValue, this, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_);
    }
    void RestoreState(const LilvState* state) { lilv_state_restore(state, instance_, nullptr, nullptr, 0, features_); }
    size_t jobs_done() const { return jobs_done_; }
    // What the plug-in logged, one entry per message.
    const std::vector<std::string>& messages() const { return messages_; }
    // Sets every control input to a value of its range: fraction `f` of the
    // way from its minimum to its maximum.
    void SetControls(const float* fractions, size_t count, size_t first) {
        for (size_t k = 0; k < inputs_.size(); ++k) {
            const uint32_t i = inputs_[k];
            const float f = fractions[(first + k) % count];
            controls_[i] = minimum_[i] + (maximum_[i] - minimum_[i]) * f;
        }
    }
    LilvInstance* instance() { return instance_; }

private:
    LilvWorld* world_ = nullptr;
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    std::vector<std::string> uris_;
    LV2_URID_Map map_{};
    LV2_Worker_Schedule schedule_{};
    int32_t max_block_ = 0;
    LV2_Options_Option options_[2]{};
    LV2_Log_Log log_{};
    LV2_Feature map_feature_{}, schedule_feature_{}, options_feature_{}, log_feature_{};
    const LV2_Feature* features_[5]{};
    std::vector<std::string> messages_;
    std::vector<float> controls_;
    std::vector<float> minimum_, maximum_;
    std::vector<uint32_t> inputs_;  // the control inputs
    std::vector<std::vector<float>> audio_;
    std::vector<std::vector<uint64_t>> atoms_;
    std::vector<std::vector<char>> work_;
    std::vector<std::vector<char>> replies_;
    size_t jobs_done_ = 0;

    static const void* PortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type) {
        auto* host = static_cast<Host*>(user);
        const uint32_t i = host->Index(symbol);
        if (!host->audio_[i].empty() || !host->atoms_[i].empty()) {
            *size = 0;
            return nullptr;
        }
        *size = sizeof(float);
        *type = host->Map(LV2_ATOM__Float);
        return &host->controls_[i];
    }
    static int LogPrintf(LV2_Log_Handle h, LV2_URID type, const char* fmt, ...) {
        va_list ap;
        va_start(ap, fmt);
        const int n = static_cast<Host*>(h)->log_.vprintf(h, type, fmt, ap);
        va_end(ap);
        return n;
    }
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle h, uint32_t size, const void* data) {
        const char* bytes = static_cast<const char*>(data);
        static_cast<Host*>(h)->replies_.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
};


// A stereo 16-bit file of 4800 frames; returns its samples as floats, as
// the player should give them back (interleaved).
std::vector<float> WriteWave(const std::string& path, double amplitude = 0.5) {
    std::vector<float> frames;
    for (int k = 0; k < 4800; ++k) {
        frames.push_back(static_cast<float>(amplitude * std::sin(2.0 * M_PI * 1000.0 * k / kRate)));
        frames.push_back(static_cast<float>(0.25 * std::sin(2.0 * M_PI * 500.0 * k / kRate)));
    }
    SF_INFO info{};
    info.channels = 2;
    info.samplerate = static_cast<int>(kRate);
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    EXPECT_NE(f, nullptr);
    sf_writef_float(f, frames.data(), 4800);
    sf_close(f);
    SF_INFO back{};
    f = sf_open(path.c_str(), SFM_READ, &back);
    sf_readf_float(f, frames.data(), 4800);
    sf_close(f);
    return frames;
}

TEST(Lv2Host, WavePlayerPlaysTheFileSetThroughItsPatchParameter) {
    const std::string path = std::string(SE_TEST_DIR) + "/host_test_tone.wav";
    const std::vector<float> file = WriteWave(path);
    Host h;
    ASSERT_TRUE(h.Load("wave_player"));
    // The name goes through the worker; the host hears it back on notify.
    h.ResetAtoms();
    h.SetFile("wave_player", path);
    h.Run(64);
    // Exactly one job: setting the file once must not load it twice.
    EXPECT_EQ(h.jobs_done(), 1u);
    h.ResetAtoms();
    h.Run(64);
    EXPECT_EQ(h.NotifiedFiles(), std::vector<std::string>{path});
    // Gate closed: silence, for as long as it stays closed.
    for (int b = 0; b < 20; ++b) {
        h.ResetAtoms();
        h.Run(64);
        for (uint32_t k = 0; k < 64; ++k) {
            ASSERT_EQ(h.Audio("output_l")[k], 0.0f);
        }
    }
    // The gate opens: the file plays, sample for sample.
    h.Control("gate") = 10.0f;
    std::vector<float> left, right;
    // One round of these is 428 frames. Fourteen rounds and two more runs end the loop at 6057
    // frames, well past the 4800 of the file, so its end is covered as well as its start.
    const uint32_t lengths[] = {1, 64, 256, 7, 100};
    for (int b = 0; left.size() < 6000; ++b) {
        const uint32_t n = lengths[b % 5];
        h.ResetAtoms();
        h.Run(n);
        left.insert(left.end(), h.Audio("output_l").begin(), h.Audio("output_l").begin() + n);
        right.insert(right.end(), h.Audio("output_r").begin(), h.Audio("output_r").begin() + n);
    }
    // The same file and gate in modhost is the reference, from the
    // first sample of play on.
    const std::string dir = SE_TEST_DIR;
    std::ofstream(dir + "/host_test_player.json")
        << "{\"sample_rate\": 48000, \"seconds\": 0.125, \"modules\": [{\"name\": \"p\", \"plugin\": \""
        << SE_LV2_DIR << "/wave_player.lv2/wave_player.so\", \"values\": {\"Wave File in\": \"" << path
        << "\", \"Gate\": 10}}], \"record\": [\"p.Output L\", \"p.Output R\"]}\n";
    const std::string render = std::string(SE_MODHOST) + " render '" + dir + "/host_test_player.json' -o '" + dir +
                               "/host_test_player.wav' > /dev/null";
    ASSERT_EQ(std::system(render.c_str()), 0);
    // Room for 0.125 s at 48000 Hz, 6000 stereo frames; the resize after reading trims it to the
    // frames really there.
    std::vector<float> want(6000 * 2);
    SF_INFO info{};
    SNDFILE* f = sf_open((dir + "/host_test_player.wav").c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    want.resize(static_cast<size_t>(sf_readf_float(f, want.data(), 6000)) * 2);
    sf_close(f);
    // Counts the frames before the first non-zero sample of the left channel, with stride 2 for
    // interleaved stereo. All-zero data gives the full frame count, which the limits below reject.
    auto first_sound = [](const std::vector<float>& v, size_t stride) {
        size_t k = 0;
        while (k * stride < v.size() && v[k * stride] == 0.0f) {
            ++k;
        }
        return k;
    };
    // Each recording is aligned on its own first sound, so the two hosts may start the file at
    // different offsets.
    const size_t start = first_sound(left, 1);
    const size_t want_start = first_sound(want, 2);
    ASSERT_LT(start, 64u) << "the file did not start playing when the gate opened";
    ASSERT_LT(want_start, 64u);
    size_t heard = 0;
    for (size_t k = 0; want_start + k < want.size() / 2 && start + k < left.size(); ++k, ++heard) {
        ASSERT_EQ(left[start + k], want[2 * (want_start + k)]) << "frame " << k;
        ASSERT_EQ(right[start + k], want[2 * (want_start + k) + 1]) << "frame " << k;
    }
    // More frames than the file has, so the comparison also took in what follows its end.
    EXPECT_GT(heard, 4800u);
    // And it is the file: its first samples, within a 16-bit step.
    for (size_t k = 0; k < 4; ++k) {
        // Frame 0 of the file is sin(0) = 0 and counts as silence, so the first sound is frame 1
        // of the file, hence k + 1.
        EXPECT_NEAR(left[start + k], file[2 * (k + 1)], 1.0 / 32768) << "frame " << k;
    }
    // 4800 frames at 48000 Hz last 100 ms.
    EXPECT_NEAR(h.Control("play_length_ms"), 100.0f, 0.5f);
}

// Sets the player's file through the worker and lets the answer arrive.
void SetPlayerFile(Host& h, const std::string& path) {
    h.ResetAtoms();
    h.SetFile("wave_player", path);
    h.Run(64);
    h.ResetAtoms();
    h.Run(64);
}

// Opens the gate and returns the loudest left sample of the next runs,
// then closes it.
float Loudest(Host& h, int runs = 4, uint32_t frames = 64) {
    h.Control("gate") = 10.0f;
    float loudest = 0.0f;
    for (int run = 0; run < runs; ++run) {
        h.ResetAtoms();
        h.Run(frames);
        for (uint32_t k = 0; k < frames; ++k) {
            loudest = std::max(loudest, std::fabs(h.Audio("output_l")[k]));
        }
    }
    h.Control("gate") = 0.0f;
    return loudest;
}

// The file goes with the session: a new instance restored from the saved
// state plays it again.
TEST(Lv2Host, WavePlayerFileIsSavedAndRestored) {
    const std::string path = std::string(SE_TEST_DIR) + "/host_test_tone.wav";
    WriteWave(path);
    // The state belongs to the world of the host that saved it, which
    // therefore outlives it.
    Host saver;
    ASSERT_TRUE(saver.Load("wave_player"));
    SetPlayerFile(saver, path);
    LilvState* state = saver.SaveState(std::string(SE_TEST_DIR) + "/host_test_state");
    ASSERT_NE(state, nullptr);
    Host h;
    ASSERT_TRUE(h.Load("wave_player"));
    h.RestoreState(state);
    lilv_state_free(state);
    h.ResetAtoms();
    h.Control("gate") = 10.0f;
    h.Run(64);
    EXPECT_EQ(h.NotifiedFiles(), std::vector<std::string>{path});
    EXPECT_GT(Loudest(h), 0.4f);
}

bool Logged(const Host& h, const std::string& a, const std::string& b) {
    for (const std::string& m : h.messages()) {
        if (m.find(a) != std::string::npos && m.find(b) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// What makes a file unplayable, and the words the host is told.
struct BadFile {
    const char* what;
    const char* words;
    void (*make)(const std::string& path);
};
const BadFile kBadFiles[] = {
    {"missing", "the file cannot be opened", [](const std::string&) {}},
    {"a folder", "the file cannot be opened", [](const std::string& p) { mkdir(p.c_str(), 0755); }},
    {"a device", "the file cannot be opened", [](const std::string& p) { EXPECT_EQ(symlink("/dev/zero", p.c_str()), 0); }},
    {"text", "it is not a WAVE file", [](const std::string& p) { std::ofstream(p) << "not a wave file\n"; }},
    {"32-bit float", "its samples are 32-bit floating point",
     [](const std::string& p) {
         SF_INFO info{};
         info.channels = 1;
         info.samplerate = 48000;
         info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
         SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
         const float one[64] = {0.5f};
         sf_writef_float(f, one, 64);
         sf_close(f);
     }},
};

void Remove(const std::string& p) {
    unlink(p.c_str());
    rmdir(p.c_str());
}

// A file the player cannot play is refused with the reader's words, through
// patch:Set (the player keeps playing the file it had, and the host hears
// which) and from restored state (the player keeps no file).
TEST(Lv2Host, WavePlayerRefusesFilesItCannotPlay) {
    const std::string good = std::string(SE_TEST_DIR) + "/host_test_refuse_good.wav";
    WriteWave(good, 0.5);
    for (const BadFile& bad : kBadFiles) {
        SCOPED_TRACE(bad.what);
        const std::string path = std::string(SE_TEST_DIR) + "/host_test_refuse_bad.wav";
        Remove(path);
        bad.make(path);
        Host h;
        ASSERT_TRUE(h.Load("wave_player"));
        SetPlayerFile(h, good);
        SetPlayerFile(h, path);
        EXPECT_TRUE(Logged(h, path, bad.words)) << (h.messages().empty() ? "nothing logged" : h.messages().back());
        EXPECT_EQ(h.NotifiedFiles(), std::vector<std::string>{good});
        EXPECT_NEAR(Loudest(h), 0.5f, 0.01f);

        // A session saved with a good file that has since gone bad.
        Remove(path);
        WriteWave(path, 0.5);
        Host saver;
        ASSERT_TRUE(saver.Load("wave_player"));
        SetPlayerFile(saver, path);
        LilvState* state = saver.SaveState(std::string(SE_TEST_DIR) + "/host_test_refuse_state");
        ASSERT_NE(state, nullptr);
        Remove(path);
        bad.make(path);
        Host restored;
        ASSERT_TRUE(restored.Load("wave_player"));
        restored.RestoreState(state);
        lilv_state_free(state);
        EXPECT_TRUE(Logged(restored, path, bad.words));
        EXPECT_EQ(Loudest(restored), 0.0f);
        Remove(path);
    }
}

// A path longer than the 300 bytes the module reads of a name is played,
// saved and restored whole: the file its first 299 bytes would name (a
// quieter tone here) is never played.
TEST(Lv2Host, WavePlayerKeepsLongPaths) {
    const std::string dir = std::string(SE_TEST_DIR) + "/host_test_long_" + std::string(180, 'd');
    mkdir(dir.c_str(), 0755);
    const std::string path = dir + "/" + std::string(200, 'f') + ".wav";
    ASSERT_GT(path.size(), 300u);
    const std::string prefix = path.substr(0, 299);
    ASSERT_EQ(prefix.rfind('/'), dir.size());  // the prefix names a file in the same folder
    WriteWave(path, 0.5);
    WriteWave(prefix, 0.125);
    Host saver;
    ASSERT_TRUE(saver.Load("wave_player"));
    SetPlayerFile(saver, path);
    EXPECT_EQ(saver.NotifiedFiles(), std::vector<std::string>{path});
    EXPECT_NEAR(Loudest(saver), 0.5f, 0.01f);
    LilvState* state = saver.SaveState(std::string(SE_TEST_DIR) + "/host_test_long_state");
    ASSERT_NE(state, nullptr);
    Host h;
    ASSERT_TRUE(h.Load("wave_player"));
    h.RestoreState(state);
    lilv_state_free(state);
    h.ResetAtoms();
    h.Run(64);
    EXPECT_EQ(h.NotifiedFiles(), std::vector<std::string>{path});
    EXPECT_NEAR(Loudest(h), 0.5f, 0.01f);
    EXPECT_TRUE(h.messages().empty()) << h.messages().front();
}

// The two GUI-side modules answer through their control ports.
TEST(Lv2Host, GuiSideModulesAsControls) {
    Host a;
    ASSERT_TRUE(a.Load("conjunction"));
    struct Step {
        float in[4];
        float out;
    };
    // The output is 1 only when all four inputs are. The last step repeats the second, to show
    // that the output comes back after it has dropped.
    const Step steps[] = {{{0, 0, 0, 0}, 0}, {{1, 1, 1, 1}, 1}, {{1, 0, 1, 1}, 0}, {{1, 1, 1, 1}, 1}};
    for (const Step& s : steps) {
        for (int k = 0; k < 4; ++k) {
            a.Control(("input_" + std::to_string(k + 1)).c_str()) = s.in[k];
        }
        a.Run(32);
        EXPECT_EQ(a.Control("output"), s.out);
    }
    Host f;
    ASSERT_TRUE(f.Load("value_fanout"));
    // These values are exact in binary, so they can be compared for equality. A run of a single
    // frame has to be enough to pass each one on.
    for (float v : {3.5f, -2.25f, 0.0f}) {
        f.Control("value_in") = v;
        f.Run(1);
        for (int k = 1; k <= 4; ++k) {
            EXPECT_EQ(f.Control(("value_out_" + std::to_string(k)).c_str()), v) << k;
        }
    }
}

// The unit delay shows every sample one sample late, whatever the lengths
// of the runs; the filter gives the same output by runs of 1 to 256 frames
// as by runs of 256.
TEST(Lv2Host, AnyBlockLength) {
    // One round is 790 frames, so the 3000 input frames take three rounds and part of a fourth,
    // whose last run is cut from 255 to 97.
    const uint32_t lengths[] = {1, 7, 256, 1, 1, 3, 64, 200, 255, 2};
    std::vector<float> input(3000);
    for (size_t k = 0; k < input.size(); ++k) {
        // A sine of rising frequency on a slow ramp: it does not repeat with the block length, so
        // a dropped, doubled or shifted sample is visible.
        input[k] = static_cast<float>(0.3 * std::sin(0.01 * k * k / 100.0) + 0.001 * k);
    }
    // Builds a new Host each time, so both filter runs start from the same initial state and
    // differ only in block lengths.
    auto run = [&](const char* deliverable, const char* in, const char* out, bool varying) {
        Host h;
        EXPECT_TRUE(h.Load(deliverable));
        std::vector<float> got;
        for (size_t pos = 0, b = 0; pos < input.size(); ++b) {
            // The second limit shortens the last run to the samples left; with fixed blocks that
            // is 3000 - 11 x 256 = 184.
            const uint32_t n = std::min<uint32_t>(varying ? lengths[b % 10] : 256, input.size() - pos);
            std::copy(input.begin() + pos, input.begin() + pos + n, h.Audio(in).begin());
            h.Run(n);
            got.insert(got.end(), h.Audio(out).begin(), h.Audio(out).begin() + n);
            pos += n;
        }
        return got;
    };
    const std::vector<float> delayed = run("unit_delay", "signal_in", "out", true);
    ASSERT_EQ(delayed.size(), input.size());
    // Nothing came before the first sample, so the delay puts out its initial zero.
    EXPECT_EQ(delayed[0], 0.0f);
    for (size_t k = 1; k < input.size(); ++k) {
        ASSERT_EQ(delayed[k], input[k - 1]) << "frame " << k;
    }
    const std::vector<float> a = run("biquad_filter", "input", "output", true);
    const std::vector<float> b = run("biquad_filter", "input", "output", false);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        // Exact equality, with no tolerance: state carried across a block boundary must not depend
        // on where the boundary falls.
        ASSERT_EQ(a[k], b[k]) << "frame " << k;
    }
}

// The list generator writes its values once and sleeps from its first
// call on: every run still shows them on every sample.
TEST(Lv2Host, OutputsHeldWhileAsleep) {
    Host h;
    ASSERT_TRUE(h.Load("autolist_values"));
    const uint32_t lengths[] = {256, 1, 100, 256, 3};
    for (int b = 0; b < 40; ++b) {
        // The fill overwrites what the previous run left, so a value still there afterwards was
        // written again by this run and is not a leftover.
        for (float& v : h.Audio("value_8")) {
            v = -1.0f;  // a host may hand over buffers holding anything
        }
        const uint32_t n = lengths[b % 5];
        h.Run(n);
        for (int k = 1; k <= 8; ++k) {
            const std::string symbol = "value_" + std::to_string(k);
            for (uint32_t i = 0; i < n; ++i) {
                // Eighths are exact in a float, for example 0.375 for value_3, so equality is the
                // right test.
                ASSERT_EQ(h.Audio(symbol.c_str())[i], static_cast<float>(k) / 8.0f) << symbol << " run " << b;
            }
        }
    }
}

// From its first run on, on a thread of the host's own that the plug-in has
// never seen, run() makes no heap, lock or file call, in the adapter, the
// host library or the module: every control changes every run, runs of 0
// frames come between (and must not pile events up for later), and the
// wave player loads a file and switches to another and back through the
// worker. The answers of the worker count like a run, since hosts deliver
// them in the audio thread.
TEST(Lv2Host, RunMakesNoHeapLockOrFileCall) {
    const std::string a = std::string(SE_TEST_DIR) + "/host_test_rt_a.wav";
    const std::string b = std::string(SE_TEST_DIR) + "/host_test_rt_b.wav";
    WriteWave(a, 0.5);
    WriteWave(b, 0.125);
    std::vector<const char*> deliverables;  // every one the build makes
    for (const se::ModuleFacts* f : se_facts::All()) {
        deliverables.push_back(f->deliverable);
    }
    ASSERT_FALSE(deliverables.empty());
    const uint32_t lengths[] = {1, 0, 17, 0, 0, 256, 64, 3, 0, 200, 255};
    const float fractions[] = {0.1f, 0.9f, 0.5f, 0.0f, 1.0f, 0.3f, 0.7f};
    for (const char* d : deliverables) {
        Host h;
        ASSERT_TRUE(h.Load(d)) << d;
        const bool player = std::string(d) == "wave_player";
        g_heap = g_locks = g_files = 0;
        std::thread audio([&] {
            for (int run = 0; run < 66; ++run) {
                h.ResetAtoms();
                h.SetControls(fractions, sizeof fractions / sizeof fractions[0], static_cast<size_t>(run));
                if (player && run % 22 == 0) {
                    h.SetFile(d, run == 22 ? b : a);  // a, then b, then a again
                }
                const uint32_t n = lengths[run % (sizeof lengths / sizeof lengths[0])];
                Counted([&] { lilv_instance_run(h.instance(), n); });
                h.FinishWork();
            }
        });
        audio.join();
        EXPECT_EQ(g_heap.load(), 0) << d << ": heap calls in run()";
        EXPECT_EQ(g_locks.load(), 0) << d << ": lock calls in run()";
        EXPECT_EQ(g_files.load(), 0) << d << ": file calls in run()";
        if (!player) {
            continue;
        }
        // The files really were loaded and switched: three loads and the
        // two images let go of, and the player now plays a's tone.
        EXPECT_EQ(h.jobs_done(), 5u);
        h.ResetAtoms();
        h.Control("gate") = 0.0f;
        h.Control("gate_mode") = 0.0f;
        h.Control("repeat") = 1.0f;
        h.Control("use_file_loop") = 0.0f;
        h.Control("direction") = 0.0f;
        h.Control("start_adj") = 0.0f;
        h.Control("end_adj") = 10.0f;
        h.Control("file_pos") = 0.0f;
        h.Control("pitch") = 5.0f;
        h.Run(64);
        EXPECT_NEAR(Loudest(h, 10, 256), 0.5f, 0.01f);
    }
}

}  // namespace
