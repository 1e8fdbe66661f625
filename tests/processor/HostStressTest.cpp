// Drives the processor the way hosts do while it plays: random automation of every parameter
// at every block, block sizes from 1 to 4096 at three rates, state saved and restored mid-play
// and a processing-mode change. The output must stay finite and below +24 dBFS throughout.

#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "support/HostStress.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"
#include "processor/EffectKeys.h"

#include <limits>
#include <tuple>
#include <vector>

using namespace zarvik;

namespace
{
/** Blocks per run: enough for the chain to react to its settings, few enough for CI. */
int blocksFor (int blockSize)
{
    // A one-sample block costs the most per sample: the convolution rebuilds its partitions at
    // every change of its settings.
    return blockSize == 1 ? 6 : juce::jlimit (4, 12, 4096 / blockSize);
}

test::StressRun directRun (std::uint32_t seed, double rate, int block, bool automatableOnly)
{
    test::StressRun run;
    run.seed = seed;
    run.sampleRate = rate;
    run.blockSize = block;
    // The count falls as blocks grow, within limits: 64 samples give 12 blocks, 512 give 8, and
    // 4096 would give 1 but is raised to 4. One-sample blocks get 6.
    run.numBlocks = blocksFor (block);
    run.automatableOnly = automatableOnly;
    // Flips the processing mode and the host's non-realtime flag together. The cast to a reference
    // throws if the run is given another kind of processor.
    run.switchMode = [] (juce::AudioProcessor& p)
    {
        auto& zarvik = dynamic_cast<ZarvikProcessor&> (p);
        zarvik.setProcessingMode (! zarvik.isLiveMode());
        zarvik.setNonRealtime (! zarvik.isNonRealtime());
    };
    // Runs the message loop until the load guard is down, or for 2000 ms at most, so that the run
    // does not go on while a restored state is still settling.
    run.afterRestore = [] (juce::AudioProcessor& p)
    {
        auto& guard = dynamic_cast<ZarvikProcessor&> (p).getHostedRack().stateLoadGuard;
        test::runMessageLoopUntil ([&guard] { return ! guard.isActive(); }, 2000);
    };
    return run;
}

// The parameters are the sample rate and the block size, in that order.
class HostStress : public ::testing::TestWithParam<std::tuple<double, int>>
{
};
} // namespace

TEST_P (HostStress, RandomAutomationKeepsTheOutputFiniteAndBelowTheCeiling)
{
    const auto [rate, block] = GetParam();
    // Four runs for each pair of rate and block size: two seeds with automatable parameters only,
    // and two with all of them.
    for (const bool automatableOnly : { true, false })
        for (const std::uint32_t seed : { 1u, 2u })
        {
            ZarvikProcessor p;
            // The block size is mixed into the seed, so each size draws its own sequence and a
            // failure can be repeated: seed 1 with blocks of 17 gives 1 + 17 * 7 = 120.
            const auto run = directRun (seed + (std::uint32_t) block * 7u, rate, block, automatableOnly);
            const auto outcome = test::runHostStress (p, run);
            EXPECT_EQ (outcome.nonFiniteSamples, 0) << test::describe (run) << ": " << outcome.firstFault;
            EXPECT_LE (outcome.peak, test::stressCeiling) << test::describe (run) << ": " << outcome.firstFault;
        }
}

INSTANTIATE_TEST_SUITE_P (RatesAndBlocks, HostStress,
                          ::testing::Combine (::testing::Values (44100.0, 48000.0, 96000.0), ::testing::Values (1, 17, 64, 512, 4096)));

TEST (HostStressHostile, NonFiniteParameterValuesAndInputNeverReachTheOutput)
{
    for (const int block : { 1, 17, 512 })
    {
        ZarvikProcessor p;
        // The last argument lets the run reach parameters that hosts cannot automate as well.
        auto run = directRun (11u + (std::uint32_t) block, 48000.0, block, false);
        run.hostileValueShare = 0.05f;
        run.hostileInputShare = 0.3f;
        const auto outcome = test::runHostStress (p, run);
        EXPECT_EQ (outcome.nonFiniteSamples, 0) << test::describe (run) << ": " << outcome.firstFault;
        EXPECT_LE (outcome.peak, test::stressCeiling) << test::describe (run) << ": " << outcome.firstFault;
    }
}

