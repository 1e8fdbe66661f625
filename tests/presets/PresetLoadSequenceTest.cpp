/*
 * Runs the editor's preset load against a real processor and rack, and checks which route it
 * takes. The availability mode decides: "kiv" loads the built-in version, an embedded document is
 * restored as a state plus hosted plug-ins, and a preset without a document goes to the decoded
 * chain builder. `loadPreset` repeats these steps in the editor's order within one turn and
 * returns the intermediate results, which the tests compare with the rack, the built-in parameters
 * and the turn's change lines. The catalog decides the mode, so a test lists its plug-ins before
 * it loads.
 */
#include "host/HostedTestPlugins.h"
#include "host/LoadEnv.h"

#include "ai/RackChainHost.h"
#include "presets/BuiltinVersion.h"
#include "presets/PluginMatching.h"
#include "presets/PresetAvailability.h"
#include "processor/ZarvikProcessor.h"
#include "ui/PrefsStore.h"

namespace
{
using namespace zarvik;

/** What one preset load left behind. */
struct PresetLoadOutcome
{
    juce::var availability, report, status;
    // Filled in "partial" mode alone; the other routes leave it empty.
    juce::StringArray substitutes;
};

/** A processor and its chain host; the editor's preset load runs on them as one AI turn. */
class PresetLoadSequence : public test::LoadEnv
{
protected:
    void SetUp() override
    {
        // The base class comes first because the catalog and the scripted plug-ins belong to its
        // environment. The binaries checked next must really be installed, since these tests load
        // them.
        LoadEnv::SetUp();
        ASSERT_TRUE (test::zamPluginsInstalled ({ test::zamPlugin ("ZamEQ2"), test::zamPlugin ("ZamComp"), test::zamPlugin ("ZamGEQ31"),
                                                  test::zamPlugin ("ZamVerb"), test::zamPlugin ("ZamDelay") }));
        processor = std::make_unique<ZarvikProcessor>();
        processor->prepareToPlay (48000.0, 512);
        host = processor->getChainHost();
        ASSERT_NE (host, nullptr);
    }

    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp has failed, so the processor may not exist
        // yet. The order matters: empty the slots, deliver the pending messages while the
        // processor is alive, then destroy it.
        if (processor != nullptr)
            for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
                processor->getHostedRack().clearSlot (slot);
        test::drainMessages();
        processor.reset();
        // Preferences outlive the fixture, so the built-in-only switch is put back for the next
        // test.
        ui::PrefsStore::set ("builtinOnly", false);
        LoadEnv::TearDown();
    }

    /** Lists the zam-plugins VST3s of these names in the catalog, as a scan would. */
    void listZam (std::initializer_list<const char*> names)
    {
        juce::VST3PluginFormat vst3;
        for (const auto* name : names)
        {
            juce::OwnedArray<juce::PluginDescription> types;
            vst3.findAllTypesForFile (types, test::zamPlugin (name));
            // One description per file is required because just the first is listed. A failure
            // here returns from this helper, not from the test that called it.
            ASSERT_EQ (types.size(), 1) << name;
            catalog->list.addType (*types[0]);
        }
    }

    /** The editor's preset load: value snapshot, embedded document, availability, one of the
        three loads, the load status, then the tweaks, all inside the turn "Load preset ...". */
    PresetLoadOutcome loadPreset (const juce::String& presetId, const juce::String& name)
    {
        PresetLoadOutcome out;
        // Opened before the first change, so that the load and its tweaks belong to one turn and a
        // single undo reverts them together.
        host->beginTurn ("Load preset " + name);
        // Has to precede `setStateInformation`, which replaces the built-in values. A substitute
        // unit is later switched on with the values saved here.
        const auto snapshot = host->builtinParamValues();
        const auto document = embeddedPresetJson (presetId);
        out.availability = host->presetAvailability (presetId, document);
        const auto mode = out.availability["mode"].toString();
        // Set before the tweaks run, because they read it to choose between built-in and hosted
        // pitch buses and to decide whether the face values apply.
        host->builtinVersionLoaded = mode == "kiv";
        if (mode == "kiv")
        {
            out.report = host->loadBuiltinVersion (out.availability);
            for (const auto& key : host->presetRemovedModules)
                processor->setModuleRemoved (key, true);
            host->chainLoadedAtMs = juce::Time::getMillisecondCounterHiRes();
        }
        else if (document.isObject())
        {
            // The state is passed as UTF-8 bytes, so the length is the byte count of the
            // std::string and not a number of characters.
            const auto text = juce::JSON::toString (document).toStdString();
            processor->setStateInformation (text.data(), (int) text.size());
            host->chainLoadedAtMs = juce::Time::getMillisecondCounterHiRes();
            // Follows the state restore, so the plug-ins are loaded into the rack that the
            // document has just set up. In "partial" mode the substitutes come after that, or the
            // restored state would overwrite them.
            out.report = host->loadPresetSnapshot (presetId, document);
            if (mode == "partial")
                out.substitutes = host->enableBuiltinSubstitutes (out.availability, snapshot);
        }
        else
        {
            out.report = host->buildDecodedPresetChain (presetId);
        }
        // Computed from the report before the tweaks, so the message that closes the turn
        // describes the load alone.
        out.status = presetLoadStatus (out.report, out.availability);
        host->applyPresetTweaks (presetId);
        host->endTurn (out.status["message"].toString());
        return out;
    }

