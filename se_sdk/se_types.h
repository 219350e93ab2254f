// Everything that crosses the boundary between a host and a deliverable:
// the calling convention, the records, and every code in both directions.
//
// On the 32-bit targets these layouts are the fixed binary formats that any
// host relies on; every size and field offset is checked at compile time
// below. On 64-bit Linux the same structs are used with natural alignment;
// that form is our own and only our own host loads it.
#pragma once

#include <cstddef>
#include <cstdint>

// Every function that crosses the boundary is one in which the caller
// removes the arguments. On x86-32 that is cdecl, the compilers' default,
// but it is spelled out so that no compiler switch can change it.
#if defined(__i386__) || defined(_M_IX86)
#define SE_CALL __attribute__((cdecl))
#else
#define SE_CALL
#endif

namespace se {

// ---------------------------------------------------------------------------
// Codes

// Record magics. The audio-side magic reads as the bytes 7B 50 45 53 in
// memory, the GUI-side magic as 4D 50 45 53.
constexpr int32_t MODULE_MAGIC = 0x5345507B;
constexpr int32_t GUI_MAGIC = 0x5345504D;

// Pin directions.
enum PinDirection : int32_t {
    DIR_IN = 0,
    DIR_OUT = 1,
    DIR_SETTING = 3,
};

// Pin data types.
enum PinDatatype : int32_t {
    PT_LIST = 0,
    PT_TEXT = 1,
    PT_BOOL = 4,
    PT_AUDIO = 5,
    PT_FLOAT = 6,
};

// Pin flag bits.
enum PinFlags : int32_t {
    PF_FLAG4 = 0x0004,
    PF_AUTODUPLICATE = 0x0008,
    PF_FILENAME = 0x0010,
    PF_FLAG40 = 0x0040,
    PF_FLAG200 = 0x0200,
    PF_GUI = 0x0400,
    PF_GUI_AND_DSP = 0x8000,
};
constexpr int32_t PF_KNOWN_BITS =
    PF_FLAG4 | PF_AUTODUPLICATE | PF_FILENAME | PF_FLAG40 | PF_FLAG200 | PF_GUI | PF_GUI_AND_DSP;

// Pin statuses.
enum PinStatus : int32_t {
    PS_STATIC = 0,
    PS_ONCE = 1,
    PS_STREAMING = 2,
};

// Event types.
enum EventType : int32_t {
    EV_PIN = 0,
    EV_DATA = 2,
    EV_CALL = 3,
    EV_MEMBER_CALL = 21,
};

// Dispatcher opcodes, host to audio-side object.
enum ModuleOpcode : int32_t {
    MOD_OPEN = 0,
    MOD_CLOSE = 1,
    MOD_SET_SAMPLE_RATE = 2,
    MOD_SET_BLOCK_SIZE = 3,
    MOD_INQUIRE_4 = 4,
    MOD_INQUIRE_5 = 5,
    MOD_GET_PIN_INFO = 6,
    MOD_QUEUE_EVENT = 7,
    MOD_RESUME = 8,
    MOD_GET_MODULE_INFO = 9,
    MOD_QUEUE_EMPTY = 10,
    MOD_GET_VERSION = 11,
    MOD_NOTIFY = 12,
    MOD_GET_PROCESS_INFO = 13,
};

// Host requests, audio-side object to host.
enum HostOpcode : int32_t {
    HOST_SET_PIN_STATUS = 0,
    HOST_FETCH_TEXT = 2,
    HOST_GET_SAMPLE_CLOCK = 3,
    HOST_GET_PIN_BUFFER = 7,
    HOST_GET_BLOCK_START_CLOCK = 8,
    HOST_SLEEP = 10,
    HOST_GET_PIN_COUNT = 14,
    HOST_GET_PIN_TEXT = 16,
    HOST_SEND_TO_GUI = 17,
    HOST_PROCESS_ROUTINE_CHANGED = 22,
};

// GUI opcodes, host to GUI-side object.
enum GuiOpcode : int32_t {
    GUI_OPEN = 0,
    GUI_CLOSE = 1,
    GUI_OP_2 = 2,
    GUI_OP_3 = 3,
    GUI_OP_4 = 4,
    GUI_OP_5 = 5,
    GUI_MESSAGE = 6,
    GUI_PIN_CHANGED = 7,
    GUI_OP_8 = 8,
    GUI_OP_9 = 9,
    GUI_OP_10 = 10,
};

// GUI requests, GUI-side object to host.
enum GuiHostOpcode : int32_t {
    GUI_GET_PIN_COUNT = 5,
    GUI_GET_PIN_VALUE = 14,
    GUI_SET_PIN_VALUE = 15,
};

// Framework versions written into ModuleInfo.sdk_version.
constexpr int32_t SDK_VERSION_B = 2170;
constexpr int32_t SDK_VERSION_C1 = 2100;
constexpr int32_t SDK_VERSION_C2 = 2160;
constexpr int32_t MODULE_INFO_FLAG_HAS_GUI = 256;

// The answer of MOD_GET_VERSION in the deliverables that give one.
constexpr int32_t MODULE_VERSION_1001 = 1001;

// Texts the host copies for HOST_GET_PIN_TEXT fit this many bytes.
constexpr int32_t PIN_TEXT_CAPACITY = 300;

// Defaults held by every audio-side object until the host sets them.
constexpr float DEFAULT_SAMPLE_RATE = 44100.0f;
constexpr int32_t DEFAULT_BLOCK_SIZE = 1024;

// ---------------------------------------------------------------------------
// Function types

struct ModuleRecord;

// The host's request function: (record, opcode, index, value, ptr, opt).
typedef int32_t(SE_CALL* HostCallback)(void* record, int32_t opcode, int32_t index, int32_t value,
                                        void* ptr, float opt);

// A record's dispatcher has the same shape as the host callback.
typedef int32_t(SE_CALL* DispatcherFn)(void* record, int32_t opcode, int32_t index, int32_t value,
                                        void* ptr, float opt);

// Variant A block function: (record, buffer_offset, sampleFrames).
typedef int32_t(SE_CALL* BlockFn)(void* record, int32_t buffer_offset, int32_t sample_frames);

// Variants B and C: process function (object, buffer_offset, sampleFrames)
// and event function (object, event).
typedef int32_t(SE_CALL* ProcessFn)(void* object, int32_t buffer_offset, int32_t sample_frames);
struct SeEvent;
typedef void(SE_CALL* EventFn)(void* object, SeEvent* event);

// Entry exports.
typedef void*(SE_CALL* MainEntryFn)(HostCallback callback);
struct ModuleInfo;
typedef int32_t(SE_CALL* GetModulePropertiesFn)(int32_t index, ModuleInfo* info);
typedef void*(SE_CALL* MakeModuleFn)(int32_t index, int32_t kind, HostCallback callback,
                                      void* host_data);

// EV_CALL payload: a heap record {argument, function(argument)}.
struct SeCallRecord {
    int32_t argument;
    void(SE_CALL* function)(int32_t argument);
};

// EV_MEMBER_CALL payload: our form of "a parameterless routine of the
// module object" is a plain function called with the object's address.
typedef void(SE_CALL* MemberCallFn)(void* object);

// ---------------------------------------------------------------------------
// Records

// Module record of variant A: 108 bytes inside the instance.
struct ModuleRecordA {
    int32_t magic;              // 0
    DispatcherFn dispatcher;    // 4
    int32_t reserved8[3];       // 8
    int32_t reserved20;         // 20
    int32_t reserved24;         // 24
    int32_t reserved28;         // 28
    void* object;               // 32
    int32_t reserved36;         // 36
    int32_t one;                // 40, always 1
    BlockFn block;              // 44
    int32_t reserved48[15];     // 48 .. 107
};

// Module record of variants B and C, audio-side object: 48 bytes.
struct ModuleRecordDsp {
    int32_t magic;              // 0
    int32_t one;                // 4, always 1
    void* host_data;            // 8
    void* object;               // 12
    int32_t reserved16;         // 16
    DispatcherFn dispatcher;    // 20
    ProcessFn process;          // 24
    EventFn event;              // 28
    int32_t reserved32[4];      // 32 .. 47
};

// Module record of variant C, GUI-side object: 40 bytes.
struct ModuleRecordGui {
    int32_t magic;              // 0
    int32_t one;                // 4, always 1
    DispatcherFn dispatcher;    // 8
    void* host_data;            // 12
    void* object;               // 16
    int32_t reserved20[5];      // 20 .. 39
};

// Module description, filled by the module; the host owns the record.
struct ModuleInfo {
    const char* name;           // 0
    const char* id;             // 4
    const char* about;          // 8
    int32_t reserved;           // 12, never written
    int32_t flags;              // 16
    int32_t sdk_version;        // 20
};

// Pin description; whoever asks clears it first.
struct PinInfo {
    void* variable;             // 0
    int32_t direction;          // 4
    int32_t datatype;           // 8
    const char* name;           // 12
    const char* default_value;  // 16
    const char* extra;          // 20
    int32_t flags;              // 24
    int32_t reserved;           // 28
};

// A time-stamped event.
struct SeEvent {
    uint32_t time_stamp;        // 0
    int32_t type;               // 4
    int32_t int_value;          // 8, pin events: the new status
    int32_t int_value2;         // 12, pin events: the new value
    void* ptr_value;            // 16, pin events: the pin index
    SeEvent* next;              // 20, the module's own queue link
};

// Variant B, opcode 13: {1, 16, address of the routine reference, 0}.
struct ProcessInfo {
    int32_t one;
    int32_t reference_size;
    void* reference;
    int32_t zero;
};

// The routine reference of variants B and C: the routine's address and
// three zero words, 16 bytes on the 32-bit targets.
struct ProcessRoutineRef {
    ProcessFn fn;
    int32_t zero[3];
};

// A pin index travels in an event's pointer field.
inline int32_t PinIndexOf(const SeEvent& e) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(e.ptr_value));
}
inline void* PinIndexAsPointer(int32_t index) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(index));
}

