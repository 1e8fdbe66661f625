#include "ai/ChainHostEnv.h"

#include "presets/CompressorHint.h"
#include "processor/ZarvikProcessor.h"

#include <cmath>
#include <limits>

namespace
{
using namespace zarvik;

constexpr double hintRate = 16000.0;
constexpr int hintWindow = 800; // one meter window at 16 kHz
constexpr int hintBlock = 400;

/** A compressor as the hint meets it: a control that sets where it starts to act (a threshold,
    an input drive or a peak reduction, by its family) and a 4:1 reduction of every block louder
    than that. Set past the vocal, it passes the audio untouched. */
class FakeCompressor final : public test::ScriptedInstance
{
public:
    FakeCompressor (const juce::String& name, int familyToUse, bool withOutput) : ScriptedInstance (name), family (familyToUse)
    {
        auto dbControl = [this] (const char* id, const char* name, double low, double high, float value)
        {
            test::ShownParam p { id, name, {}, [=] (float v) { return juce::String (low + (high - low) * v, 1) + " dB"; }, value };
            p.fromText = [=] (const juce::String& t) { return (float) ((t.getDoubleValue() - low) / (high - low)); };
            addHostedParameter (std::make_unique<test::ShownParameter> (p));
        };
        if (family == 0)
            dbControl ("thr", "Threshold", -60.0, 0.0, 1.0f);
        else if (family == 1)
        {
            dbControl ("in", "Input", -20.0, 20.0, 0.5f);
            if (withOutput)
                dbControl ("out", "Output", -30.0, 0.0, 1.0f);
        }
        else
        {
            test::ShownParam p { "peak", "Peak Reduction", {}, [] (float v) { return juce::String (juce::roundToInt (v * 100.0f)); }, 0.0f };
            p.fromText = [] (const juce::String& t) { return (float) (t.getDoubleValue() / 100.0); };
            addHostedParameter (std::make_unique<test::ShownParameter> (p));
        }
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        const float control = getParameters()[0]->getValue();
        const double threshold = family == 0 ? -60.0 + 60.0 * control : family == 1 ? -10.0 - (-20.0 + 40.0 * control) : -60.0 * control;
        double energy = 0.0;
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                energy += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
        const double level = 10.0 * std::log10 (energy / juce::jmax (1, buffer.getNumChannels() * buffer.getNumSamples()) + 1e-12);
        if (level > threshold)
            buffer.applyGain ((float) std::pow (10.0, -(level - threshold) * 0.75 / 20.0));
    }

private:
    int family;
};

juce::PluginDescription fakeCompressor (const juce::String& name, int family, bool withOutput = true)
{
    test::ScriptedFormat::factories()[name] = [=] { return std::make_unique<FakeCompressor> (name, family, withOutput); };
    return test::ScriptedFormat::describe (name);
}

/** One second of a 220 Hz tone stepping through 20 levels evenly spread from `lowDb` to `highDb`
    (mean power per channel), one level per meter window, in a shuffled order. */
juce::AudioBuffer<float> levelSteps (double lowDb, double highDb)
{
    juce::AudioBuffer<float> out (2, hintWindow * 20);
    for (int w = 0; w < 20; ++w)
    {
        const double db = lowDb + (highDb - lowDb) * (double) ((w * 7) % 20) / 19.0;
        const double amplitude = std::sqrt (2.0) * std::pow (10.0, db / 20.0);
        for (int i = 0; i < hintWindow; ++i)
        {
            const auto v = (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * (double) i / hintRate));
            out.setSample (0, w * hintWindow + i, v);
            out.setSample (1, w * hintWindow + i, v);
        }
    }
    return out;
}

/** The level of the step that the 90th-percentile window of a full history lands on. */
double p90Step (double lowDb, double highDb) { return lowDb + (highDb - lowDb) * 18.0 / 19.0; }

std::vector<host::MeterPair> pairsOf (std::initializer_list<host::MeterPair> pairs) { return pairs; }

