/*
 * Covers how pitch correction plug-ins are recognised and pushed to their hardest, fastest
 * setting. Plug-in and parameter names decide what kind of control each one is, which is tested
 * first without a host. The fixture tests then load scripted plug-ins into slots and call
 * setPitchCorrectorsToFastEnd or setAutoTunesToAutoMode. The first compares the texts a control
 * shows at its two ends, moves it and reads the result back. Both write what they changed into the
 * current turn, and open one if none is open.
 */
#include "ai/ChainHostEnv.h"

#include "presets/PitchCorrectors.h"

namespace
{
using namespace zarvik;

TEST (PitchCorrectors, ParametersAreClassedByTheirWordsAndThePlugInFamily)
{
    using K = PitchParamKind;
    // The same word can mean different things in different families: "Speed" is ignored on
    // Auto-Tune, is a speed on Waves Tune and Graillon, and is the retune control on KIV Tune.
    // Words such as Scale, Formant or Mix rule a control out even next to a fitting one, so "Mix
    // Amount" is none while "Tune Amount" is an amount.
    const struct { const char* plugin; const char* param; K kind; } cases[] = {
        { "Auto-Tune Pro", "Retune Speed", K::retune },     { "Auto-Tune Pro", "Humanize", K::none },
        { "Auto-Tune Pro", "Flex-Tune", K::none },          { "Auto-Tune Pro", "Formant", K::none },
        { "Auto-Tune Pro", "Key", K::none },                { "Auto-Tune Pro", "Scale", K::none },
        { "Auto-Tune Pro", "Transpose", K::none },          { "Auto-Tune Pro", "Correction Mode", K::mode },
        { "Auto-Tune Pro", "Graph Mode", K::mode },         { "Auto-Tune Pro", "Speed", K::none },
        { "AutoTune Access", "RETUNE", K::retune },         { "Auto-Tune Pro", "", K::none },
        { "Waves Tune Real-Time", "Note Transition", K::retune }, { "Waves Tune Real-Time", "Speed", K::speed },
        { "Waves Tune Real-Time", "Correction", K::amount }, { "Waves Tune Real-Time", "Strength", K::amount },
        { "Waves Tune Real-Time", "Natural Vibrato", K::none }, { "Waves Tune Real-Time", "Scale Root", K::none },
        { "Graillon 2", "Correction Amount", K::amount },    { "Graillon 2", "Pitch Shift", K::none },
        { "Graillon 2", "Smooth", K::none },                 { "Graillon 2", "Speed", K::speed },
        { "Graillon 2", "Tune Amount", K::amount },          { "Graillon 2", "Mix Amount", K::none },
        { "Graillon 2", "Transition", K::retune },           { "Graillon 2", "mode", K::mode },
        { "Graillon 2", "Scale Type", K::none },             { "Graillon 2", "Root", K::none },
        { "KIV Tune", "speed", K::retune },                  { "KIV Tune", "Speed Amount", K::none },
        { "KIV Tune", "Retune Time", K::retune },            { "KIV Tune", "Strength", K::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (classifyPitchParam (c.plugin, c.param), c.kind) << c.plugin << " / " << c.param;
}

TEST (PitchCorrectors, FamiliesAndTimeUnitsAreReadInAnyCase)
{
    // Auto-Tune is found with or without its hyphen, but "WavesTune" without the space does not
    // count as Waves Tune. "120 Hz" has a unit, but not one of time.
    const struct { const char* text; bool autoTune, wavesTune, kivTune, timed; } cases[] = {
        { "AUTO-TUNE Pro", true, false, false, false }, { "Antares Autotune", true, false, false, false },
        { "Waves Tune Real-Time", false, true, false, false }, { "WavesTune", false, false, false, false },
        { "KIV Tune", false, false, true, false },     { "400 MS", false, false, false, true },
        { "2.0 Sec", false, false, false, true },      { "120 Hz", false, false, false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (isAutoTuneName (c.text), c.autoTune) << c.text;
        EXPECT_EQ (isWavesTuneName (c.text), c.wavesTune) << c.text;
        EXPECT_EQ (isKivTuneName (c.text), c.kivTune) << c.text;
        EXPECT_EQ (hasTimeUnit (c.text), c.timed) << c.text;
    }
}

/** A control that refuses every value it is given and keeps showing its middle. */
class StuckParameter final : public juce::HostedAudioProcessorParameter
{
public:
    juce::String getParameterID() const override { return "stuck"; }
    float getValue() const override { return 0.5f; }
    // Counts the attempt and drops the value.
    void setValue (float) override { ++sets; }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int maximumLength) const override { return juce::String ("Correction Strength").substring (0, maximumLength); }
    juce::String getLabel() const override { return "%"; }
    // Answers for the position asked about, not the current one, so the ends read 0 and 100 and
    // look normal until a value is set.
    juce::String getText (float v, int) const override { return juce::String (juce::roundToInt (v * 100.0f)); }
    float getValueForText (const juce::String& text) const override { return (float) text.getDoubleValue() / 100.0f; }

    int sets = 0;
};

// Gives the tests short ways to fill slots, make controls with numeric texts and reach the latest
// turn.
class PitchCorrectorSlots : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        // Without glides the tests can check values and count sets right after a call.
        host->glidesEnabled = false;
    }

    void insert (int slot, const juce::PluginDescription& d)
    {
        juce::String error;
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_TRUE (host->insertPlugin (slot, d, -3, false, error)) << error;
    }

    static test::ShownParam numbered (const char* name, const char* unit, double at0, double at1, float start)
    {
        // The shown number runs in a straight line from at0 to at1. With 400 and 0 the position
        // 0.5 shows 200, and the control runs backwards, with its smallest number at position 1.
        return { name, name, {}, [=] (float p) { return juce::String (juce::roundToInt (at0 + (at1 - at0) * p)) + unit; }, start };
    }

    // Needs at least one turn to exist, since back() on an empty list is undefined.
    const host::AiTurn& turn() const { return host->getTurns().back(); }
};

TEST_F (PitchCorrectorSlots, EachControlGoesToTheEndItsOwnTextsShowAsFastest)
{
    // Times aim for the smaller number, so "Retune Speed" goes to 0 ms at whichever end shows it.
    // A speed without a time unit and an amount aim for the larger one. Where the texts hold no
    // numbers the kind decides: a retune control goes to position 0 even though it reads "Slow"
    // there, and an amount goes to 1.
    const struct { const char* plugin; test::ShownParam param; float end; const char* line; } cases[] = {
        { "Auto-Tune Pro", numbered ("Retune Speed", " ms", 0, 400, 0.5f), 0.0f, "Auto-Tune Pro: Retune Speed = 0 ms (read back)" },
        { "Auto-Tune Pro", numbered ("Retune Speed", " ms", 400, 0, 0.5f), 1.0f, "Auto-Tune Pro: Retune Speed = 0 ms (read back)" },
        { "Waves Tune Real-Time", numbered ("Speed", "", 0, 100, 0.3f), 1.0f, "Waves Tune Real-Time: Speed = 100 (read back)" },
        { "Waves Tune Real-Time", numbered ("Speed", " ms", 10, 200, 0.3f), 0.0f, "Waves Tune Real-Time: Speed = 10 ms (read back)" },
        { "Graillon 2", numbered ("Correction Amount", " %", 100, 0, 0.3f), 0.0f, "Graillon 2: Correction Amount = 100 % (read back)" },
        { "Graillon 2", { "smooth", "Retune", {}, [] (float p) { return juce::String (p < 0.5f ? "Slow" : "Fast"); }, 0.7f }, 0.0f,
          "Graillon 2: Retune = Slow (read back)" },
        { "Graillon 2", { "amt", "Correction", {}, [] (float p) { return juce::String (p < 0.5f ? "Soft" : "Hard"); }, 0.2f }, 1.0f,
          "Graillon 2: Correction = Hard (read back)" },
    };
    for (const auto& c : cases)
    {
        // The Formant control comes along to show that its neighbour's move leaves it untouched.
        shownPlugin (c.plugin, { c.param, numbered ("Formant", " st", -12, 12, 0.5f) });
        insert (4, test::ScriptedFormat::describe (c.plugin));
        host->beginTurn ("tune it hard");
        // Counting from here leaves out lines written earlier in the turn.
        const auto before = turn().changeLines.size();
        host->setPitchCorrectorsToFastEnd();
        EXPECT_FLOAT_EQ (shown (4, 0).value, c.end) << c.line;
        // One set at most means the first end was accepted and the other not tried.
        EXPECT_LE (shown (4, 0).sets, 1) << c.line;
        EXPECT_EQ (shown (4, 1).sets, 0) << c.line;
        ASSERT_EQ (turn().changeLines.size(), before + 1) << c.line;
        EXPECT_EQ (turn().changeLines[before], c.line);
        // Empties the slot for the next plug-in, as every case uses slot 4.
        host->removeSlot (4);
        host->endTurn ({});
    }
}

TEST_F (PitchCorrectorSlots, AnEndThatDoesNotReadBackIsSwappedOnceForTheOther)
{
    // The control shows its own value whatever it is asked: both ends read 40, so an amount aims
    // at 1; there it reads 100, which is not 40, so it goes to 0, where it reads 0, not 40 either.
    auto lying = numbered ("Correction Amount", "", 40, 40, 0.4f);
    // Makes the control show the text of its current value, 0.4, for any position asked about.
    lying.followsPosition = false;
    lying.text = [] (float p) { return juce::String (juce::roundToInt (p * 100.0f)); };
    shownPlugin ("Graillon 2", { lying });
    insert (0, test::ScriptedFormat::describe ("Graillon 2"));
    script ("Pitch Correct Stuck", [] (test::ScriptedInstance& instance) { instance.addHostedParameter (std::make_unique<StuckParameter>()); });
    insert (1, test::ScriptedFormat::describe ("Pitch Correct Stuck"));
    // With no turn open, the call below has to start its own, which gets the "Manual AI tool call"
    // request.
    host->endTurn ({});

    host->setPitchCorrectorsToFastEnd();
    ASSERT_TRUE (host->isTurnOpen());
    EXPECT_EQ (turn().request, "Manual AI tool call");
    EXPECT_EQ (shown (0, 0).value, 0.0f);
    // One set for each end: after the second mismatch the control stays where it is, and the line
    // reports the value read there.
    EXPECT_EQ (shown (0, 0).sets, 2);
    const auto& stuck = dynamic_cast<StuckParameter&> (hostedParam (1, 0));
    EXPECT_EQ (stuck.sets, 2);
    // The stuck control's ends read 0 and 100, so it also aims at 1 first, but it reads 50 after
    // both tries.
    EXPECT_EQ (turn().changeLines, juce::StringArray ({ "Graillon 2: Correction Amount = 0 (read back did not match the fast end)",
                                                        "Pitch Correct Stuck: Correction Strength = 50 % (read back did not match the fast end)" }));

    // The moves undo with the turn.
    host->endTurn ({});
    host->undoLastTurn();
    EXPECT_FLOAT_EQ (shown (0, 0).value, 0.4f);
}

TEST_F (PitchCorrectorSlots, OnlyPitchCorrectorsAreTouched)
{
    // Its "Speed" in ms would pass for a retune time, so it is the plug-in's name that has to keep
    // it out.
    shownPlugin ("Reverb Speedy", { numbered ("Speed", " ms", 0, 400, 0.5f) });
    insert (2, test::ScriptedFormat::describe ("Reverb Speedy"));
    const auto lines = turn().changeLines;
    host->setPitchCorrectorsToFastEnd();
    EXPECT_EQ (shown (2, 0).sets, 0);
    EXPECT_EQ (turn().changeLines, lines);
}

TEST_F (PitchCorrectorSlots, AutoTunesLeaveTheirGraphMode)
{
    // Both plug-ins get the same graph control, switched on, so the name is the one thing that
    // separates them. Graillon corrects pitch too, but is no Auto-Tune.
    for (const auto* name : { "Auto-Tune Pro", "Graillon 2" })
        plugin (name, { { "graph", "Graph Mode", "", { "Off", "On" }, 1.0f }, { "speed", "Retune Speed", "", {}, 0.3f } });
    insert (0, test::ScriptedFormat::describe ("Graillon 2"));
    insert (3, test::ScriptedFormat::describe ("Auto-Tune Pro"));
    // Loading an Auto-Tune already leaves graph mode; the user may have gone back to it.
    hostedParam (3, 0).setValueNotifyingHost (1.0f);
    host->endTurn ({});

    host->setAutoTunesToAutoMode();
    EXPECT_EQ (hostedParam (3, 0).getValue(), 0.0f);
    EXPECT_EQ (hostedParam (0, 0).getValue(), 1.0f);
    ASSERT_TRUE (host->isTurnOpen());
    EXPECT_EQ (turn().request, "Manual AI tool call");
    // A single line shows that neither Graillon nor the retune speed was written to.
    ASSERT_EQ (turn().changeLines.size(), 1);
    EXPECT_TRUE (turn().changeLines[0].startsWith ("Auto-Tune Pro: Auto/Classic")) << turn().changeLines[0];
}

} // namespace
