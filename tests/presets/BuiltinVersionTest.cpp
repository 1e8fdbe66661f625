/*
 * Checks what happens when a preset's plugins are missing: the whole chain is replaced by the
 * built-in version, or single built-in modules stand in for absent plugins. The tests build
 * availability objects by hand, pass them to the host and then compare the returned report, the
 * rack, the parameters and the recorded turn. The fixture opens a turn before its tests run, so
 * the host's edits collect there and can be undone together. The last test needs no host and
 * checks preset ids against a register read from the source tree.
 */
#include "ai/ChainHostEnv.h"

#include "presets/BuiltinVersion.h"
#include "presets/PresetAvailability.h"

namespace
{
using namespace zarvik;

// An empty module means the plugin names no built-in counterpart; the load report then marks a
// missing one as skipped.
juce::var availabilityItem (const char* plugin, const char* module, bool installed, bool bus = false)
{
    return host::makeVarObject ({ { "plugin", plugin }, { "maker", "M" }, { "module", module }, { "bus", bus }, { "installed", installed } });
}

// The counts are passed in rather than derived from the items, so a test can make them disagree
// and see which one the host uses.
juce::var availabilityOf (const juce::String& preset, const juce::Array<juce::var>& items, int total, int installed, const char* mode = "kiv")
{
    return host::makeVarObject ({ { "preset", preset }, { "items", items }, { "total", total }, { "installed", installed }, { "missing", juce::Array<juce::var>() },
                                  { "mode", mode }, { "builtinOnly", false }, { "autoOpen", false } });
}

class BuiltinVersion : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        host->beginTurn ("Load preset Test");
    }

    // The id must name an existing parameter: JUCE returns a null pointer for an unknown one, and
    // it is dereferenced here.
    float builtin (const juce::String& id) const { return params.tree.getRawParameterValue (id)->load(); }
};

TEST_F (BuiltinVersion, EmptiesAllSixteenSlotsRecordsTheBusesAndUndoesAsOneTurn)
{
    const auto filler = listed ("Filler Comp");
    for (int slot = 0; slot < 16; ++slot)
        ASSERT_TRUE (load (slot, filler));
    // Bus 2 gets a name and a send level of its own, so the undo at the end has something
    // recognisable to bring back.
    rack.busName[2] = "Mine";
    rack.setBusSendDb (2, -7.0f);
    host->glidesEnabled = true;

    const auto report = host->loadBuiltinVersion (availabilityOf ("store.hyperpop", { availabilityItem ("Auto-Tune", "pitch", true), availabilityItem ("Lost Verb", "verb224", false),
                                                                                     availabilityItem ("Odd Box", "", false), availabilityItem ("A", "", false),
                                                                                     availabilityItem ("B", "", false) },
                                                                  5, 2));
    EXPECT_EQ (loadedSlots(), 0); // slot 0 too
    EXPECT_TRUE (host->builtinVersionLoaded);
    EXPECT_TRUE (host->glidesEnabled);
    EXPECT_EQ (rack.stateLoadGuard.getHoldCount(), 0);
    EXPECT_EQ (rack.busName[0], "Verb"); // the library's buses, after the reset
    // 2 of 5 gives 40 percent. Only one item above is flagged installed, which would give 20, so
    // the figure follows the passed counts and not the flags.
    EXPECT_EQ ((int) report["closeness"], 40);
    EXPECT_EQ (report["fallback"].toString(), "kiv");
    EXPECT_FALSE ((bool) report["decoded"]);
    // An installed plugin is still reported as unused, because this path plays the built-in
    // version throughout.
    EXPECT_EQ (report["items"][0]["used"].toString(), "Auto-Tune (not used: KIV version loaded)");
    EXPECT_EQ (report["items"][0]["match"].toString(), "builtin");
    EXPECT_EQ (report["items"][1]["used"].toString(), "built-in verb224");
    EXPECT_EQ (report["items"][2]["used"].toString(), "skipped");
    EXPECT_EQ (report["items"][2]["match"].toString(), "none");
    EXPECT_EQ ((int) report["items"][2]["score"], 50);
    const auto lines = host->getTurns().back().changeLines;
    EXPECT_TRUE (lines.contains ("Slot 1: removed Filler Comp"));
    EXPECT_TRUE (lines.contains ("Loaded the KIV version of the preset (2 of 5 of its plugins installed)"));
    EXPECT_TRUE (lines.contains ("KIV Gate suppression 87.6, aggressive 77.1, listen SIGNAL"));

    // The turn has to be closed before it can be undone as the last one; the message queue is then
    // drained before the slots are counted.
    host->endTurn ("Loaded");
    host->undoLastTurn();
    test::drainMessages();
    EXPECT_EQ (loadedSlots(), 16);
    EXPECT_EQ (rack.busName[2], "Mine");
    EXPECT_NEAR (rack.busSendDb (2), -7.0f, 1e-3f);
}

