/*
 * Tests the bypass fade that DspModule wraps around a module's own process call. prepareModule
 * sets the fade straight to the current bypass state, and processModule then moves fadeValue
 * towards 0 (active) or 1 (bypassed), mixing dry and processed signal on the way. The tests cover
 * the normal fade, empty and too long blocks, and buffers with more channels than prepared.
 */
#include <gtest/gtest.h>

#include "processor/DspModule.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

namespace
{
// Halving makes the fade readable from the output: an input of 1 gives 1 when bypassed, 0.5 when
// active and 0.75 halfway.
struct HalfGain final : zarvik::dsp::DspModule
{
    const char* name() const override { return "half"; }
    void prepare (const juce::dsp::ProcessSpec&) override {}
    void reset() override {}
    void process (juce::AudioBuffer<float>& b) override { b.applyGain (0.5f); }
};
} // namespace

TEST (DspModule, BypassCrossfadesOver30ms)
{
    HalfGain m;
    m.bypassed = true;
    m.prepareModule ({ 48000.0, 2048, 2 });
    EXPECT_EQ (m.fadeValue, 1.0f);

    m.bypassed = false;
    auto ones = zarvik::test::makeSine (48000.0, 0.0, 2048);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (ones.getWritePointer (ch), 1.0f, 2048);
    {
        zarvik::test::RealtimeGuard allocs;
        m.processModule (ones);
        EXPECT_TRUE (allocs.clean());
    }
    // 1440 samples at 48 kHz: the fade ends exactly there and the wet gain holds after it.
    EXPECT_NEAR (ones.getSample (0, 0), 1.0f - 0.5f / 1440.0f, 1.0e-4f);
    // Sample 719 is the 720th step of 1440, so half of the gain change has happened: 1 - 0.5 * 0.5
    // = 0.75.
    EXPECT_NEAR (ones.getSample (0, 719), 0.75f, 2.0e-3f);
    EXPECT_FLOAT_EQ (ones.getSample (1, 1439), 0.5f);
    EXPECT_FLOAT_EQ (ones.getSample (1, 2047), 0.5f);
    EXPECT_EQ (m.fadeValue, 0.0f);
}

TEST (DspModule, EmptyAndOversizedBlocks)
{
    HalfGain m;
    m.prepareModule ({ 48000.0, 64, 2 });
    m.bypassed = true;
    juce::AudioBuffer<float> empty (2, 0);
    // An empty block has no samples to fade over, so the fade must stay pending at 0.
    m.processModule (empty);
    EXPECT_EQ (m.fadeValue, 0.0f);

    auto big = zarvik::test::makeNoise (128);
    const auto before = big;
    // At the normal pace 128 samples would move the fade by only 128 / 1440, about 0.09.
    m.processModule (big); // longer than prepared: the pending fade completes at once
    EXPECT_EQ (m.fadeValue, 1.0f);
    EXPECT_EQ (zarvik::test::peak (big, 0), zarvik::test::peak (before, 0));
}

TEST (DspModule, ClearInputWithWiderBufferFadesOnlyPreparedChannels)
{
    HalfGain m;
    m.bypassed = true;
    m.prepareModule ({ 0.0, 256, 1 }); // an unusable rate fades as at 48 kHz
    EXPECT_FLOAT_EQ (m.fadeStep, 1.0f / 1440.0f);
    m.bypassed = false;

    juce::AudioBuffer<float> b (2, 256);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), 1.0f, 256);
    m.processModule (b);
    EXPECT_NEAR (b.getSample (0, 255), 1.0f - 0.5f * 256.0f / 1440.0f, 1.0e-4f); // crossfaded
    EXPECT_FLOAT_EQ (b.getSample (1, 0), 0.5f);                                  // processed only

    b.clear();
    m.bypassed = true;
    m.processModule (b); // silence in, silence out, and the buffer is no longer marked clear
    // JUCE skips calls such as applyGain on a buffer marked clear, so samples written while the
    // mark stayed on could be ignored later.
    EXPECT_FALSE (b.hasBeenCleared());
    EXPECT_EQ (zarvik::test::peak (b, 0), 0.0f);
}
