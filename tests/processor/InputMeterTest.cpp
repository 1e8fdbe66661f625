#include <gtest/gtest.h>

#include "processor/InputMeter.h"
#include "support/Signals.h"

using namespace zarvik;

namespace
{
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
    const std::pair<float, float> rows[] = { { 1.0f, 1.0f }, { 0.0316228f, 0.5f }, { 0.001f, 0.0f }, { 0.0f, 0.0f } };
    for (auto [value, expected] : rows)
    {
        const auto s = meterConstant (value, 2);
        EXPECT_NEAR (s.full, expected, 1.0e-3f) << value;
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
    const auto s = meterConstant (0.5f, 1, 0.0, 1);
    EXPECT_NEAR (s.full, (20.0f * std::log10 (0.5f) + 60.0f) / 60.0f, 1.0e-4f);
}
