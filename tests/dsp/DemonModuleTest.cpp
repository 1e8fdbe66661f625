/*
 * Renders tones, vowels and noise through the harmoniser module and measures its contributions one
 * at a time: shifted voices, dry path, sub-octave, formant stage, width, tone and meters.
 * `makeDemon` turns the contributions off, so a test hears just what it switches on; tests of the
 * defaults build the module directly. Settings are plain fields written before a render or between
 * blocks. Results come from the output buffer, from the level and peak-hold fields and from the
 * counters of `getEngine()`.
 */
#include "dsp/DemonModule.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace demon_module_test
{

using zarvik::dsp::DemonModule;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

/** A harmoniser with every contribution off; tests switch on what they measure. */
std::unique_ptr<DemonModule> makeDemon()
{
    // The intervals keep their defaults of -12 and +12 semitones, which tests that set only a mix
    // rely on.
    auto d = std::make_unique<DemonModule>();
    d->lowerMix = d->upperMix = d->dryMix = d->sub = 0.0f;
    // Zero width puts both voices in the centre, so either channel can be measured.
    d->width = 0.0f;
    return d;
}

juce::AudioBuffer<float> monoToStereo (const juce::AudioBuffer<float>& mono)
{
    juce::AudioBuffer<float> b (2, mono.getNumSamples());
    b.copyFrom (0, 0, mono, 0, 0, mono.getNumSamples());
    b.copyFrom (1, 0, mono, 0, 0, mono.getNumSamples());
    return b;
}

float largestStep (const juce::AudioBuffer<float>& b, int channel, int start)
{
    float largest = 0.0f;
    // Starting one past `start` keeps the look back inside the buffer. With fewer than two samples
    // from `start` on, the result is 0.
    for (int i = start + 1; i < b.getNumSamples(); ++i)
        largest = std::max (largest, std::abs (b.getSample (channel, i) - b.getSample (channel, i - 1)));
    return largest;
}
} // namespace

TEST (DemonModule, Identity)
{
    DemonModule d;
    EXPECT_STREQ (d.name(), "demon");
    EXPECT_EQ (d.getLatencySamples(), 0);
    // A rate of zero falls back to 48 kHz, so times in milliseconds still convert to sample
    // counts.
    d.prepareModule ({ 0.0, 512, 2 });
    EXPECT_EQ (d.getEngine().getSampleRate(), 48000.0);
    EXPECT_EQ (d.lowerPeakDb.load(), -90.0f);
}

TEST (DemonModule, UnisonVoiceIsTheDelayedInput)
{
    auto d = makeDemon();
    d->upperSemitones = 0.0f;
    d->upperMix = 1.0f;
    const auto in = makeVocalLike (rate, 9600);
    const auto out = renderModule (*d, in);
    // Voices are made from the mean of both channels and, unshifted, come out three samples late.
    // The first three outputs have no input to match, so the comparison starts at 3.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 3; i < out.getNumSamples(); ++i)
            ASSERT_NEAR (out.getSample (ch, i), 0.5f * (in.getSample (0, i - 3) + in.getSample (1, i - 3)), 2.0e-5f) << ch << " " << i;
}

TEST (DemonModule, VoicesComeOutAtTheirIntervals)
{
    struct Case { bool lower; float semitones; double expectedHz; };
    for (const auto& c : { Case { true, -12.0f, 110.0 }, Case { false, 12.0f, 440.0 }, Case { true, -7.0f, 220.0 * std::pow (2.0, -7.0 / 12.0) } })
    {
        auto d = makeDemon();
        (c.lower ? d->lowerSemitones : d->upperSemitones) = c.semitones;
        (c.lower ? d->lowerMix : d->upperMix) = 1.0f;
        const auto out = renderModule (*d, makeHarmonicTone (rate, 220.0, 48000, 2, 0.5f));
        const double hz = estimatePitchHz (out, 0, rate, 24000, 19200, 60.0, 1000.0);
        // A pitch of zero would send the logarithm below to minus infinity, so the test stops
        // here.
        ASSERT_GT (hz, 0.0) << c.semitones;
        // The error is in cents, hundredths of a semitone, which makes the tolerance equally
        // strict at each pitch: 10 cents are about 0.6 Hz at 110 Hz and 2.5 Hz at 440 Hz.
        EXPECT_NEAR (1200.0 * std::log2 (hz / c.expectedHz), 0.0, 10.0) << c.semitones << " st gave " << hz << " Hz";
        EXPECT_GT (rms (out, 0, 24000), 0.1f);
    }
}

