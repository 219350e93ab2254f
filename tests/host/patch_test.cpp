// Patches: what is refused before anything runs, how statuses travel
// along wires, and how host sources and timed changes reach inputs.
#include <gtest/gtest.h>

#include "modhost/patch.h"

using namespace modhost;

namespace {

const std::vector<std::string> kDirs = {SE_PLUGIN_DIR, "test_plugins"};

PatchModule Delay(const std::string& name) {
    PatchModule m;
    m.name = name;
    m.plugin = "unit_delay";
    return m;
}

std::string BuildError(const Patch& p) {
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    EXPECT_FALSE(runner) << "the patch should have been refused";
    return error;
}

}  // namespace

TEST(PatchBuild, RefusesBadPatchesNamingThePlace) {
    struct Case {
        const char* what;
        Patch patch;
        const char* message;
    };
    std::vector<Case> cases;
    {
        Patch p;
        PatchModule m;
        m.name = "x";
        m.plugin = "no_such_module";
        p.modules = {m};
        cases.push_back({"unknown module", p, "module 1 ('x'): unknown module 'no_such_module'"});
    }
    {
        Patch p;
        p.modules = {Delay("a"), Delay("b")};
        p.wires = {{"a", "Out", "b", "Input"}};
        cases.push_back({"unknown pin", p, "module 'b' has no input pin 'Input'"});
    }
    {
        Patch p;
        p.modules = {Delay("a"), Delay("b")};
        p.wires = {{"a", "Signal In", "b", "Signal In"}};
        cases.push_back({"input used as output", p, "module 'a' has no output pin 'Signal In'"});
    }
    {
        Patch p;
        p.modules = {Delay("a")};
        p.modules[0].values = {{"Signal In", PinValue::ItemNamed("LP")}};
        cases.push_back({"wrong type", p, "'a.Signal In': wrong type"});
    }
    {
        Patch p;
        p.modules = {Delay("a"), Delay("b"), Delay("c")};
        p.wires = {{"a", "Out", "b", "Signal In"}, {"b", "Out", "c", "Signal In"}, {"c", "Out", "a", "Signal In"}};
        cases.push_back({"cycle", p, "a cycle of wires runs through 'a', 'b', 'c'"});
    }
    {
        Patch p;
        p.modules = {Delay("a"), Delay("a")};
        cases.push_back({"name twice", p, "module 2 ('a'): the name is used twice"});
    }
    {
        Patch p;
        p.modules = {Delay("a"), Delay("b"), Delay("c")};
        p.wires = {{"a", "Out", "c", "Signal In"}, {"b", "Out", "c", "Signal In"}};
        cases.push_back({"two wires into one input", p, "wire 2"});
    }
    {
        Patch p;
        p.modules = {Delay("a")};
        p.record = {{"a", "Nothing"}};
        cases.push_back({"record unknown pin", p, "record 1 ('a.Nothing'): unknown pin"});
    }
    {
        Patch p;
        p.block_size = 0;
        cases.push_back({"block size", p, "block size"});
    }
    for (const auto& c : cases) {
        const std::string error = BuildError(c.patch);
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
}

TEST(PatchRun, PassesStatusReportsAlongWiresAtTheirClock) {
    Patch p;
    p.block_size = 64;
    p.modules = {Delay("a"), Delay("b")};
    p.modules[0].values = {{"Signal In", PinValue::Of(2.5)}};
    p.wires = {{"a", "Out", "b", "Signal In"}};
    p.record = {{"b", "Out"}};
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(runner) << error;
    runner->RunFrames(256);
    // a's input is constant from clock 0: a reports a change once at 1, b
    // hears of it at 1 and reports its own at 2.
    const auto& ra = runner->instance("a")->status_reports();
    const auto& rb = runner->instance("b")->status_reports();
    ASSERT_FALSE(ra.empty());
    EXPECT_EQ(ra.back().status, se::PS_ONCE);
    EXPECT_EQ(ra.back().clock, 1u);
    ASSERT_FALSE(rb.empty());
    EXPECT_EQ(rb.back().status, se::PS_ONCE);
    EXPECT_EQ(rb.back().clock, 2u);
    const auto& out = runner->recorded()[0];
    ASSERT_EQ(out.size(), 256u);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.25f) << "2.5 V is the sample 0.25, two samples late";
    EXPECT_EQ(out[255], 0.25f);
}

TEST(PatchRun, ChangesAConstantInputAtItsSampleWithAnEvent) {
    Patch p;
    p.block_size = 64;
    p.modules = {Delay("a")};
    p.modules[0].values = {{"Signal In", PinValue::Of(1.0)}};
    p.changes = {{100.0 / 44100.0, "a", "Signal In", PinValue::Of(-3.0)}};
    p.record = {{"a", "Out"}};
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(runner) << error;
    runner->RunFrames(256);
    const auto& out = runner->recorded()[0];
    EXPECT_EQ(out[100], 0.1f);
    EXPECT_EQ(out[101], -0.3f);
    const auto& reports = runner->instance("a")->status_reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().clock, 101u);
}

TEST(PatchRun, GivesEveryInputItsInitialEventAtTheStart) {
    Patch p;
    p.block_size = 32;
    PatchModule s;
    s.name = "s";
    s.plugin = "test_sleeper";
    s.pin_count = 4;
    s.values = {{"In", PinValue::SineOf(100.0, 1.0)}, {"Choice", PinValue::ItemNamed("Three")}};
    p.modules = {s};
    p.record = {{"s", "Out"}};
    std::string error;
    auto runner = PatchRunner::Build(p, kDirs, &error);
    ASSERT_TRUE(runner) << error;
    runner->RunFrames(32);
    // Pins In, Choice and its repeat each got one event before the first
    // call: the output shows calls + events / 1000.
    EXPECT_FLOAT_EQ(runner->recorded()[0][0], 1.003f);
    const auto& reports = runner->instance("s")->status_reports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().status, se::PS_STREAMING);
}
