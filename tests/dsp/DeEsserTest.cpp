/*
 * Feeds synthetic signals to a de-esser unit and compares output with input, by level at one
 * frequency, by largest difference or bit for bit. Settings are plain fields of `unit.core`,
 * written before a render or between blocks, and the applied reduction is read back from
 * `reductionDb`. Two tests leave that path: one calls the static curves directly, the other sends
 * named parameters through the binding and reads the core's fields. Level measurements skip the
 * start of the render or the time after a switch, so that filters and smoothing have settled.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/DeEsserDS.h"
#include "dsp/hwcore/HwUnits.h"
#include "support/RealtimeGuard.h"
#include "support/BinderHarness.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

namespace de_esser_test
{

using namespace zarvik;
using DeEsserModule = dsp::HwModule<dsp::hwcore::DeEsserDS>;

namespace
{
constexpr double rate = 48000.0;

/** A vowel-like low tone plus a steady sibilant tone, both of peak `amplitude`. */
juce::AudioBuffer<float> vowelAndSibilant (int n, double sibilantHz, float amplitude)
{
    // The two peaks add, so the mix can reach twice `amplitude`: 1.0 for 0.5, and 1.8 for the 0.9
    // of the high-threshold test.
    auto mix = test::makeSine (rate, 300.0, n, 2, amplitude);
    const auto hiss = test::makeSine (rate, sibilantHz, n, 2, amplitude);
    for (int ch = 0; ch < 2; ++ch)
        mix.addFrom (ch, 0, hiss, ch, 0, n);
    return mix;
}

juce::AudioBuffer<float> render (DeEsserModule& unit, const juce::AudioBuffer<float>& in, double sampleRate = rate)
{
    unit.bypassed = false;
    return test::renderModule (unit, in, { sampleRate, 256 });
}
} // namespace

TEST (DeEsser, CurvesPassThroughTheirPoints)
{
    using dsp::hwcore::DeEsserDS;
    // The offset rises unevenly, by about 48 dB per unit of the setting up to 0.25 and 76 dB per
    // unit from 0.75. A straight line between the ends would give 6.8 dB at 0.4, where the curve
    // has 0.
    const std::pair<float, float> threshold[] { { 0.0f, -15.4f }, { 0.25f, -3.5f }, { 0.4f, 0.0f }, { 0.45f, 1.75f }, { 0.75f, 21.0f }, { 1.0f, 40.0f } };
    for (auto [setting, db] : threshold)
        EXPECT_NEAR (DeEsserDS::thresholdOffsetDb (setting), db, 1.0e-5f) << setting;

    // The points pin both flat ends: nothing is reduced 40 dB under the threshold, and a level 500
    // dB over it still asks for no more than 6 dB.
    const std::pair<float, float> reduction[] { { -60.0f, 0.0f }, { -40.0f, 0.0f }, { -38.0f, 0.175f }, { -25.0f, 2.15f }, { 0.0f, 6.0f }, { 500.0f, 6.0f } };
    for (auto [over, db] : reduction)
        EXPECT_NEAR (DeEsserDS::reductionCurveDb (over), db, 1.0e-5f) << over;
}

TEST (DeEsser, RangeZeroIsBitExact)
{
    auto in = test::makeVocalLike (rate, 24000, 2);
    // The noise goes to the left channel only, so the right one must come out without a trace of
    // it.
    in.addFrom (0, 0, test::makeNoise (24000, 1, 0.6f, 3), 0, 0, 24000);
    for (bool wide : { false, true })
    {
        DeEsserModule unit ("tdeess");
        unit.core.range = 0.0f;
        // The lowest setting, an offset of -15.4 dB, gives the detector every reason to act. With
        // no range the samples must still pass unchanged, without even the rounding of a band
        // split and recombined.
        unit.core.threshold = 0.0f;
        unit.core.wide = wide;
        EXPECT_TRUE (test::bitExact (in, render (unit, in))) << "wide " << wide;
        EXPECT_EQ (unit.reductionDb.load(), 0.0f);
    }
}