#if defined(__i386__) || defined(_M_IX86)
// The fixed 32-bit formats: sizes and every field offset.
static_assert(sizeof(void*) == 4, "32-bit target expected");
static_assert(sizeof(ModuleRecordA) == 108, "variant-A record size");
static_assert(offsetof(ModuleRecordA, magic) == 0, "");
static_assert(offsetof(ModuleRecordA, dispatcher) == 4, "");
static_assert(offsetof(ModuleRecordA, reserved8) == 8, "");
static_assert(offsetof(ModuleRecordA, reserved20) == 20, "");
static_assert(offsetof(ModuleRecordA, reserved24) == 24, "");
static_assert(offsetof(ModuleRecordA, reserved28) == 28, "");
static_assert(offsetof(ModuleRecordA, object) == 32, "");
static_assert(offsetof(ModuleRecordA, reserved36) == 36, "");
static_assert(offsetof(ModuleRecordA, one) == 40, "");
static_assert(offsetof(ModuleRecordA, block) == 44, "");
static_assert(offsetof(ModuleRecordA, reserved48) == 48, "");

static_assert(sizeof(ModuleRecordDsp) == 48, "variant-B/C record size");
static_assert(offsetof(ModuleRecordDsp, magic) == 0, "");
static_assert(offsetof(ModuleRecordDsp, one) == 4, "");
static_assert(offsetof(ModuleRecordDsp, host_data) == 8, "");
static_assert(offsetof(ModuleRecordDsp, object) == 12, "");
static_assert(offsetof(ModuleRecordDsp, reserved16) == 16, "");
static_assert(offsetof(ModuleRecordDsp, dispatcher) == 20, "");
static_assert(offsetof(ModuleRecordDsp, process) == 24, "");
static_assert(offsetof(ModuleRecordDsp, event) == 28, "");
static_assert(offsetof(ModuleRecordDsp, reserved32) == 32, "");

