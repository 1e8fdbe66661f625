#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "dsp/GhostConvEngine.h"
#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"

#include <chrono>
#include <limits>
#include <memory>
#include <thread>

namespace integration_safety_test
{

using namespace zarvik;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** Every built-in module switched on: each on switch, the limiter, the gate and its suppressor,
    the pitch position, and one unit on each send bus. */
void switchEverythingOn (ZarvikProcessor& p)
{
    for (const auto& module : moduleInfos())
        if (module.enableParam != nullptr)
            test::setParam (p, module.enableParam, 1.0f);
    test::setParam (p, "fx_limiter_bypass", 0.0f);
    test::setParam (p, "fx_gate_suppression", 40.0f);
    test::setParam (p, "demon_sub", 0.5f);
    for (int n = 1; n <= 8; ++n)
        test::setParam (p, ("curve_b" + std::to_string (n) + "_on").c_str(), 1.0f);
    const char* const routed[] = { "verb224x2", "echo201x2", "lumenx3", "spoolx4" };
    for (int bus = 0; bus < 4; ++bus)
    {
        p.getChain().sendRoutes[(size_t) effectKeyIndex (routed[bus])] = bus + 1;
        test::setParam (p, ("send" + std::to_string (bus + 1) + "_level").c_str(), -6.0f);
    }
}

/** Renders until the convolution has its shaped impulse in place, so that nothing is still
    being handed over when a test starts measuring. */
void settle (ZarvikProcessor& p)
{
    const auto warm = test::makeVocalLike (rate, block);
    auto* ghost = dynamic_cast<plimghost::GhostConvEngine*> (&p.getChain().effectModule (6));
    for (int i = 0; i < 400; ++i)
    {
        test::render (p, warm, block);
        if (ghost == nullptr || ! ghost->isRebuildPending())
            break;
        test::runMessageLoopFor (5); // the service timer wakes the shaping thread
    }
    for (int i = 0; i < 10; ++i)
    {
        test::runMessageLoopFor (5); // the service timer wakes the shaping thread
        test::render (p, warm, block);
    }
}
} // namespace

/** A vocal with a burst of NaN and infinities in its middle (or, as reference, the same
    vocal with silence in place of the burst), followed by `quiet` samples of silence. */
juce::AudioBuffer<float> vocalWithBurst (int quiet, bool burst)
{
    constexpr int voiced = 24000;
    juce::AudioBuffer<float> in (2, voiced + quiet);
    in.clear();
    const auto vocal = test::makeVocalLike (rate, voiced);
    for (int ch = 0; ch < 2; ++ch)
        in.copyFrom (ch, 0, vocal, ch, 0, voiced);
    constexpr float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (int i = 9000; i < 9300; ++i)
        for (int ch = 0; ch < 2; ++ch)
            in.setSample (ch, i, burst ? (i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf)) : 0.0f);
    return in;
}

TEST (ChainIntegration, NonFiniteBurstAtTheInputIsHeardAsSilenceWithEveryModuleOn)
{
    juce::AudioBuffer<float> outs[2];
    for (int run = 0; run < 2; ++run)
    {
        auto p = std::make_unique<ZarvikProcessor>();
        switchEverythingOn (*p);
        p->setNonRealtime (true); // an offline bounce: deterministic pitch tracking
        p->prepareToPlay (rate, block);
        settle (*p);
        p->reset();
        outs[run] = test::render (*p, vocalWithBurst (24000, run == 0), block);
    }
    ASSERT_TRUE (test::allFinite (outs[0]));
    EXPECT_GT (test::rms (outs[0], 0, 12000, 12000), 1.0e-3f); // still sounding after the burst
    // No unit keeps anything of the burst: the output is the one of a silent gap.
    EXPECT_LT (test::maxAbsDifference (outs[0], outs[1]), 1.0e-6f);
}