TEST (DeEsser, WideModeReducesTheWholeSignalByTheCurve)
{
    // A 0.5 peak tone at the centre gives a band level of -6.02 dB over a 0 dB threshold offset:
    // 4.7 + 1.3 x 0.398 = 5.217 dB on the 6 dB curve, twice that with a 12 dB range.
    DeEsserModule unit ("tdeess");
    unit.core.range = 12.0f;
    unit.core.freq = 7000.0f;
    unit.core.wide = true;
    const auto in = vowelAndSibilant (24000, 7000.0, 0.5f);
    const auto out = render (unit, in);
    // The curve rises from 4.7 dB at 10 dB under the threshold to 6 dB at the threshold. A level
    // of -6.02 dB lies 3.98 dB into that stretch; doubled for the range and negated, the gain is
    // -10.43 dB.
    const float expected = -2.0f * (4.7f + 1.3f * (10.0f - 6.0206f) / 10.0f);
    EXPECT_NEAR (test::gainDbAt (in, out, 0, rate, 7000.0, 12000, 12000), expected, 0.3f);
    // The 300 Hz tone on the right must fall as far as the 7 kHz tone on the left: one gain covers
    // the spectrum and both channels.
    EXPECT_NEAR (test::gainDbAt (in, out, 1, rate, 300.0, 12000, 12000), expected, 0.3f);
    EXPECT_NEAR (unit.reductionDb.load(), -expected, 0.3f);
}

TEST (DeEsser, SplitModeCutsOnlyTheSibilantBand)
{
    DeEsserModule unit ("tdeess");
    unit.core.range = 12.0f;
    unit.core.freq = 6000.0f;
    const auto in = vowelAndSibilant (24000, 8000.0, 0.5f);
    const auto out = render (unit, in);
    // The tone lies 2 kHz above the band frequency, so the test asks for a minimum cut and not for
    // a value worked out from the curve.
    EXPECT_LT (test::gainDbAt (in, out, 0, rate, 8000.0, 12000, 12000), -6.0f);
    EXPECT_NEAR (test::gainDbAt (in, out, 0, rate, 300.0, 12000, 12000), 0.0f, 0.1f);

    // A voiced tone (harmonics up to 1.3 kHz) sits far below the detector band: nothing is reduced.
    DeEsserModule vowelOnly ("tdeess");
    vowelOnly.core.range = 24.0f;
    vowelOnly.core.threshold = 0.0f;
    auto vowel = test::makeHarmonicTone (rate, 220.0, 24000, 2, 0.8f, 6);
    vowel.applyGainRamp (0, 4800, 0.0f, 1.0f); // no onset click for the detector to hear
    const auto vowelOut = render (vowelOnly, vowel);
    EXPECT_LT (test::maxAbsDifference (vowel, vowelOut), 1.0e-4f);
    EXPECT_LT (vowelOnly.reductionDb.load(), 0.01f);
}

TEST (DeEsser, HighThresholdLeavesRealSignalsAlone)
{
    DeEsserModule unit ("tdeess");
    unit.core.threshold = 1.0f;
    unit.core.range = 24.0f;
    unit.core.wide = true;
    // A 0.9 peak is -0.9 dB, which is 40.9 dB under an offset of 40 dB and so just past the point
    // where the curve reaches zero.
    const auto in = vowelAndSibilant (12000, 7000.0, 0.9f);
    render (unit, in);
    EXPECT_LT (unit.reductionDb.load(), 0.01f);
}

