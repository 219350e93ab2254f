// The entry exports getModuleProperties and makeModule, with a test
// deliverable whose variant and factories each case sets.
#include <gtest/gtest.h>

#include <cstring>
#include <new>

#include "ModuleEntry.h"
#include "fake_host.h"
#include "test_modules.h"

namespace {

// Drives the entry's two exports against a deliverable that the tests can change while they run.
// g_spec is what se::Deliverable hands out, so filling it anew makes the same exports act as
// variant B or C. Each case calls UseVariant first, which also clears the factory counters and the
// failure switch. Records that makeModule returns are checked by their leading magic number and
// then ended with Close.
se::DeliverableBC g_spec;
int g_dsp_made = 0;
int g_gui_made = 0;
bool g_out_of_memory = false;

// Sets just these three fields, so whatever else changes in the struct was written by the entry
// itself.
void DescribeTest(se::ModuleInfo* info) {
    info->name = "test";
    info->id = "test id";
    info->about = "test about";
}

se::ModuleDsp* MakeTestDsp(se::HostCallback callback, void* host_data) {
    // Counted before the failure switch is looked at, so the counter tells whether the entry asked
    // for an object, not whether it got one.
    ++g_dsp_made;
    if (g_out_of_memory) {
        return nullptr;
    }
    auto* m = new (std::nothrow) testmod::Dsp(callback, host_data, g_spec.variant);
    // The nothrow form of new gives null instead of an exception, so the pointer is tested before
    // descs is filled.
    if (m) {
        m->descs = {{se::PT_BOOL, 0, true}};
    }
    return m;
}

se::ModuleGui* MakeTestGui(se::HostCallback callback, void* host_data) {
    ++g_gui_made;
    if (g_out_of_memory) {
        return nullptr;
    }
    return new (std::nothrow) testmod::Gui(callback, host_data, se::GuiTable::C1);
}

// Variant B has no GUI factory and C has one, which is why the same request for a GUI can succeed
// in one and must give null in the other. As g_out_of_memory is cleared here, a test has to set it
// after this call.
void UseVariant(se::DspVariant v) {
    g_spec = {v, v == se::DspVariant::B ? se::SDK_VERSION_B : se::SDK_VERSION_C2, &DescribeTest, &MakeTestDsp,
              v == se::DspVariant::C ? &MakeTestGui : nullptr};
    g_dsp_made = 0;
    g_gui_made = 0;
    g_out_of_memory = false;
}

// The record must not be null. Both kinds start with an int32 magic, so it can be read before the
// type is known; it then picks the cast and the matching close opcode.
void Close(void* record) {
    const int32_t magic = *static_cast<int32_t*>(record);
    if (magic == se::MODULE_MAGIC) {
        auto* r = static_cast<se::ModuleRecordDsp*>(record);
        r->dispatcher(r, se::MOD_CLOSE, 0, 0, nullptr, 0.0f);
    } else {
        auto* r = static_cast<se::ModuleRecordGui*>(record);
        r->dispatcher(r, se::GUI_CLOSE, 0, 0, nullptr, 0.0f);
    }
}

se::ModuleInfo Sentinel() {
    se::ModuleInfo info;
    // Fills every byte with a pattern, so a field the entry leaves alone can be told from one it
    // sets to zero. The pointers in it are not valid until written.
    std::memset(&info, 0xCD, sizeof info);
    return info;
}

}  // namespace

// Stands outside the unnamed namespace because it defines a function declared in se, which other
// code must be able to link to. It returns a reference, so a later UseVariant takes effect at the
// next call.
const se::DeliverableBC& se::Deliverable() {
    return g_spec;
}

