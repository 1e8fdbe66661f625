/*
 * Checks how a request in plain words, such as "bigger", becomes changes to the controls of a
 * hosted plug-in. The words are first turned into ideas, and an idea then picks controls by name
 * and moves them, with different results on a reverb and on a delay. The tests load scripted
 * plug-ins whose controls show their value as text, open a turn, ask for a shape and compare the
 * reply, so wording and rounding count too. Values carry over from one request to the next within
 * a test, so the order of the calls matters.
 */
#include "ChainHostEnv.h"

using namespace zarvik;
using test::ScriptedParam;
using test::ShownParam;

namespace
{
// Maps the 0 to 1 range of a control onto 0.5 to 10 s with two decimals: 0.2 gives 0.5 + 1.9,
// shown as "2.40".
juce::String seconds (float v)
{
    return juce::String (0.5 + 9.5 * (double) v, 2);
}

class SoundShaping : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        // With glides off, a changed value can be read right after the call and is where the next
        // request starts from.
        host->glidesEnabled = false;
    }

    // Goes through the tool, where the target is text that has to be resolved; calls to shapeSound
    // give the slot index directly.
    juce::var shape (const juce::String& target, const juce::String& idea)
    {
        return host->callTool ("shape_sound", args ({ { "target", target }, { "idea", idea } }));
    }
};
} // namespace