TEST (ChainIntegration, TailsAfterANonFiniteBurstDecay)
{
    // One instance of every kind: the numbered copies would only cascade the echoes, whose
    // chained tails rise for seconds before they fall.
    auto p = std::make_unique<ZarvikProcessor>();
    test::switchAllModulesOff (*p);
    for (const auto& module : moduleInfos())
        if (module.enableParam != nullptr && juce::String (module.id).containsChar ('x') == false)
            test::setParam (*p, module.enableParam, 1.0f);
    test::setParam (*p, "fx_limiter_bypass", 0.0f);
    p->setNonRealtime (true); // an offline bounce: deterministic pitch tracking
    p->prepareToPlay (rate, block);
    settle (*p);

    const auto out = test::render (*p, vocalWithBurst (4 * 48000, true), block);
    ASSERT_TRUE (test::allFinite (out));
    const float early = test::rms (out, 0, 24000, 24000);
    const float late = test::rms (out, 0, out.getNumSamples() - 4800, 4800);
    EXPECT_LT (late, 0.1f * early);
    for (int i = 0; i < ChainEngine::numSlots; ++i)
        EXPECT_TRUE (std::isfinite (p->getChain().peakOut[(size_t) i].load())) << i;
}

TEST (ChainIntegration, EveryModuleOnAllocatesNothingOnTheAudioPath)
{
    auto p = std::make_unique<ZarvikProcessor>();
    switchEverythingOn (*p);
    p->setNonRealtime (true); // an offline bounce: deterministic pitch tracking
    p->prepareToPlay (rate, block);
    settle (*p);

    auto buffer = test::makeVocalLike (rate, 4 * block);
    juce::MidiBuffer midi;
    test::RealtimeGuard allocs;
    for (int i = 0; i < 20; ++i)
    {
        if (i == 10)
        {
            const test::RealtimeGuard::Pause messageThread;
            test::setParam (*p, "pre1073_gain", 12.0f); // settings moving between blocks
        }
        p->processBlock (buffer, midi);
    }
    EXPECT_TRUE (allocs.clean());
}

TEST (ChainIntegration, ReportedLatencyIsTheMeasuredDelayInEachProcessingMode)
{
    struct Case
    {
        bool live;
        float mixPercent;
    };
    for (const auto& c : { Case { true, 100.0f }, Case { false, 100.0f }, Case { true, 50.0f }, Case { false, 50.0f } })
    {
        auto p = std::make_unique<ZarvikProcessor>();
        test::switchAllModulesOff (*p);
        // The modules that delay, plus ones without latency around them. Units whose filters or
        // modulated heads smear an impulse (the preamp's oversampler, the tape's wow) move its
        // peak by their group delay, which is no latency; their own tests measure their delays.
        test::setParam (*p, "fx_limiter_bypass", 0.0f);
        for (auto* id : { "eqp1a_on", "curve_on", "tair_on", "tlim_on" })
            test::setParam (*p, id, 1.0f);
        test::setParam (*p, "fx_mix", c.mixPercent);
        p->setProcessingMode (c.live);
        p->setNonRealtime (true); // an offline bounce: deterministic pitch tracking
        p->prepareToPlay (rate, block);
        const int reported = p->getLatencySamples();
        EXPECT_GT (reported, 0);

        const auto out = test::render (*p, test::makeImpulse (8192, 1000), block);
        EXPECT_EQ (test::impulseLatency (out, 0) - 1000, reported) << c.live << " " << c.mixPercent;
        EXPECT_EQ (p->getLastTotalLatency(), reported);
    }
}

TEST (ChainIntegration, LiveModeShortensTheLimiterLookahead)
{
    auto p = std::make_unique<ZarvikProcessor>();
    test::switchAllModulesOff (*p);
    test::setParam (*p, "fx_limiter_bypass", 0.0f);
    p->setProcessingMode (false);
    p->setNonRealtime (true); // an offline bounce: deterministic pitch tracking
    p->prepareToPlay (rate, block);
    const int mixing = p->getLatencySamples();
    p->setProcessingMode (true);
    // The audio thread puts the live limiter in place and the message thread reports it.
    const auto quiet = test::makeVocalLike (rate, block);
    EXPECT_TRUE (test::runMessageLoopUntil ([&]
    {
        test::render (*p, quiet, block);
        return p->getLatencySamples() != mixing;
    }, 2000));
    EXPECT_EQ (mixing, 96);                 // 2 ms at 48 kHz
    EXPECT_EQ (p->getLatencySamples(), 5); // 0.1 ms, halves to even
}

} // namespace integration_safety_test
