/*
 * Checks the input meter from two sides: known signals with results worked out by hand, and a
 * plain copy of the algorithm run sample by sample beside it. A meter has to be prepared with a
 * rate, then takes blocks and gives its readings as a snapshot. Its filters and envelopes carry
 * over from block to block until a reset, so the way a signal is cut into blocks must not change
 * the readings.
 */
#include <gtest/gtest.h>

#include "processor/InputMeter.h"
#include "support/Signals.h"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace zarvik;

namespace
{
// The default is one second at 48 kHz, many times the 12 ms attack, so the envelope has settled on
// the constant by the time it is read.
InputMeter::Snapshot meterConstant (float value, int channels, double rate = 48000.0, int samples = 48000)
{
    InputMeter m;
    m.prepare (rate);
    juce::AudioBuffer<float> b (channels, samples);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, samples);
    m.process (b);
    return m.snapshot();
}
} // namespace

TEST (InputMeter, FullBandReadsOnASixtyDecibelScale)
{
    // The scale is (dB + 60) / 60: 0.0316228 is -30 dB and reads 0.5, while 0.001 is -60 dB and
    // reads 0.
    const std::pair<float, float> rows[] = { { 1.0f, 1.0f }, { 0.0316228f, 0.5f }, { 0.001f, 0.0f }, { 0.0f, 0.0f } };
    for (auto [value, expected] : rows)
    {
        const auto s = meterConstant (value, 2);
        EXPECT_NEAR (s.full, expected, 1.0e-3f) << value;
        // The active flag has its own threshold, below the bottom of the scale, so 0.001 reads 0
        // and is still active.
        EXPECT_EQ (s.active, value > 0.0001f) << value;
        EXPECT_LT (s.high, 0.05f) << value; // a constant has no high band
    }
}

TEST (InputMeter, MonoMetersLikeTheSameSignalOnBothChannels)
{
    const auto voice = test::makeVocalLike (48000.0, 24000, 2);
    InputMeter stereo, mono;
    stereo.prepare (48000.0);
    mono.prepare (48000.0);
    juce::AudioBuffer<float> same (2, 24000);
    // Both channels take the voice's first channel. Their average is then that same signal, so the
    // stereo and mono readings have to agree to float precision.
    same.copyFrom (0, 0, voice, 0, 0, 24000);
    same.copyFrom (1, 0, voice, 0, 0, 24000);
    juce::AudioBuffer<float> single (1, 24000);
    single.copyFrom (0, 0, voice, 0, 0, 24000);
    stereo.process (same);
    mono.process (single);
    const auto a = stereo.snapshot(), b = mono.snapshot();
    EXPECT_FLOAT_EQ (a.full, b.full);
    EXPECT_FLOAT_EQ (a.low, b.low);
    EXPECT_FLOAT_EQ (a.mid, b.mid);
    EXPECT_FLOAT_EQ (a.high, b.high);
    EXPECT_GT (a.mid, 0.3f);
}

TEST (InputMeter, VowelAfterSilenceRaisesTheOnset)
{
    InputMeter m;
    m.prepare (48000.0);
    juce::AudioBuffer<float> silence (1, 4800);
    silence.clear();
    m.process (silence);
    // Silence must leave the onset at exactly 0, so the rise after it comes from the vowel alone.
    EXPECT_EQ (m.snapshot().onset, 0.0f);
    const auto vowel = test::makeSine (48000.0, 440.0, 480, 1, 0.5f); // 10 ms
    m.process (vowel);
    EXPECT_GT (m.snapshot().onset, 0.9f);

    m.reset();
    const auto s = m.snapshot();
    EXPECT_EQ (s.full, 0.0f);
    EXPECT_FALSE (s.active);
}