static_assert(sizeof(ModuleRecordGui) == 40, "GUI record size");
static_assert(offsetof(ModuleRecordGui, magic) == 0, "");
static_assert(offsetof(ModuleRecordGui, one) == 4, "");
static_assert(offsetof(ModuleRecordGui, dispatcher) == 8, "");
static_assert(offsetof(ModuleRecordGui, host_data) == 12, "");
static_assert(offsetof(ModuleRecordGui, object) == 16, "");
static_assert(offsetof(ModuleRecordGui, reserved20) == 20, "");

static_assert(sizeof(ModuleInfo) == 24, "ModuleInfo size");
static_assert(offsetof(ModuleInfo, name) == 0, "");
static_assert(offsetof(ModuleInfo, id) == 4, "");
static_assert(offsetof(ModuleInfo, about) == 8, "");
static_assert(offsetof(ModuleInfo, reserved) == 12, "");
static_assert(offsetof(ModuleInfo, flags) == 16, "");
static_assert(offsetof(ModuleInfo, sdk_version) == 20, "");

static_assert(sizeof(PinInfo) == 32, "PinInfo size");
static_assert(offsetof(PinInfo, variable) == 0, "");
static_assert(offsetof(PinInfo, direction) == 4, "");
static_assert(offsetof(PinInfo, datatype) == 8, "");
static_assert(offsetof(PinInfo, name) == 12, "");
static_assert(offsetof(PinInfo, default_value) == 16, "");
static_assert(offsetof(PinInfo, extra) == 20, "");
static_assert(offsetof(PinInfo, flags) == 24, "");
static_assert(offsetof(PinInfo, reserved) == 28, "");

static_assert(sizeof(SeEvent) == 24, "SeEvent size");
static_assert(offsetof(SeEvent, time_stamp) == 0, "");
static_assert(offsetof(SeEvent, type) == 4, "");
static_assert(offsetof(SeEvent, int_value) == 8, "");
static_assert(offsetof(SeEvent, int_value2) == 12, "");
static_assert(offsetof(SeEvent, ptr_value) == 16, "");
static_assert(offsetof(SeEvent, next) == 20, "");

static_assert(sizeof(ProcessInfo) == 16, "process-information record size");
static_assert(sizeof(ProcessRoutineRef) == 16, "routine reference size");
static_assert(sizeof(SeCallRecord) == 8, "EV_CALL record size");
#endif

}  // namespace se
