/*
 * Measures what the curve equaliser does to audio. The tests prepare a module, set its bands,
 * render generated signals through it and compare the gain, taken late enough for filters and
 * detectors to settle, with filter theory or fixed figures. renderModule prepares the module again
 * unless its last option is false, so band settings must survive a prepare, and tests that depend
 * on running state or on the first preparation pass false. Later tests cover the dynamic gain, the
 * output gain, the history rings and meters, and unusable input.
 */
#include <gtest/gtest.h>

#include "dsp/hwcore/CurveModule.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>

namespace curve_module_test
{

using zarvik::dsp::CurveBandSettings;
using zarvik::dsp::CurveModule;
using zarvik::dsp::CurveMode;
using zarvik::dsp::CurveShape;

namespace
{
constexpr double fs = 48000.0;

// Returns a module ready to run. The bypass flag must be cleared because a new module starts
// bypassed, and a bypassed one would make the gain checks meaningless. No band is set here, so a
// fresh module passes its input unchanged.
std::unique_ptr<CurveModule> makeCurve (int blockSize = 512)
{
    auto m = std::make_unique<CurveModule>();
    m->bypassed = false;
    m->prepareModule ({ fs, (juce::uint32) blockSize, 2 });
    return m;
}

// Builds an active band. Fields not passed in, such as mode, dynamic range and threshold, keep the
// defaults of the struct, and callers change them on the result. The default q of 0.5 stands for a
// band Q of 1.
CurveBandSettings band (CurveShape shape, float hz, float gainDb = 0.0f, float q = 0.5f, int slope = 2)
{
    CurveBandSettings s;
    s.active = true;
    s.shape = (int) shape;
    s.frequency = hz;
    s.gain = gainDb;
    s.q = q;
    s.slope = slope;
    return s;
}

/** Steady-state gain of the module at `hz`, measured on the last quarter of the signal. */
float measuredGainDb (const CurveBandSettings& s, double hz, double seconds = 2.0)
{
    auto m = makeCurve();
    m->setBand (0, s);
    // With the default 2 s this is 96000 samples, measured from 72000 on, a window of 0.5 s that
    // still holds ten cycles at 20 Hz. Short runs leave less time to settle: 0.5 s gives a window
    // of only 6000 samples.
    const int total = (int) (seconds * fs);
    const auto in = zarvik::test::makeSine (fs, hz, total);
    const auto out = zarvik::test::renderModule (*m, in, { fs, 512 });
    return zarvik::test::gainDbAt (in, out, 0, fs, hz, total - total / 4, total / 4);
}

/** Steady output over input for a constant (0 Hz) or an alternating (Nyquist) input. */
float edgeGainDb (const CurveBandSettings& s, bool nyquist)
{
    auto m = makeCurve();
    m->setBand (0, s);
    juce::AudioBuffer<float> b (2, 96000);
    // A sine cannot be measured at 0 Hz or at Nyquist, so the input is a constant or flips sign on
    // each sample. Two seconds let the filter settle; the last sample then has the steady
    // magnitude, and abs below removes the sign it has at that odd index.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, nyquist && (i % 2) ? -0.25f : 0.25f);
    const auto out = zarvik::test::renderModule (*m, b, { fs, 512 });
    return zarvik::test::toDb (std::abs (out.getSample (0, out.getNumSamples() - 1)) / 0.25f);
}

/** Butterworth magnitude after the bilinear transform, whose corner is pre-warped onto f0. */
double butterworthDb (int order, bool highPass, double f0, double f)
{
    // Both frequencies go through the same tangent, so at f = f0 the ratio is 1 and the result is
    // -3.01 dB for any order. For a high pass the ratio is inverted: order 2 an octave below a low
    // corner gives r near 2, so -10 log10 (1 + 16) is about -12.3 dB.
    const double ratio = std::tan (juce::MathConstants<double>::pi * f / fs) / std::tan (juce::MathConstants<double>::pi * f0 / fs);
    const double r = highPass ? 1.0 / ratio : ratio;
    return -10.0 * std::log10 (1.0 + std::pow (r, 2.0 * order));
}
} // namespace

//==============================================================================
TEST (CurveModule, PeakingAndShelvingShapesMeetTheirDesignPoints)
{
    struct Case
    {
        CurveShape shape;
        float hz, gain, q;
        double at;
        float expectedDb, tol;
    };
    // The band-pass figure at 100 Hz fits a two-pole filter with a Q near 0.71: a decade from the
    // centre, 10 - 0.1 = 9.9, times 0.71 is about 7.0, and 1 / sqrt (1 + 49) is about -17 dB. The
    // notch row has a wider tolerance because a notch still takes off a little three octaves away.
    const Case cases[] = {
        { CurveShape::bell, 1000.0f, 9.0f, 0.5f, 1000.0, 9.0f, 0.05f },       // centre: full gain
        { CurveShape::bell, 1000.0f, 9.0f, 0.5f, 20.0, 0.0f, 0.1f },          // far away: untouched
        { CurveShape::bell, 3000.0f, -12.0f, 0.8f, 3000.0, -12.0f, 0.05f },
        { CurveShape::bell, 2000.0f, 40.0f, 0.5f, 2000.0, 30.0f, 0.05f },     // designed gain limited to 30 dB
        { CurveShape::lowShelf, 300.0f, 6.0f, 0.5f, 300.0, 3.0f, 0.05f },     // corner: half the shelf
        { CurveShape::lowShelf, 300.0f, 6.0f, 0.5f, 15000.0, 0.0f, 0.05f },
        { CurveShape::highShelf, 4000.0f, -8.0f, 0.5f, 4000.0, -4.0f, 0.05f },
        { CurveShape::highShelf, 4000.0f, -8.0f, 0.5f, 50.0, 0.0f, 0.05f },
        { CurveShape::tiltShelf, 1000.0f, 6.0f, 0.5f, 1000.0, 0.0f, 0.05f },  // the pivot stays put
        { CurveShape::flatTilt, 1000.0f, 6.0f, 0.5f, 1000.0, 0.0f, 0.05f },
        { CurveShape::notch, 1000.0f, 0.0f, 0.5f, 8000.0, 0.0f, 0.3f },
        { CurveShape::bandPass, 1000.0f, 0.0f, 0.5f, 1000.0, 0.0f, 0.05f },   // 0 dB peak
        { CurveShape::bandPass, 1000.0f, 0.0f, 0.5f, 100.0, -17.04f, 0.05f },
        { CurveShape::allPass, 1000.0f, 0.0f, 0.5f, 300.0, 0.0f, 0.02f },
        { CurveShape::allPass, 1000.0f, 0.0f, 0.5f, 1000.0, 0.0f, 0.02f },
        { CurveShape::allPass, 1000.0f, 0.0f, 0.5f, 5000.0, 0.0f, 0.02f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (measuredGainDb (band (c.shape, c.hz, c.gain, c.q), c.at), c.expectedDb, c.tol)
            << "shape " << (int) c.shape << " at " << c.at << " Hz";

    // At its centre a notch leaves almost nothing, so the level in dB has no useful exact value
    // and only an upper bound is checked.
    EXPECT_LT (measuredGainDb (band (CurveShape::notch, 1000.0f), 1000.0), -60.0f);
}

TEST (CurveModule, ShelvesAndTiltsReachTheirFullGainAtTheEdges)
{
    struct Case
    {
        CurveShape shape;
        float gain;
        float dcDb, nyquistDb;
    };
    // A plain shelf moves one edge and leaves the other at 0 dB. A tilt moves both in opposite
    // directions by the set gain, so 6 dB gives a total swing of 12 dB; for the flat tilt each
    // side gets 0.84 x 6 = 5.04 dB.
    const Case cases[] = {
        { CurveShape::lowShelf, 6.0f, 6.0f, 0.0f },
        { CurveShape::highShelf, -8.0f, 0.0f, -8.0f },
        { CurveShape::tiltShelf, 6.0f, -6.0f, 6.0f },
        { CurveShape::flatTilt, 6.0f, -5.04f, 5.04f }, // 0.84 of the gain on either side
    };
    for (const auto& c : cases)
    {
        const auto s = band (c.shape, 1000.0f, c.gain);
        EXPECT_NEAR (edgeGainDb (s, false), c.dcDb, 0.01f) << "shape " << (int) c.shape;
        EXPECT_NEAR (edgeGainDb (s, true), c.nyquistDb, 0.01f) << "shape " << (int) c.shape;
    }

    // Flat Tilt's shelves are broader: an octave below the pivot it has moved less than Tilt Shelf.
    EXPECT_GT (measuredGainDb (band (CurveShape::flatTilt, 1000.0f, 6.0f), 500.0),
               measuredGainDb (band (CurveShape::tiltShelf, 1000.0f, 6.0f), 500.0) + 0.3f);
}

TEST (CurveModule, CutsFallAtTheirSlopeAroundTheCorner)
{
    // q 0.5 is a band Q of 1, which leaves every section at its Butterworth Q.
    for (int slope = 1; slope <= 10; ++slope)
    {
        // The slope setting is an index into this table, not a filter order. Index 0 is the off
        // position, checked separately below, so the loop starts at 1.
        const int order = zarvik::dsp::curveSlopeOrders[(size_t) slope];
        for (const bool lowCut : { true, false })
        {
            const float corner = lowCut ? 400.0f : 2000.0f;
            const auto s = band (lowCut ? CurveShape::lowCut : CurveShape::highCut, corner, 0.0f, 0.5f, slope);
            // The stopband point lies one octave beyond the corner and the passband point three
            // octaves inside it: 200 and 3200 Hz for the low cut, 4000 and 250 Hz for the high
            // cut. The direction flips with the shape, so both cases test the same distances.
            const double octave = lowCut ? corner / 2.0 : corner * 2.0;
            const double pass = lowCut ? corner * 8.0 : corner / 8.0;
            SCOPED_TRACE (::testing::Message() << (lowCut ? "low cut" : "high cut") << " slope " << slope);
            EXPECT_NEAR (measuredGainDb (s, corner, 0.5), -3.01f, 0.05f);
            EXPECT_NEAR (measuredGainDb (s, octave, 0.5), butterworthDb (order, lowCut, corner, octave), 0.1);
            EXPECT_NEAR (measuredGainDb (s, pass, 0.5), butterworthDb (order, lowCut, corner, pass), 0.05);
        }
    }

    zarvik::dsp::CurveCascade c;
    // Each section covers up to two orders. Order 12 needs six; order 7 needs three second-order
    // sections and one for the remaining single order, so four.
    CurveModule::designButterworth (12, true, 100.0, fs, 1.0, c);
    EXPECT_EQ (c.count, 6);
    CurveModule::designButterworth (7, false, 100.0, fs, 1.0, c);
    EXPECT_EQ (c.count, 4);

    // Slope "Off" leaves the signal untouched.
    auto m = makeCurve();
    m->setBand (0, band (CurveShape::lowCut, 1000.0f, 0.0f, 0.5f, 0));
    const auto in = zarvik::test::makeNoise (4096);
    EXPECT_TRUE (zarvik::test::bitExact (zarvik::test::renderModule (*m, in, { fs, 512 }), in));
}

//==============================================================================
TEST (CurveModule, DynamicBandFollowsALevelStep)
{
    for (const float range : { -12.0f, 9.0f })
    {
        SCOPED_TRACE (range);
        auto m = makeCurve();
        auto s = band (CurveShape::bell, 1000.0f, 0.0f, 0.5f);
        s.dynamicRange = range; // threshold 0.5 = -30 dB, attack 30 = 0.79 ms, release 40 = 158 ms
        m->setBand (0, s);

        // -60 dBFS, then -6 dBFS for half a second, then -60 dBFS again.
        const int step = (int) (0.5 * fs), back = (int) fs, total = (int) (2.2 * fs);
        // The sine is made at full scale and scaled afterwards, so its phase runs on through both
        // level changes and only the level steps.
        auto in = zarvik::test::makeSine (fs, 1000.0, total, 2, 1.0f);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < total; ++i)
                in.setSample (ch, i, in.getSample (ch, i) * (i >= step && i < back ? 0.5f : 0.001f));

        const auto out = zarvik::test::renderModule (*m, in, { fs, 480 });
        const auto gainAt = [&] (double fromSec, double toSec) {
            return zarvik::test::gainDbAt (in, out, 0, fs, 1000.0, (int) (fromSec * fs), (int) ((toSec - fromSec) * fs));
        };

        // Level of the loud part: a 0.5 sine detected as about -3 dB, 27 dB over the threshold.
        const float full = range * (float) std::tanh (27.0 / 12.0);
        // tanh (2.25) is about 0.978, so the loud part should reach about -11.7 dB for a range of
        // -12 and 8.8 dB for 9. The range is approached but not reached. The quiet part lies under
        // the threshold and must stay at 0 dB.
        EXPECT_NEAR (gainAt (0.3, 0.5), 0.0f, 0.05f);
        EXPECT_NEAR (gainAt (0.51, 0.53), full, 0.6f);       // attack within a few ms
        EXPECT_NEAR (gainAt (0.8, 1.0), full, 0.4f);
        // Release of 158 ms: still held 50 ms after the drop, part of the way back after 350 ms.
        EXPECT_NEAR (gainAt (1.03, 1.06), full, 0.6f);
        // For the -12 dB range this must lie between about 3.5 and 9.4 dB of cut, which rules out
        // both a release that is already over and one that has barely begun.
        const float midway = gainAt (1.33, 1.37);
        EXPECT_GT (std::abs (midway), 0.3f * std::abs (full));
        EXPECT_LT (std::abs (midway), 0.8f * std::abs (full));
        EXPECT_NEAR (gainAt (2.0, 2.2), 0.0f, 0.1f);           // fully released
    }
}

TEST (CurveModule, DisplayGainMatchesTheAppliedGainAndZeroRangeIsStaticAtOnce)
{
    auto m = makeCurve();
    auto s = band (CurveShape::bell, 1000.0f, 2.0f);
    s.dynamicRange = -10.0f;
    m->setBand (0, s);
    const auto in = zarvik::test::makeSine (fs, 1000.0, (int) fs, 2, 0.25f);
    const auto out = zarvik::test::renderModule (*m, in, { fs, 512 });
    // The display value holds the dynamic part only. The 2 dB static gain of the band is therefore
    // added when it is compared with the measured gain.
    const float display = m->getDisplayGainDb (0);
    EXPECT_LT (display, -5.0f);
    EXPECT_NEAR (zarvik::test::gainDbAt (in, out, 0, fs, 1000.0, (int) (0.8 * fs), (int) (0.2 * fs)), 2.0f + display, 0.1f);

    auto broken = band (CurveShape::bell, 1000.0f);
    broken.frequency = std::numeric_limits<float>::quiet_NaN();
    broken.gain = std::numeric_limits<float>::infinity();
    // The return value says whether the stored band changed. The band stays active on the same
    // centre as band 0, but its gain of 0 dB keeps it out of the later measurements.
    EXPECT_TRUE (m->setBand (1, broken)); // falls back to 1000 Hz and 0 dB instead of poisoning the filter
    EXPECT_EQ (m->getBand (1).frequency, 1000.0f);
    EXPECT_EQ (m->getBand (1).gain, 0.0f);

    s.dynamicRange = 0.0f;
    EXPECT_TRUE (m->setBand (0, s));
    EXPECT_FALSE (m->setBand (0, s)); // an unchanged push leaves the band alone
    const auto nextIn = zarvik::test::makeSine (fs, 1000.0, 9600, 2, 0.25f);
    // Preparing again would clear the running state and hide a dynamic gain that lingers. The
    // window starts after 4800 samples, or 0.1 s, which is shorter than the default release of 158
    // ms, so a gain that merely faded out would still be noticeable.
    const auto next = zarvik::test::renderModule (*m, nextIn, { fs, 512, false }); // running on, not prepared again
    EXPECT_EQ (m->getDisplayGainDb (0), 0.0f);
    EXPECT_NEAR (zarvik::test::gainDbAt (nextIn, next, 0, fs, 1000.0, 4800, 4800), 2.0f, 0.05f);
    EXPECT_TRUE (zarvik::test::allFinite (next));
}

TEST (CurveModule, StereoDynamicsAreIndependentPerChannel)
{
    auto m = makeCurve();
    auto s = band (CurveShape::bell, 1000.0f);
    s.dynamicRange = -12.0f;
    m->setBand (0, s);
    auto in = zarvik::test::makeSine (fs, 1000.0, (int) fs, 2, 0.5f);
    // Right drops to 0.5 x 0.002 = 0.001 or -60 dB, while left stays well above the threshold. A
    // detector shared by both channels would also turn the right one down.
    in.applyGain (1, 0, in.getNumSamples(), 0.002f); // right well under the threshold
    const auto out = zarvik::test::renderModule (*m, in, { fs, 512 });
    const int from = (int) (0.5 * fs), len = (int) (0.5 * fs);
    EXPECT_LT (zarvik::test::gainDbAt (in, out, 0, fs, 1000.0, from, len), -10.0f);
    EXPECT_NEAR (zarvik::test::gainDbAt (in, out, 1, fs, 1000.0, from, len), 0.0f, 0.05f);
    EXPECT_LT (m->getDisplayGainDb (0), -10.0f); // the larger of the two
}

TEST (CurveModule, ModesFilterTheChosenSignal)
{
    struct Case
    {
        CurveMode mode;
        bool antiPhase; // right = -left (pure side) instead of right = left (pure mid)
        float leftDb, rightDb;
    };
    const float g = 6.0f;
    // Identical channels have no side part and opposite ones no mid part. Filtering mid therefore
    // raises both outputs in the first case and does nothing in the second, and side does the
    // reverse. The left and right modes must leave the other channel at 0 dB.
    const Case cases[] = {
        { CurveMode::stereo, false, g, g },   { CurveMode::left, false, g, 0.0f }, { CurveMode::right, false, 0.0f, g },
        { CurveMode::mid, false, g, g },      { CurveMode::mid, true, 0.0f, 0.0f }, { CurveMode::side, false, 0.0f, 0.0f },
        { CurveMode::side, true, g, g },
    };
    for (const auto& c : cases)
    {
        auto m = makeCurve();
        auto s = band (CurveShape::bell, 1000.0f, g);
        s.mode = (int) c.mode;
        m->setBand (0, s);
        auto in = zarvik::test::makeSine (fs, 1000.0, 24000);
        if (c.antiPhase)
            in.applyGain (1, 0, in.getNumSamples(), -1.0f);
        const auto out = zarvik::test::renderModule (*m, in, { fs, 512 });
        SCOPED_TRACE (::testing::Message() << "mode " << (int) c.mode << (c.antiPhase ? " side" : " mid"));
        EXPECT_NEAR (zarvik::test::gainDbAt (in, out, 0, fs, 1000.0, 12000, 12000), c.leftDb, 0.05f);
        EXPECT_NEAR (zarvik::test::gainDbAt (in, out, 1, fs, 1000.0, 12000, 12000), c.rightDb, 0.05f);
    }
}

//==============================================================================
TEST (CurveModule, OutputGainIsLimitedAndSmoothedOver500Samples)
{
    auto m = makeCurve();
    m->setOutputDb (-40.0f);
    EXPECT_DOUBLE_EQ (m->outputGainTarget, 0.0316227766);
    m->setOutputDb (40.0f);
    EXPECT_NEAR (m->outputGainTarget, 31.6227766, 1.0e-6);
    // The last call decides the target used in the render. It is held at -30 dB, so 10^(-30 / 20)
    // = 0.0316 and not the 0.01 that -40 dB would give.
    m->setOutputDb (-40.0f);

    juce::AudioBuffer<float> in (2, 20000);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (in.getWritePointer (ch), 1.0f, in.getNumSamples());
    // No band is set and the input is a constant 1, so the output is the gain curve itself. It
    // starts at 1, and sample 499 is the 500th step, one time constant in: 0.0316 + 0.9684 x
    // 0.3679 is about 0.388. After 20000 samples, 40 time constants, nothing of the start is left.
    const auto ones = zarvik::test::renderModule (*m, in, { fs, 512 });
    const double target = 0.0316227766;
    EXPECT_NEAR (ones.getSample (0, 499), target + (1.0 - target) * std::exp (-1.0), 0.002);
    EXPECT_NEAR (ones.getSample (1, 19999), target, 1.0e-6);
}

TEST (CurveModule, MonoRunsAsTheLeftOfAnIdenticalPairInPieces)
{
    auto stereo = makeCurve (256);
    auto mono = makeCurve (256);
    auto s = band (CurveShape::bell, 800.0f, -6.0f, 0.6f);
    s.dynamicRange = -6.0f;
    stereo->setBand (2, s);
    mono->setBand (2, s);

    const auto single = zarvik::test::makeVocalLike (fs, 8000, 1);
    juce::AudioBuffer<float> pair (2, 8000);
    pair.copyFrom (0, 0, single, 0, 0, 8000);
    pair.copyFrom (1, 0, single, 0, 0, 8000);
    const auto both = zarvik::test::renderModule (*stereo, pair, { fs, 256 });
    // One block longer than the prepared size, run in prepared-size pieces.
    const auto alone = zarvik::test::renderModule (*mono, single, { fs, 8000, false });
    // The match must be exact, so the result may depend neither on the channel count nor on how
    // the signal is cut. The 8000 samples make 31 pieces of 256 and a last one of 64, and filter
    // and detector state must carry across each border.
    for (int i = 0; i < 8000; ++i)
        ASSERT_EQ (alone.getSample (0, i), both.getSample (0, i)) << i;

    // A block without samples must not advance or rewrite the history, so the ring is copied
    // before and after and compared byte for byte.
    juce::AudioBuffer<float> empty (2, 0);
    float before[CurveModule::ringSize];
    mono->readRing (false, before);
    mono->process (empty);
    float after[CurveModule::ringSize];
    mono->readRing (false, after);
    EXPECT_EQ (std::memcmp (before, after, sizeof (before)), 0);
    EXPECT_EQ (mono->getLatencySamples(), 0);
    EXPECT_STREQ (mono->name(), "curve");
}

TEST (CurveModule, HistoryRingsAndMetersFillWithoutLocksOrAllocation)
{
    auto m = makeCurve (300);
    m->setBand (0, band (CurveShape::highShelf, 2000.0f, -6.0f));
    const auto in = zarvik::test::makeNoise (9000, 2, 0.5f, 3);
    juce::AudioBuffer<float> out;

    std::atomic<bool> done { false };
    std::atomic<int> reads { 0 };
    // Reads the post ring and a meter while the main thread renders, as a display would. Its
    // copies may mix older and newer samples, so their content is not checked; the values are
    // compared after the thread has ended.
    std::thread reader ([&] {
        float copy[CurveModule::ringSize];
        while (! done.load())
        {
            m->readRing (true, copy);
            (void) m->getPeakDb (0);
            reads.fetch_add (1);
        }
    });
    out = zarvik::test::renderModule (*m, in, { fs, 300 });
    // Rendering can finish before the new thread has run at all, so the test waits for at least
    // one completed read before it stops the loop.
    while (reads.load() == 0)
        std::this_thread::yield();
    done = true;
    reader.join();

    // Oldest sample first: the rings hold the channel average of the last 2048 samples.
    float pre[CurveModule::ringSize], post[CurveModule::ringSize];
    m->readRing (false, pre);
    m->readRing (true, post);
    // Of the 9000 rendered samples the rings hold the newest 2048, so ring index 0 matches sample
    // 6952. pre is compared with the input and post with the output.
    const int first = 9000 - CurveModule::ringSize;
    for (int i = 0; i < CurveModule::ringSize; ++i)
    {
        ASSERT_FLOAT_EQ (pre[i], 0.5f * (in.getSample (0, first + i) + in.getSample (1, first + i))) << i;
        ASSERT_FLOAT_EQ (post[i], 0.5f * (out.getSample (0, first + i) + out.getSample (1, first + i))) << i;
    }

    // The peak meter reflects the last block of 300 samples, so it is compared with samples 8700
    // to 8999 and not with the loudest sample of the whole run.
    EXPECT_NEAR (m->getPeakDb (1), zarvik::test::toDb (zarvik::test::peak (out, 1, 9000 - 300, 300)), 0.01f);
    // A 0.05 s mean-square smoother that has run for 0.19 s reads within 0.2 dB of the settled level.
    const float outRms = zarvik::test::toDb (zarvik::test::rms (out, 0, 3000, 6000));
    // After 9000 samples, or 0.1875 s, a 0.05 s smoother lacks exp (-3.75), about 2.3 % of the
    // mean square, which is only 0.1 dB. The rest of the tolerance allows for noise that varies
    // between the two averaging windows.
    EXPECT_NEAR (m->getRmsDb (0), outRms, 0.5f);

    // Both blocks are created before the guard, so their own memory does not count. They have the
    // prepared size of 300, and the mono one follows directly on the stereo one without a new
    // prepare.
    auto stereoBlock = zarvik::test::makeNoise (300);
    auto monoBlock = zarvik::test::makeNoise (300, 1);
    zarvik::test::RealtimeGuard allocations;
    m->processModule (stereoBlock);
    m->processModule (monoBlock);
    EXPECT_TRUE (allocations.clean());
}

TEST (CurveModule, UnusableRateBlockSizeAndFrequenciesFallBack)
{
    // Rate 0 runs as 48 kHz, block size 0 as 1; a band above 0.49 x rate sits at 0.49 x rate.
    CurveModule m;
    m.bypassed = false;
    // The false passed to the render below matters: a new prepare with 48 kHz and 9600 samples
    // would replace the fallbacks under test. With a block size of 1 the signal has to pass in
    // pieces of one sample.
    m.prepareModule ({ 0.0, 0, 1 });
    m.setBand (0, band (CurveShape::bell, 30000.0f, 9.0f));
    m.setBand (1, band (CurveShape::bell, 2.0f, -9.0f, 0.8f)); // below 10 Hz: at 10 Hz
    // The test tone is 0.49 x 48000 = 23520 Hz, where the 30 kHz band has to land, so its full 9
    // dB is measured there. The second band at 10 Hz is too far away to change it.
    const auto in = zarvik::test::makeSine (fs, 0.49 * fs, 9600, 1);
    const auto out = zarvik::test::renderModule (m, in, { fs, 9600, false });
    EXPECT_NEAR (zarvik::test::gainDbAt (in, out, 0, fs, 0.49 * fs, 4800, 4800), 9.0f, 0.05f);
    EXPECT_NEAR (CurveModule::cornerHz (2.0f, fs), 10.0, 1.0e-9);
    // The upper limit follows the rate: at 96 kHz it is 47040 Hz, so 30 kHz passes unchanged.
    EXPECT_NEAR (CurveModule::cornerHz (30000.0f, 96000.0), 30000.0, 1.0e-9);
}

} // namespace curve_module_test