//==============================================================================
TEST (CompressorHintMeasure, CountsOnlyVoicedWindowsAndNeedsEightSecondsOfThem)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<host::MeterPair> history;
    for (int i = 0; i < 159; ++i)
        history.push_back ({ -30.0f, -30.0f });
    for (const auto& unvoiced : pairsOf ({ { -45.0f, -45.0f }, { 6.0f, 6.0f }, { -20.0f, nan }, { -20.0f, inf }, { nan, -20.0f }, { inf, 0.0f }, { -inf, -20.0f } }))
        history.push_back (unvoiced);

    const auto m = measureCompressorEngagement (history);
    EXPECT_FALSE (m.measured);
    EXPECT_NEAR (m.voicedS, 7.95f, 1e-4f);
    EXPECT_EQ (m.grDb, 0.0f);
    EXPECT_EQ (m.p90Db, -120.0f);

    history.push_back ({ -44.875f, -44.875f });
    const auto full = measureCompressorEngagement (history);
    EXPECT_TRUE (full.measured);
    EXPECT_NEAR (full.voicedS, 8.0f, 1e-4f);
}

TEST (CompressorHintMeasure, LoudFifthAgainstQuietTwoFifthsAndTheNinetiethPercentile)
{
    // 200 windows at -40 .. -15.125 dB in steps of 0.125; the loudest 40 are turned down by
    // `reduction`, the quietest 80 not at all, those between by 5 dB (which the measure ignores).
    const struct { float reduction; bool engaged; } cases[] = { { 0.9f, false }, { 1.0f, true }, { 6.0f, true }, { 0.0f, false } };
    for (const auto& c : cases)
    {
        std::vector<host::MeterPair> history;
        for (int i = 199; i >= 0; --i) // newest first: the measure sorts by level itself
        {
            const float in = -40.0f + 0.125f * (float) i;
            history.push_back ({ in, in - (i >= 160 ? c.reduction : i >= 80 ? 5.0f : 0.0f) });
        }
        const auto m = measureCompressorEngagement (history);
        ASSERT_TRUE (m.measured);
        EXPECT_NEAR (m.grDb, c.reduction, 1e-5f) << c.reduction;
        EXPECT_EQ (m.grDb >= 1.0f, c.engaged) << c.reduction;
        EXPECT_EQ (m.p90Db, -40.0f + 0.125f * 180.0f); // window 180 of 200, counted from the quietest
        EXPECT_NEAR (m.voicedS, 10.0f, 1e-4f);
    }
}

TEST (CompressorHintKind, FamiliesByTheFirstMatchingPrefix)
{
    const struct { const char* name; int kind; } cases[] = {
        { "CLA-76", 1 },          { "1176 Rev A", 1 },  { "CLA-2A", 2 },         { "LA-2A Leveler", 2 },
        { "RCompressor", 0 },     { "R-Comp Stereo", 0 }, { "Pro-C 2", 0 },     { "PRO-C 3", 0 },
        { "SSLComp Stereo", 0 },  { "Renaissance Compressor", 0 }, { "bx_opto", -1 }, { "C1 comp", 0 },
        { "VComp", 0 },           { "KIV Comp", 0 },    { "Pro-Q 3", -1 },        { "Compressor", -1 },
        { "", -1 },               { "La 2a (Mono)", 2 }, { "The 1176", -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (compressorKind (c.name), c.kind) << c.name;
}

//==============================================================================
/** The chain host over a real rack running at 16 kHz: audio goes through the slots placed
    before the chain, a second at a time, and the test's clock ticks a second per check. */
class CompressorHint : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        rack.prepare (hintRate, hintBlock, 2);
    }

    int put (int slot, const juce::PluginDescription& d)
    {
        EXPECT_TRUE (load (slot, d)) << lastError;
        rack.setPosition (slot, 0);
        return slot;
    }

    /** One second of `second` through the rack in blocks, then the once-a-second check. */
    juce::var second (const juce::AudioBuffer<float>& signal)
    {
        juce::AudioBuffer<float> block (2, hintBlock);
        for (int start = 0; start < signal.getNumSamples(); start += hintBlock)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, signal, c, start, hintBlock);
            rack.processUnanchored (block, 0);
        }
        now += 1000.0;
        return host->checkCompressorHint (now);
    }

    /** Seconds of audio until a hint is pending (at most `limit`); the number of checks. */
    int secondsUntilHint (const juce::AudioBuffer<float>& signal, int limit = 30)
    {
        for (int n = 1; n <= limit; ++n)
            if (second (signal).isObject())
                return n;
        return -1;
    }

    /** Plays until slot's record has measured `count` more times; the hint afterwards. */
    juce::var untilMeasured (int slot, const juce::AudioBuffer<float>& signal, int count = 1)
    {
        juce::var hint;
        for (int n = 0; n < 30 && count > 0; ++n)
        {
            hint = second (signal);
            count -= record (slot).measure.measured ? 1 : 0;
        }
        EXPECT_EQ (count, 0);
        return hint;
    }

    host::CompressorHintSlot& record (int slot) { return host->compressorHintSlots[(size_t) slot]; }

    double now = 100000.0;
};

