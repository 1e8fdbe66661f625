#include "dsp/hwcore/Console4000E.h"
#include "dsp/hwcore/HwModule.h"
#include "support/RealtimeGuard.h"
#include "support/CoreRender.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>

namespace console4000e_test
{

using zarvik::dsp::hwcore::Console4000E;
using namespace zarvik::test;

namespace
{
constexpr double rate = 48000.0;

// Default strip on a small signal: 0.0833 dB of compressor make-up and the saturator's 1.0008.
const float defaultGainDb = 0.0833f + toDb (1.00083f);

Console4000E makeStrip (const std::function<void (Console4000E&)>& setUp = {})
{
    Console4000E s;
    if (setUp)
        setUp (s);
    s.prepare (rate);
    return s;
}

/** Response of the 3 Hz DC blocker after the saturator, in dB. */
float dcBlockerDb (double hz)
{
    const double d = 1.0 - std::exp (-6.0 * 3.141592653589793 / rate);
    const std::complex<double> zInv = std::polar (1.0, -2.0 * 3.141592653589793 * hz / rate);
    return toDb ((float) std::abs ((1.0 - d) * (1.0 - zInv) / (1.0 - (1.0 - d) * zInv)));
}

float stripGainDb (Console4000E& s, double hz, float amplitude = 0.01f)
{
    auto in = makeSine (rate, hz, 19200, 2, amplitude);
    auto out = in;
    runCore (s, out, 256);
    return gainDbAt (in, out, 0, rate, hz, 9600, 9600);
}

/** Gate attenuation reading after each single-sample block of a held level, then of a second level. */
std::vector<float> gateTrace (Console4000E& s, float first, int firstLength, float second, int secondLength)
{
    std::vector<float> trace;
    float l = 0.0f, r = 0.0f;
    for (int i = 0; i < firstLength + secondLength; ++i)
    {
        l = r = i < firstLength ? first : second;
        s.process (&l, &r, 1);
        trace.push_back (s.gateReductionDb);
    }
    return trace;
}

int firstTraceIndexAbove (const std::vector<float>& v, int from, float value)
{
    for (int i = from; i < (int) v.size(); ++i)
        if (v[(size_t) i] > value)
            return i;
    return -1;
}

/** Samples after a drop from `fromLevel` until the 5 ms gate detector falls to `toDb`. */
int detectorFallSamples (float fromLevel, float toDb)
{
    const double r = std::exp (-1.0 / (0.005 * rate));
    return (int) std::ceil (std::log (std::pow (10.0, toDb / 20.0) / fromLevel) / std::log (r));
}
} // namespace

TEST (Console4000E, DefaultsGiveMakeUpAndSaturatorGainOnly)
{
    for (double hz : { 100.0, 1000.0, 8000.0 })
    {
        auto s = makeStrip();
        EXPECT_NEAR (stripGainDb (s, hz), defaultGainDb + dcBlockerDb (hz), 0.003f) << hz;
        EXPECT_EQ (s.compReductionDb, 0.0f);
        EXPECT_EQ (s.gateReductionDb, 0.0f);
    }
    // -10 dBFS stays below the +1 dB threshold's knee: no compression.
    auto s = makeStrip();
    EXPECT_NEAR (stripGainDb (s, 1000.0, 0.3162f), defaultGainDb, 0.02f);
    EXPECT_EQ (s.compReductionDb, 0.0f);
}

TEST (Console4000E, EqualiserBandsHitTheirGains)
{
    struct Case
    {
        const char* name;
        std::function<void (Console4000E&)> setUp;
        double hz;
        float expectedDb;
    };
    // Positions chosen to land the bands on round frequencies: 200 x 12.5^k = 1000 and so on.
    const float lmf1k = std::log (5.0f) / std::log (12.5f), hmf3k = std::log (5.0f) / std::log (11.666667f);
    const float lf100 = std::log (100.0f / 30.0f) / std::log (15.0f), hf8k = std::log (8000.0f / 1500.0f) / std::log (10.666667f);
    const Case cases[] {
        { "lmf +10", [&] (Console4000E& s) { s.lmfGain = 10.0f; s.lmfFreq = lmf1k; }, 1000.0, 10.0f },
        { "lmf -12 brown", [&] (Console4000E& s) { s.lmfGain = -12.0f; s.lmfFreq = lmf1k; s.eqType = 1; }, 1000.0, -12.0f },
        { "hmf +6", [&] (Console4000E& s) { s.hmfGain = 6.0f; s.hmfFreq = hmf3k; }, 3000.0, 6.0f },
        { "lf bell -8", [&] (Console4000E& s) { s.lfGain = -8.0f; s.lfFreq = lf100; s.lfBell = true; }, 100.0, -8.0f },
        { "hf bell +9", [&] (Console4000E& s) { s.hfGain = 9.0f; s.hfFreq = hf8k; s.hfBell = true; }, 8000.0, 9.0f },
        { "lf shelf +12", [&] (Console4000E& s) { s.lfGain = 12.0f; s.lfFreq = 1.0f; }, 25.0, 12.0f },
        { "hf shelf -10", [&] (Console4000E& s) { s.hfGain = -10.0f; s.hfFreq = 0.0f; }, 16000.0, -10.0f },
        { "eq out", [&] (Console4000E& s) { s.lmfGain = 10.0f; s.lmfFreq = lmf1k; s.eqIn = false; }, 1000.0, 0.0f },
        { "eq in side chain", [&] (Console4000E& s) { s.lmfGain = 10.0f; s.lmfFreq = lmf1k; s.eqSc = true; }, 1000.0, 0.0f },
        { "eq before dynamics", [&] (Console4000E& s) { s.lmfGain = 10.0f; s.lmfFreq = lmf1k; s.eqPre = true; }, 1000.0, 10.0f },
    };
    for (const auto& c : cases)
    {
        auto s = makeStrip (c.setUp);
        EXPECT_NEAR (stripGainDb (s, c.hz), c.expectedDb + defaultGainDb, 0.3f) << c.name;
    }

    // "Black" bells are wider at low gain than "Brown" ones: more gain an octave away.
    auto black = makeStrip ([&] (Console4000E& s) { s.lmfGain = 5.0f; s.lmfFreq = lmf1k; });
    auto brown = makeStrip ([&] (Console4000E& s) { s.lmfGain = 5.0f; s.lmfFreq = lmf1k; s.eqType = 1; });
    EXPECT_GT (stripGainDb (black, 2000.0), stripGainDb (brown, 2000.0) + 0.5f);
}

TEST (Console4000E, FiltersCutAndFadeOut)
{
    // hpf at full scale is 350 Hz, lpf at full scale 3 kHz, both 12 dB per octave.
    auto s = makeStrip ([] (Console4000E& c) { c.hpf = 1.0f; c.lpf = 1.0f; });
    EXPECT_NEAR (stripGainDb (s, 350.0), -3.0f + defaultGainDb, 0.3f);
    EXPECT_LT (stripGainDb (s, 50.0), -30.0f);
    EXPECT_LT (stripGainDb (s, 15000.0), -25.0f);

    // Filters in the side chain leave the main path flat; listen then plays the filtered side chain.
    auto sc = makeStrip ([] (Console4000E& c) { c.hpf = 1.0f; c.filtSc = true; });
    EXPECT_NEAR (stripGainDb (sc, 50.0), defaultGainDb + dcBlockerDb (50.0), 0.005f);
    auto listen = makeStrip ([] (Console4000E& c) { c.hpf = 1.0f; c.filtSc = true; c.listen = true; });
    EXPECT_LT (stripGainDb (listen, 50.0), -30.0f);
    EXPECT_NEAR (stripGainDb (listen, 5000.0), 0.0f, 0.05f);

    // Taking the high-pass out fades it over about 15 ms instead of switching.
    auto fade = makeStrip ([] (Console4000E& c) { c.hpf = 1.0f; });
    auto in = makeSine (rate, 50.0, 48000, 2, 0.1f);
    auto out = in;
    runCore (fade, out, 480);
    EXPECT_LT (rms (out, 0, 24000, 24000), 0.003f);
    fade.hpf = 0.0f;
    auto more = in;
    runCore (fade, more, 48);
    const float early = rms (more, 0, 0, 96), late = rms (more, 0, 24000, 24000);
    EXPECT_LT (early, 0.5f * late);
    EXPECT_NEAR (toDb (late / rms (in, 0, 24000, 24000)), defaultGainDb + dcBlockerDb (50.0), 0.005f);
}

TEST (Console4000E, FaderMutesAndPhaseFadesThroughSilence)
{
    auto muted = makeStrip ([] (Console4000E& s) { s.fader = -59.95f; });
    auto b = makeVocalLike (rate, 24000);
    runCore (muted, b, 256);
    EXPECT_EQ (peak (b, 0), 0.0f);

    // Fader and trim are plain gains after everything else.
    auto trimmed = makeStrip ([] (Console4000E& s) { s.fader = -6.0f; s.trim = 3.0f; });
    EXPECT_NEAR (stripGainDb (trimmed, 1000.0), -3.0f + defaultGainDb, 0.01f);

    // Muting in flight fades out with a 15 ms time constant.
    auto fading = makeStrip();
    auto tone = makeSine (rate, 1000.0, 4800 + 24000, 2, 0.1f);
    fading.process (tone.getWritePointer (0), tone.getWritePointer (1), 4800);
    fading.fader = -60.0f;
    fading.process (tone.getWritePointer (0, 4800), tone.getWritePointer (1, 4800), 24000);
    EXPECT_GT (peak (tone, 0, 4800, 48), 0.09f);
    EXPECT_NEAR (peak (tone, 0, 4800 + 720 - 24, 48), 0.1f * std::exp (-1.0f), 0.004f);
    EXPECT_LT (peak (tone, 0, 4800 + 23000, 1000), 1.0e-9f);

    // Polarity: projection of the output on the input, one 1 kHz period at a time.
    auto flip = makeStrip();
    auto in = makeSine (rate, 1000.0, 14400, 1, 0.1f);
    auto out = in;
    flip.process (out.getWritePointer (0), nullptr, 4800);
    flip.phase = true;
    flip.process (out.getWritePointer (0, 4800), nullptr, 9600);
    auto projection = [&] (int start) {
        double num = 0.0, den = 0.0;
        for (int i = start; i < start + 48; ++i)
        {
            num += (double) out.getSample (0, i) * in.getSample (0, i);
            den += (double) in.getSample (0, i) * in.getSample (0, i);
        }
        return num / den;
    };
    EXPECT_NEAR (projection (4800 - 48), 1.0, 0.02);
    // The smoothed polarity crosses zero after 15 ms x ln 2, about 10.4 ms.
    EXPECT_NEAR (projection (4800 + 499 - 24), 0.0, 0.06);
    EXPECT_NEAR (projection (14400 - 48), -1.0, 0.02);
}

TEST (Console4000E, CompressorRatioEnds)
{
    // Full ratio and threshold -20 dB: limiting, so 4 dB more input gives about the same output.
    auto level = [] (float ratio, float amplitude, float* reduction) {
        auto s = makeStrip ([ratio] (Console4000E& c) { c.compRatio = ratio; c.compThresh = 1.0f; c.compRelease = 0.0f; });
        auto in = makeSine (rate, 1000.0, 24000, 2, amplitude);
        auto out = in;
        runCore (s, out, 256);
        *reduction = s.compReductionDb;
        return toDb (amplitudeAt (out, 0, rate, 1000.0, 12000, 12000));
    };
    float red1 = 0.0f, red2 = 0.0f;
    const float loud = level (1.0f, 0.3162f, &red1), louder = level (1.0f, 0.5012f, &red2);
    EXPECT_NEAR (red1, 0.999f * 10.0f, 0.2f);
    EXPECT_NEAR (red2, 0.999f * 14.0f, 0.2f);
    EXPECT_NEAR (louder - loud, 0.0f, 0.3f);

    // Ratio 0: no compression and no make-up, whatever the level.
    float red0 = 1.0f;
    EXPECT_NEAR (level (0.0f, 0.3162f, &red0), toDb (0.3162f) + toDb (1.00083f), 0.1f);
    EXPECT_EQ (red0, 0.0f);
}

TEST (Console4000E, LinkSharesOneDetector)
{
    for (bool link : { true, false })
    {
        auto s = makeStrip ([link] (Console4000E& c) { c.compThresh = 1.0f; c.compRatio = 0.75f; c.link = link; });
        auto in = makeSine (rate, 1000.0, 24000, 2, 0.5f);
        in.applyGain (1, 0, 24000, 0.01f);
        auto out = in;
        runCore (s, out, 256);
        const float quietGain = gainDbAt (in, out, 1, rate, 1000.0, 12000, 12000);
        if (link)
            EXPECT_LT (quietGain, 0.0f); // the loud left channel turns the quiet right one down
        else
            EXPECT_GT (quietGain, 5.0f); // alone, the quiet channel only gets the make-up
    }
}

TEST (Console4000E, GateHoldsThenClosesAtItsRate)
{
    // Gate 1, threshold -18 dB, range 20 dB, release 0.1 x 40^0.4 s.
    auto s = makeStrip ([] (Console4000E& c) { c.gateIn = true; c.gateThresh = 0.3f; });
    const float loud = 0.3162f;
    const auto trace = gateTrace (s, loud, 4800, 0.0f, 48000);
    EXPECT_EQ (trace[4799], 0.0f);

    const int below = 4800 + detectorFallSamples (loud, -18.0f);
    const int closing = firstTraceIndexAbove (trace, 4800, 0.0f);
    EXPECT_NEAR (closing - below, 960, 3); // 20 ms hold
    const float closingRate = 20.0f / (0.1f * std::pow (40.0f, 0.4f) * (float) rate);
    EXPECT_NEAR (trace[(size_t) closing + 4800] - trace[(size_t) closing], 4800.0f * closingRate, 0.01f);
    EXPECT_NEAR (trace.back(), 20.0f, 1.0e-4f);
}

TEST (Console4000E, GateTwoHasHysteresisAndLongerHold)
{
    const float loud = 0.3162f, between = std::pow (10.0f, -20.0f / 20.0f), quiet = std::pow (10.0f, -30.0f / 20.0f);

    // -20 dB sits between the -18 dB threshold and the -22 dB closing threshold of "Gate 2":
    // an open gate stays open there, while "Gate 1" closes after its hold.
    for (int mode : { 1, 2 })
    {
        auto s = makeStrip ([mode] (Console4000E& c) { c.gateIn = true; c.gateThresh = 0.3f; c.gateMode = mode; });
        const auto trace = gateTrace (s, loud, 4800, between, 24000);
        if (mode == 2)
            EXPECT_EQ (trace.back(), 0.0f);
        else
            EXPECT_GT (trace.back(), 10.0f);
    }

    // Falling to -30 dB, "Gate 2" starts its 40 ms hold only 4 dB below the threshold.
    auto s = makeStrip ([] (Console4000E& c) { c.gateIn = true; c.gateThresh = 0.3f; c.gateMode = 2; });
    const auto trace = gateTrace (s, loud, 4800, quiet, 24000);
    const int below = 4800 + detectorFallSamples (loud, -22.0f);
    EXPECT_NEAR (firstTraceIndexAbove (trace, 4800, 0.0f) - below, 1920, 3);

    // "Exp" with range 0 never attenuates.
    auto expander = makeStrip ([] (Console4000E& c) { c.gateIn = true; c.gateMode = 0; c.gateRange = 0.0f; });
    const auto flat = gateTrace (expander, loud, 480, 0.0001f, 4800);
    EXPECT_EQ (*std::max_element (flat.begin(), flat.end()), 0.0f);
}

TEST (Console4000E, EdgeBlocksAndNoAllocation)
{
    auto s = makeStrip ([] (Console4000E& c) { c.gateIn = true; c.drive = 0.7f; c.hpf = 0.4f; c.eqPre = true; c.lfGain = 6.0f; });
    auto b = makeVocalLike (rate, 9600);
    const auto copy = b;
    s.process (b.getWritePointer (0), b.getWritePointer (1), 0);
    s.process (nullptr, b.getWritePointer (1), 100);
    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ (b.getSample (1, i), copy.getSample (1, i));

    RealtimeGuard counter;
    runCore (s, b, 64);
    s.listen = true;
    s.filtSc = true;
    s.eqSc = true;
    runCore (s, b, 64);
    s.reset();
    EXPECT_TRUE (counter.clean());
    EXPECT_TRUE (allFinite (b));

    // One channel: right absent or the same buffer as left.
    auto mono = makeStrip();
    auto same = makeStrip();
    auto x = makeVocalLike (rate, 4800, 1);
    auto y = x;
    mono.process (x.getWritePointer (0), nullptr, 4800);
    same.process (y.getWritePointer (0), y.getWritePointer (0), 4800);
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (x.getSample (0, i), y.getSample (0, i));
}

TEST (Console4000E, FrameRunsMonoLikeALinkedPair)
{
    zarvik::dsp::HwModule<Console4000E> unit ("e4000");
    EXPECT_EQ (unit.getLatencySamples(), 0);

    auto mono = makeVocalLike (rate, 9600, 1);
    const auto [frame, stereo] = monoFrameAndStereoCore<Console4000E> (
        mono, [] (Console4000E& c) { c.compThresh = 0.8f; c.drive = 0.4f; c.gateIn = true; c.lmfGain = 6.0f; }, rate, 128);
    EXPECT_EQ (maxAbsDifference (frame, stereo), 0.0f);
    EXPECT_GT (rms (frame, 0), 0.01f);
}

} // namespace console4000e_test
