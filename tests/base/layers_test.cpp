// The switches of the speed layers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/layers.h"
#include "driver/driver.h"
#include "testutil.h"

namespace {

// Switches the speed layers off and on by name and compares the set that is then on with the
// expected one. The switches are state of the whole process, so the tests first bring them to a
// known setting, and the fixture's TearDown cleans up after each. This helper joins the names of
// the enabled layers with commas in enum order, which is the order the expected lists must have.
std::string enabledLayers()
{
    std::string on;
    for (std::size_t i = 0; i < LayerCount; i++)
        if (layerOn(static_cast<Layer>(i)))
            on += std::string(on.empty() ? "" : ",") + layerName(static_cast<Layer>(i));
    return on;
}

struct LayersTest : ::testing::Test {
    void TearDown() override
    {
        setLayersOff(nullptr);
        // Left set, the variables would be read by the next applyLayersFromEnvironment in this
        // process.
        unsetenv(LayersOffVariable);
        unsetenv(LayersOnVariable);
    }
};

TEST_F(LayersTest, NamedLayersGoOffAndTheOthersOn)
{
    const std::string every = "readahead,bodytapes,lastfound,recentkeys,index,notes,bufferreuse,onepass";
    struct Case {
        const char* list;
        std::string on;
    };
    const Case cases[] = {
        {"", every},
        {"all", ""},
        {"readahead", "bodytapes,lastfound,recentkeys,index,notes,bufferreuse,onepass"},
        {"lastfound,,index,", "readahead,bodytapes,recentkeys,notes,bufferreuse,onepass"},
        {"onepass", "readahead,bodytapes,lastfound,recentkeys,index,notes,bufferreuse"},
        {"bufferreuse,all", ""},
    };
    for (const Case& c : cases) {
        // With everything off first, a list also has to turn the layers it does not name back on.
        ASSERT_TRUE(setLayersOff("all"));
        ASSERT_TRUE(setLayersOff(c.list)) << c.list;
        EXPECT_EQ(enabledLayers(), c.on) << c.list;
    }
    // An unknown name changes nothing.
    ASSERT_TRUE(setLayersOff("index"));
    // "readahead" is known and stands before the unknown name, yet it must stay on: the whole list
    // is checked before any switch moves.
    EXPECT_FALSE(setLayersOff("readahead,tape"));
    EXPECT_FALSE(layerOn(Layer::SymbolIndex));
    EXPECT_TRUE(layerOn(Layer::ReadAhead));
}

TEST_F(LayersTest, LayersAreTurnedOnByNameAfterTheOthersGoOff)
{
    ASSERT_TRUE(setLayersOff(""));
    EXPECT_EQ(layerOn(Layer::OnePass), layerDefault(Layer::OnePass));
    ASSERT_TRUE(setLayersOff("onepass,index"));
    EXPECT_FALSE(layerOn(Layer::OnePass));
    ASSERT_TRUE(setLayersOn("onepass"));
    EXPECT_TRUE(layerOn(Layer::OnePass));
    EXPECT_FALSE(layerOn(Layer::SymbolIndex)); // the others as they were
    EXPECT_FALSE(setLayersOn("onepass,nosuch"));
}

TEST_F(LayersTest, TheProgramRefusesAnUnknownLayer)
{
    setenv(LayersOffVariable, "index,nosuch", 1);
    // Starts as true, so that the false expected below can only come from the call.
    bool applied = true;
    const RunResult r = captureStdout([&] { applied = applyLayersFromEnvironment(); });
    EXPECT_FALSE(applied);
    EXPECT_EQ(r.out, "*ERROR*\t :\n\tUnknown layer in QUORVEX_LAYERS_OFF\n");
    setenv(LayersOffVariable, "bufferreuse", 1);
    EXPECT_TRUE(applyLayersFromEnvironment());
    EXPECT_FALSE(layerOn(Layer::BufferReuse));
    setenv(LayersOnVariable, "onepass,nosuch", 1);
    const RunResult on = captureStdout([&] { applied = applyLayersFromEnvironment(); });
    EXPECT_FALSE(applied);
    EXPECT_EQ(on.out, "*ERROR*\t :\n\tUnknown layer in QUORVEX_LAYERS_ON\n");
}

} // namespace
