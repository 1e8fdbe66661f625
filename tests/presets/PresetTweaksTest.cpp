/*
 * Tests the adjustments made after a preset load: pitch buses, trims and key, face values,
 * corrector speed and the plug-in settings that are read back. `LateParam` imitates a control that
 * drops its first changes and counts the attempts, so a test can tell a retry from a first
 * success. The fixture opens a turn, replaces the clock and turns glides off; `tweak` then applies
 * a preset's adjustments, and the tests read the rack, the parameters and the turn's change lines.
 * Repeated calls to `tweak` in a test share that turn unless the test ends it, so the change lines
 * add up.
 */
#include "ai/ChainHostEnv.h"

#include "presets/DecodedPresetChain.h"
#include "presets/PresetTweaks.h"

namespace
{
using namespace zarvik;

/** A control with a formula for its texts that ignores its first `ignoredSets` changes, as a
    plug-in that is still busy does; it counts every change it is asked for. */
class LateParam final : public juce::HostedAudioProcessorParameter
{
public:
    LateParam (juce::String nameToUse, std::function<juce::String (float)> textFor, std::function<float (const juce::String&)> valueFor, float initial,
               int ignored)
        : name (std::move (nameToUse)), text (std::move (textFor)), fromText (std::move (valueFor)), value (initial), ignoredSets (ignored)
    {
    }

    // The id is the name without its spaces, so two controls of one plug-in need names that differ
    // in more than spacing.
    juce::String getParameterID() const override { return name.removeCharacters (" "); }
    float getValue() const override { return value; }
    void setValue (float v) override
    {
        // Counts first and compares afterwards, so dropped changes are counted too. With
        // `ignoredSets` = 2, calls 1 and 2 leave the value alone and call 3 sets it.
        if (++sets > ignoredSets)
            value = v;
    }
    float getDefaultValue() const override { return 0.0f; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float v, int maximumLength) const override { return text (v).substring (0, maximumLength); }
    // Clamped to 0..1, so a text beyond the control's range selects the nearest end.
    float getValueForText (const juce::String& t) const override { return juce::jlimit (0.0f, 1.0f, fromText (t)); }