    // Finds the first slot whose instance has exactly this name, or returns -1. The tests use it
    // because the slot is chosen by the load.
    int slotHolding (const juce::String& pluginName) const
    {
        auto& rack = processor->getHostedRack();
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot); instance != nullptr && instance->getName() == pluginName)
                return slot;
        return -1;
    }

    int loadedSlots() const
    {
        int n = 0;
        for (int slot = 0; slot < host::HostedRack::numSlots; ++slot)
            n += processor->getHostedRack().slotInstance (slot) != nullptr ? 1 : 0;
        return n;
    }

    float builtin (const char* id) const { return processor->getState().getRawParameterValue (id)->load(); }
    // Reads the latest turn, so after a load it holds the lines of that load and its tweaks.
    juce::String lines() const { return host->getTurns().back().changeLines.joinIntoString ("\n"); }

    std::unique_ptr<ZarvikProcessor> processor;
    // Borrowed from `processor`; it must not be used after the reset in TearDown.
    host::RackChainHost* host = nullptr;
};

TEST_F (PresetLoadSequence, AFullPresetLoadsItsDocumentWithRealZamPlugins)
{
    // With 5 of 5 plug-ins listed the closeness is 100 and no substitutes are needed. The verb and
    // the delay have to land on buses 0 and 1, not in the main chain.
    listZam ({ "ZamEQ2", "ZamComp", "ZamGEQ31", "ZamVerb", "ZamDelay" });
    const auto loaded = loadPreset (embeddedPresetId, "Ozzo Grae Template");

    EXPECT_EQ (loaded.availability["mode"].toString(), "full");
    EXPECT_EQ ((int) loaded.availability["total"], 5);
    EXPECT_FALSE (host->builtinVersionLoaded);
    EXPECT_EQ (loadedSlots(), 5);
    EXPECT_EQ (processor->getHostedRack().slotBus (slotHolding ("ZamVerb")), 0);
    EXPECT_EQ (processor->getHostedRack().slotBus (slotHolding ("ZamDelay")), 1);
    EXPECT_EQ (processor->getHostedRack().busName[0], "Verb");
    EXPECT_EQ (loaded.status["message"].toString(), "Loaded the exact chain (5 plugins).");
    EXPECT_EQ ((int) loaded.status["closeness"], 100);
    EXPECT_EQ (loaded.status["fallback"].toString(), "full");
    EXPECT_EQ ((int) loaded.status["needs_installed"], 5);
    EXPECT_TRUE (loaded.substitutes.isEmpty());
    // The document's own built-in values, then the tweaks' trims over them.
    EXPECT_NEAR (builtin ("comp_threshold_db"), -21.0f, 1e-3f);
    EXPECT_NEAR (builtin ("comp_output_db"), 0.0f, 1e-3f);
    EXPECT_NEAR (builtin ("pitch_retune_ms"), 0.0f, 1e-3f);
    EXPECT_EQ (host->getTurns().back().request, "Load preset Ozzo Grae Template");
}

TEST_F (PresetLoadSequence, APartialPresetSwitchesOnTheMissingPlugInsUnits)
{
    // Two of the five plug-ins are left out, so 3 / 5 gives a closeness of 60 and two entries in
    // `missing`. Just one of those two has a built-in unit that can stand in for it.
    listZam ({ "ZamEQ2", "ZamComp", "ZamVerb" });
    // The preset's own values, applied before the load: the substitute comes back with them.
    host::setPlainParameter (processor->getState(), "echo201_rate", 0.8f);
    const auto loaded = loadPreset (embeddedPresetId, "Ozzo Grae Template");

    EXPECT_EQ (loaded.availability["mode"].toString(), "partial");
    EXPECT_EQ (loadedSlots(), 3);
    EXPECT_EQ (loaded.status["message"].toString(), "Loaded 3 of 5 plugins; the rest aren't installed.");
    EXPECT_EQ ((int) loaded.status["closeness"], 60);
    EXPECT_EQ (loaded.status["missing"].size(), 2);
    // ZamGEQ31 does no built-in unit's job; ZamDelay's unit comes on with the preset's values.
    EXPECT_EQ (loaded.substitutes.joinIntoString (","), "echo201");
    EXPECT_EQ (builtin ("echo201_on"), 1.0f);
    EXPECT_NEAR (builtin ("echo201_rate"), 0.8f, 1e-3f);
    EXPECT_TRUE (lines().contains ("ZamDelay isn't installed: built-in echo201 on with the preset's settings"));
    EXPECT_FALSE (lines().contains ("ZamGEQ31 isn't installed: that part of the chain is skipped.")); // a report note, not a turn line
    EXPECT_EQ (loaded.report["notes"][0].toString(), "ZamGEQ31 isn't installed: that part of the chain is skipped.");
}