TEST (DemonModule, MixesZeroGiveSilenceAndDryGivesTheTrimmedInput)
{
    auto d = makeDemon();
    // Growl, chorus, formant mode and tone are all active, so exact silence shows that they add
    // nothing of their own when the voices are off.
    d->growl = 1.0f;
    d->chorus = 1.0f;
    d->mode = 2;
    d->tone = 0.7f;
    const auto in = makeVocalLike (rate, 24000);
    const auto silent = renderModule (*d, in);
    EXPECT_EQ (peak (silent, 0), 0.0f);
    EXPECT_EQ (peak (silent, 1), 0.0f);
    EXPECT_EQ (d->lowerLevelDb, -90.0f);

    d->dryMix = 1.0f;
    d->trimDb = -6.0f;
    const auto dry = renderModule (*d, in);
    const float t = std::pow (10.0f, -6.0f / 20.0f);
    // Unlike the voices, the dry path keeps the channels apart and has no delay: each output is
    // its own input times the trim, about 0.501 for -6 dB. The match holds from sample 0, so the
    // render starts at its settings without a ramp.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
            ASSERT_FLOAT_EQ (dry.getSample (ch, i), in.getSample (ch, i) * t) << ch << " " << i;
}

TEST (DemonModule, WidthSeparatesTheVoices)
{
    const auto in = makeHarmonicTone (rate, 220.0, 24000, 2, 0.5f);
    const auto renderAt = [&] (float width, bool lower)
    {
        auto d = makeDemon();
        d->width = width;
        (lower ? d->lowerMix : d->upperMix) = 0.8f;
        return renderModule (*d, in);
    };

    for (const bool lower : { true, false })
    {
        const auto centre = renderAt (0.0f, lower);
        const auto wide = renderAt (1.0f, lower);
        const int near = lower ? 0 : 1, far = lower ? 1 : 0;
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            ASSERT_FLOAT_EQ (centre.getSample (0, i), centre.getSample (1, i));
            // The two channel gains are cos + sin and cos - sin of width times 45 degrees: 1 and 1
            // at width 0, the square root of 2 and 0 at width 1. Their squares always sum to 2, so
            // width moves a voice without changing its power.
            ASSERT_NEAR (wide.getSample (near, i), std::sqrt (2.0f) * centre.getSample (near, i), 1.0e-6f) << i;
            ASSERT_NEAR (wide.getSample (far, i), 0.0f, 1.0e-6f) << i;
        }
        // Two silent renders would pass the comparisons above.
        EXPECT_GT (rms (centre, 0), 0.1f);
    }
}

TEST (DemonModule, ToneSweepDoesNotClick)
{
    // Unison voices keep the signal itself smooth, so any step beyond the tone's own
    // gain on a 220 Hz sine would come from the shelves.
    auto d = makeDemon();
    d->lowerSemitones = d->upperSemitones = 0.0f;
    d->lowerMix = d->upperMix = 0.5f;
    d->width = 1.0f;
    const auto in = makeSine (rate, 220.0, 48000, 2, 0.5f);
    const auto out = renderModule (*d, in, RenderSettings (rate, 64, true, [&] (int start) {
        d->tone = std::sin (2.0f * 3.14159265f * 2.0f * (float) start / (float) rate);
    }));
    // A 220 Hz sine of 0.5 steps by at most 0.0144 per sample; the shelves add at most 6 dB.
    const float inputStep = largestStep (in, 0, 0);
    // The factors are 2 for the shelves' 6 dB, the square root of 2 for a voice panned fully to
    // one side, 0.5 for its mix and 5 percent of margin: about 0.021 per sample. The first 10 ms
    // are skipped.
    EXPECT_LT (largestStep (out, 0, 480), 2.0f * std::sqrt (2.0f) * 0.5f * inputStep * 1.05f);
    EXPECT_LT (largestStep (out, 1, 480), 2.0f * std::sqrt (2.0f) * 0.5f * inputStep * 1.05f);
    EXPECT_GT (rms (out, 0), 0.1f);
}

