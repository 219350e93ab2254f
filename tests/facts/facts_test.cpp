// The descriptors in the module folders against the deliverables they
// describe, as loaded through the host: every deliverable of the list has
// one, and what a descriptor says of identity and pins holds for the
// built library (the id texts that two modules format at run time
// included, which the compile-time check cannot see).
#include <gtest/gtest.h>

#include <set>

#include "plugins.h"
#include "registry.h"

using testing_support::LoadDeliverable;

namespace {

TEST(Facts, EveryDeliverableHasOneDescriptorFoundByNameAndId) {
    std::set<std::string> names, ids;
    for (const se::ModuleFacts* f : se_facts::All()) {
        EXPECT_TRUE(names.insert(f->deliverable).second) << f->deliverable << " is described twice";
        EXPECT_TRUE(ids.insert(f->id).second) << f->id;
        EXPECT_EQ(se_facts::ByDeliverable(f->deliverable), f);
        EXPECT_EQ(se_facts::ById(f->id), f);
    }
    EXPECT_EQ(names.size(), se_facts::All().size());
    EXPECT_EQ(se_facts::ByDeliverable("no_such_module"), nullptr);
    EXPECT_EQ(se_facts::ById(""), nullptr);
    EXPECT_FALSE(se_facts::CarriesFeedback("no such id"));
}

TEST(Facts, AgreeWithTheLoadedDeliverable) {
    for (const se::ModuleFacts* f : se_facts::All()) {
        SCOPED_TRACE(f->deliverable);
        auto plugin = LoadDeliverable(f->deliverable);
        ASSERT_TRUE(plugin);
        EXPECT_EQ(plugin->description().id, f->id);
        const auto& pins = plugin->pins();
        ASSERT_EQ(static_cast<int32_t>(pins.size()), f->pin_count);
        for (int32_t i = 0; i < f->pin_count; ++i) {
            const se::PinFacts& row = f->pins[i];
            EXPECT_EQ(row.pin, i);
            if (row.name) {
                EXPECT_EQ(pins[i].name, row.name) << "pin " << i;
            }
            if (row.role == se::PinRole::Signal) {
                EXPECT_TRUE(pins[i].is_audio()) << pins[i].name;
            }
            EXPECT_EQ(row.role == se::PinRole::File, pins[i].datatype == se::PT_TEXT) << pins[i].name;
            if (row.role == se::PinRole::Value) {
                EXPECT_TRUE(pins[i].is_output()) << pins[i].name;
            }
            if (row.role == se::PinRole::Control) {
                EXPECT_TRUE(pins[i].is_input()) << pins[i].name;
            }
            // A number's range is a range; lists and booleans take theirs
            // from their items.
            if (pins[i].datatype == se::PT_AUDIO || pins[i].datatype == se::PT_FLOAT) {
                EXPECT_LT(row.minimum, row.maximum) << pins[i].name;
            }
        }
        EXPECT_EQ(f->repeats > 0, plugin->autoduplicates());
    }
}

// Rows past the described pins stand for the repeating last pin.
TEST(Facts, PinRowOfARepeatedPinIsTheLastRow) {
    const se::ModuleFacts* f = se_facts::ByDeliverable("autolist_values");
    ASSERT_TRUE(f);
    ASSERT_EQ(f->pin_count, 2);
    EXPECT_EQ(se_facts::PinRow(*f, 0), &f->pins[0]);
    EXPECT_EQ(se_facts::PinRow(*f, 1), &f->pins[1]);
    EXPECT_EQ(se_facts::PinRow(*f, 9), &f->pins[1]);
    EXPECT_EQ(se_facts::PinRow(*f, -1), nullptr);
}

}  // namespace