TEST_F (PresetLoadSequence, BuiltinOnlyPlaysTheBuiltInVersionEvenWithEverythingInstalled)
{
    listZam ({ "ZamEQ2", "ZamComp", "ZamGEQ31", "ZamVerb", "ZamDelay" });
    // Has to be set before the load, since it is what turns a fully installed preset into mode
    // "kiv". The closeness is still 100 although no slot is filled, as the built-in version is
    // measured by its own standard.
    ui::PrefsStore::set ("builtinOnly", true);
    const auto loaded = loadPreset (embeddedPresetId, "Ozzo Grae Template");

    EXPECT_EQ (loaded.availability["mode"].toString(), "kiv");
    EXPECT_TRUE (host->builtinVersionLoaded);
    EXPECT_EQ (loadedSlots(), 0);
    EXPECT_EQ (loaded.status["fallback"].toString(), "kiv");
    EXPECT_EQ ((int) loaded.status["closeness"], 100);
    for (const auto& item : *loaded.status["items"].getArray())
        EXPECT_TRUE (item["used"].toString().endsWith (" (not used: KIV version loaded)")) << item["used"].toString();
    // The template has no library chain: the built-in units take the gate defaults.
    EXPECT_NEAR (builtin ("fx_gate_suppression"), 87.6f, 1e-3f);
    EXPECT_TRUE (lines().contains ("KIV face: 1176 In -27.4"));
}

TEST_F (PresetLoadSequence, ALibraryPresetWithFewPlugInsInstalledLoadsItsBuiltInVersionAndUndoesAsOneTurn)
{
    // Two installed plug-ins are too few for this preset, so the built-in version is chosen
    // without the preference being set. The rack stays empty, yet the buses are named.
    listZam ({ "ZamVerb", "ZamDelay" });
    // Switched on beforehand so that both directions show: the load turns it off, and the undo has
    // to bring it back to 1.
    host::setPlainParameter (processor->getState(), "demon_on", 1.0f);
    const auto loaded = loadPreset ("store.hyperpop", "Hyperpop");

    EXPECT_EQ (loaded.availability["mode"].toString(), "kiv");
    EXPECT_EQ (loadedSlots(), 0);
    auto& rack = processor->getHostedRack();
    EXPECT_EQ (rack.busName[0], "Verb");
    // The tweaks put the harmoniser on the first free bus after the library's buses.
    int pitchBus = -1;
    // Searched by name because the bus number depends on how many buses the library preset takes.
    for (int bus = 0; bus < host::HostedRack::numBuses; ++bus)
        if (rack.busName[(size_t) bus] == "High Pitch")
            pitchBus = bus;
    ASSERT_GE (pitchBus, 0);
    EXPECT_NEAR (rack.busSendDb (pitchBus), -21.0f, 1e-3f);
    EXPECT_EQ (builtin ("demon_on"), 0.0f);
    EXPECT_NE (loaded.status["loadedAt"].toString(), "");

    // One undo has to revert the load and the tweaks together: the unit is on again and the first
    // bus has lost its name.
    host->undoLastTurn();
    test::drainMessages();
    EXPECT_EQ (builtin ("demon_on"), 1.0f);
    EXPECT_TRUE (rack.busName[0].isEmpty());
}

TEST_F (PresetLoadSequence, AFullLibraryPresetRunsTheDecodedChainBuilder)
{
    // Every plug-in the library names for the preset is installed, as scripted stand-ins.
    const auto wanted = host->presetAvailability ("store.hyperpop", {});
    // The real binaries are listed from disk. For the others, a name with an entry in
    // `pluginEquivalents` is listed under its equivalent, which also tests the name matching, and
    // the rest are listed under their own names.
    for (const auto& item : *wanted["items"].getArray())
        if (item["plugin"].toString().startsWith ("Zam"))
            listZam ({ item["plugin"].toString().toRawUTF8() });
        else if (const auto name = item["plugin"].toString(); pluginEquivalents().count (name) > 0)
            catalog->list.addType (script (pluginEquivalents().at (name)));
        else
            catalog->list.addType (script (name));
    const auto loaded = loadPreset ("store.hyperpop", "Hyperpop");

    EXPECT_EQ (loaded.availability["mode"].toString(), "full");
    // Shows that the decoded chain builder ran: this preset has no embedded document, and the mode
    // is not "kiv".
    EXPECT_TRUE ((bool) loaded.status["decoded"]);
    EXPECT_FALSE (host->builtinVersionLoaded);
    EXPECT_EQ (processor->getHostedRack().slotBus (slotHolding ("ZamVerb")), 0);
    EXPECT_EQ (loaded.status["fallback"].toString(), "full");
}

} // namespace