TEST (DemonModule, ToneChangeRecomputesEvery32SamplesUntilTheRampEnds)
{
    auto d = makeDemon();
    d->upperMix = 1.0f;
    d->prepareModule ({ rate, 512, 2 });
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    d->processModule (b);
    // The count is taken after a block at the old tone, so updates made before the change are
    // subtracted.
    const int before = d->getEngine().getToneUpdates();
    d->tone = 1.0f;
    // Ten blocks are 5120 samples, over twice the ramp. Updates that failed to stop at its end
    // would number 160, not 75.
    for (int i = 0; i < 10; ++i)
        d->processModule (b);
    // 50 ms is 2400 samples: 75 updates of 32 samples, the last landing on the target.
    EXPECT_NEAR (d->getEngine().getToneUpdates() - before, 75, 1);
}

TEST (DemonModule, FormantStageRunsOnlyOutsideNormal)
{
    const auto in = makeVocalLike (rate, 9600);
    auto d = makeDemon();
    d->upperMix = 1.0f;
    d->upperSemitones = 0.0f;
    renderModule (*d, in);
    EXPECT_EQ (d->getEngine().getFormantAnalyses(), 0);

    // The same envelope in and out: the corrected unison voice is still the input.
    d->mode = 1;
    const auto natural = renderModule (*d, in);
    // The last analysis falls at sample 9472, which is 37 x 256.
    EXPECT_EQ (d->getEngine().getFormantAnalyses(), 38); // from the first sample, then every 256
    juce::AudioBuffer<float> error (1, 4800);
    // The input index runs three samples behind, for the voice's delay. The correction filters the
    // signal through fitted envelopes, so the match is approximate: the error has to stay 20 dB
    // under the signal.
    for (int i = 0; i < 4800; ++i)
        error.setSample (0, i, natural.getSample (0, 4800 + i) - 0.5f * (in.getSample (0, 4797 + i) + in.getSample (1, 4797 + i)));
    EXPECT_LT (rms (error, 0), 0.1f * rms (natural, 0, 4800, 4800));

    // "Demon" moves the lower voice's formants by the shift: up an octave brightens, down darkens.
    const auto tilt = [&] (float shift)
    {
        auto demon = makeDemon();
        demon->mode = 2;
        demon->lowerMix = 1.0f;
        demon->lowerSemitones = 0.0f;
        demon->formantShift = shift;
        const auto out = renderModule (*demon, in);
        // Subtracting the gain at 600 Hz from that at 4800 Hz cancels any overall level change and
        // leaves the shift in balance.
        return sweepGainDbAt (in, out, 0, rate, 4800.0) - sweepGainDbAt (in, out, 0, rate, 600.0);
    };
    EXPECT_NEAR (tilt (0.0f), 0.0f, 0.1f);
    EXPECT_GT (tilt (12.0f), 10.0f);
    EXPECT_LT (tilt (-12.0f), -10.0f);
}

