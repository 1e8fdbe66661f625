// The host-style stress run through the built VST3, loaded with JUCE's hosting as a host
// loads it: random automation of every parameter at every block, block sizes from 1 to 4096
// at three rates, state saved and restored mid-play and a switch to offline rendering and back.

#include "ZuriVst3.h"
#include "support/HostStress.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <tuple>

namespace
{
using zarvik::test::loadZuri;

zarvik::test::StressRun vst3Run (std::uint32_t seed, double rate, int block, bool automatableOnly)
{
    zarvik::test::StressRun run;
    run.seed = seed;
    run.sampleRate = rate;
    run.blockSize = block;
    run.numBlocks = block == 1 ? 6 : juce::jlimit (4, 12, 4096 / block);
    run.automatableOnly = automatableOnly;
    // A host switching to an offline bounce: processing stops, the mode changes, it prepares again.
    run.switchMode = [rate, block] (juce::AudioProcessor& p)
    {
        p.releaseResources();
        p.setNonRealtime (! p.isNonRealtime());
        p.prepareToPlay (rate, block);
    };
    run.afterRestore = [] (juce::AudioProcessor&) { zarvik::test::runMessageLoopFor (20); };
    return run;
}

class HostStressVst3 : public ::testing::TestWithParam<std::tuple<double, int>>
{
};
} // namespace

TEST_P (HostStressVst3, RandomAutomationKeepsTheOutputFiniteAndBelowTheCeiling)
{
    const auto [rate, block] = GetParam();
    auto plugin = loadZuri (rate, block);
    ASSERT_NE (plugin, nullptr);
    for (const bool automatableOnly : { true, false })
        for (const std::uint32_t seed : { 3u })
        {
            const auto run = vst3Run (seed + (std::uint32_t) block * 7u, rate, block, automatableOnly);
            const auto outcome = zarvik::test::runHostStress (*plugin, run);
            EXPECT_EQ (outcome.nonFiniteSamples, 0) << zarvik::test::describe (run) << ": " << outcome.firstFault;
            EXPECT_LE (outcome.peak, zarvik::test::stressCeiling) << zarvik::test::describe (run) << ": " << outcome.firstFault;
        }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, HostStressVst3,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Values (1, 17, 64, 512, 4096)));

TEST (HostStressVst3Hostile, NonFiniteParameterValuesAndInputNeverReachTheOutput)
{
    auto plugin = loadZuri (48000.0, 17);
    ASSERT_NE (plugin, nullptr);
    for (const int block : { 1, 17, 512 })
    {
        auto run = vst3Run (21u + (std::uint32_t) block, 48000.0, block, false);
        run.hostileValueShare = 0.05f;
        run.hostileInputShare = 0.3f;
        const auto outcome = zarvik::test::runHostStress (*plugin, run);
        EXPECT_EQ (outcome.nonFiniteSamples, 0) << zarvik::test::describe (run) << ": " << outcome.firstFault;
        EXPECT_LE (outcome.peak, zarvik::test::stressCeiling) << zarvik::test::describe (run) << ": " << outcome.firstFault;
    }
}
