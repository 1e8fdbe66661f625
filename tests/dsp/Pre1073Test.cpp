#include <gtest/gtest.h>

#include "dsp/hwcore/HwUnits.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <cmath>
#include <functional>

namespace pre1073_test
{

using namespace zarvik;

namespace
{
constexpr double fs = 48000.0;

/** Renders a sine through a freshly prepared preamp and returns its gain in dB at that frequency. */
float preampGainDb (double hz, const std::function<void (dsp::hwcore::Pre1073&)>& set, float amplitude = 1.0e-3f, double rate = fs)
{
    dsp::Pre1073Module unit ("pre1073");
    unit.bypassed = false;
    set (unit.core);
    const int n = (int) (rate / 2);
    const auto in = test::makeSine (rate, hz, n, 2, amplitude);
    const auto out = test::renderModule (unit, in, { rate, 512 });
    return test::gainDbAt (in, out, 0, rate, hz, n / 2, n / 2);
}
} // namespace

TEST (Pre1073, DriveTableFollowsTheGainSwitch)
{
    // Line positions 1..7 step -10..+20 dB; microphone positions 8..20 step -10..+50 dB.
    const float reference = preampGainDb (1000.0, [] (auto& c) { c.gain = 3; });
    struct Case { int gain; bool pad; float inputDb; float expectedDb; };
    const Case cases[] { { 1, false, 0, -10 }, { 5, false, 0, 10 }, { 7, false, 0, 20 }, { 8, false, 0, -10 },
                         { 14, false, 0, 20 }, { 20, false, 0, 50 }, { 3, true, 0, -20 }, { 14, true, 0, 0 }, { 3, false, -6, -6 } };
    for (const auto& c : cases)
    {
        const float amp = c.expectedDb > 20.0f ? 1.0e-5f : 1.0e-3f; // keep the saturator in its linear region
        const float g = preampGainDb (1000.0, [&] (auto& core) { core.gain = c.gain; core.pad = c.pad; core.inputDb = c.inputDb; }, amp);
        EXPECT_NEAR (g - reference, c.expectedDb, 0.05f) << "gain " << c.gain << (c.pad ? " pad" : "");
    }
}

TEST (Pre1073, FixedVoicingAtUnityDrive)
{
    // Drive 0 dB: 1 kHz is shaped only by the input colouring, the output filter and the 0.3273 dB trim.
    EXPECT_NEAR (preampGainDb (1000.0, [] (auto& c) { c.gain = 3; }), 0.33f, 0.15f);
}

TEST (Pre1073, GainZeroAndFaderFloorAreSilent)
{
    for (int which = 0; which < 2; ++which)
    {
        dsp::Pre1073Module unit ("pre1073");
        unit.bypassed = false;
        const auto in = test::makeSine (fs, 1000.0, 24000, 2, 0.5f);
        const auto out = test::renderModule (unit, in, { fs, 480, true, [&] (int start) {
                                                 if (start < 4800)
                                                     return;
                                                 if (which == 0)
                                                     unit.core.gain = 0;
                                                 else
                                                     unit.core.fader = -60.0f;
                                             } });
        EXPECT_GT (test::rms (out, 0, 0, 4800), 0.1f);
        // 200 ms after the switch the tone is gone; only the slow tail of the 2 Hz high-pass
        // and 4 Hz DC blocker (below -80 dBFS) remains when the drive is switched off.
        EXPECT_LT (test::amplitudeAt (out, 0, fs, 1000.0, 4800 + 9600, 9600), 1.0e-6f) << which;
        EXPECT_LT (test::peak (out, 0, 4800 + 9600), 1.0e-4f) << which;
    }
}

TEST (Pre1073, HighPassPositions)
{
    const float ref = preampGainDb (1000.0, [] (auto&) {});
    EXPECT_NEAR (preampGainDb (20.0, [] (auto& c) { c.hpf = 0; }) - ref, 0.3f, 0.5f); // 2 Hz corner: nearly flat
    EXPECT_LT (preampGainDb (50.0, [] (auto& c) { c.hpf = 4; }) - ref, -20.0f);
    EXPECT_LT (preampGainDb (20.0, [] (auto& c) { c.hpf = 1; }) - ref, -15.0f);
    EXPECT_GT (preampGainDb (200.0, [] (auto& c) { c.hpf = 1; }) - ref, -1.0f);
}

TEST (Pre1073, LowShelfCornerIsTheTableFrequencyNotTheLabel)
{
    // Position 1 is labelled 35 Hz but the first-order shelf's corner is 100 Hz: a +14 dB shelf
    // k (s + g w) / (s + w) gives |H| = sqrt((1 + g^2) / 2) at its corner.
    const float flat = preampGainDb (100.0, [] (auto& c) { c.lowFreq = 1; c.lowGain = 0.0f; });
    const float boosted = preampGainDb (100.0, [] (auto& c) { c.lowFreq = 1; c.lowGain = 1.0f; });
    const double g = std::pow (10.0, 14.0 / 20.0);
    EXPECT_NEAR (boosted - flat, 20.0 * std::log10 (std::sqrt ((1.0 + g * g) / 2.0)), 0.2);
}

TEST (Pre1073, MidBellAndHighShelfGains)
{
    const float ref = preampGainDb (1600.0, [] (auto&) {});
    EXPECT_NEAR (preampGainDb (1600.0, [] (auto& c) { c.midFreq = 3; c.midGain = 1.0f; }) - ref, 18.5f, 0.2f);
    EXPECT_NEAR (preampGainDb (1600.0, [] (auto& c) { c.midFreq = 3; c.midGain = -1.0f; }) - ref, -18.5f, 0.2f);

    const float refHigh = preampGainDb (15000.0, [] (auto&) {});
    EXPECT_GT (preampGainDb (15000.0, [] (auto& c) { c.hf = 1.0f; }) - refHigh, 15.0f);
    EXPECT_LT (preampGainDb (15000.0, [] (auto& c) { c.hf = -1.0f; }) - refHigh, -18.0f);
}

TEST (Pre1073, EqualiserSwitchBlendsTheBandsOutButKeepsTheHighPass)
{
    const float ref = preampGainDb (12000.0, [] (auto&) {});
    EXPECT_NEAR (preampGainDb (12000.0, [] (auto& c) { c.hf = 1.0f; c.eql = false; }) - ref, 0.0f, 0.05f);
    const float refLow = preampGainDb (1000.0, [] (auto&) {});
    EXPECT_LT (preampGainDb (50.0, [] (auto& c) { c.eql = false; c.hpf = 4; }) - refLow, -20.0f);
}

TEST (Pre1073, PhaseFlipsPolarity)
{
    const auto in = test::makeVocalLike (fs, 9600, 2);
    dsp::Pre1073Module a ("pre1073"), b ("pre1073x2");
    a.bypassed = b.bypassed = false;
    b.core.phase = true;
    const auto outA = test::renderModule (a, in, { fs, 256 });
    const auto outB = test::renderModule (b, in, { fs, 256 });
    juce::AudioBuffer<float> sum (outA);
    sum.addFrom (0, 0, outB, 0, 0, 9600);
    EXPECT_GT (test::rms (outA, 0), 0.01f);
    EXPECT_LT (test::rms (sum, 0), 1.0e-6f);
}

TEST (Pre1073, MicImpedanceOnlyInMicrophonePositions)
{
    const auto lowShelf = [] (int gain, bool lo) { return preampGainDb (40.0, [=] (auto& c) { c.gain = gain; c.micZLo = lo; }, 1.0e-5f); };
    EXPECT_NEAR (lowShelf (14, true) - lowShelf (14, false), 1.0f, 0.25f);
    EXPECT_EQ (lowShelf (7, true), lowShelf (7, false));
}

TEST (Pre1073, LargeSignalsBiasAndSaturate)
{
    dsp::Pre1073Module unit ("pre1073");
    unit.bypassed = false;
    unit.core.gain = 16; // +30 dB into the saturator
    const auto in = test::makeSine (fs, 200.0, 24000, 2, 0.5f);
    const auto out = test::renderModule (unit, in, { fs, 512 });
    ASSERT_TRUE (test::allFinite (out));
    const float fundamental = test::amplitudeAt (out, 0, fs, 200.0, 12000, 12000);
    const float second = test::amplitudeAt (out, 0, fs, 400.0, 12000, 12000);
    const float third = test::amplitudeAt (out, 0, fs, 600.0, 12000, 12000);
    EXPECT_LT (fundamental, 0.8f * 31.62f * 0.5f); // well below the +30 dB of a linear stage
    EXPECT_GT (third / fundamental, 0.01f);        // odd harmonics of the soft clip
    EXPECT_GT (second / fundamental, 0.001f);      // even harmonics of the asymmetry and bias
}

TEST (Pre1073, BandsSwitchedOnAfterStartingOffGlideFromARealCorner)
{
    // Both bands are off at the first reset; switching them on must glide from a valid corner.
    dsp::Pre1073Module unit ("pre1073");
    unit.bypassed = false;
    const auto in = test::makeNoise (9600, 2, 0.1f);
    const auto out = test::renderModule (unit, in, { fs, 64, true, [&] (int start) {
                                             if (start == 64)
                                             {
                                                 unit.core.lowFreq = 2;
                                                 unit.core.lowGain = 1.0f;
                                                 unit.core.midFreq = 1;
                                                 unit.core.midGain = 1.0f;
                                             }
                                         } });
    EXPECT_TRUE (test::allFinite (out));
    EXPECT_LT (test::peak (out, 0), 5.0f);
    EXPECT_GT (test::rms (out, 0, 4800), test::rms (in, 0, 4800)); // the boosts arrived
}

TEST (Pre1073, StableAtEightKilohertz)
{
    dsp::Pre1073Module unit ("pre1073");
    unit.bypassed = false;
    unit.core.hf = 1.0f;
    unit.core.midFreq = 6; // 7.2 kHz, above this rate's Nyquist
    unit.core.midGain = 1.0f;
    unit.core.lowFreq = 4;
    unit.core.lowGain = 1.0f;
    unit.core.hpf = 4;
    const auto in = test::makeNoise (16000, 2, 0.1f);
    const auto out = test::renderModule (unit, in, { 8000.0, 256 });
    EXPECT_TRUE (test::allFinite (out));
    EXPECT_LT (test::peak (out, 0, 8000), 20.0f);
    EXPECT_GT (test::rms (out, 0, 8000), 0.01f);
}

} // namespace pre1073_test
