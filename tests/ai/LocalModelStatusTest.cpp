/*
 * Checks how processes share the progress of a local AI set-up through one JSON record,
 * setup-status.json, in the model folder. The tests write that record themselves to play another
 * process, then build a LocalModel on the same folder and look at what it reads, reports and does
 * next. The fixture's timer interval is an hour, so tests call timerCallback by hand and run the
 * message loop for work that finishes later. The end of another process's set-up is played by
 * overwriting the record between two timer calls.
 */
#include "ai/LocalModel.h"
#include "ai/LocalModelTestSupport.h"

#include <unistd.h>

namespace zarvik::test
{
namespace
{
const juce::String modelTag = "qwen3:4b-instruct-2507-q4_K_M";

class LocalModelStatus : public LocalModelFixture
{
protected:
    /** Writes a status record as another process (or this one) would. */
    void writeRecord (const juce::String& stage, double ageMs, const juce::String& error = {}, bool ownProcess = false,
                      const juce::String& phase = "Downloading Qwen 3")
    {
        // This process's id plus one makes the record foreign without starting a second process.
        const auto owner = juce::String ((int) ::getpid() + (ownProcess ? 0 : 1));
        // A positive age lies in the past, so 29000 means written 29 seconds ago; a negative one
        // dates the record in the future. Milliseconds since 1970 do not fit in 32 bits, hence the
        // int64.
        const auto record = object ({ { "owner", owner }, { "stage", stage }, { "phase", phase }, { "percent", 42.5 },
                                      { "done", 5 }, { "total", 10 }, { "error", error },
                                      { "updatedAt", (juce::int64) ((double) juce::Time::currentTimeMillis() - ageMs) } });
        // A failed ASSERT here leaves only this helper; the calling test carries on.
        ASSERT_TRUE (dir.getChildFile ("setup-status.json").replaceWithText (juce::JSON::toString (record, true)));
    }