TEST_F (BuiltinVersion, ClosenessAtTheEdges)
{
    // With no plugins needed there is nothing to divide by, and the result is a full 100 rather
    // than 0.
    EXPECT_EQ ((int) host->loadBuiltinVersion (availabilityOf ("none", {}, 0, 0))["closeness"], 100);
    EXPECT_EQ ((int) host->loadBuiltinVersion (availabilityOf ("none", { availabilityItem ("A", "", false) }, 1, 0))["closeness"], 0);
    EXPECT_EQ ((int) host->loadBuiltinVersion (availabilityOf ("none", { availabilityItem ("A", "", true) }, 1, 1))["closeness"], 100);
    // An availability object with neither items nor counts must still yield a report.
    const auto empty = host->loadBuiltinVersion (host::makeVarObject ({ { "preset", "none" } }));
    EXPECT_EQ (empty["items"].size(), 0);
}

TEST_F (BuiltinVersion, SubstitutesComeOnWithTheSnapshotValuesOnceEach)
{
    host::setPlainParameter (params.tree, "comp_ratio", 6.0f);
    host::setPlainParameter (params.tree, "comp_knee_db", 3.0f);
    // The snapshot holds ratio 6 and knee 3. Only the ratio is moved afterwards, so restoring it
    // is a real change (2 to 6) while the knee has nothing to record.
    const auto snapshot = host->builtinParamValues();
    host::setPlainParameter (params.tree, "comp_ratio", 2.0f);
    host::setPlainParameter (params.tree, "comp_on", 0.0f);
    host::setPlainParameter (params.tree, "echo201_on", 0.0f);
    host::setPlainParameter (params.tree, "verb224_on", 0.0f);

    // A hosted delay on a bus plays the delay's part already.
    ASSERT_TRUE (load (3, listed ("H-Delay")));
    rack.setBus (3, 1);

    const auto on = host->enableBuiltinSubstitutes (
        availabilityOf ("p", { availabilityItem ("CLA-76", "comp", false), availabilityItem ("RCompressor", "comp", false), availabilityItem ("EchoBoy", "echo201", false),
                               availabilityItem ("Lost Verb", "verb224", false), availabilityItem ("Here", "comp2", true), availabilityItem ("Odd", "", false),
                               availabilityItem ("Loud", "limiter", false) },
                        7, 1, "partial"),
        snapshot);
    // CLA-76 and RCompressor share comp, so it appears once, credited to the first. The echo is
    // covered by the hosted delay, comp2's plugin is installed and Odd has no module. The limiter
    // is not listed either, although its plugin is missing.
    EXPECT_EQ (on.joinIntoString (","), "comp,verb224");
    EXPECT_EQ (builtin ("comp_on"), 1.0f);
    EXPECT_NEAR (builtin ("comp_ratio"), 6.0f, 1e-3f);
    EXPECT_EQ (builtin ("echo201_on"), 0.0f);
    EXPECT_EQ (builtin ("verb224_on"), 1.0f);
    const auto& turn = host->getTurns().back();
    EXPECT_TRUE (turn.changeLines.contains ("CLA-76 isn't installed: built-in comp on with the preset's settings"));
    EXPECT_FALSE (turn.changeLines.joinIntoString ("\n").contains ("RCompressor isn't installed"));
    const auto ratio = std::find_if (turn.paramChanges.begin(), turn.paramChanges.end(), [] (const ParamChange& c) { return c.id == "comp_ratio"; });
    ASSERT_NE (ratio, turn.paramChanges.end());
    EXPECT_NEAR (ratio->before, 2.0f, 1e-3f);
    EXPECT_NEAR (ratio->after, 6.0f, 1e-3f);
    // The knee already held its snapshot value: not part of the change set.
    EXPECT_TRUE (std::none_of (turn.paramChanges.begin(), turn.paramChanges.end(), [] (const ParamChange& c) { return c.id == "comp_knee_db"; }));

    EXPECT_TRUE (host->enableBuiltinSubstitutes (host::makeVarObject ({ { "preset", "p" } }), snapshot).isEmpty());
}