    juce::String name;
    std::function<juce::String (float)> text;
    std::function<float (const juce::String&)> fromText;
    // Public so that a test can move the control directly, without adding to `sets` or being
    // ignored.
    float value = 0.0f;
    int ignoredSets = 0, sets = 0;
};

/** A control showing `low + (high - low) v` with `decimals` decimals and a unit. */
std::unique_ptr<LateParam> rangeParam (const juce::String& name, double low, double high, int decimals, const juce::String& unit, float initial,
                                       int ignored = 0)
{
    // The lambdas copy their captures because the control outlives this call. For -24..24 "st", a
    // value of 0.5 reads "0 st", and "12 st" goes back to (12 + 24) / 48 = 0.75. `trim` removes
    // the trailing space when there is no unit.
    return std::make_unique<LateParam> (
        name, [=] (float v) { return (juce::String (low + (high - low) * v, decimals) + " " + unit).trim(); },
        [=] (const juce::String& t) { return (float) ((t.getDoubleValue() - low) / (high - low)); }, initial, ignored);
}

std::unique_ptr<LateParam> switchParam (const juce::String& name, float initial, int ignored = 0)
{
    // Values below 0.5 read "Off". In the other direction just "on", in either case, gives 1;
    // other texts count as off.
    return std::make_unique<LateParam> (
        name, [] (float v) { return juce::String (v < 0.5f ? "Off" : "On"); }, [] (const juce::String& t) { return t.equalsIgnoreCase ("on") ? 1.0f : 0.0f; },
        initial, ignored);
}

// Time moves when a test adds to this variable. It is not reset between tests, so rely on
// differences and not on absolute times.
double clockNowMs = 1000.0;
// A plain function, because the host's clock hook takes a function pointer and cannot hold a
// capturing lambda.
double tweakClock() { return clockNowMs; }

class PresetTweaks : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        // Creates the host that the next lines configure, so it has to come first.
        ChainHostEnv::SetUp();
        host->hiResClock = &tweakClock;
        // The tests read values straight after a tweak, when a glide would still be on its way.
        host->glidesEnabled = false;
        // Gives the tweaks a turn to write into; `lines` and `undoLastTurn` depend on it.
        host->beginTurn ("Load preset Test");
    }

    /** Registers a plug-in built from late controls and lists it in the catalog. */
    juce::PluginDescription latePlugin (const juce::String& name, std::function<void (test::ScriptedInstance&)> build)
    {
        auto d = script (name, std::move (build));
        catalog->list.addType (d);
        return d;
    }

    /** A pitch corrector for pitch buses: scale, transpose (-24..24 st) and a correction amount. */
    juce::PluginDescription graillon()
    {
        // The order of the controls matters: tests address the scale as parameter 0 and the
        // transpose as parameter 1. The transpose starts at 0.5, which is 0 st, so a reading of 12
        // or -12 st must come from the tweak.
        return latePlugin ("Graillon 2", [] (test::ScriptedInstance& p)
        {
            p.addScripted ("scale", "Scale", { "Major", "Minor", "Chromatic" }, 0.0f);
            p.addHostedParameter (rangeParam ("Transpose", -24.0, 24.0, 0, "st", 0.5f));
        });
    }

    void tweak (const juce::String& id)
    {
        // Whatever path the tweaks take, they must leave the state load guard released. Checking
        // it here covers each preset the fixture applies.
        host->applyPresetTweaks (id);
        EXPECT_EQ (rack.stateLoadGuard.getHoldCount(), 0) << id;
        EXPECT_FALSE (rack.stateLoadGuard.isActive()) << id;
    }

    float builtin (const char* id) const { return params.tree.getRawParameterValue (id)->load(); }
    juce::String lines() const { return host->getTurns().back().changeLines.joinIntoString ("\n"); }
    int slotsOnBus (int bus) const
    {
        int n = 0;
        // Both conditions are needed: a slot counts if it holds an instance and is assigned to
        // this bus.
        for (int slot = 0; slot < 16; ++slot)
            n += rack.slotInstance (slot) != nullptr && rack.slotBus (slot) == bus ? 1 : 0;
        return n;
    }
};

