/*
 * Tests the air enhancer by rendering known signals through it and comparing the output with the
 * input. Most tests set mid, high or trim on the unit's core, hand it to renderModule() and then
 * check either exact sample equality or a gain in decibels. Exact equality is demanded where the
 * unit should do nothing or only scale, and small tolerances where its filters are at work. The
 * units must be taken out of bypass first, or the settings would not be heard.
 */
#include <gtest/gtest.h>

#include "dsp/hwcore/HwUnits.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <cmath>
#include <cstring>

using namespace zarvik;

namespace
{
float airGainDb (double rate, double hz, float mid, float high)
{
    dsp::AirEnhancerModule unit ("tair");
    unit.bypassed = false;
    unit.core.mid = mid;
    unit.core.high = high;
    const int n = (int) rate;
    const auto in = test::makeSine (rate, hz, n, 2, 0.05f);
    const auto out = test::renderModule (unit, in, { rate, 512 });
    // Renders one second and measures only the second half, so that the glide to the new setting
    // is over and does not colour the result.
    return test::gainDbAt (in, out, 0, rate, hz, n / 2, n / 2);
}
} // namespace

TEST (AirEnhancer, BitExactAtZero)
{
    dsp::AirEnhancerModule unit ("tair");
    unit.bypassed = false;
    const auto in = test::makeVocalLike (48000.0, 24000, 2);
    EXPECT_TRUE (test::bitExact (in, test::renderModule (unit, in, { 48000.0, 333 })));

    // After a boost has glided back to zero the unit is transparent again.
    unit.core.high = 1.0f;
    test::renderModule (unit, in, { 48000.0, 333, false });
    unit.core.high = 0.0f;
    test::renderModule (unit, in, { 48000.0, 333, false }); // glide home and let the states drain
    unit.resetModule();
    EXPECT_TRUE (test::bitExact (in, test::renderModule (unit, in, { 48000.0, 333, false })));
}

TEST (AirEnhancer, TrimOnlyScales)
{
    dsp::AirEnhancerModule unit ("tair");
    unit.bypassed = false;
    unit.core.trim = -6.0f;
    const auto in = test::makeNoise (4800, 2);
    const auto out = test::renderModule (unit, in, { 48000.0, 480 });
    const float g = std::pow (10.0f, -6.0f / 20.0f);
    // Exact equality holds only if the trim is a single multiplication by this same float, about
    // 0.501. The step of 97 shares no factor with the block length 480, so the samples fall at
    // different places in their blocks.
    for (int i = 0; i < 4800; i += 97)
        EXPECT_EQ (out.getSample (1, i), in.getSample (1, i) * g);
}

TEST (AirEnhancer, ParallelPathGains)
{
    // Reference values: the cookbook sections of each path evaluated on their own, combined
    // as x + (mid path - x) + (high path - x).
    struct Case { double rate, hz; float mid, high, expectedDb; };
    // The paths add as signals, not as decibels. At 12 kHz, 16.378 dB and 11.473 dB are factors of
    // about 6.59 and 3.75; less the one extra x they make 9.34, or 19.4 dB if fully in phase. The
    // expected 19.148 dB is slightly lower because of their phases.
    const Case cases[] {
        { 48000.0, 12000.0, 0.0f, 1.0f, 16.378f }, { 48000.0, 12000.0, 1.0f, 0.0f, 11.473f },
        { 48000.0, 12000.0, 1.0f, 1.0f, 19.148f }, { 48000.0, 1586.3, 1.0f, 0.0f, -2.191f },
        { 48000.0, 3000.0, 0.0f, 1.0f, -2.017f },  { 48000.0, 12000.0, 0.5f, 0.5f, 13.177f },
        { 44100.0, 12000.0, 0.0f, 1.0f, 16.542f }, { 44100.0, 1000.0, 1.0f, 1.0f, 0.994f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (airGainDb (c.rate, c.hz, c.mid, c.high), c.expectedDb, 0.05f)
            << c.hz << " Hz at " << c.rate << ", mid " << c.mid << ", high " << c.high;
}

TEST (AirEnhancer, StableAtEightKilohertzWithCornersHeldBelowNyquist)
{
    // 8237.8 Hz and 2844.8 Hz shelves and the bells above 3600 Hz are held at 0.45 x 8000 Hz.
    struct Case { double hz; float mid, high, expectedDb; };
    // All test tones lie below 4000 Hz, half the sample rate.
    const Case cases[] { { 3500.0, 0.0f, 1.0f, 4.667f }, { 3000.0, 1.0f, 0.0f, 6.964f }, { 3500.0, 1.0f, 1.0f, 12.402f }, { 1000.0, 0.5f, 0.5f, 1.251f } };
    for (const auto& c : cases)
        EXPECT_NEAR (airGainDb (8000.0, c.hz, c.mid, c.high), c.expectedDb, 0.05f) << c.hz;

    dsp::AirEnhancerModule unit ("tair");
    unit.bypassed = false;
    unit.core.mid = 1.0f;
    unit.core.high = 1.0f;
    const auto in = test::makeNoise (16000, 2, 0.25f);
    const auto out = test::renderModule (unit, in, { 8000.0, 100 });
    EXPECT_TRUE (test::allFinite (out));
    EXPECT_LT (test::peak (out, 0, 8000), 10.0f);
}

TEST (AirEnhancer, SettingChangeStartsWithinSixteenSamplesAndGlides)
{
    dsp::AirEnhancerModule unit ("tair");
    unit.bypassed = false;
    auto in = test::makeSine (48000.0, 12000.0, 48000, 2, 0.05f);
    int changeAt = 4800;
    const auto out = test::renderModule (unit, in, { 48000.0, 100, true, [&] (int start) {
                                             // The callback sees only block starts, so changeAt
                                             // must be a multiple of the block length: 4800 is the
                                             // start of block 48, counted from 0.
                                             if (start == changeAt)
                                                 unit.core.high = 1.0f;
                                         } });
    EXPECT_TRUE (std::memcmp (in.getReadPointer (0), out.getReadPointer (0), sizeof (float) * (size_t) changeAt) == 0);
    EXPECT_NE (out.getSample (0, changeAt + 16), in.getSample (0, changeAt + 16));
    // Halfway along a 20 ms time constant the boost is partial; after 200 ms it is complete.
    const float early = test::toDb (test::rms (out, 0, changeAt + 240, 240) / test::rms (in, 0, changeAt + 240, 240));
    // 9600 samples are 200 ms, ten time constants, so what is left of the glide is negligible. The
    // expected value is the one ParallelPathGains lists for the same tone and setting.
    const float late = test::toDb (test::rms (out, 0, changeAt + 9600, 4800) / test::rms (in, 0, changeAt + 9600, 4800));
    EXPECT_GT (early, 2.0f);
    EXPECT_LT (early, 12.0f);
    EXPECT_NEAR (late, 16.378f, 0.1f);
}