TEST_F (CompressorHint, FirstIdleMeasureHalvesTheHistoryAndTheSecondRaisesTheHint)
{
    const int slot = put (3, fakeCompressor ("Pro-C 2 (Stereo)", 0));
    const auto vocal = levelSteps (-40.0, -10.0);

    EXPECT_TRUE (untilMeasured (slot, vocal).isVoid());
    EXPECT_EQ (record (slot).idleCount, 1);
    EXPECT_EQ (record (slot).levels.size(), 80u); // 160 windows, the older half dropped
    EXPECT_NEAR (record (slot).measure.grDb, 0.0f, 0.01f);

    // The history refills to 160 windows before the next measure: that one raises the hint.
    int checks = 0;
    juce::var hint;
    while (checks < 10 && ! (hint = second (vocal)).isObject())
        ++checks;
    EXPECT_EQ (checks, 3); // four more seconds of 20 windows
    ASSERT_TRUE (hint.isObject());
    EXPECT_EQ ((int) hint["slot"], slot);
    EXPECT_EQ (hint["plugin"].toString(), "Pro-C 2");
    EXPECT_EQ (hint["kind"].toString(), "threshold");
    const double p90 = p90Step (-40.0, -10.0);
    EXPECT_NEAR ((double) hint["p90_db"], p90, 0.3);
    EXPECT_NEAR ((double) hint["gr_db"], 0.0, 0.01);
    EXPECT_EQ (hint["message"].toString(), "Pro-C 2 isn't touching your vocal: its threshold is set past your loudest parts (about "
                                               + juce::String (juce::roundToInt (p90)) + " dB). Want me to drop the Pro-C 2 threshold?");
    const auto fix = hint["fix"];
    EXPECT_EQ (fix["plugin"].toString(), "Pro-C 2 (Stereo)");
    ASSERT_EQ (fix["changes"].size(), 1);
    EXPECT_EQ (fix["changes"][0]["param"].toString(), "Threshold");
    EXPECT_EQ (fix["changes"][0]["from"].toString(), "0.0 dB");
    EXPECT_EQ (fix["changes"][0]["to"].toString(), juce::String (std::floor (p90 - 4.0), 1));
    EXPECT_EQ (hostedParam (slot, 0).getValue(), 1.0f); // only offered
    EXPECT_EQ (record (slot).idleCount, 0);
    EXPECT_EQ (record (slot).lastHintMs, now);
}

TEST_F (CompressorHint, AQuietVocalGetsTheGainHint)
{
    const int slot = put (0, fakeCompressor ("CLA-76", 1));
    const auto quiet = levelSteps (-44.0, -32.0);
    ASSERT_GT (secondsUntilHint (quiet), 0);
    const auto hint = host->pendingCompressorHint;
    EXPECT_EQ ((int) hint["slot"], slot);
    EXPECT_EQ (hint["kind"].toString(), "gain");
    const int level = juce::roundToInt (p90Step (-44.0, -32.0)); // -32.6
    EXPECT_EQ (hint["message"].toString(), "Your mic's coming in quiet (about " + juce::String (level)
                                               + " dB), so CLA-76 isn't grabbing. Turn your interface gain up a bit (watch for clipping), or want me to push the CLA-76 input?");
    // push = round (-18 + 32.6) = 15, limited to 12.
    EXPECT_EQ (hint["fix"]["changes"][0]["to"].toString(), "12.0");
    EXPECT_EQ (hint["fix"]["changes"][1]["to"].toString(), "-12.0");
}