TEST (InputMeter, UnusableRateMakesEnvelopesFollowAtOnce)
{
    // With a rate of 0 and a single sample, the envelope must reach 0.5 in one step. That is about
    // -6.02 dB, or 0.8997 on the meter.
    const auto s = meterConstant (0.5f, 1, 0.0, 1);
    EXPECT_NEAR (s.full, (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f, 1.0e-4f);
}

namespace
{
/** The meter's algorithm one sample at a time, one band at a time: what its vector loop must give. */
struct PlainInputMeter
{
    float c250, c3k, attack, release, onsetDecay, slowCoefficient;
    float lowState = 0, highState = 0, full = 0, low = 0, mid = 0, high = 0, slow = 0, onset = 0;

    explicit PlainInputMeter (double rate)
    {
        // Turns a time constant into the share of the distance covered per sample: 12 ms at 48 kHz
        // is 576 samples, which gives about 0.0017.
        const auto coefficient = [rate] (double ms) { return (float) (1.0 - std::exp (-1.0 / (ms * rate / 1000.0))); };
        c250 = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * 250.0 / rate));
        c3k = (float) (1.0 - std::exp (-2.0 * 3.14159265358979323846 * 3000.0 / rate));
        attack = coefficient (12.0);
        release = coefficient (260.0);
        onsetDecay = coefficient (220.0);
        slowCoefficient = coefficient (900.0);
    }

    void process (const juce::AudioBuffer<float>& b)
    {
        // Rising values use the fast attack and falling ones the slow release.
        const auto follow = [this] (float& e, float v) { e += (v - e) * (v > e ? attack : release); };
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            // Two or more channels are metered as the average of the first two, so a third channel
            // has no influence.
            const float x = b.getNumChannels() >= 2 ? 0.5f * (b.getSample (0, i) + b.getSample (1, i)) : b.getSample (0, i);
            // Two one-pole low-passes split the signal. Below 250 Hz is low, the difference
            // between the two filters is mid, and what the 3 kHz filter leaves out is high.
            lowState += (x - lowState) * c250;
            highState += (x - highState) * c3k;
            follow (full, std::abs (x));
            follow (low, std::abs (lowState));
            follow (mid, std::abs (highState - lowState));
            follow (high, std::abs (x - highState));
            slow += (mid - slow) * slowCoefficient;
            // An onset is mid standing well above its own slow average, which has to be updated
            // first. With mid 0.1 and slow 0.02, d is 0.1 - 0.036 = 0.064, and 40 times that is
            // capped at 1. Otherwise the onset decays.
            const float d = mid - 1.8f * slow;
            if (d > 0.004f)
                onset = std::min (onset + 40.0f * d, 1.0f);
            else
                onset -= onset * onsetDecay;
        }
    }

    // Zero is answered before the logarithm, which would be minus infinity there.
    static float toMeter (float e) { return e <= 0.0f ? 0.0f : std::clamp ((std::max (20.0f * std::log10 (e), -60.0f) + 60.0f) / 60.0f, 0.0f, 1.0f); }
};
} // namespace

TEST (InputMeter, FollowsThePlainAlgorithmInBlocksOfAnyLength)
{
    // Speech with pauses, so that every band rises and falls and phrases start.
    const int total = 72000;
    const auto speech = test::makeVocalLike (48000.0, total, 2);
    juce::AudioBuffer<float> in (3, total);
    // Every third stretch of 9600 samples is silent: 400 ms of speech, then a 200 ms pause. The
    // second channel is scaled by 0.6, so that averaging the two differs from reading either one.
    for (int ch = 0; ch < 3; ++ch)
        for (int i = 0; i < total; ++i)
            in.setSample (ch, i, (i / 9600) % 3 == 2 ? 0.0f : speech.getSample (ch % 2, i) * (ch == 1 ? 0.6f : 1.0f));

    for (int channels : { 1, 2, 3 })
        for (int block : { 1, 7, 64, 512, 4096 })
        {
            InputMeter meter;
            meter.prepare (48000.0);
            PlainInputMeter plain (48000.0);
            float highestOnset = 0.0f;
            for (int start = 0; start < total; start += block)
            {
                // The last block is usually shorter: 72000 samples in blocks of 7 leave 5 at the
                // end.
                const int n = std::min (block, total - start);
                // The view points into the input without copying it, so both meters read the same
                // samples.
                const juce::AudioBuffer<float> view (in.getArrayOfWritePointers(), channels, start, n);
                meter.process (view);
                plain.process (view);
                const auto s = meter.snapshot();
                const std::pair<float, float> bands[] = { { s.full, plain.full }, { s.low, plain.low }, { s.mid, plain.mid }, { s.high, plain.high } };
                // The plain envelopes are raw levels and must be put on the meter's scale before
                // they can be compared.
                for (auto [shown, e] : bands)
                    ASSERT_NEAR (shown, PlainInputMeter::toMeter (e), 1.0e-5f) << channels << " channels, blocks of " << block << " at " << start;
                ASSERT_NEAR (s.onset, std::clamp (plain.onset, 0.0f, 1.0f), 1.0e-5f) << channels << " channels, blocks of " << block << " at " << start;
                ASSERT_EQ (s.active, plain.full > 0.0001f);
                highestOnset = std::max (highestOnset, s.onset);
            }
            // Without this, two meters that both stayed at zero onset would pass.
            EXPECT_GT (highestOnset, 0.5f) << "the phrases after the pauses must have raised the onset";
        }
}
