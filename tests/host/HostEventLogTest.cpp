#include "ScanTestEnv.h"

#include "host/HostEventLog.h"
#include "ui/PrefsStore.h"

#include <gtest/gtest.h>

using namespace zarvik;

namespace
{
class HostEventLog : public test::ScanTestEnv
{
protected:
    void SetUp() override
    {
        ScanTestEnv::SetUp();
        ui::overrideProfileFolder (root.getChildFile ("profile"));
    }

    void TearDown() override
    {
        ui::PrefsStore::set ("hostEventLog", false);
        host::logHostEvent ("off again"); // the cached switch follows the store
        ui::overrideProfileFolder ({});
        ScanTestEnv::TearDown();
    }
};
} // namespace

TEST_F (HostEventLog, SilentUntilSwitchedOnThenTimeStampedLines)
{
    const auto log = home().getChildFile ("Library/Logs/KIV Zuri/host-events.log");
    EXPECT_EQ (host::hostEventLogFile(), log);
    host::logHostEvent ("not written");
    EXPECT_FALSE (log.exists());

    ui::PrefsStore::set ("hostEventLog", true);
    host::logHostEvent ("slot 3 loaded");
    const auto lines = juce::StringArray::fromLines (log.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 1);
    EXPECT_TRUE (lines[0].endsWith (" slot 3 loaded"));
    EXPECT_TRUE (lines[0].matchesWildcard ("??:??:??.??? *", false)) << lines[0];
    EXPECT_FALSE (log.loadFileAsString().contains ("\r"));

    // The catalog's scan log reaches it once the neighbours are connected.
    host::installHostingNeighbours();
    host::scanLog ("hello");
    EXPECT_TRUE (log.loadFileAsString().contains (" scan hello\n"));
}
