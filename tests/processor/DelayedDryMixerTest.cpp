#include <gtest/gtest.h>

#include "dsp/DspMath.h"
#include "processor/DelayedDryMixer.h"

#include <cmath>

namespace delayed_dry_mixer_test
{

using namespace zarvik;

namespace
{
constexpr double mixerRate = 48000.0;
constexpr int mixerBlock = 256;
constexpr int glideSamples = 2400; // the mixer's 50 ms gain glide

/** A 1 kHz tone at sample `n`, which may be fractional. */
double toneAt (double n) { return std::sin (dsp::twoPi * 1000.0 * n / mixerRate); }

/** One block of the tone through the mixer with a silent wet path, so that the block holds the
    dry path alone. */
juce::AudioBuffer<float> runBlock (DelayedDryMixer& mixer, long long& clock)
{
    juce::AudioBuffer<float> dry (2, mixerBlock), wet (2, mixerBlock);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < mixerBlock; ++i)
            dry.setSample (ch, i, (float) toneAt ((double) (clock + i)));
    wet.clear();
    mixer.pushDrySamples (juce::dsp::AudioBlock<const float> (dry));
    mixer.mixWetSamples (juce::dsp::AudioBlock<float> (wet));
    clock += mixerBlock;
    return wet;
}

/** Largest distance of the block from the tone delayed by `latency` times the dry gain, which
    rises from zero by one glide step a sample from `firstStep` on. */
double errorAgainstDelayedTone (const juce::AudioBuffer<float>& out, long long start, double latency, int firstStep)
{
    double worst = 0.0;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            const double y = out.getSample (ch, i);
            if (! std::isfinite (y))
                return HUGE_VAL;
            const double gain = std::min (1.0, (double) (firstStep + i) / glideSamples);
            worst = std::max (worst, std::abs (y - gain * toneAt ((double) (start + i) - latency)));
        }
    return worst;
}
} // namespace

TEST (DelayedDryMixer, AMixThatRestedFullyWetGlidesIntoTheRightlyDelayedDryPath)
{
    // Whole and fractional delays, up to the ring's full length.
    for (const double latency : { 0.0, 7.0, 10.5, 63.25 })
    {
        DelayedDryMixer mixer (64);
        mixer.prepare ({ mixerRate, (juce::uint32) mixerBlock, 2 });
        mixer.setWetLatency ((float) latency);
        long long clock = 0;

        // Fully wet and at rest for a while: nothing of the dry path is heard.
        mixer.setWetMixProportion (1.0f);
        for (int b = 0; b < 20; ++b)
            EXPECT_EQ (runBlock (mixer, clock).getMagnitude (0, mixerBlock), 0.0f);

        // Moving to fully dry, the very first block is already the delayed input under the
        // rising gain: the dry history was kept while it was not heard.
        mixer.setWetMixProportion (0.0f);
        auto start = clock;
        EXPECT_LT (errorAgainstDelayedTone (runBlock (mixer, clock), start, latency, 1), 0.002) << latency;
        for (int b = 1; b < 12; ++b)
            runBlock (mixer, clock);
        start = clock;
        EXPECT_LT (errorAgainstDelayedTone (runBlock (mixer, clock), start, latency, glideSamples), 0.002) << latency;
    }
}

} // namespace delayed_dry_mixer_test
