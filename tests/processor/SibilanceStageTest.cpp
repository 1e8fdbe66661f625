/*
 * Checks a stage that turns down the band above 5 kHz once a sustained "s" sound has lasted long
 * enough, and leaves other sound bit for bit as it was. Test signals go through runStage in
 * blocks, and one stage keeps its filters, counters and gain between calls, so consecutive runs on
 * it continue in time. The early tests check single properties: pass-through, depth, hold, release
 * and channel handling. The last one compares the stage with a plain scalar model, block by block
 * for its state and sample by sample for its output.
 */
#include <gtest/gtest.h>

#include "dsp/hwcore/HwBiquad.h"
#include "processor/SibilanceStage.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace sibilance_stage_test
{

using namespace zarvik;

namespace
{
constexpr double rate = 48000.0;

// Works on a copy of the input, in views of at most `block` samples, the last one shorter if need
// be. The stage is not reset here, so a second call carries on where the first ended.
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

// `a` is taken by value and returned as the result, so the caller's buffers stay unchanged.
juce::AudioBuffer<float> sum (juce::AudioBuffer<float> a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        a.addFrom (ch, 0, b, ch, 0, a.getNumSamples());
    return a;
}

/** The stage's algorithm one sample and one channel at a time, with its filters designed by the
    shared biquad: what the stage's vector loop must give. */
struct PlainSibilanceStage
{
    // One design of each filter serves both channels and both passes. The states are indexed
    // [channel][pass] and must stay separate, or the passes would disturb each other.
    dsp::hwcore::HwBiquad lowPass, highPass;
    dsp::hwcore::HwBiquad::State lowStates[2][2], highStates[2][2];
    float smoothing = 0, attack = 0, release = 0, mixStep = 0;
    std::int32_t triggerLength = 0, holdLength = 0;
    // `current` and `target` are gains in dB, from -30 to 0. `mix` goes from 0, the untouched
    // input, to 1, the recombined bands.
    float highPower = 0, lowPower = 0, current = 0, target = 0, mix = 0;
    std::int32_t triggers = 0, hold = 0;

    explicit PlainSibilanceStage (double r)
    {
        lowPass.setLowPass (5000.0, 0.70710678, r);
        highPass.setHighPass (5000.0, 0.70710678, r);
        // Each coefficient is exp(-1 / (seconds * rate)), the share of the old value kept per
        // sample: 20 ms for the powers, 8 ms for attack, 600 ms for release. `mixStep` is the
        // opposite share, the part of the way gone per sample, with 4 ms.
        smoothing = (float) std::exp (-1.0 / (0.020 * r));
        attack = (float) std::exp (-1.0 / (0.008 * r));
        release = (float) std::exp (-1.0 / (0.600 * r));
        mixStep = (float) (1.0 - std::exp (-1.0 / (0.004 * r)));
        // In samples: at 48 kHz the trigger takes 9600 and the hold 72000.
        triggerLength = (std::int32_t) (0.2 * r);
        holdLength = (std::int32_t) (1.5 * r);
    }

    void process (float* const* channels, int numChannels, int n)
    {
        // Further channels are neither changed nor counted in the powers.
        const int nch = std::min (numChannels, 2);
        for (int i = 0; i < n; ++i)
        {
            float low[2] {}, high[2] {}, pLow = 0, pHigh = 0;
            for (int ch = 0; ch < nch; ++ch)
            {
                const float x = channels[ch][i];
                // Two passes of a second-order filter with Q 0.7071 make a fourth-order crossover
                // whose bands add up to a flat level but with shifted phase. The filters run even
                // while `mix` is 0, so they have settled when the bands are needed.
                low[ch] = lowPass.process (lowPass.process (x, lowStates[ch][0]), lowStates[ch][1]);
                high[ch] = highPass.process (highPass.process (x, highStates[ch][0]), highStates[ch][1]);
                pLow += low[ch] * low[ch];
                pHigh += high[ch] * high[ch];
            }
            // Averaging over the channels gives a mono signal the same powers as a stereo pair of
            // it, and so the same gain.
            pLow /= (float) nch;
            pHigh /= (float) nch;
            highPower = pHigh + (highPower - pHigh) * smoothing;
            lowPower = pLow + (lowPower - pLow) * smoothing;
            // `i` starts again with each call, so the checks fall at positions 0, 16, 32 and so on
            // of the block. Two stages can be compared only when fed the same block lengths.
            if (i % 16 == 0)
            {
                const float h = 10.0f * std::log10 (highPower + 1.0e-12f), l = 10.0f * std::log10 (lowPower + 1.0e-12f);
                // The count rises by 16 per check and falls by 32, so short gaps do not start it
                // over. The cap of 38400 at 48 kHz limits how long a past sound keeps the trigger
                // on: 900 checks down to 9600, about 0.3 s.
                if (h > -30.0f && h - l > 14.0f)
                    triggers = std::min (triggers + 16, 4 * triggerLength);
                else
                    triggers = triggers >= 33 ? triggers - 32 : 0;
                if (triggers >= triggerLength)
                {
                    // Aims the high band 6 dB above the low band, but not below -36 dB. With h =
                    // -10 and l = -40, that is max(-34, -36) + 10 = -24 dB. Taking the minimum
                    // with the old target means it can only deepen while triggered, and -30 dB is
                    // the floor.
                    target = std::max (std::min (std::max (l + 6.0f, -36.0f) - h, target), -30.0f);
                    hold = holdLength;
                }
                else if (hold > 0)
                    hold = std::max (hold - 16, 0);
                else
                    target = 0.0f;
            }
            // Falling gain uses the fast attack, rising gain the slow release.
            current = target + (current - target) * (current > target ? attack : release);
            float g = current == 0.0f ? 1.0f : std::pow (10.0f, current / 20.0f);
            // An exponential approach would not land on 0 soon, so the last 0.01 dB is skipped.
            // That lets the gain become exactly 0 dB.
            if (target == 0.0f && current > -0.01f)
            {
                current = 0.0f;
                g = 1.0f;
            }
            mix += ((target < 0.0f || current < -0.01f ? 1.0f : 0.0f) - mix) * mixStep;
            // Once the fade is nearly over the sample is left alone, which is what makes the
            // pass-through bit-exact. A new fade is not caught here: its first step at 48 kHz is
            // about 0.005, well above the limit.
            if (mix < 0.0001f)
            {
                mix = 0.0f;
                continue;
            }
            for (int ch = 0; ch < nch; ++ch)
            {
                const float x = channels[ch][i];
                channels[ch][i] = x + (high[ch] * g + low[ch] - x) * mix;
            }
        }
        for (auto* states : { &lowStates, &highStates })
            for (auto& channel : *states)
                for (auto& state : channel)
                    state.flush (1.0e-20f);
    }
};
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
        // A new AudioBuffer has undefined contents, so the silent case needs clearing before use.
        auto silent = in;
        if (juce::String (label) == "silence")
            silent.clear();
        SibilanceStage s;
        s.prepare (rate);
        const auto out = runStage (s, silent);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; i += 7)
                ASSERT_EQ (out.getSample (ch, i), silent.getSample (ch, i)) << label;
        // Equal samples alone could come from a tiny mix that rounds away; this shows that the
        // bands were never left blended in at the end.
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
    // Both channels share one gain, so the right one must fall as far as the left.
    EXPECT_NEAR (test::gainDbAt (ess, out, 1, rate, 8000.0, 72000, 24000), settled, 0.1f);

    // Held for 1.5 s after the burst, then released with the 600 ms coefficient.
    const float held = s.getReductionDb();
    auto quiet = juce::AudioBuffer<float> (2, 48000);
    quiet.clear();
    runStage (s, quiet);
    // One second of silence is still inside the hold, so the reduction must not have moved.
    EXPECT_NEAR (s.getReductionDb(), held, 0.01f);
    // Enough time for the worst case: up to 0.3 s until the trigger lets go, 1.5 s of hold, then
    // 0.6 * ln(30 / 0.01), about 4.8 s, from the -30 dB floor to the snap to zero.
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
    // Silences everything after the first second, so that the vowel added next stands alone there.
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
    // Exact equality is possible because adding two equal powers and halving the sum gives back
    // the same float.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (monoOut.getSample (0, i), stereoOut.getSample (ch, i)) << "sample " << i << ", channel " << ch;
}