TEST (SoundIdeas, TheWordTableIsReadInItsOwnOrder)
{
    // The count and three positions are fixed here, so adding a word to the table or moving one of
    // these means updating the numbers.
    EXPECT_EQ (host::soundIdeaWords().size(), 162u);
    EXPECT_STREQ (host::soundIdeaWords().front().word, "less bright");
    EXPECT_STREQ (host::soundIdeaWords().back().word, "cluttered");
    EXPECT_STREQ (host::soundIdeaWords()[13].word, "less dark");

    // A phrase wins over the word inside it: "too bright" gives dark and no bright. Ideas come out
    // in an order of their own, not that of the text ("big and too wet!" gives tight first), a
    // repeated idea is given once, and the "mud" inside "smudge" does not count.
    const struct { const char* text; const char* ideas; } cases[] = {
        { "too bright", "dark" },
        { "a bit darker and less muddy please", "unmud dark" },
        { "lo-fi", "dark" },
        { "sparkly", "bright" },
        { "smudge", "" },
        { "big and too wet!", "tight big" },
        { "bigger, BIGGER", "big" },
        { "less washy", "tight" },
        { "washy", "big" },
        { "too many repeats", "lessbusy" },
        { "longer tail", "big" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::extractSoundIdeas (c.text).joinIntoString (" "), c.ideas) << c.text;
}

TEST_F (SoundShaping, ReverbIdeasMoveTheirControlsAndTellWhatChanged)
{
    // Pre Decay and High Cut Q are near misses: their names contain the name of a control that
    // should move, but they have to stay put.
    ASSERT_TRUE (load (0, shownPlugin ("Hall Verb (Maker)", { { "decay", "Decay", "s", seconds, 0.2f },
                                                               { "pre", "Pre Decay", "ms", [] (float v) { return juce::String (v * 100.0f, 1); }, 0.5f },
                                                               { "size", "Room Size", "", [] (float v) { return juce::String (v, 3); }, 0.5f },
                                                               { "hc", "High Cut", "", [] (float v) { return juce::String (v, 3); }, 0.5f },
                                                               { "hcq", "High Cut Q", "", [] (float v) { return juce::String (v, 3); }, 0.5f } })));
    host->beginTurn ("make it bigger");
    // An empty target is resolved to the one loaded plug-in.
    const auto result = shape ("", "bigger");
    ASSERT_FALSE (result.hasProperty ("error")) << errorOf (result);
    EXPECT_EQ (result.getProperty ("plugin", {}).toString(), "Hall Verb (Maker)");
    // Decay 2.40 s times 1.4 is 3.36 s, found by its number; the size opens by 0.15.
    EXPECT_EQ (result.getProperty ("reply", {}).toString(), "Made Hall Verb bigger: Decay 2.40 s -> 3.36 s, Room Size 0.500 -> 0.650.");
    EXPECT_EQ (result.getProperty ("changes", {}).size(), 2);
    EXPECT_EQ (result.getProperty ("bus", {}).toString(), "");
    EXPECT_EQ (shown (0, 1).getValue(), 0.5f);

    // "Less busy" on a reverb is "tight"; "darker" leaves the decay alone.
    const auto darker = shape ("reverb", "darker");
    EXPECT_EQ (darker.getProperty ("reply", {}).toString(), "Made Hall Verb darker: High Cut 0.500 -> 0.380.");
    // 3.36 s times 0.7 is 2.352 s, shown as 2.35. Just the start of the reply is compared, so
    // further changes may follow it.
    const auto calmer = host->shapeSound (0, "less busy");
    EXPECT_TRUE (calmer.getProperty ("reply", {}).toString().startsWith ("Made Hall Verb tighter: Decay 3.36 s -> 2.35 s")) << juce::JSON::toString (calmer);

    // All three requests belong to one turn, so a single undo takes Decay and High Cut back to the
    // values they were loaded with.
    host->endTurn ("done");
    host->undoLastTurn();
    EXPECT_NEAR (shown (0, 0).getValue(), 0.2f, 1.0e-6f);
    EXPECT_NEAR (shown (0, 3).getValue(), 0.5f, 1.0e-6f);
}

TEST_F (SoundShaping, ADelayScalesItsFeedbackAndTighterMeansFewerRepeats)
{
    // The Decay control is there to be left alone: on this delay the repeats are set by Feedback,
    // and Decay must still be 0.5 at the end.
    ASSERT_TRUE (load (1, shownPlugin ("Tape Echo", { { "fb", "Feedback", "%", [] (float v) { return juce::String (v * 100.0f, 1); }, 0.4f },
                                                      { "tone", "Tone", "", [] (float v) { return juce::String (v, 3); }, 0.5f },
                                                      { "dec", "Decay", "", [] (float v) { return juce::String (v, 3); }, 0.5f } })));
    host->beginTurn ("shape");
    // 40 % times 1.3 is 52 %.
    const auto big = host->shapeSound (1, "big");
    EXPECT_EQ (big.getProperty ("reply", {}).toString(), "Made Tape Echo bigger: Feedback 40.0 % -> 52.0 %.");
    // 52 % times 0.6 is 31.2 %. Tone drops by 0.08 here, less than the 0.12 that "darker" takes
    // off below.
    const auto tight = host->shapeSound (1, "tighter");
    EXPECT_EQ (tight.getProperty ("reply", {}).toString(), "Made Tape Echo less busy: Feedback 52.0 % -> 31.2 %, Tone 0.500 -> 0.420.");
    // "Darker" on a delay is only darker: nothing is added to it.
    const auto dark = host->shapeSound (1, "darker");
    EXPECT_EQ (dark.getProperty ("reply", {}).toString(), "Made Tape Echo darker: Tone 0.420 -> 0.300.");
    EXPECT_NEAR (shown (1, 2).getValue(), 0.5f, 1.0e-6f);
}

TEST_F (SoundShaping, SmoothPicksTheSmoothOptionOfTheSameFamily)
{
    // Both lists have Smooth Plate before Smooth Hall. Starting from Large Hall the family
    // decides, so Plate is passed over; starting from Room there is no smooth Room, so the first
    // smooth option is taken.
    ASSERT_TRUE (load (2, plugin ("Algo Verb", { { "a", "Algorithm", "", { "Large Hall", "Room", "Smooth Plate", "Smooth Hall" }, 0.0f } })));
    ASSERT_TRUE (load (3, plugin ("Room Verb", { { "a", "Reverb Mode", "", { "Room", "Smooth Plate", "Smooth Hall" }, 0.0f } })));
    host->beginTurn ("smooth");
    EXPECT_EQ (host->shapeSound (2, "smoother").getProperty ("reply", {}).toString(), "Made Algo Verb smoother: Algorithm Large Hall -> Smooth Hall.");
    EXPECT_EQ (host->shapeSound (3, "silky").getProperty ("reply", {}).toString(), "Made Room Verb smoother: Reverb Mode Room -> Smooth Plate.");
    // Already smooth, and nothing else to move.
    EXPECT_EQ (errorOf (host->shapeSound (3, "smoother")),
               "Room Verb has no controls left to make it smooth (they are at their limit or it has none; use list_params)");
}

TEST_F (SoundShaping, ErrorsNameTheProblem)
{
    // Both controls start at the top of their range, which leaves "brighter" no room to move them.
    ASSERT_TRUE (load (4, plugin ("Open Verb", { { "t", "Tone", "", {}, 1.0f }, { "hs", "High Shelf", "", {}, 1.0f } })));
    host->beginTurn ("errors");
    // The ideas are joined in the order they were extracted, so unmud stands before bright
    // although it was asked for second.
    EXPECT_EQ (errorOf (host->shapeSound (4, "brighter and less boxy")),
               "Open Verb has no controls left to make it unmud/bright (they are at their limit or it has none; use list_params)");
    EXPECT_EQ (errorOf (host->shapeSound (4, "purple")),
               "I don't know what 'purple' means for Open Verb: try darker, brighter, smoother, bigger, tighter, less muddy or less busy, or name a control (list_params)");
    // The message repeats the zero-based index it was given. The same slot written as a target
    // text gets a different error, because no plug-in is found for it.
    EXPECT_EQ (errorOf (host->shapeSound (9, "darker")), "Slot 9 is empty");
    EXPECT_EQ (errorOf (shape ("slot:9", "darker")), "No loaded plugin 'slot:9' (use list_chain for slots)");
    EXPECT_EQ (errorOf (shape ("Nothing Here", "darker")), "No loaded plugin 'Nothing Here' (use list_chain for slots)");
    EXPECT_TRUE (host->getTurns().back().hostedParamChanges.empty());
}

TEST_F (SoundShaping, BuiltinUnitsAreActiveWhenOnAndNotRemoved)
{
    const char* enable = host::moduleEnableParam ("comp");
    ASSERT_NE (enable, nullptr);
    params.setPlain (enable, 1.0f);
    EXPECT_TRUE (host->builtinUnitActive ("comp"));
    // The switch is still on at this point, so the false below can come from the removal alone.
    processor.removed.add ("comp");
    EXPECT_FALSE (host->builtinUnitActive ("comp"));
    // The removal is taken back before the switch goes off, so each condition is tested by itself.
    processor.removed.clear();
    params.setPlain (enable, 0.0f);
    EXPECT_FALSE (host->builtinUnitActive ("comp"));
    EXPECT_FALSE (host->builtinUnitActive ("no such unit"));
}
