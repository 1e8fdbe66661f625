#include <gtest/gtest.h>

#include "dsp/hwcore/HwUnits.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <functional>

namespace eq_p1a_test
{

using namespace zarvik;

namespace
{
constexpr double fs = 48000.0;

/** Response of a freshly prepared equaliser at `hz`, from a low-level log sweep. */
struct SweepResponse
{
    juce::AudioBuffer<float> in, out;
    double rate;
    float at (double hz) const { return test::sweepGainDbAt (in, out, 0, rate, hz); }
};

SweepResponse sweep (const std::function<void (dsp::hwcore::EqP1A&)>& set, double rate = fs)
{
    dsp::EqP1AModule unit ("eqp1a");
    unit.bypassed = false;
    set (unit.core);
    const int n = 1 << 17;
    auto in = test::makeLogSweep (rate, 5.0, rate * 0.49, n, 1, 0.01f);
    // Silence after the sweep lets the low-frequency tail land inside the analysis.
    juce::AudioBuffer<float> padded (1, n + 16384);
    padded.clear();
    padded.copyFrom (0, 0, in, 0, 0, n);
    auto out = test::renderModule (unit, padded, { rate, 512 });
    return { padded, out, rate };
}

float sineGainDb (double hz, const std::function<void (dsp::hwcore::EqP1A&)>& set)
{
    dsp::EqP1AModule unit ("eqp1a");
    unit.bypassed = false;
    set (unit.core);
    const auto in = test::makeSine (fs, hz, 48000, 2, 0.01f);
    const auto out = test::renderModule (unit, in, { fs, 512 });
    return test::gainDbAt (in, out, 0, fs, hz, 24000, 24000);
}

void allZero (dsp::hwcore::EqP1A& c)
{
    c.lowBoost = c.lowAtten = c.highBoost = c.highAtten = 0.0f;
}
} // namespace

TEST (EqP1A, FlatWithinOneDecibelAtAllZeroKnobs)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        const auto r = sweep (allZero, rate);
        for (double hz : { 20.0, 31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0, 8000.0, 12000.0, 16000.0, 20000.0 })
            EXPECT_NEAR (r.at (hz), 0.0f, 1.0f) << hz << " Hz at " << rate;
    }
}

TEST (EqP1A, LowBoostAndAttenuationCombine)
{
    // With 60 Hz selected: a 13.111 dB second-order shelf at 110.5 Hz and a 17.5 dB first-order
    // cut with its pole at 163 Hz. Expected values are those of the analog sections.
    const auto low = [] (float boost, float atten) {
        return [=] (dsp::hwcore::EqP1A& c) { allZero (c); c.lowFreq = 2; c.lowBoost = boost; c.lowAtten = atten; };
    };
    struct Case { double hz; float boostDb, cutDb, bothDb; };
    const Case cases[] { { 20.0, 13.26f, -14.90f, -1.64f }, { 50.0, 13.41f, -9.91f, 3.50f },
                         { 100.0, 8.07f, -5.44f, 2.63f }, { 200.0, 0.18f, -2.16f, -1.99f } };
    for (const auto& c : cases)
    {
        const float ref = sineGainDb (c.hz, allZero);
        EXPECT_NEAR (sineGainDb (c.hz, low (10.0f, 0.0f)) - ref, c.boostDb, 0.4f) << c.hz;
        EXPECT_NEAR (sineGainDb (c.hz, low (0.0f, 10.0f)) - ref, c.cutDb, 0.4f) << c.hz;
        EXPECT_NEAR (sineGainDb (c.hz, low (10.0f, 10.0f)) - ref, c.bothDb, 0.4f) << c.hz;
    }
}

TEST (EqP1A, HighBellGainAndBandwidth)
{
    // 16 dB at the centre whatever the bandwidth; an octave below it the narrow bell (Q 1.1)
    // gives 4.96 dB and the wide one (Q 0.3) 12.56 dB.
    const auto bell = [] (float bandwidth) {
        return [=] (dsp::hwcore::EqP1A& c) { allZero (c); c.highFreq = 3; c.highBoost = 10.0f; c.bandwidth = bandwidth; };
    };
    const float ref8k = sineGainDb (8000.0, allZero), ref4k = sineGainDb (4000.0, allZero);
    EXPECT_NEAR (sineGainDb (8000.0, bell (0.0f)) - ref8k, 16.0f, 0.1f);
    EXPECT_NEAR (sineGainDb (8000.0, bell (10.0f)) - ref8k, 16.0f, 0.1f);
    EXPECT_NEAR (sineGainDb (4000.0, bell (0.0f)) - ref4k, 4.96f, 0.4f);
    EXPECT_NEAR (sineGainDb (4000.0, bell (10.0f)) - ref4k, 12.56f, 0.4f);
}

TEST (EqP1A, HighAttenuationShelf)
{
    // 16 dB first-order shelf centred on 5 kHz: -14.33 dB at 18 kHz, nothing at 100 Hz.
    const auto atten = [] (dsp::hwcore::EqP1A& c) { allZero (c); c.attenSel = 0; c.highAtten = 10.0f; };
    EXPECT_NEAR (sineGainDb (18000.0, atten) - sineGainDb (18000.0, allZero), -14.33f, 0.5f);
    EXPECT_NEAR (sineGainDb (100.0, atten) - sineGainDb (100.0, allZero), 0.0f, 0.05f);
}

TEST (EqP1A, FullScaleSineIsOnlyMildlyShaped)
{
    dsp::EqP1AModule unit ("eqp1a");
    unit.bypassed = false;
    allZero (unit.core);
    const auto in = test::makeSine (fs, 500.0, 48000, 2, 1.0f);
    const auto out = test::renderModule (unit, in, { fs, 512 });
    const float fundamental = test::amplitudeAt (out, 0, fs, 500.0, 24000, 24000);
    EXPECT_NEAR (fundamental, 1.0f, 0.05f);
    EXPECT_GT (test::amplitudeAt (out, 0, fs, 1000.0, 24000, 24000), 1.0e-4f); // -0.002 x^2 term
    EXPECT_GT (test::amplitudeAt (out, 0, fs, 1500.0, 24000, 24000), 1.0e-4f); // -0.0008 x^3 term
}

TEST (EqP1A, StableAtEightKilohertz)
{
    dsp::EqP1AModule unit ("eqp1a");
    unit.bypassed = false;
    unit.core.highFreq = 6; // 16 kHz bell far above Nyquist
    unit.core.highBoost = 10.0f;
    unit.core.lowBoost = 10.0f;
    unit.core.attenSel = 2;
    unit.core.highAtten = 5.0f;
    const auto in = test::makeNoise (16000, 2, 0.1f);
    const auto out = test::renderModule (unit, in, { 8000.0, 256 });
    EXPECT_TRUE (test::allFinite (out));
    EXPECT_LT (test::peak (out, 0, 8000), 20.0f);
}

} // namespace eq_p1a_test