TEST (DeEsser, ListenPlaysTheNormalisedBand)
{
    // A band that was not normalised would change its level with its centre; both centres must
    // give 0 dB.
    for (double centre : { 4000.0, 9000.0 })
    {
        DeEsserModule unit ("tdeess");
        unit.core.listen = true;
        unit.core.freq = (float) centre;
        unit.core.range = 24.0f;
        auto in = test::makeSine (rate, centre, 24000, 2, 0.4f);
        in.addFrom (0, 0, test::makeSine (rate, 1000.0, 24000, 1, 0.4f), 0, 0, 24000);
        const auto out = render (unit, in);
        EXPECT_NEAR (test::gainDbAt (in, out, 0, rate, centre, 12000, 12000), 0.0f, 0.1f) << centre;
        // The 4 kHz centre is the harder case, with the unwanted tone just two octaves below it.
        EXPECT_LT (test::gainDbAt (in, out, 0, rate, 1000.0, 12000, 12000), -60.0f) << centre;
        EXPECT_GT (unit.reductionDb.load(), 6.0f) << "the reduction runs on but is not heard";
    }
}

TEST (DeEsser, NoLatencyAndLookaheadHasNoEffect)
{
    for (double sampleRate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto in = test::makeNoise ((int) sampleRate / 2, 2, 0.8f, 5);
        juce::AudioBuffer<float> outputs[2];
        for (int i = 0; i < 2; ++i)
        {
            DeEsserModule unit ("tdeess");
            unit.core.range = 18.0f;
            unit.core.threshold = 0.1f;
            unit.core.wide = true;
            unit.core.lookahead = i == 0 ? 0.0f : 15.0f;
            outputs[i] = render (unit, in, sampleRate);
            EXPECT_EQ (unit.getLatencySamples(), 0) << sampleRate;
            // Without real reduction the bit-exact comparison below would say nothing about the
            // lookahead.
            EXPECT_GT (unit.reductionDb.load(), 3.0f);
        }
        EXPECT_EQ (test::estimateLatency (in, outputs[0], 0, 256), 0) << sampleRate;
        EXPECT_TRUE (test::bitExact (outputs[0], outputs[1])) << sampleRate;
    }
}

TEST (DeEsser, MonoFrameMatchesStereoCoreAndLowRatesStayStable)
{
    const auto configure = [] (dsp::hwcore::DeEsserDS& core)
    {
        core.range = 12.0f;
        core.threshold = 0.2f;
    };
    const auto in = test::makeVocalLike (rate, 12000, 1);
    const auto [mono, stereo] = test::monoFrameAndStereoCore<dsp::hwcore::DeEsserDS> (in, configure, rate);
    EXPECT_LT (test::maxAbsDifference (mono, stereo), 1.0e-6f);

    // At 16 kHz a 12 kHz band lies past Nyquist; the designs hold their corners below it.
    DeEsserModule unit ("tdeess");
    unit.core.freq = 12000.0f;
    unit.core.range = 24.0f;
    unit.core.threshold = 0.0f;
    const auto out = render (unit, test::makeNoise (16000, 2, 0.9f, 9), 16000.0);
    EXPECT_TRUE (test::allFinite (out));
    // Filter phase can lift noise above its own peak of 0.9, so the limit leaves room for that but
    // not for a filter that keeps growing.
    EXPECT_LT (test::peak (out, 0), 2.0f);
}

TEST (DeEsser, ProcessDoesNotAllocate)
{
    DeEsserModule unit ("tdeess");
    unit.bypassed = false;
    unit.prepareModule ({ rate, 512, 2 });
    auto buffer = vowelAndSibilant (512, 7000.0, 0.5f);
    // Preparing the module and building the buffer come before the guard, since both may allocate;
    // it is meant to cover just the eight blocks.
    test::RealtimeGuard allocations;
    for (int block = 0; block < 8; ++block)
    {
        // The band moves from 5000 to 8500 Hz and odd blocks are wide, so both modes run with a
        // fresh design.
        unit.core.freq = 5000.0f + 500.0f * (float) block; // band redesign on the audio thread
        unit.core.wide = (block & 1) != 0;
        unit.processModule (buffer);
    }
    EXPECT_TRUE (allocations.clean());
}

