// The table behind the host callback, which leads from a record to its
// instance and is shared by instances on every thread.
#include <gtest/gtest.h>

#include "host/src/host_callback.h"
#include "plugins.h"

using namespace modhost;
using testing_support::LoadDeliverable;
using testing_support::MakeInstance;

namespace {

int32_t PinCountSeenThrough(void* record) {
    return HostCallbackEntry(record, se::HOST_GET_PIN_COUNT, 0, 0, nullptr, 0.0f);
}

}  // namespace

// Between a module freeing its record on close and its instance dropping
// the entry, another thread may make an object at the same address and
// register it; the late removal must leave that entry alone.
TEST(HostCallback, AnInstanceRemovesOnlyItsOwnEntryForARecord) {
    auto plugin = LoadDeliverable("autolist_values");
    ASSERT_TRUE(plugin);
    InstanceOptions four, six;
    four.pin_count = 4;
    six.pin_count = 6;
    auto first = MakeInstance(*plugin, four);
    auto second = MakeInstance(*plugin, six);
    ASSERT_TRUE(first && second);
    void* record = first->record();
    ASSERT_EQ(PinCountSeenThrough(record), 4);

    // The second instance's object takes over the address, as a reused
    // allocation would, and then the first instance's removal comes late.
    RegisterRecord(record, second.get(), false);
    UnregisterRecord(record, first.get());
    EXPECT_EQ(PinCountSeenThrough(record), 6);

    UnregisterRecord(record, second.get());
    EXPECT_EQ(PinCountSeenThrough(record), 0);
    // Back to its owner, so that the first instance closes as usual.
    RegisterRecord(record, first.get(), false);
    EXPECT_EQ(PinCountSeenThrough(record), 4);
}