TEST (DemonModule, SubOctaveFollowsThePitchAndStaysSilentWithoutOne)
{
    for (const int octave : { -12, -24 })
    {
        auto d = makeDemon();
        d->sub = 1.0f;
        d->subOctave = octave;
        const auto out = renderModule (*d, makeHarmonicTone (rate, 220.0, 48000, 2, 0.5f));
        const double subHz = octave == -12 ? 110.0 : 55.0;
        EXPECT_GT (amplitudeAt (out, 0, rate, subHz, 24000, 24000), 0.05f) << octave;
        EXPECT_GT (d->subLevelDb, -30.0f);
    }

    // Noise has no pitch to follow. Exact silence shows that the sub depends on a detected pitch;
    // one filtered out of the input would let some noise through.
    auto d = makeDemon();
    d->sub = 1.0f;
    const auto out = renderModule (*d, makeNoise (24000, 2, 0.5f, 4));
    EXPECT_EQ (peak (out, 0), 0.0f);
}

TEST (DemonModule, MonoAndWideBuffers)
{
    const auto mono = makeHarmonicTone (rate, 220.0, 9600, 1, 0.5f);
    auto d = makeDemon();
    d->lowerMix = d->upperMix = 0.8f;
    d->dryMix = 0.3f;
    d->width = 0.0f;
    const auto one = renderModule (*d, mono);
    const auto two = renderModule (*d, monoToStereo (mono));
    // With equal channels their mean is the mono signal, and at zero width both sides get the same
    // gain, so one channel and two must agree.
    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_NEAR (one.getSample (0, i), two.getSample (0, i), 1.0e-6f) << i;

    juce::AudioBuffer<float> four (4, 9600);
    four.clear();
    four.copyFrom (0, 0, mono, 0, 0, 9600);
    const auto out = renderModule (*d, four);
    EXPECT_GT (rms (out, 0), 0.1f);
    // Channels past the second went in silent, so what they hold can only be a copy of the first
    // output.
    for (int ch = 2; ch < 4; ++ch)
        for (int i = 0; i < 9600; ++i)
            ASSERT_EQ (out.getSample (ch, i), out.getSample (0, i));
}

TEST (DemonModule, SnapPendingStartsAtTheNewSettings)
{
    auto d = makeDemon();
    d->prepareModule ({ rate, 512, 2 });
    const auto in = makeNoise (512, 2, 0.5f, 6);

    auto ramped = in;
    // The change comes after `prepareModule`, so the mix ramps up from 0 and the first sample is
    // still almost silent.
    d->dryMix = 1.0f;
    d->processModule (ramped);
    EXPECT_LT (std::abs (ramped.getSample (0, 0)), 0.01f * std::abs (in.getSample (0, 0)) + 1.0e-6f);

    d->resetModule();
    // Going back to 0 before the second reset makes the next block meet the same change from 0 to
    // 1, so it differs from the first just by `snapPending`.
    d->dryMix = 0.0f;
    d->resetModule();
    auto snapped = in;
    d->dryMix = 1.0f;
    d->snapPending = true;
    d->processModule (snapped);
    // The request is good for one block: processing clears it.
    EXPECT_FALSE (d->snapPending.load());
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ (snapped.getSample (0, i), in.getSample (0, i));
}

TEST (DemonModule, MetersAndPeakHolds)
{
    auto d = makeDemon();
    d->lowerMix = d->upperMix = 0.8f;
    d->dryMix = 0.5f;
    const auto in = makeHarmonicTone (rate, 220.0, 24000, 2, 0.5f);
    renderModule (*d, in);
    // In blocks of 512 the last one starts at 46 x 512 = 23552 and is 448 samples long. The level
    // covers that block alone, while the peak hold covers the whole render.
    EXPECT_NEAR (d->dryLevelDb, toDb (0.5f * peak (in, 0, 23552)), 0.01f); // the last block's peak
    EXPECT_GT (d->lowerLevelDb, -20.0f);
    EXPECT_GE (d->lowerPeakDb.load(), d->lowerLevelDb);
    d->lowerPeakDb = -90.0f; // a reader takes the hold
    d->dryMix = 0.0f;
    juce::AudioBuffer<float> b (2, 512);
    b.clear();
    d->processModule (b);
    EXPECT_GE (d->lowerPeakDb.load(), d->lowerLevelDb);
    // Only the lower hold was taken above. The dry hold keeps the peak of the full render even
    // though the dry mix is now 0.
    EXPECT_NEAR (d->dryPeakDb.load(), toDb (0.5f * peak (in, 0)), 0.01f);
}

