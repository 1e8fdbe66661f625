/*
 * The tests here check how a context made over a live processor reads, caches, writes and undoes
 * parameter values. Each test gets its own processor and context, moves parameters either from the
 * host side with normalised values or through the context with real ones, and compares the two
 * views. Undo count, newest label and the unsaved flag show what a write left behind. Change
 * messages are counted only after a cache refresh and an explicit dispatch, in that order. The
 * last test instead renders audio through the processor before it reads the tuner.
 */
#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "support/Signals.h"
#include "support/TempHome.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zarvik::test
{
namespace
{
/** Counts change messages sent synchronously to it. */
struct ParamsChangeCounter : juce::ChangeListener
{
    int count = 0;
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
};

struct UiContextParamsTest : ::testing::Test
{
    // Members are destroyed in reverse order, so the context goes before the processor it was
    // created from, and the temporary home outlasts both.
    TempHome home;
    ZarvikProcessor processor;
    std::unique_ptr<ui::UiContext> context = ui::UiContext::create (processor);

    // Looks the parameter up through the undo history; the id must name an existing parameter.
    juce::RangedAudioParameter& parameter (const char* id)
    {
        auto* p = processor.getHistory().parameterFor (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }

    /** A row of the table whose range is skewed, or of the given type. */
    static const ParamSpec* firstSpec (bool skewed, int type)
    {
        // With skewed set, the type argument is ignored and a float row whose skew is more than
        // 0.01 away from 1 is taken. Otherwise the type must match and the row needs at least four
        // choices.
        for (const auto& spec : paramSpecs())
            if (skewed ? std::abs (spec.skew - 1.0f) > 0.01f && spec.type == paramFloat : spec.type == type && spec.numChoices >= 4)
                return &spec;
        return nullptr;
    }
};
} // namespace

TEST_F (UiContextParamsTest, ValuesReadInRealUnitsThroughTheRangeWithoutSnapping)
{
    const auto* skewed = firstSpec (true, paramFloat);
    ASSERT_NE (skewed, nullptr);
    parameter (skewed->id).setValueNotifyingHost (0.5f);
    const auto& range = parameter (skewed->id).getNormalisableRange();
    // A skew of 0.5 turns the halfway position into 0.5^2 = 0.25 of the span, so a range of 0 to
    // 100 would read 25 where a linear one reads 50.
    const double expected = range.start + (range.end - range.start) * std::pow (0.5, 1.0 / (double) range.skew);
    // The tree keeps the value on its steps; the reading goes through the skew.
    EXPECT_NEAR (context->paramValue (skewed->id), expected, (double) skewed->step) << skewed->id;
    // On a linear range the formula above would prove nothing about the skew.
    EXPECT_NE (range.skew, 1.0f);

    const auto* choice = firstSpec (false, paramChoice);
    ASSERT_NE (choice, nullptr);
    parameter (choice->id).setValueNotifyingHost (0.5f);
    const auto value = context->paramValue (choice->id);
    // The top index is numChoices - 1. With four choices halfway is 1.5, so landing on 1 or 2 is
    // within 0.5; the small extra absorbs rounding.
    EXPECT_NEAR (value, 0.5 * (choice->numChoices - 1), 0.5 + 1.0e-6) << choice->id;
    EXPECT_NEAR (value, (double) parameter (choice->id).getNormalisableRange().convertFrom0to1 (parameter (choice->id).getValue()), 1.0e-6);

    EXPECT_EQ (context->paramValue ("no_such_param"), 0.0);
    EXPECT_EQ (context->paramValue (""), 0.0);
}

TEST_F (UiContextParamsTest, TheCacheFollowsTheParametersWithOneMessagePerPass)
{
    ParamsChangeCounter counter;
    context->addChangeListener (&counter);
    context->refreshParamCache();
    context->dispatchPendingMessages();
    // The first refresh may report the starting values, so its message is delivered and discarded
    // before counting begins.
    counter.count = 0;

    context->refreshParamCache();
    context->dispatchPendingMessages();
    EXPECT_EQ (counter.count, 0);

    const auto index = (size_t) paramSpecIndex ("comp_ratio");
    // Two parameters move before a single refresh, yet one message is expected.
    parameter ("comp_ratio").setValueNotifyingHost (0.9f);
    parameter ("in_gain_db").setValueNotifyingHost (0.2f);
    context->refreshParamCache();
    context->dispatchPendingMessages();
    EXPECT_EQ (counter.count, 1);
    EXPECT_NEAR (context->getParamCache()[index], context->paramValue ("comp_ratio"), 1.0e-6);
    // The counter is a local and the context outlives it, so it must be unregistered here.
    context->removeChangeListener (&counter);
}

TEST_F (UiContextParamsTest, WritesAreLabelledUndoableAndRefuseBadInput)
{
    auto& history = processor.getHistory();
    const auto sets = history.undoCount();
    context->setParameter ("comp_ratio", 6.0f);
    // Fatal on failure, because the newest history entry is dereferenced below.
    ASSERT_EQ (history.undoCount(), sets + 1);
    EXPECT_NEAR (context->paramValue ("comp_ratio"), 6.0, 0.05);
    EXPECT_TRUE (history.newest()->label.startsWith (findParamSpec ("comp_ratio")->name)) << history.newest()->label;
    EXPECT_TRUE (processor.unsavedChanges);

    const auto before = context->getParamCache();
    context->setParameter ("no_such_param", 1.0f);
    context->setParameter ("comp_ratio", std::numeric_limits<float>::quiet_NaN());
    context->setParameter ("comp_ratio", std::numeric_limits<float>::infinity());
    // A list with no usable entry, like the empty list after it, must add no undo step.
    context->setParameters ({ { "no_such_param", 1.0f }, { "comp_ratio", std::numeric_limits<float>::quiet_NaN() } }, "bad");
    context->setParameters ({}, "empty");
    EXPECT_EQ (history.undoCount(), sets + 1);
    EXPECT_EQ (context->getParamCache(), before);
}

TEST_F (UiContextParamsTest, OneUndoStepPerListAndPerGroup)
{
    const float start[] = { (float) context->paramValue ("comp_ratio"), (float) context->paramValue ("in_gain_db"),
                            (float) context->paramValue ("out_gain_db") };
    context->setParameters ({ { "comp_ratio", 8.0f }, { "in_gain_db", 3.0f }, { "out_gain_db", -4.0f } }, "three at once");
    EXPECT_NEAR (context->paramValue ("in_gain_db"), 3.0, 0.05);
    EXPECT_EQ (processor.getHistory().newest()->label, "three at once");
    // A single undo has to bring back all three values, not just the last one written.
    context->undo();
    EXPECT_NEAR (context->paramValue ("comp_ratio"), start[0], 0.05);
    EXPECT_NEAR (context->paramValue ("in_gain_db"), start[1], 0.05);
    EXPECT_NEAR (context->paramValue ("out_gain_db"), start[2], 0.05);

    context->beginUndoGroup ("both");
    context->setParameter ("in_gain_db", 5.0f);
    // The inner group joins the outer one. Had it started a step of its own, the single undo below
    // would leave in_gain_db at 5.
    context->beginUndoGroup ("inner");
    context->setParameter ("out_gain_db", -6.0f);
    context->endUndoGroup();
    context->endUndoGroup();
    EXPECT_NEAR (context->paramValue ("out_gain_db"), -6.0, 0.05);
    context->undo();
    EXPECT_NEAR (context->paramValue ("in_gain_db"), start[1], 0.05);
    EXPECT_NEAR (context->paramValue ("out_gain_db"), start[2], 0.05);
}

TEST_F (UiContextParamsTest, EditsDuringAPresetLoadLeaveTheUnsavedFlagAlone)
{
    // Both write paths are tried while the load flag is up; the same kind of edit marks the
    // session unsaved once it is down.
    processor.presetLoading = true;
    context->setParameter ("comp_ratio", 5.0f);
    context->setParameters ({ { "in_gain_db", 2.0f } }, "load");
    EXPECT_FALSE (processor.unsavedChanges);
    processor.presetLoading = false;
    context->setParameters ({ { "in_gain_db", 1.0f } }, "edit");
    EXPECT_TRUE (processor.unsavedChanges);
}

TEST_F (UiContextParamsTest, StylesPresetAndTunerPassThrough)
{
    EXPECT_FALSE (context->applyStyle ("no_such_style"));
    const auto sets = processor.getHistory().undoCount();
    EXPECT_TRUE (context->applyStyle ("radio"));
    EXPECT_EQ (processor.getHistory().undoCount(), sets + 1);

    processor.getIntent().setCurrentPreset ("store.vantablu-blue-hour", "Vantablu Blue Hour");
    EXPECT_EQ (context->currentPresetId(), "store.vantablu-blue-hour");
    EXPECT_EQ (context->lastReply(), "");

    // Nothing sung yet: the tuner reads its resting values.
    EXPECT_EQ (context->tunerInputHz(), 0.0f);
    EXPECT_EQ (context->tunerTargetMidi(), -1);
    EXPECT_FALSE (context->tunerTracking());
}

TEST_F (UiContextParamsTest, TheTunerReadsWhatThePitchCorrectorHears)
{
    // A4 sung 40 cents sharp through the rack with the tune on, every note allowed.
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // 440 * 2^(40/1200) is about 450.3 Hz. At less than 50 cents off, A4 (MIDI 69) is still the
    // nearest note.
    const double sharp = 440.0 * std::pow (2.0, 40.0 / 1200.0);
    parameter ("pitch_on").setValueNotifyingHost (1.0f);
    parameter ("pitch_scale").setValueNotifyingHost (0.0f);
    // Rendered offline, the pitch tracker keeps pace with the blocks instead of with the clock.
    processor.setNonRealtime (true);
    processor.prepareToPlay (rate, block);
    const auto tone = makeHarmonicTone (rate, sharp, 72000, 2, 0.5f, 6);
    juce::MidiBuffer midi;
    // Only whole blocks are rendered: 72000 samples give 140 blocks of 512, and the last 320
    // samples are left out.
    for (int start = 0; start + block <= tone.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> buffer (2, block);
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, tone, ch, start, block);
        processor.processBlock (buffer, midi);
    }
    EXPECT_TRUE (context->tunerTracking());
    EXPECT_EQ (context->tunerTargetMidi(), 69);
    EXPECT_NEAR (context->tunerInputHz(), sharp, sharp * 0.01);
    // The size of the deviation is checked, not its sign.
    EXPECT_NEAR (std::abs (context->tunerCents()), 40.0f, 8.0f);
    processor.releaseResources();
}

} // namespace zarvik::test