TEST_F (CompressorHint, DoAppliesTheFixAsOneUndoableTurnAndTheCompressorWakesUp)
{
    const int slot = put (5, fakeCompressor ("Pro-C 2", 0));
    const auto vocal = levelSteps (-40.0, -10.0);
    ASSERT_GT (secondsUntilHint (vocal), 0);
    const auto target = juce::String (std::floor (p90Step (-40.0, -10.0) - 4.0), 1) + " dB";
    const int turnsBefore = (int) host->getTurns().size();

    const auto result = host->applyCompressorHint ("do");
    EXPECT_TRUE ((bool) result["ok"]);
    EXPECT_EQ (result["action"].toString(), "do");
    EXPECT_EQ (result["fix"]["changes"][0]["to"].toString(), target);
    ASSERT_EQ ((int) host->getTurns().size(), turnsBefore + 1);
    const auto& turn = host->getTurns().back();
    EXPECT_FALSE (host->isTurnOpen());
    EXPECT_EQ (turn.request, "Wake up Pro-C 2");
    EXPECT_EQ (turn.reply, "Adjusted Pro-C 2 so it compresses");
    EXPECT_TRUE (turn.changeLines.joinIntoString ("\n").contains ("Threshold: 0.0 dB -> " + target));
    EXPECT_TRUE (host->pendingCompressorHint.isVoid());
    EXPECT_TRUE (record (slot).levels.empty());

    for (int tick = 0; tick < host::RackChainHost::glideSteps; ++tick)
        host->timerCallback();
    EXPECT_EQ (hostedParam (slot, 0).getCurrentValueAsText(), target);

    // The compressor now grabs the loud part: the next measure finds it engaged.
    untilMeasured (slot, vocal);
    EXPECT_GE (record (slot).measure.grDb, 1.0f);
    EXPECT_EQ (record (slot).idleCount, 0);

    host->undoLastTurn();
    for (int tick = 0; tick < host::RackChainHost::glideSteps; ++tick)
        host->timerCallback();
    EXPECT_EQ (hostedParam (slot, 0).getCurrentValueAsText(), "0.0 dB");
}

TEST_F (CompressorHint, NotNowSilencesTheSlotAndOtherAnswersOnlyDismiss)
{
    const int quiet = put (1, fakeCompressor ("Pro-C 2", 0));
    const auto vocal = levelSteps (-40.0, -10.0);
    ASSERT_GT (secondsUntilHint (vocal), 0);

    const auto answered = host->applyCompressorHint ("notnow");
    EXPECT_EQ (juce::JSON::toString (answered, true), R"({"ok": true, "action": "notnow"})");
    EXPECT_TRUE (record (quiet).notNow);
    EXPECT_EQ (secondsUntilHint (vocal, 25), -1);

    // A second compressor still speaks; answering it with anything else only dismisses it, and
    // the slot's ten-minute memory keeps it quiet until that time has passed.
    const int other = put (2, fakeCompressor ("RCompressor", 0));
    ASSERT_GT (secondsUntilHint (vocal), 0);
    EXPECT_EQ ((int) host->pendingCompressorHint["slot"], other);
    const double hintedAt = record (other).lastHintMs;
    EXPECT_TRUE ((bool) host->applyCompressorHint ("later")["ok"]);
    EXPECT_FALSE (record (other).notNow);
    EXPECT_EQ (secondsUntilHint (vocal, 20), -1);
    EXPECT_EQ (record (other).lastHintMs, hintedAt);

    now = hintedAt + 600000.0;
    EXPECT_GT (secondsUntilHint (vocal), 0);
    EXPECT_EQ ((int) host->pendingCompressorHint["slot"], other);

    // A slot that is reset (here: bypassed and back) forgets "not now".
    rack.setBypassed (quiet, true);
    second (vocal);
    EXPECT_FALSE (record (quiet).notNow);
}