TEST_F (BuiltinVersion, LoadStatusMergesTheAvailability)
{
    const auto availability = host->presetAvailability ("no.such", {});
    // The availability fills in what the report lacks, here the fallback and the plugin count,
    // while the report's closeness of 70 stays.
    const auto status = presetLoadStatus (host::makeVarObject ({ { "preset", "p" }, { "closeness", 70 }, { "message", "m" } }), availability);
    EXPECT_EQ ((int) status["closeness"], 70);
    EXPECT_EQ (status["fallback"].toString(), "full");
    EXPECT_EQ ((int) status["needs_total"], 0);
    // The bound implies milliseconds since the epoch; a time in seconds would be about a thousand
    // times too small to pass.
    EXPECT_GT ((double) status["loadedAt"], 1.6e12);
    const auto kept = presetLoadStatus (host::makeVarObject ({ { "fallback", "kiv" }, { "needs_total", 9 } }), availability);
    EXPECT_EQ (kept["fallback"].toString(), "kiv");
    // Precedence differs by key: the report's own fallback wins, but its count of 9 gives way to
    // the availability's 0.
    EXPECT_EQ ((int) kept["needs_total"], 0);
    auto keys = kept.getDynamicObject()->getProperties();
    // The report's keys keep their places at the front, even the one whose value was overwritten.
    EXPECT_EQ (keys.getName (0).toString(), "fallback");
    EXPECT_EQ (keys.getName (1).toString(), "needs_total");
}

TEST (BuiltinVersionIds, BundlesByWordOrTheRegisteredPack)
{
    // The register must parse with bundleIds as an array, since the loop dereferences the array
    // pointer directly.
    const auto artistRegister = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    bool packFound = false;
    for (const auto& id : *artistRegister["browser"]["bundleIds"].getArray())
        if (! id.toString().containsIgnoreCase ("bundle"))
        {
            packFound = true;
            EXPECT_TRUE (host::isBundlePresetId (id.toString())) << id.toString();
            EXPECT_TRUE (host::isBundlePresetId (id.toString() + "~Lead")) << id.toString();
        }
    // Without this check the test would pass with nothing tested if no registered id lacked the
    // word "bundle".
    EXPECT_TRUE (packFound);
    EXPECT_TRUE (host::isBundlePresetId ("store.the-quillo-preset-BUNDLE"));
    // The word counts only before the tilde; what follows it can't turn a preset into a bundle.
    EXPECT_FALSE (host::isBundlePresetId ("store.quillo~bundle"));
    // A registered pack has to match as a whole up to the tilde, so a trailing "-2" makes it a
    // different id, whereas letter case makes no difference.
    EXPECT_FALSE (host::isBundlePresetId ("store.the-zelvo-pack-2"));
    EXPECT_TRUE (host::isBundlePresetId ("Store.The-Zelvo-Pack~Lead"));
}

} // namespace
