#include <gtest/gtest.h>

#include "processor/SibilanceStage.h"
#include "support/Measure.h"
#include "support/Signals.h"

namespace sibilance_stage_test
{

using namespace zarvik;

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> runStage (SibilanceStage& s, const juce::AudioBuffer<float>& in, int block = 512)
{
    juce::AudioBuffer<float> out (in);
    for (int start = 0; start < out.getNumSamples(); start += block)
    {
        const int n = juce::jmin (block, out.getNumSamples() - start);
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        s.process (view.getArrayOfWritePointers(), view.getNumChannels(), n);
    }
    return out;
}

juce::AudioBuffer<float> sum (juce::AudioBuffer<float> a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        a.addFrom (ch, 0, b, ch, 0, a.getNumSamples());
    return a;
}
} // namespace

TEST (SibilanceStage, VowelsAndBalancedSignalsPassBitIdentical)
{
    const int n = 48000;
    const std::pair<const char*, juce::AudioBuffer<float>> signals[] = {
        { "silence", juce::AudioBuffer<float> (2, n) },
        { "vowel", test::makeSine (rate, 220.0, n, 2, 0.5f) },
        // high band only 10 dB above the low band: the gap must exceed 14 dB
        { "10 dB gap", sum (test::makeSine (rate, 8000.0, n, 2, 0.5f), test::makeSine (rate, 1000.0, n, 2, 0.158f)) },
        // high band below -30 dB, however thin the low band
        { "quiet hiss", test::makeSine (rate, 9000.0, n, 2, 0.03f) },
    };
    for (const auto& [label, in] : signals)
    {
        auto silent = in;
        if (juce::String (label) == "silence")
            silent.clear();
        SibilanceStage s;
        s.prepare (rate);
        const auto out = runStage (s, silent);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; i += 7)
                ASSERT_EQ (out.getSample (ch, i), silent.getSample (ch, i)) << label;
        EXPECT_EQ (s.getMix(), 0.0f) << label;
    }
}

TEST (SibilanceStage, SustainedEssIsPulledDownAfterTheTriggerTime)
{
    SibilanceStage s;
    s.prepare (rate);
    const auto ess = test::makeSine (rate, 8000.0, 96000, 2, 1.0f);
    const auto out = runStage (s, ess);

    // Untouched during the first 0.2 s, then the 8 kHz band is turned down.
    EXPECT_NEAR (test::gainDbAt (ess, out, 0, rate, 8000.0, 4800, 4800), 0.0f, 0.1f);
    const float settled = test::gainDbAt (ess, out, 0, rate, 8000.0, 72000, 24000);
    EXPECT_LT (settled, -6.0f);
    EXPECT_GT (settled, -30.5f);
    EXPECT_LT (s.getReductionDb(), -6.0f);
    EXPECT_NEAR (test::gainDbAt (ess, out, 1, rate, 8000.0, 72000, 24000), settled, 0.1f);

    // Held for 1.5 s after the burst, then released with the 600 ms coefficient.
    const float held = s.getReductionDb();
    auto quiet = juce::AudioBuffer<float> (2, 48000);
    quiet.clear();
    runStage (s, quiet);
    EXPECT_NEAR (s.getReductionDb(), held, 0.01f);
    for (int second = 0; second < 8; ++second)
        runStage (s, quiet);
    EXPECT_EQ (s.getReductionDb(), 0.0f);
    EXPECT_EQ (s.getMix(), 0.0f);
}

TEST (SibilanceStage, OnlyTheFirstTwoChannelsAreProcessed)
{
    SibilanceStage s;
    s.prepare (rate);
    const auto ess = test::makeSine (rate, 8000.0, 48000, 4, 1.0f);
    const auto out = runStage (s, ess);
    EXPECT_LT (test::gainDbAt (ess, out, 1, rate, 8000.0, 36000, 12000), -6.0f);
    EXPECT_EQ (test::peak (out, 3), test::peak (ess, 3));

    SibilanceStage mono;
    mono.prepare (0.0); // an unusable rate counts as 48 kHz
    const auto monoEss = test::makeSine (rate, 8000.0, 48000, 1, 1.0f);
    const auto monoOut = runStage (mono, monoEss);
    EXPECT_NEAR (test::gainDbAt (monoEss, monoOut, 0, rate, 8000.0, 36000, 12000),
                 test::gainDbAt (ess, out, 0, rate, 8000.0, 36000, 12000), 0.5f);
}

TEST (SibilanceStage, AMonoBlockSoundsAsEitherSideOfAStereoPairOfTheSameSignal)
{
    // A held ess (turned down after the trigger time) over a quiet vowel, then the vowel alone
    // while the reduction holds and releases.
    const int n = 3 * 48000;
    auto ess = sum (test::makeSine (rate, 7500.0, n, 1, 0.6f), test::makeSine (rate, 180.0, n, 1, 0.02f));
    ess.applyGain (0, 48000, 2 * 48000, 0.0f);
    ess.addFrom (0, 48000, test::makeSine (rate, 180.0, 2 * 48000, 1, 0.3f), 0, 0, 2 * 48000);

    juce::AudioBuffer<float> pair (2, n);
    for (int ch = 0; ch < 2; ++ch)
        pair.copyFrom (ch, 0, ess, 0, 0, n);

    SibilanceStage mono, stereo;
    mono.prepare (rate);
    stereo.prepare (rate);
    const auto monoOut = runStage (mono, ess, 300);
    const auto stereoOut = runStage (stereo, pair, 300);
    EXPECT_LT (test::gainDbAt (ess, monoOut, 0, rate, 7500.0, 36000, 12000), -6.0f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (monoOut.getSample (0, i), stereoOut.getSample (ch, i)) << "sample " << i << ", channel " << ch;
}

} // namespace sibilance_stage_test