TEST_F (CompressorHint, NoMeasureDuringTheQuietTimeAfterAPresetLoad)
{
    const int slot = put (0, fakeCompressor ("Pro-C 2", 0));
    const auto vocal = levelSteps (-40.0, -10.0);
    second (vocal);
    host->chainLoadedAtMs = now + 1000.0 - 3500.0; // the next two checks are 3.5 and 4.5 s after a load
    for (int n = 0; n < 2; ++n)
    {
        second (vocal);
        EXPECT_TRUE (record (slot).levels.empty()) << n;
    }
    second (vocal); // 5.5 s after the load: collecting again
    EXPECT_EQ (record (slot).levels.size(), 20u);
}

TEST_F (CompressorHint, EngagedCompressorWithdrawsItsHintAndChangedPluginsStartOver)
{
    const int slot = put (4, fakeCompressor ("Pro-C 2", 0));
    const auto vocal = levelSteps (-40.0, -10.0);
    ASSERT_GT (secondsUntilHint (vocal), 0);

    // The user turns the threshold down by hand: the next measure withdraws the hint.
    hostedParam (slot, 0).setValue (0.5f); // -30 dB
    untilMeasured (slot, vocal, 2);
    EXPECT_TRUE (host->pendingCompressorHint.isVoid());
    EXPECT_GE (record (slot).measure.grDb, 1.0f);

    // Emptied and refilled with the same plug-in between two checks: the record starts over
    // and the pairs of the old instance are dropped.
    second (vocal);
    ASSERT_FALSE (record (slot).levels.empty());
    rack.clearSlot (slot);
    put (slot, fakeCompressor ("Pro-C 2", 0));
    second (vocal);
    EXPECT_TRUE (record (slot).levels.empty());
    EXPECT_FALSE (record (slot).measure.measured);

    // Not a compressor, or on a bus: never watched.
    rack.setBus (slot, 2);
    second (vocal);
    EXPECT_TRUE (record (slot).plugin.isEmpty());
}

TEST_F (CompressorHint, StatusListsInlineCompressorsWithTheirLastMeasure)
{
    const int measured = put (0, fakeCompressor ("Pro-C 2 (Mono)", 0));
    const int bypassed = put (1, fakeCompressor ("CLA-2A", 2));
    const int onBus = put (2, fakeCompressor ("CLA-76", 1));
    put (3, listed ("Pro-Q 3X"));
    rack.setBus (onBus, 0);
    rack.setBypassed (bypassed, true);
    untilMeasured (measured, levelSteps (-40.0, -10.0));

    const auto status = host->compressorHintStatus();
    ASSERT_EQ (status.size(), 2);
    EXPECT_EQ ((int) status[0]["slot"], measured);
    EXPECT_EQ (status[0]["plugin"].toString(), "Pro-C 2");
    EXPECT_TRUE ((bool) status[0]["measured"]);
    EXPECT_FALSE ((bool) status[0]["engaged"]);
    EXPECT_FALSE ((bool) status[0]["bypassed"]);
    EXPECT_NEAR ((double) status[0]["voiced_s"], 8.0, 1e-4);
    EXPECT_NEAR ((double) status[0]["p90_db"], p90Step (-40.0, -10.0), 0.3);
    EXPECT_EQ ((int) status[1]["slot"], bypassed);
    EXPECT_TRUE ((bool) status[1]["bypassed"]);
    EXPECT_FALSE ((bool) status[1]["measured"]);
    EXPECT_EQ ((double) status[1]["p90_db"], -120.0);
}