TEST (DeEsser, BindingWritesTheSettings)
{
    test::TestParams params;
    test::TestChain chain;
    auto unit = dsp::makeHwUnit ("tdeessx3");
    ASSERT_NE (unit, nullptr);
    EXPECT_STREQ (unit->name(), "tdeessx3");
    // The name counts units from one and the index from zero, so "tdeessx3" is number 2 here and
    // in `bind`. The chain gets a plain pointer; `unit` keeps ownership and must live until the
    // last push.
    chain.modules[(size_t) dsp::effectIndexOf (dsp::HwKind::tdeess, 2)] = unit.get();
    auto& core = dynamic_cast<DeEsserModule&> (*unit).core;

    dsp::DeEsserAirTapeBinding binding;
    binding.bind (params.lookup(), 2);
    // No parameter has been set yet, so this push shows the values the binding falls back on.
    binding.push (chain);
    EXPECT_FALSE (unit->bypassed) << "a missing on switch leaves the de-esser active";
    EXPECT_EQ (core.threshold, 0.5f);
    EXPECT_EQ (core.range, 21.0f);
    EXPECT_EQ (core.freq, 6500.0f);
    EXPECT_EQ (core.lookahead, 10.0f);
    EXPECT_FALSE (core.wide);
    EXPECT_FALSE (core.listen);

    // The values below lie outside their ranges on purpose: 1.7, -3 and 20000 must be clamped to
    // 1, 0 and 12000. Switches turn on at 0.5, so 0.49 is still off.
    params.set ("tdeessx3_on", 0.0f);
    params.set ("tdeessx3_threshold", 1.7f);
    params.set ("tdeessx3_range", -3.0f);
    params.set ("tdeessx3_freq", 20000.0f);
    params.set ("tdeessx3_lookahead", 4.0f);
    params.set ("tdeessx3_wide", 0.5f);
    params.set ("tdeessx3_listen", 0.49f);
    binding.bind (params.lookup(), 2);
    binding.push (chain);
    EXPECT_TRUE (unit->bypassed);
    EXPECT_EQ (core.threshold, 1.0f);
    EXPECT_EQ (core.range, 0.0f);
    EXPECT_EQ (core.freq, 12000.0f);
    EXPECT_EQ (core.lookahead, 4.0f);
    EXPECT_TRUE (core.wide);
    EXPECT_FALSE (core.listen);
}

TEST (DeEsser, ListenSwitchFadesInAboutTenMilliseconds)
{
    DeEsserModule unit ("tdeess");
    unit.bypassed = false;
    // This is 47 blocks of 256. The callback sets `listen` once a block, so the switch falls
    // exactly on `at` only if a block starts there.
    const int n = 24000, at = 12032; // a block boundary
    const auto in = vowelAndSibilant (n, 7000.0, 0.3f);
    const auto out = test::renderModule (unit, in, { rate, 256, true, [&unit] (int start) { unit.core.listen = start >= at; } });
    DeEsserModule steady ("tdeess");
    const auto reference = render (steady, in);

    // Half a millisecond after the switch the output has barely moved; after 100 ms the vowel is gone.
    float earlyChange = 0.0f;
    // Ten milliseconds are 480 samples, so these 24 cover a twentieth of the fade.
    for (int i = at; i < at + 24; ++i)
        earlyChange = std::max (earlyChange, std::abs (out.getSample (0, i) - reference.getSample (0, i)));
    EXPECT_LT (earlyChange, 0.08f);
    EXPECT_LT (test::gainDbAt (in, out, 0, rate, 300.0, at + 4800, 4800), -60.0f);
    float largestStep = 0.0f;
    // At 0.3 peak the 7 kHz tone alone steps by up to 0.265 per sample and the 300 Hz tone by
    // 0.012. The limit of 0.4 has room for both, but not for the vowel vanishing at its peak.
    for (int i = at - 64; i < at + 64; ++i)
        largestStep = std::max (largestStep, std::abs (out.getSample (0, i + 1) - out.getSample (0, i)));
    EXPECT_LT (largestStep, 0.4f) << "no click at the switch";
}

} // namespace de_esser_test