TEST (PresetTweakWords, LayerVariantsAndRegisteredPersonWords)
{
    // The word after the tilde decides, in either case and with a number allowed after it. The
    // same word without a tilde, or behind two tildes, does not make a layer.
    const struct { const char* id; bool layer; } cases[] = {
        { "store.x~Harmony", true }, { "store.x~adlib-2", true }, { "store.x~DOUBLE-1", true }, { "store.x~Lead", false },
        { "store.adlib", false },    { "store.x~~adlib", false }, { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isLayerVariant (c.id), c.layer) << c.id;
    // Unlike the layer test, this is not a matter of spelling: "adlib-1" is accepted and "adlib-9"
    // is not, although both have the same form.
    EXPECT_TRUE (isPartPreset ("store.drezzy-ice-cold-summer~adlib-1"));
    EXPECT_FALSE (isPartPreset ("store.drezzy-ice-cold-summer~adlib-9"));

    // The person-keyed rows take their words from the name register: each word is a name or alias
    // of an artist there, and the alternative words of a row name the same artist.
    const auto artistRegister = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    // Maps a word to the artist's registered name, so two words can be compared by the artist they
    // lead to. Names match in either case, aliases must match exactly, and an unknown word gives
    // an empty string.
    auto artistOf = [&] (const juce::String& word)
    {
        for (const auto& artist : *artistRegister["artists"].getArray())
        {
            if (artist["name"].toString().equalsIgnoreCase (word))
                return artist["name"].toString();
            for (const auto& alias : *artist["aliases"].getArray())
                if (alias.toString() == word)
                    return artist["name"].toString();
        }
        return juce::String();
    };
    EXPECT_TRUE (artistOf (presetTweakRows::personWord).isNotEmpty());
    // This check is needed before the comparison below: two unknown words would both give an empty
    // string and pass as the same artist.
    EXPECT_TRUE (artistOf (presetTweakRows::doublerWords[0]).isNotEmpty());
    EXPECT_EQ (artistOf (presetTweakRows::doublerWords[0]), artistOf (presetTweakRows::doublerWords[1]));
    EXPECT_TRUE (artistOf (presetTweakRows::airWords[0]).isNotEmpty());
    EXPECT_EQ (artistOf (presetTweakRows::airWords[0]), artistOf (presetTweakRows::airWords[1]));
    juce::StringArray registeredIds;
    for (const auto& preset : *artistRegister["presets"].getArray())
        registeredIds.add (preset["id"].toString());
    // Collected over the loop because one such id is enough; the others may belong to different
    // artists.
    bool personHasTwoPitchBuses = false;
    for (const auto& id : twoPitchBusPresets())
    {
        EXPECT_TRUE (registeredIds.contains (id)) << id;
        personHasTwoPitchBuses = personHasTwoPitchBuses || id.contains (presetTweakRows::personWord);
    }
    EXPECT_TRUE (personHasTwoPitchBuses);
}

TEST_F (PresetTweaks, PitchBusesByTheirPlugInsOrTheirName)
{
    // Bus 0 holds just the corrector and counts as a pitch bus. Bus 1 holds a corrector and a
    // reverb, so the mixture does not count. Bus 3 is empty but qualifies by its name, while the
    // name of bus 4 says nothing about pitch.
    const auto tuner = graillon();
    const auto verb = listed ("Lush Verb");
    ASSERT_TRUE (load (0, tuner));
    ASSERT_TRUE (load (1, tuner));
    ASSERT_TRUE (load (2, verb));
    rack.setBus (0, 0);
    rack.setBus (1, 1);
    rack.setBus (2, 1);
    rack.busName[3] = "Vocal Pitch";
    rack.busName[4] = "Verb";
    const bool expected[] = { true, false, false, true, false, false, false, false };
    for (int bus = 0; bus < 8; ++bus)
        EXPECT_EQ (host->isPitchBus (bus), expected[bus]) << bus;
    // There are eight buses, 0 to 7, so index 8 checks that an out-of-range bus gives false.
    EXPECT_FALSE (host->isPitchBus (8));
}

TEST_F (PresetTweaks, EveryPresetEndsWithFastRetuneMinorKeyAndZeroedTrims)
{
    // Covers a basic preset, a store preset, a part and an empty id, since these final values must
    // not depend on which preset is loaded.
    for (const auto* id : { "basics.clean-lead-vocal", "store.hyperpop", "store.zelvo-rage-mode~adlib-1", "" })
    {
        // Written again for each id; otherwise the values left by the previous round would let the
        // next one pass without doing anything.
        for (const auto& [param, plain] : { std::pair { "pitch_retune_ms", 120.0f }, std::pair { "comp_output_db", 4.0f }, std::pair { "comp2_input_db", -3.0f },
                                            std::pair { "comp_auto_makeup", 1.0f }, std::pair { "pitch_scale", 0.0f } })
            host::setPlainParameter (params.tree, param, plain);
        tweak (id);
        const std::pair<const char*, float> expected[] {
            { "pitch_retune_ms", 0.0f }, { "pitch_root", 0.0f }, { "pitch_scale", 2.0f }, { "comp_output_db", 0.0f }, { "comp2_output_db", 0.0f },
            { "comp_input_db", 0.0f },   { "comp2_input_db", 0.0f }, { "comp_auto_makeup", 0.0f }, { "comp2_auto_makeup", 0.0f }, { "tdeess_wide", 1.0f },
        };
        for (const auto& [param, value] : expected)
            EXPECT_NEAR (builtin (param), value, 1e-4f) << id << " " << param;
    }
}

TEST_F (PresetTweaks, BuiltInVersionMakesHarmoniserPitchBuses)
{
    ASSERT_TRUE (load (5, graillon()));
    // Puts an old pitch bus on bus 2 while bus 0 is taken by the reverb. The tweak first clears
    // bus 2, then uses the first free bus, which is 1.
    rack.setBus (5, 2);
    rack.busName[2] = "Old Pitch";
    rack.busName[0] = "Verb";
    host::setPlainParameter (params.tree, "demon_on", 1.0f);
    host->builtinVersionLoaded = true;

    tweak ("store.hyperpop");
    EXPECT_EQ (rack.slotInstance (5), nullptr); // the old pitch bus was emptied
    EXPECT_EQ (rack.busName[1], "High Pitch");
    EXPECT_TRUE (rack.busName[2].isEmpty());
    EXPECT_NEAR (rack.busSendDb (1), -21.0f, 1e-3f);
    EXPECT_NEAR (rack.busReturnDb (1), 0.0f, 1e-3f);
    EXPECT_FALSE (rack.busPre[1].load());
    // The index selects which harmoniser unit feeds the bus: 0 for the high bus here, and 1 for
    // the low bus further down.
    EXPECT_EQ (rack.busUnitIndex[1].load(), 0);
    // The inline harmoniser goes off because the pitch bus takes over its job; left on, it would
    // be heard twice.
    EXPECT_EQ (builtin ("demon_on"), 0.0f);
    EXPECT_TRUE (lines().contains ("High Pitch bus: KIV Demon mix 100%, upper mix 100%, lower mix 0%, pitch +12 st, send -21.0 dB"));

    // Two buses for a person's preset, the second at -16 dB; undone as one turn.
    tweak ("store.the-quillo-preset");
    // The bus made by the first tweak is itself a pitch bus, so it is removed and made again in
    // the same place. A repeated load therefore does not pile up buses.
    EXPECT_EQ (rack.busName[1], "High Pitch");
    EXPECT_EQ (rack.busName[2], "Low Pitch");
    EXPECT_NEAR (rack.busSendDb (1), -13.0f, 1e-3f);
    EXPECT_NEAR (rack.busSendDb (2), -16.0f, 1e-3f);
    EXPECT_EQ (rack.busUnitIndex[2].load(), 1);
    EXPECT_TRUE (lines().contains ("Low Pitch bus: KIV Demon mix 100%, lower mix 100%, upper mix 0%, pitch -12 st, send -16.0 dB"));

    host->endTurn ("done");
    // Both tweaks ran in the turn opened by SetUp, so one undo goes back past the two of them, to
    // the old bus and the plug-in in slot 5.
    host->undoLastTurn();
    EXPECT_EQ (rack.busName[2], "Old Pitch");
    EXPECT_NE (rack.slotInstance (5), nullptr);
}

TEST_F (PresetTweaks, BuiltInVersionWithEveryBusNamedAddsNoneButSilencesTheInlineHarmoniser)
{
    // A bus with a name counts as taken even when it holds no plug-in, so naming all eight leaves
    // nowhere to put a pitch bus.
    for (int bus = 0; bus < 8; ++bus)
        rack.busName[(size_t) bus] = "Bus " + juce::String (bus);
    host::setPlainParameter (params.tree, "demon_on", 1.0f);
    host->builtinVersionLoaded = true;
    tweak ("store.hyperpop");
    EXPECT_EQ (rack.busName[0], "Bus 0");
    EXPECT_FALSE (lines().contains ("High Pitch"));
    EXPECT_EQ (builtin ("demon_on"), 0.0f);
}

TEST_F (PresetTweaks, HostedPitchBusesWithTheirSendsAndNeverTwice)
{
    // This just lists the corrector in the catalog; loading it into a slot is up to the tweak.
    graillon();
    rack.busName[0] = "Verb";
    tweak ("store.the-quillo-preset");
    const int high = slotHolding ("Graillon 2");
    ASSERT_GE (high, 0);
    EXPECT_EQ (rack.slotBus (high), 1);
    EXPECT_EQ (rack.busName[1], "High Pitch");
    EXPECT_EQ (rack.busName[2], "Low Pitch");
    EXPECT_EQ (slotsOnBus (1), 1);
    EXPECT_EQ (slotsOnBus (2), 1);
    EXPECT_NEAR (rack.busSendDb (1), -13.0f, 1e-3f);
    EXPECT_NEAR (rack.busSendDb (2), -16.0f, 1e-3f); // the person's second pitch bus
    EXPECT_NEAR (rack.busReturnDb (2), 0.0f, 1e-3f);
    for (int bus : { 1, 2 })
        for (int slot = 0; slot < 16; ++slot)
            if (rack.slotInstance (slot) != nullptr && rack.slotBus (slot) == bus)
            {
                // Full mix, so that the bus carries the shifted voice alone and the dry signal
                // does not return beside it. The direction follows from the bus: 12 st up on bus 1
                // and 12 st down on bus 2.
                EXPECT_NEAR (rack.getSlot (slot).mix.load(), 1.0f, 1e-6f);
                EXPECT_EQ (hostedParam (slot, 0).getCurrentValueAsText(), "Chromatic");
                EXPECT_EQ (hostedParam (slot, 1).getCurrentValueAsText(), bus == 1 ? "12 st" : "-12 st");
            }

    // The pitch buses are already there, so a second run must keep the two slots and not add two
    // more.
    tweak ("store.the-quillo-preset");
    EXPECT_EQ (loadedSlots(), 2);

    // A plain two-bus preset keeps its second send at -11 dB.
    for (int slot = 0; slot < 16; ++slot)
        rack.clearSlot (slot);
    // Clearing the slots is not enough: a bus still named as a pitch bus would count as present,
    // and nothing would be added.
    rack.busName[1] = rack.busName[2] = {};
    tweak ("store.zelvo-rage-mode");
    EXPECT_NEAR (rack.busSendDb (2), -11.0f, 1e-3f);
}

TEST_F (PresetTweaks, NoPitchCorrectorInstalledAddsNoBusAndTheRestStillRuns)
{
    // Shows that the later steps still run when the pitch bus step has nothing to load: this trim
    // has to return to 0.
    host::setPlainParameter (params.tree, "comp_output_db", 5.0f);
    tweak ("store.hyperpop");
    EXPECT_EQ (loadedSlots(), 0);
    EXPECT_TRUE (rack.busName[0].isEmpty());
    EXPECT_EQ (builtin ("comp_output_db"), 0.0f);

    // No free slot either ends the adding quietly.
    const auto filler = listed ("Filler");
    // Fills all 16 slots before the corrector is listed, so now a plug-in is available but there
    // is no room for it.
    for (int slot = 0; slot < 16; ++slot)
        ASSERT_TRUE (load (slot, filler));
    graillon();
    tweak ("store.hyperpop");
    EXPECT_TRUE (rack.busName[0].isEmpty());
}

TEST_F (PresetTweaks, PitchCorrectorsGoToTheirFastEndWithASecondPassWhenReadBackFails)
{
    // The retune control ignores its first two changes: the first pass tries both ends in vain,
    // the check finds it off its fast end and the second pass lands it.
    ASSERT_TRUE (load (0, latePlugin ("Pitch Correct Late", [] (test::ScriptedInstance& p)
                                      { p.addHostedParameter (rangeParam ("Retune Speed", 0.0, 400.0, 0, "ms", 0.5f, 2)); })));
    tweak ("basics.clean-lead-vocal");
    auto& retune = dynamic_cast<LateParam&> (hostedParam (0, 0));
    EXPECT_EQ (retune.getCurrentValueAsText(), "0 ms");
    // Two changes were dropped and the third one landed. The control started at 0.5, so the first
    // read-back is 200 ms and the second 0 ms; the two change lines below record both.
    EXPECT_EQ (retune.sets, 3);
    EXPECT_TRUE (lines().contains ("Pitch Correct Late: Retune Speed = 200 ms (read back did not match the fast end)"));
    EXPECT_TRUE (lines().contains ("Pitch Correct Late: Retune Speed = 0 ms (read back)"));
}

TEST_F (PresetTweaks, InlineCorrectorsTakeCMinorAndBusAutoTunesLowLatencyOnlyWhenPreferred)
{
    // The same corrector is loaded twice, inline in slot 0 and on a bus in slot 1, to show that
    // position decides the treatment. The parameters are addressed by index: 1 is the key, 2 the
    // scale and 3 the latency switch.
    const auto autoTune = plugin ("Auto-Tune Pro", { { "speed", "Retune Speed", "", {}, 0.2f },
                                                     { "key", "Key", "", { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" }, 0.5f },
                                                     { "scale", "Scale", "", { "Major", "Minor", "Chromatic" }, 1.0f },
                                                     { "latency", "Low Latency", "", { "Off", "On" }, 0.0f } });
    ASSERT_TRUE (load (0, autoTune));
    ASSERT_TRUE (load (1, autoTune));
    rack.setBus (1, 0);
    for (int slot : { 0, 1 })
        hostedParam (slot, 3).setValueNotifyingHost (0.0f);

    // Set explicitly, since a stored preference from elsewhere could otherwise decide the result.
    ui::PrefsStore::set ("autotuneLowLatency", false);
    tweak ("basics.clean-lead-vocal");
    EXPECT_EQ (hostedParam (0, 1).getCurrentValueAsText(), "C");
    EXPECT_EQ (hostedParam (0, 2).getCurrentValueAsText(), "Minor");
    EXPECT_EQ (hostedParam (1, 2).getCurrentValueAsText(), "Chromatic"); // on a bus: its key stays
    EXPECT_EQ (hostedParam (1, 3).getCurrentValueAsText(), "Off");
    EXPECT_FALSE (lines().contains ("Low Latency"));

    ui::PrefsStore::set ("autotuneLowLatency", true);
    tweak ("basics.clean-lead-vocal");
    EXPECT_EQ (hostedParam (1, 3).getCurrentValueAsText(), "On");
    EXPECT_EQ (hostedParam (0, 3).getCurrentValueAsText(), "Off"); // inline: left alone
    EXPECT_TRUE (lines().contains ("Low Latency parameter ON"));
}

TEST_F (PresetTweaks, FaceValuesOnlyWhenTheBuiltInVersionPlays)
{
    // Differs from the face value of -27.4, so a reading of -10 shows that the face values were
    // not applied.
    host::setPlainParameter (params.tree, "comp_threshold_db", -10.0f);
    tweak ("store.hyperpop");
    EXPECT_NEAR (builtin ("comp_threshold_db"), -10.0f, 1e-3f);
    EXPECT_FALSE (lines().contains ("KIV face"));

    // Stays set for the rest of the test, so from here on the preset id alone decides whether the
    // face values apply.
    host->builtinVersionLoaded = true;
    tweak ("store.hyperpop-vocal-preset-stock-waves~adlib-1"); // a part preset: no face values
    EXPECT_NEAR (builtin ("comp_threshold_db"), -10.0f, 1e-3f);

    host::setPlainParameter (params.tree, "comp_attack_ms", 0.05f);
    tweak ("store.hyperpop");
    const std::pair<const char*, float> expected[] {
        { "comp_threshold_db", -27.4f }, { "comp_cla_output_db", -24.3f }, { "comp_ratio", 8.0f },     { "comp_all_in", 0.0f },
        { "comp_release_ms", 50.0f },    { "fx_comp2_compress", 51.0f },   { "comp2_makeup_db", 12.0f }, { "fx_comp2_la2a_limit", 0.0f },
        { "fx_gate_suppression", 87.6f }, { "fx_gate_aggressive", 77.1f }, { "fx_gate_listen", 0.0f },  { "tdeess_range", 20.5f },
    };
    for (const auto& [param, value] : expected)
        EXPECT_NEAR (builtin (param), value, 0.051f) << param;
    // An attack already inside the fast range stays.
    EXPECT_NEAR (builtin ("comp_attack_ms"), 0.05f, 0.001f);
    EXPECT_TRUE (lines().contains ("KIV face: 1176 In -27.4 Out -24.3 Ratio 8 Attack 0.050 ms Release 50.0 ms. LA-2A Gain 12 Peak 51. Gate 87.6/77.1 SIGNAL. "
                                   "De-esser range 20.5 dB, wideband."));

    // The person's presets always take the fixed attack.
    tweak ("store.quillo-v2");
    // The attack was 0.05 ms, which the previous preset left alone, so a reading of 0.0773 shows
    // that this preset overrides even a fast attack. The change line rounds it to 0.077.
    EXPECT_NEAR (builtin ("comp_attack_ms"), 0.0773f, 0.002f);
    EXPECT_TRUE (lines().contains ("Attack 0.077 ms Release 50.0 ms."));
}

TEST_F (PresetTweaks, CheckedSetsRetryOnceAndSayWhatTheyRead)
{
    // The starting values differ from what the preset asks for, so a match proves that a set took
    // place. Input begins at 0.9, which reads 16.0 dB, and has to end at 0.0 dB.
    ASSERT_TRUE (load (0, latePlugin ("Vitamin Sonic", [] (test::ScriptedInstance& p)
    {
        p.addHostedParameter (rangeParam ("Input", -20.0, 20.0, 1, "dB", 0.9f));
        p.addHostedParameter (rangeParam ("Trim", -24.0, 0.0, 1, "", 1.0f, 1));    // takes the second try
        p.addHostedParameter (rangeParam ("Punch", 0.0, 10.0, 1, "", 0.0f, 99));  // never takes
        p.addHostedParameter (switchParam ("Band A Gain", 1.0f));
        p.addHostedParameter (rangeParam ("Band B Gain", 0.0, 30.0, 1, "", 0.0f));
        p.addHostedParameter (rangeParam ("Band A Width", 0.0, 4.0, 2, "", 0.0f));
    })));
    // A second plug-in with a single switch shows that one preset can address more than one
    // plug-in.
    ASSERT_TRUE (load (1, latePlugin ("Doubler4", [] (test::ScriptedInstance& p) { p.addHostedParameter (switchParam ("Direct Level", 1.0f)); })));
    tweak ("store.pellux-glass-hours");

    const auto all = lines();
    EXPECT_TRUE (all.contains ("Signature Vitamin Sonic Input = 0.0 dB (asked 0.0 dB)"));
    EXPECT_TRUE (all.contains ("Signature Vitamin Sonic Trim = -12.0 (asked -12.0)"));
    // The first attempt was dropped and the second took. Trim runs from -24 to 0, so -12.0 is the
    // value 0.5.
    EXPECT_EQ (dynamic_cast<LateParam&> (hostedParam (0, 1)).sets, 2);
    // The line gives what was read next to what was asked, so a control that refuses shows up as
    // 0.0 against 3.0 and is not reported as set.
    EXPECT_TRUE (all.contains ("Signature Vitamin Sonic Punch = 0.0 (asked 3.0)"));
    EXPECT_EQ (dynamic_cast<LateParam&> (hostedParam (0, 2)).sets, 2); // never a third time
    EXPECT_TRUE (all.contains ("Signature Vitamin Sonic Band A Gain = Off (asked Off)"));
    EXPECT_TRUE (all.contains ("Signature Vitamin Sonic Band B Gain = 10.2 (asked 10.2)"));
    EXPECT_TRUE (all.contains ("Signature Vitamin Sonic Band A Width = 1.00 (asked 1.00)"));
    // The plug-in has no control of this name; that is noted as missing and the remaining settings
    // still go through.
    EXPECT_TRUE (all.contains ("Signature missing 2594 Hz"));
    EXPECT_TRUE (all.contains ("Signature Doubler4 Direct Level = Off (asked Off)"));

    // Another preset leaves those plug-ins alone.
    dynamic_cast<LateParam&> (hostedParam (0, 0)).value = 0.9f;
    tweak ("store.hyperpop");
    EXPECT_NEAR (hostedParam (0, 0).getValue(), 0.9f, 1e-6f);
}

TEST_F (PresetTweaks, VerifiedSetsAndReverbReturns)
{
    ASSERT_TRUE (load (0, latePlugin ("Fresh Air", [] (test::ScriptedInstance& p)
    {
        p.addHostedParameter (rangeParam ("Mid Air", 0.0, 100.0, 0, "", 0.0f, 1));
        p.addHostedParameter (rangeParam ("High Air", 0.0, 100.0, 0, "", 0.0f));
    })));
    ASSERT_TRUE (load (1, latePlugin ("Hall Space", [] (test::ScriptedInstance& p) { p.addHostedParameter (rangeParam ("Decay", 0.0, 10.0, 2, "", 0.5f)); })));
    // The second plug-in sits on a bus named as a reverb, so the test covers both its decay
    // setting and the return level of its bus.
    rack.setBus (1, 3);
    rack.busName[3] = "Big Reverb";
    rack.setBusReturnDb (3, -4.0f);
    tweak ("store.drezzy-v2");
    EXPECT_EQ (hostedParam (0, 0).getCurrentValueAsText(), "34");
    // The first control drops one change and needs two attempts; its neighbour takes the first and
    // is not set again.
    EXPECT_EQ (dynamic_cast<LateParam&> (hostedParam (0, 0)).sets, 2);
    EXPECT_EQ (dynamic_cast<LateParam&> (hostedParam (0, 1)).sets, 1);
    EXPECT_EQ (hostedParam (0, 1).getCurrentValueAsText(), "52");
    // The decay runs from 0 to 10, so "0.10" is the value 0.01, far from the 0.5 it started at.
    EXPECT_EQ (hostedParam (1, 0).getCurrentValueAsText(), "0.10");
    EXPECT_NEAR (rack.busReturnDb (3), -4.0f, 1e-3f); // not a person-word preset

    tweak ("store.quillo-static-prayer~adlib-1");
    // The return moves from -4 to -15 dB because this id contains the person word; the bus name
    // marks it as a reverb.
    EXPECT_NEAR (rack.busReturnDb (3), -15.0f, 1e-3f);
    EXPECT_TRUE (lines().contains ("Big Reverb return was -4.0 dB, set to -15 dB"));
}

TEST_F (PresetTweaks, ResyncRunsForTwoSecondsAtFortyMilliseconds)
{
    // A second run changes no built-in value, so the one fold left is the closing one.
    tweak ("basics.clean-lead-vocal");
    // Taken after the first run, so the difference counts the folds of the second run alone.
    const int absorbed = processor.absorbed;
    tweak ("basics.clean-lead-vocal");
    EXPECT_EQ (processor.absorbed, absorbed + 1);
    EXPECT_TRUE (host->isTicking());
    EXPECT_EQ (host->tickPeriodMs(), 40);
    // The clock has not moved since the tweak, so this is 1999 ms into the two seconds and the
    // timer must go on. Adding 2 makes 2001 ms, and the next callback stops it. Calling
    // `timerCallback` by hand avoids waiting in real time.
    clockNowMs += 1999.0;
    host->timerCallback();
    EXPECT_TRUE (host->isTicking());
    clockNowMs += 2.0;
    host->timerCallback();
    EXPECT_FALSE (host->isTicking());
}

} // namespace