namespace {

TEST(GetModuleProperties, IndexZeroDescribesTheModule) {
    struct Case {
        se::DspVariant variant;
        int32_t sdk_version;
        bool flags_written;
    } cases[] = {{se::DspVariant::B, se::SDK_VERSION_B, false}, {se::DspVariant::C, se::SDK_VERSION_C2, true}};
    for (const Case& c : cases) {
        UseVariant(c.variant);
        se::ModuleInfo info = Sentinel();
        // Kept to compare with afterwards: reserved must hold its old pattern in both variants,
        // flags only in B, while C sets flags to 256.
        const se::ModuleInfo before = info;
        ASSERT_EQ(getModuleProperties(0, &info), 1);
        EXPECT_STREQ(info.name, "test");
        EXPECT_STREQ(info.id, "test id");
        EXPECT_STREQ(info.about, "test about");
        EXPECT_EQ(info.reserved, before.reserved);
        EXPECT_EQ(info.sdk_version, c.sdk_version);
        if (c.flags_written) {
            EXPECT_EQ(info.flags, 256);
        } else {
            EXPECT_EQ(info.flags, before.flags);
        }
    }
}

TEST(GetModuleProperties, OtherIndicesAnswerZeroAndWriteOnlyTheVersionInVariantB) {
    for (se::DspVariant v : {se::DspVariant::B, se::DspVariant::C}) {
        UseVariant(v);
        for (int32_t index : {1, -1, 2}) {
            se::ModuleInfo info = Sentinel();
            se::ModuleInfo expected = Sentinel();
            // Variant B stores its version even for an index it refuses; C leaves the struct as it
            // was.
            if (v == se::DspVariant::B) {
                expected.sdk_version = 2170;
            }
            EXPECT_EQ(getModuleProperties(index, &info), 0);
            // Compares the whole struct, so a write to any field other than the expected version
            // is caught.
            EXPECT_EQ(std::memcmp(&info, &expected, sizeof info), 0) << "index " << index;
        }
        // Index 0 is valid, so the 0 returned here is due to the null pointer alone.
        EXPECT_EQ(getModuleProperties(0, nullptr), 0);
    }
}

TEST(MakeModule, KindsAndIndicesByVariant) {
    // Only its address matters: it is compared with the host_data in the record to show that the
    // pointer was passed through.
    int host_data = 0;
    struct Case {
        se::DspVariant variant;
        int32_t index;
        int32_t kind;
        int32_t magic;  // 0 for null
    } cases[] = {
        {se::DspVariant::B, 0, 1, se::MODULE_MAGIC}, {se::DspVariant::B, 0, 2, 0},
        {se::DspVariant::B, 0, 3, 0},                {se::DspVariant::B, 0, 0, 0},
        {se::DspVariant::B, 1, 1, 0},                {se::DspVariant::C, 0, 1, se::MODULE_MAGIC},
        {se::DspVariant::C, 0, 2, se::GUI_MAGIC},    {se::DspVariant::C, 0, 3, 0},
        {se::DspVariant::C, 1, 1, 0},                {se::DspVariant::C, 1, 2, 0},
        {se::DspVariant::C, -1, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "variant " << (c.variant == se::DspVariant::B ? "B" : "C")
                                          << " index " << c.index << " kind " << c.kind);
        UseVariant(c.variant);
        void* record = makeModule(c.index, c.kind, &fake::Host::DspCallback, &host_data);
        if (c.magic == 0) {
            EXPECT_EQ(record, nullptr);
            // A refused index or kind must be turned down before a factory runs. The sum covers
            // this case alone, since UseVariant has just reset both counters.
            EXPECT_EQ(g_dsp_made + g_gui_made, 0);
            continue;
        }
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(*static_cast<int32_t*>(record), c.magic);
        if (c.magic == se::MODULE_MAGIC) {
            EXPECT_EQ(static_cast<se::ModuleRecordDsp*>(record)->host_data, &host_data);
        } else {
            EXPECT_EQ(static_cast<se::ModuleRecordGui*>(record)->host_data, &host_data);
        }
        Close(record);
    }
}

TEST(MakeModule, ObjectsKeepTheCallbackTheyWereGiven) {
    UseVariant(se::DspVariant::C);
    fake::Host host;
    host.SetPins(1);
    // The two objects get different callbacks, and the gui flag of a recorded request shows which
    // one it came through. host_data is null, so the requests are told apart by their record.
    void* dsp = makeModule(0, se::MAKE_DSP, &fake::Host::DspCallback, nullptr);
    void* gui = makeModule(0, se::MAKE_GUI, &fake::Host::GuiCallback, nullptr);
    ASSERT_NE(dsp, nullptr);
    ASSERT_NE(gui, nullptr);
    auto* r = static_cast<se::ModuleRecordDsp*>(dsp);
    r->dispatcher(r, se::MOD_OPEN, 0, 0, nullptr, 0.0f);
    auto* g = static_cast<se::ModuleRecordGui*>(gui);
    static_cast<se::ModuleGui*>(g->object)->PinCount();
    // One request from opening the DSP module and one from PinCount, in that order. A request made
    // during creation would raise the count. This is an ASSERT because the lines below index both
    // entries.
    ASSERT_EQ(host.requests.size(), 2u);
    EXPECT_EQ(host.requests[0].record, dsp);
    EXPECT_FALSE(host.requests[0].gui);
    EXPECT_EQ(host.requests[0].opcode, se::HOST_GET_PIN_COUNT);
    EXPECT_EQ(host.requests[1].record, gui);
    EXPECT_TRUE(host.requests[1].gui);
    Close(dsp);
    Close(gui);
}

TEST(MakeModule, FailedCreationGivesNull) {
    for (se::DspVariant v : {se::DspVariant::B, se::DspVariant::C}) {
        UseVariant(v);
        // Must follow UseVariant, which clears it. For the GUI, B gives null for want of a factory
        // and C because its factory fails.
        g_out_of_memory = true;
        EXPECT_EQ(makeModule(0, se::MAKE_DSP, nullptr, nullptr), nullptr);
        EXPECT_EQ(makeModule(0, se::MAKE_GUI, nullptr, nullptr), nullptr);
    }
}

}  // namespace