TEST (DemonModule, ProcessDoesNotAllocate)
{
    auto d = std::make_unique<DemonModule>();
    d->growl = 0.5f;
    d->sub = 0.5f;
    d->chorus = 0.5f;
    d->mode = 2;
    d->dryMix = 0.2f;
    d->prepareModule ({ rate, 512, 2 });
    auto in = makeVocalLike (rate, 24000);
    {
        RealtimeGuard allocations;
        for (int start = 0; start + 512 <= in.getNumSamples(); start += 512)
        {
            // The view refers to the samples of `in` and copies nothing, so it can be built under
            // the guard, and the output is left in `in` for the checks below.
            juce::AudioBuffer<float> view (in.getArrayOfWritePointers(), 2, start, 512);
            d->tone = (float) start / (float) in.getNumSamples();
            d->processModule (view);
        }
        EXPECT_TRUE (allocations.clean());
    }
    EXPECT_TRUE (allFinite (in));
    EXPECT_GT (rms (in, 0), 0.01f);
}

TEST (DemonModule, FormantCorrectionKeepsTheVowelOfATransposedVoice)
{
    // A 220 Hz vowel with its formant at 1 kHz, sung an octave down: the plain shifter moves
    // the formant to 500 Hz; "Natural" puts it back; "Demon" moves it by the formant shift.
    const auto vowel = makeVowel (rate, 220.0, 1000.0, 48000, 2, 0.3f);
    struct Case { int mode; float shift; double formantHz; };
    // Seven semitones up take the formant to 1000 x 2^(7/12), about 1498 Hz.
    for (const auto& c : { Case { 0, 0.0f, 500.0 }, Case { 1, 0.0f, 1000.0 }, Case { 2, 7.0f, 1500.0 } })
    {
        auto d = makeDemon();
        d->lowerMix = 1.0f;
        d->mode = c.mode;
        d->formantShift = c.shift;
        const auto out = renderModule (*d, vowel);
        EXPECT_NEAR (estimatePitchHz (out, 0, rate, 24000, 19200, 60.0, 150.0), 110.0, 0.6) << c.mode;
        // The output has energy only near multiples of 110 Hz, so the strongest harmonic can lie
        // up to 55 Hz from the formant. For 1500 Hz the nearest is 1540.
        EXPECT_NEAR (strongestHarmonicHz (out, 0, rate, 110.0, 300.0, 3000.0, 24000, 19200), c.formantHz, 60.0) << c.mode;
    }
}

TEST (DemonModule, DefaultsAddAnOctaveBelowAndAboveSlightlySeparated)
{
    DemonModule d; // construction defaults: -12 and +12 st at 0.8, width 0.25, no dry
    const auto out = renderModule (d, makeSine (rate, 220.0, 48000, 2, 0.5f));
    // A quarter of 45 degrees is 11.25, so the near gain is 1.176 and the far one 0.786. With a
    // mix of 0.8 and a 0.5 peak the amplitudes are 0.470 and 0.314.
    const float c = std::cos (0.25f * 3.14159265f / 4.0f), q = std::sin (0.25f * 3.14159265f / 4.0f);
    struct Case { int channel; double hz; float gain; };
    for (const auto& k : { Case { 0, 110.0, c + q }, Case { 1, 110.0, c - q }, Case { 0, 440.0, c - q }, Case { 1, 440.0, c + q } })
        EXPECT_NEAR (amplitudeAt (out, k.channel, rate, k.hz, 24000, 24000), 0.8f * 0.5f * k.gain, 0.01f) << k.channel << " " << k.hz;
    // With no dry signal, the input's own pitch must not leak through.
    EXPECT_LT (amplitudeAt (out, 0, rate, 220.0, 24000, 24000), 0.02f);
}

} // namespace demon_module_test