TEST (HostStressHostile, NonFiniteStateInAnyModuleNeverLeavesItAndDoesNotSilenceIt)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    ZarvikProcessor p;
    // A module without an enable parameter has a null id here and is left as it is.
    for (const auto& module : moduleInfos())
        if (module.enableParam != nullptr)
            test::setParam (p, module.enableParam, 1.0f);
    test::setParam (p, "fx_limiter_bypass", 0.0f);
    p.prepareToPlay (rate, block);
    const auto noise = test::makeNoise (block, 2, 0.5f, 5);
    auto warm = noise;
    juce::MidiBuffer midi;
    // Eight blocks of 256 samples are about 43 ms of sound through the whole chain before the
    // modules are driven one by one.
    for (int i = 0; i < 8; ++i)
    {
        // Processing overwrites the buffer in place, so the noise is copied in again for each
        // block.
        warm.makeCopyOf (noise);
        p.processBlock (warm, midi);
    }

    // These three are not reached through the effect indexes, so they are added by hand before the
    // loop.
    std::vector<dsp::DspModule*> modules { &p.getChain().gate(), &p.getChain().noiseSuppressor(), &p.getChain().secondCompressor() };
    for (int e = 0; e < numEffects; ++e)
        modules.push_back (&p.getChain().effectModule (e));

    for (auto* m : modules)
    {
        SCOPED_TRACE (m->name());
        m->bypassed = false;
        m->resetModule();
        juce::AudioBuffer<float> buffer;
        float before = 0.0f;
        // Keeps the loudest of four blocks as proof that the module passes this noise at all.
        for (int i = 0; i < 4; ++i)
        {
            buffer.makeCopyOf (noise);
            m->processModule (buffer);
            before = juce::jmax (before, buffer.getRMSLevel (0, 0, block));
        }

        // The unit's own process sees NaN and infinities, as if something inside it had made them.
        buffer.makeCopyOf (noise);
        buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
        buffer.setSample (1, 20, std::numeric_limits<float>::infinity());
        buffer.setSample (0, 30, -std::numeric_limits<float>::infinity());
        // The bad samples go in through process itself, while the blocks before and after use
        // processModule. The output of this one block is not checked.
        m->process (buffer);

        // Each pass overwrites this, so only the last of 16 blocks counts. That gives the module
        // about 85 ms to recover its level, though its output must be finite from the first block
        // on.
        float after = 0.0f;
        for (int i = 0; i < 16; ++i)
        {
            buffer.makeCopyOf (noise);
            m->processModule (buffer);
            ASSERT_TRUE (test::allFinite (buffer)) << "block " << i << " after the injection";
            after = buffer.getRMSLevel (0, 0, block);
        }
        // A module that was already this quiet before the injection cannot show whether it
        // recovered, so it is judged only on finite output.
        if (before > 1.0e-4f)
        {
            EXPECT_GT (after, 1.0e-4f) << "the module went silent for good";
        }
    }
}

TEST (HostStressHostile, NonFiniteInputNeverLeavesTheBypassedOrUnpreparedProcessor)
{
    // Builds a new buffer on every call, because the processor writes its output over the one it
    // is given.
    const auto hostile = []
    {
        auto b = test::makeNoise (512, 2, 0.5f, 9);
        b.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
        b.setSample (1, 7, std::numeric_limits<float>::infinity());
        b.setSample (0, 500, -std::numeric_limits<float>::infinity());
        return b;
    };
    juce::MidiBuffer midi;

    // This one never gets prepareToPlay, so the bad samples must be dealt with before any rate or
    // block size is known.
    ZarvikProcessor unprepared;
    auto buffer = hostile();
    unprepared.processBlock (buffer, midi);
    EXPECT_TRUE (test::allFinite (buffer));

    ZarvikProcessor p;
    p.prepareToPlay (48000.0, 512);
    // Four blocks in a row would also show a bad value that was held back in one block and let out
    // in a later one.
    for (int i = 0; i < 4; ++i)
    {
        buffer = hostile();
        p.processBlockBypassed (buffer, midi);
        EXPECT_TRUE (test::allFinite (buffer)) << "block " << i;
    }
}