TEST_F (CompressorHint, FixTargetsPerFamily)
{
    const int threshold = put (0, fakeCompressor ("Pro-C 2", 0));
    const int drive = put (1, fakeCompressor ("CLA-76", 1));
    const int driveNoOutput = put (2, fakeCompressor ("1176 Lite", 1, false));
    const int peak = put (3, fakeCompressor ("CLA-2A", 2));
    hostedParam (drive, 0).setValue (0.75f); // "10.0 dB"

    const struct { int slot; float p90; float peakValue; const char* to[2]; } cases[] = {
        { threshold, -17.5f, 0.0f, { "-22.0" } }, { threshold, -80.0f, 0.0f, { "-60.0" } },
        { threshold, 2.0f, 0.0f, { "-2.0" } },    { threshold, 5.0f, 0.0f, { "0.0" } },
        { drive, -30.0f, 0.0f, { "22.0", "-12.0" } }, // push 12 onto an input at 10 dB
        { drive, -20.0f, 0.0f, { "13.0", "-3.0" } }, // push round (2) = 2, raised to 3
        { drive, -22.5f, 0.0f, { "15.0", "-5.0" } }, // 4.5 rounds away from zero
        { driveNoOutput, -25.0f, 0.0f, { "7.0" } },
        { peak, -20.0f, 0.95f, { "100.0" } },         { peak, -20.0f, 0.4f, { "55.0" } },
    };
    for (const auto& c : cases)
    {
        record (c.slot).measure.p90Db = c.p90;
        if (c.slot == peak)
            hostedParam (peak, 0).setValue (c.peakValue);
        const auto fix = host->buildCompressorFix (c.slot, false);
        const int expected = c.to[1] != nullptr ? 2 : 1;
        ASSERT_EQ (fix["changes"].size(), expected) << c.slot << " " << c.p90;
        for (int i = 0; i < expected; ++i)
            EXPECT_EQ (fix["changes"][i]["to"].toString(), c.to[i]) << c.slot << " " << c.p90;
    }
    EXPECT_EQ (host->buildCompressorFix (drive, false)["changes"][1]["param"].toString(), "Output");
    EXPECT_TRUE (host->buildCompressorFix (9, false).isVoid());
    EXPECT_FALSE (host->isTurnOpen());
}

TEST_F (CompressorHint, AnswersWithoutAHintAndAHintForAnEmptiedSlot)
{
    EXPECT_EQ (juce::JSON::toString (host->applyCompressorHint ("do"), true), R"({"ok": false, "error": "No compressor hint"})");
    EXPECT_TRUE (host->getTurns().empty());

    const int slot = put (6, fakeCompressor ("Pro-C 2", 0));
    ASSERT_GT (secondsUntilHint (levelSteps (-40.0, -10.0)), 0);
    rack.clearSlot (slot);
    const auto result = host->applyCompressorHint ("do");
    EXPECT_TRUE ((bool) result["ok"]);
    EXPECT_TRUE (result["fix"].isVoid());
    EXPECT_TRUE (host->getTurns().empty()); // a turn without changes is dropped
    EXPECT_TRUE (host->pendingCompressorHint.isVoid());
}

//==============================================================================
class CompressorHintProcessor : public test::LoadEnv
{
};

TEST_F (CompressorHintProcessor, AnIdleCompressorInTheProcessorsRackIsHinted)
{
    // The whole processor renders the vocal; its rack's slot placed first sees the input as it is.
    ZarvikProcessor p;
    p.prepareToPlay (hintRate, hintBlock);
    juce::String error;
    auto& rack = p.getHostedRack();
    ASSERT_TRUE (rack.loadSlot (0, fakeCompressor ("SSLComp Stereo", 0), error)) << error;
    rack.setPosition (0, 0);
    auto* chainHost = p.getChainHost();

    const auto vocal = levelSteps (-40.0, -10.0);
    juce::AudioBuffer<float> block (2, hintBlock);
    juce::MidiBuffer midi;
    double now = 50000.0;
    juce::var hint;
    for (int n = 0; n < 20 && ! hint.isObject(); ++n)
    {
        for (int start = 0; start < vocal.getNumSamples(); start += hintBlock)
        {
            for (int c = 0; c < 2; ++c)
                block.copyFrom (c, 0, vocal, c, start, hintBlock);
            p.processBlock (block, midi);
        }
        hint = chainHost->checkCompressorHint (now += 1000.0);
    }
    ASSERT_TRUE (hint.isObject());
    EXPECT_EQ (hint["plugin"].toString(), "SSLComp Stereo");
    EXPECT_NEAR ((double) hint["p90_db"], p90Step (-40.0, -10.0), 0.5);
    rack.clearSlot (0);
}

} // namespace