TEST (SibilanceStage, FollowsThePlainAlgorithmThroughReductionHoldAndRelease)
{
    // Speech, then speech under a loud 8 kHz whistle long enough to trigger (louder on the left),
    // then quiet speech through the hold and most of the release: every sample, in blocks of any length.
    const int total = (int) (5.0 * rate);
    const auto speech = test::makeVocalLike (rate, total, 2);
    const auto whistle = test::makeSine (rate, 8000.0, total, 2, 0.6f);
    juce::AudioBuffer<float> in (2, total);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < total; ++i)
        {
            // The whistle lasts 0.7 s, well over the 0.2 s trigger time. Speech drops to 0.05
            // under it to keep the low band thin enough for the 14 dB gap.
            const bool loud = i >= (int) (0.2 * rate) && i < (int) (0.9 * rate);
            in.setSample (ch, i, speech.getSample (ch, i) * (loud ? 0.05f : 0.3f) + (loud ? (ch == 0 ? 1.0f : 0.5f) * whistle.getSample (ch, i) : 0.0f));
        }

    // Three channels cover one that must pass through. The block lengths lie below, at and above
    // the 16-sample check interval, and 13 and 100 are no multiples of it.
    for (int channels : { 1, 2, 3 })
        for (int block : { 1, 13, 16, 100, 512 })
        {
            SibilanceStage stage;
            stage.prepare (rate);
            PlainSibilanceStage plain (rate);
            juce::AudioBuffer<float> a (channels, total), b (channels, total);
            for (int ch = 0; ch < channels; ++ch)
            {
                a.copyFrom (ch, 0, in, ch % 2, 0, total);
                b.copyFrom (ch, 0, in, ch % 2, 0, total);
            }
            float deepest = 0.0f;
            for (int start = 0; start < total; start += block)
            {
                const int n = std::min (block, total - start);
                juce::AudioBuffer<float> va (a.getArrayOfWritePointers(), channels, start, n), vb (b.getArrayOfWritePointers(), channels, start, n);
                stage.process (va.getArrayOfWritePointers(), channels, n);
                plain.process (vb.getArrayOfWritePointers(), channels, n);
                deepest = std::min (deepest, stage.getReductionDb());
                // Checking the state after each block shows where the two first drift apart,
                // before the samples are compared.
                ASSERT_NEAR (stage.getReductionDb(), plain.current, 1.0e-4f) << channels << " channels, blocks of " << block << " at " << start;
                ASSERT_NEAR (stage.getMix(), plain.mix, 1.0e-6f) << channels << " channels, blocks of " << block << " at " << start;
            }
            EXPECT_LT (deepest, -6.0f) << "the whistle must have been turned down";
            // With blocks that are multiples of 16, trigger decay and hold end about 1.75 s after
            // the whistle, which leaves some 2.35 s of release. That shrinks the cut to about 2
            // percent: 20 dB becomes 0.4 dB.
            EXPECT_GT (stage.getReductionDb(), -0.5f) << "released by the end";
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < total; ++i)
                    ASSERT_NEAR (a.getSample (ch, i), b.getSample (ch, i), 2.0e-6f) << "channel " << ch << ", blocks of " << block << ", sample " << i;
        }
}

} // namespace sibilance_stage_test