    ai::LocalModel::Settings offline()
    {
        // The port was bound and released again just before, so normally nothing answers on it.
        auto s = settingsFor (freePort());
        // settingsFor sets the checksum only when it is given an archive; this clears whatever
        // default Settings carries.
        s.archiveSha256 = {};
        return s;
    }
};
} // namespace

TEST (LocalModelStages, StageFollowsThePhasesBeginning)
{
    // Only the beginning counts, so the size after "Downloading Qwen 3" changes nothing. Matching
    // is case-sensitive: "ready" in lower case falls through to "idle", as does the empty phase.
    const std::pair<const char*, const char*> cases[] = {
        { "Ready on this Mac", "ready" },
        { "Downloading local AI runtime", "downloading" },
        { "Downloading Qwen 3 (about 2.5 GB)", "downloading" },
        { "Verifying Qwen 3", "setup" },
        { "Installing verified runtime", "setup" },
        { "Starting local AI", "setup" },
        { "Loading", "setup" },
        { "Setting up local AI", "setup" },
        { "Setup needs attention", "failed" },
        { "Paused", "paused" },
        { "Not installed", "idle" },
        { "ready", "idle" },
        { "", "idle" },
    };
    for (const auto& [phase, stage] : cases)
        EXPECT_EQ (ai::stageFromPhase (phase), stage) << phase;
}

TEST_F (LocalModelStatus, UnchangedStageIsWrittenAtMostEveryHalfSecondUnlessForced)
{
    ai::LocalModel model (offline());
    const auto file = dir.getChildFile ("setup-status.json");
    model.writeStatus (false);
    ASSERT_TRUE (file.existsAsFile());
    const auto record = juce::JSON::parse (file.loadFileAsString());
    EXPECT_EQ (record["stage"].toString(), "idle");
    EXPECT_EQ (record["phase"].toString(), "Not installed");
    EXPECT_FALSE (file.loadFileAsString().containsChar ('\n'));

    // Deleting the file turns its existence into the probe: it comes back only if the next call
    // really writes.
    file.deleteFile();
    model.writeStatus (false);
    EXPECT_FALSE (file.exists());
    model.writeStatus (true);
    EXPECT_TRUE (file.existsAsFile());

    // A new stage goes out at once.
    file.deleteFile();
    // The check follows without running the message loop, so setup() itself has to write the
    // record before it returns.
    model.setup();
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (waitUntilSettled (model));
}

TEST_F (LocalModelStatus, OnlyAnotherProcesssFreshObjectCounts)
{
    struct Case
    {
        const char* stage;
        double ageMs;
        bool own;
        bool fresh;
    };
    // The ages sit on both sides of two limits: about 30 seconds for a running download, about 10
    // minutes for a finished "ready" (600500 ms is too old). Paused and idle records do not count
    // even when new, nor does one dated in the future or written by this process.
    const Case cases[] = {
        { "downloading", 29000, false, true },
        { "downloading", 30500, false, false },
        { "setup", 1000, false, true },
        { "setup", 1000, true, false },
        { "ready", 9 * 60000, false, true },
        { "ready", 10 * 60000 + 500, false, false },
        { "failed", 599000, false, true },
        { "paused", 0, false, false },
        { "idle", 0, false, false },
        { "downloading", -5000, false, false },
    };
    for (const auto& c : cases)
    {
        writeRecord (c.stage, c.ageMs, {}, c.own);
        ai::LocalModel model (offline()); // a new cache each time
        EXPECT_EQ (model.readStatus().isObject(), c.fresh) << c.stage << " " << c.ageMs << (c.own ? " own" : "");
    }

    // An array is valid JSON but no record, and "soon" is no time, so both must be dropped like
    // unreadable text.
    for (const auto* text : { "[1,2,3]", "not json", "", "{\"owner\":\"1\",\"stage\":\"setup\",\"updatedAt\":\"soon\"}" })
    {
        dir.getChildFile ("setup-status.json").replaceWithText (text);
        ai::LocalModel model (offline());
        EXPECT_TRUE (model.readStatus().isVoid()) << text;
    }
}

TEST_F (LocalModelStatus, IdleObjectShowsAnotherProcesssSetup)
{
    writeRecord ("downloading", 100);
    ai::LocalModel model (offline());
    const auto status = model.statusJson();
    EXPECT_EQ (status["phase"].toString(), "Downloading Qwen 3");
    // 42.5 has an exact binary form, so comparing doubles with equality is sound here.
    EXPECT_EQ ((double) status["percent"], 42.5);
    EXPECT_EQ (status["stage"].toString(), "downloading");
    EXPECT_EQ ((int) status["done"], 5);
    EXPECT_EQ ((int) status["total"], 10);
    EXPECT_TRUE ((bool) status["busy"]);
    EXPECT_FALSE ((bool) status["ready"]);
    EXPECT_TRUE ((bool) status["external"]);
    // The record holds neither model nor folder; these two come from the reading object itself.
    EXPECT_EQ (status["model"].toString(), modelTag);
    EXPECT_EQ (status["folder"].toString(), dir.getFullPathName());

    juce::StringArray keys;
    for (const auto& p : status.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    // JUCE keeps properties in insertion order, so this fixes the order of the keys as well as
    // their names.
    EXPECT_EQ (keys.joinIntoString (","), "phase,percent,busy,ready,error,model,folder,stage,done,total,external");
}

TEST_F (LocalModelStatus, FollowsAnotherProcesssSetupUntilItEnds)
{
    const auto port = startStandIn ("runtime", object ({ { "models", juce::Array<juce::var> { modelTag } } }));
    ASSERT_GT (port, 0);

    struct Case
    {
        const char* endStage;
        double endAgeMs;
        juce::String error, phase, shownError;
    };
    // A failure without a text gets a general message, while "Disk full." is passed on unchanged.
    const Case cases[] = {
        { "failed", 0, {}, "Setup needs attention", "Setup did not finish in the other window. Retry here." },
        { "failed", 0, "Disk full.", "Setup needs attention", "Disk full." },
        { "downloading", 31000, {}, "Ready on this Mac", {} }, // went stale: set up here
        { "ready", 0, {}, "Ready on this Mac", {} },           // finished there: connect here
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.endStage) + " " + c.error);
        requestsFile ("runtime").deleteFile();
        writeRecord ("downloading", 0);
        ai::LocalModel model (settingsFor (port));
        model.setup();
        // Gives a set-up that wrongly started here time to show itself as a request or a new
        // phase.
        runMessageLoopFor (50);
        EXPECT_EQ (model.getPhase(), "Not installed");
        EXPECT_TRUE (requestsOf ("runtime").empty());
        EXPECT_TRUE ((bool) model.statusJson()["external"]);

        model.timerCallback(); // still running there
        EXPECT_EQ (model.getPhase(), "Not installed");

        // The phase "whatever" matches no known beginning, so the outcome has to come from the
        // record's stage.
        writeRecord (c.endStage, c.endAgeMs, c.error, false, "whatever");
        model.timerCallback();
        waitUntilSettled (model, 10000);
        EXPECT_EQ (model.getPhase(), c.phase);
        EXPECT_EQ (model.statusJson()["error"].toString(), c.shownError);
    }
}

TEST_F (LocalModelStatus, IdleObjectConnectsWhenAnotherProcessFinished)
{
    const auto port = startStandIn ("runtime", object ({ { "models", juce::Array<juce::var> { modelTag } } }));
    ASSERT_GT (port, 0);
    writeRecord ("ready", 1000, {}, false, "Ready on this Mac");
    ai::LocalModel model (settingsFor (port));
    // setup() is never called: one timer call on a fresh foreign "ready" record must be enough to
    // connect.
    model.timerCallback();
    ASSERT_TRUE (waitUntilSettled (model));
    EXPECT_TRUE (model.isReady());
}

} // namespace zarvik::test
