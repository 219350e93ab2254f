// The sample clock wrapping at 2^32 under our host: the host counts frames
// in 64 bits and hands the modules the low 32, so events just before, at
// and just after the wrap are handled at their sample in both the
// module-scheduled variant (A) and the host-scheduled ones (B and C).
#include <gtest/gtest.h>

#include <vector>

#include "plugins.h"

using namespace modhost;

namespace {

std::unique_ptr<Plugin> LoadFixture(const char* name) {
    std::string error;
    auto plugin = Plugin::Load(DeliverablePath("test_plugins", name), &error);
    EXPECT_TRUE(plugin) << error;
    return plugin;
}

std::unique_ptr<Instance> OpenAt(const Plugin& plugin, uint32_t start, int32_t block) {
    InstanceOptions o;
    o.block_size = block;
    o.start_clock = start;
    auto inst = testing_support::MakeInstance(plugin, o);
    inst->Open();
    return inst;
}

}  // namespace

TEST(ClockWrap, HostScheduledModuleSeesEachEventAtItsSample) {
    // The scheduled fixture writes 1 until its mode changes to 1, then -2.
    constexpr int32_t kMode = 1, kOut = 2;
    auto plugin = LoadFixture("test_scheduled");
    ASSERT_TRUE(plugin);
    const struct {
        uint32_t stamp;
        int32_t offset;
    } cases[] = {{0xFFFFFFFFu, 7}, {0, 8}, {1, 9}};
    for (const auto& c : cases) {
        auto inst = OpenAt(*plugin, 0xFFFFFFF8u, 16);
        inst->SendPinEvent(kMode, se::PS_ONCE, 1, c.stamp);
        inst->Process(16);
        const float* out = inst->buffer(kOut);
        for (int32_t k = 0; k < 16; ++k) {
            EXPECT_EQ(out[k], k < c.offset ? 1.0f : -2.0f) << "event at " << c.stamp << ", frame " << k;
        }
        EXPECT_EQ(inst->clock(), 8u);
        
    }
}

TEST(ClockWrap, HostScheduledModuleKeepsAnEventJustAfterTheWrapForItsBlock) {
    constexpr int32_t kMode = 1, kOut = 2;
    auto plugin = LoadFixture("test_scheduled");
    ASSERT_TRUE(plugin);
    auto inst = OpenAt(*plugin, 0xFFFFFFF0u, 16);
    inst->SendPinEvent(kMode, se::PS_ONCE, 1, 0);
    inst->Process(16);
    EXPECT_EQ(inst->buffer(kOut)[15], 1.0f) << "handled a block early";
    inst->Process(16);
    EXPECT_EQ(inst->buffer(kOut)[0], -2.0f);
}

TEST(ClockWrap, SleepingModuleWakesForAnEventJustBeforeTheWrap) {
    // The sleeper asks to sleep on every call; the host must see that the
    // event falls inside the block that ends at the wrap.
    auto plugin = LoadFixture("test_sleeper");
    ASSERT_TRUE(plugin);
    auto inst = OpenAt(*plugin, 0xFFFFFFE0u, 16);
    inst->Process(16);
    ASSERT_TRUE(inst->asleep());
    inst->SendPinEvent(0, se::PS_STREAMING, 0, 0xFFFFFFF8u);
    inst->Process(16);
    EXPECT_EQ(inst->blocks_processed(), 2) << "the event before the wrap did not wake it";
    EXPECT_EQ(inst->clock(), 0u);
}
