#include <gtest/gtest.h>

#include "dsp/pitch/TuneCore.h"

#include <cmath>
#include <vector>

using zarvik::dsp::TuneCore;

namespace
{
/** Feeds `blocks` blocks of 256 samples of a two-tone signal; calls check after each. */
template <typename Check>
void feedTwoTones (TuneCore& core, double f1, double f2, double a2, double phase, int blocks, Check&& check)
{
    const double twoPi = 2.0 * 3.14159265358979323846;
    std::vector<float> x (256);
    long index = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (auto& v : x)
        {
            v = (float) (0.3 * (std::sin (twoPi * f1 * (double) index / 48000.0) + a2 * std::sin (twoPi * f2 * (double) index / 48000.0 + phase)));
            ++index;
        }
        core.processBlock (x.data(), 256);
        check (b);
    }
}
} // namespace

TEST (TunePitchAnalysis, RefinedLagStaysWithinHalfASampleOfTheChosenLag)
{
    // On this frame the chosen lag sits at the edge of the search (not a local minimum), where
    // an unbounded parabola moved the period by more than six samples.
    TuneCore core;
    core.configure (48000.0);
    core.setParameters ({}, 0.0f);
    int checked = 0;
    feedTwoTones (core, 92.512641326415647, 139.28289560844061, 0.32626400539698797, 3.5035805563683624, 12, [&] (int block)
    {
        const int T = core.getChosenLag();
        if (T <= 0 || core.getDetectedHz() <= 0.0f)
            return;
        ++checked;
        EXPECT_LE (std::abs (48000.0 / core.getDetectedHz() - T), 0.5001) << "block " << block << " lag " << T;
    });
    EXPECT_GT (checked, 3);
}

TEST (TunePitchAnalysis, SilenceGivesNoPitchAndSteadyTonesTheirOwn)
{
    TuneCore core;
    core.configure (48000.0);
    core.setParameters ({}, 0.0f);
    std::vector<float> silence (256, 0.0f);
    for (int b = 0; b < 10; ++b)
        core.processBlock (silence.data(), 256);
    EXPECT_EQ (core.getDetectedHz(), 0.0f);
    EXPECT_EQ (core.getConfidence(), 0.0f);
    EXPECT_FALSE (core.isValid());

    // A tone inside the range is found and valid.
    feedTwoTones (core, 196.0, 392.0, 0.5, 0.2, 12, [] (int) {});
    EXPECT_NEAR (core.getDetectedHz(), 196.0f, 0.2f);
    EXPECT_TRUE (core.isValid());
    EXPECT_GT (core.getConfidence(), 0.95f);
}

TEST (TunePitchAnalysis, FirstDipWinsOverDeeperMultiples)
{
    // A steady 300 Hz tone dips at 160, 320 and 480 samples; the first is taken.
    TuneCore core;
    core.configure (48000.0);
    core.setParameters ({}, 0.0f);
    feedTwoTones (core, 300.0, 900.0, 0.3, 0.0, 12, [] (int) {});
    EXPECT_EQ (core.getChosenLag(), 160);
    EXPECT_NEAR (core.getDetectedHz(), 300.0f, 0.2f);
}
