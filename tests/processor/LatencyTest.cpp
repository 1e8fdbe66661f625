#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "params/ParamSpec.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace zarvik;

namespace
{
/** A processor rendering offline, so that the pitch tracker analyses on the rendering thread. */
std::unique_ptr<ZarvikProcessor> makeProcessor()
{
    auto p = std::make_unique<ZarvikProcessor>();
    p->setNonRealtime (true);
    p->millisecondClock = &test::fakeClock;
    return p;
}

/** The switch of every built-in module that has one, and the output limiter's. */
std::vector<std::string> moduleSwitches()
{
    std::vector<std::string> ids;
    for (const auto& m : moduleInfos())
        if (m.enableParam != nullptr)
            ids.emplace_back (m.enableParam);
    return ids;
}

bool isExtraInstance (const std::string& id)
{
    return id.find ("x2_") != std::string::npos || id.find ("x3_") != std::string::npos || id.find ("x4_") != std::string::npos;
}

/** An equaliser's phase moves an impulse's peak without delaying the signal; the air
    enhancer's large boosts in the default rack move it by more than a sample, so rack
    measurements take the air enhancer flat. */
void flattenAirEnhancer (ZarvikProcessor& p)
{
    test::setParam (p, "tair_mid", 0.0f);
    test::setParam (p, "tair_high", 0.0f);
}

void switchOn (ZarvikProcessor& p, const std::string& id)
{
    test::setParam (p, id.c_str(), 1.0f);
    if (id.rfind ("tape", 0) == 0) // the record path: wow would swing the delay by design
        test::setParam (p, (id.substr (0, id.size() - 3) + "_mode").c_str(), 1.0f);
    if (id == "demon_on")
    {
        // The voices are transposed copies from rotating delay taps, with no fixed delay to
        // report; what lines up with the rest is the harmoniser's own dry part.
        test::setParam (p, "demon_lower_mix", 0.0f);
        test::setParam (p, "demon_upper_mix", 0.0f);
        test::setParam (p, "demon_dry_mix", 1.0f);
    }
}

struct Delay
{
    int reported = 0;
    double exact = 0.0, measured = 0.0;
};

/** Prepares for the rate and mode, then sends a quiet impulse (below every threshold of the
    dynamics, even after the gain of every module) through the processor and measures its
    delay: the peak of the first strong arrival, since echoes, reverbs and doubled voices of
    the modules follow later. */
Delay measureDelay (ZarvikProcessor& p, double rate, bool live)
{
    p.setProcessingMode (live);
    p.prepareToPlay (rate, 512);
    Delay d;
    d.reported = p.getLatencySamples();
    d.exact = p.getChain().exactLatencySamples();

    const int at = (int) (0.1 * rate); // past the smoothing of every setting
    juce::AudioBuffer<float> in (2, at + d.reported + 512);
    in.clear();
    in.setSample (0, at, 1.0e-4f);
    in.setSample (1, at, 1.0e-4f);
    auto out = test::render (p, in, 512);
    EXPECT_EQ (p.getLastTotalLatency(), d.reported);

    const float loudest = test::peak (out, 0, at);
    int first = at;
    while (first < out.getNumSamples() && std::abs (out.getSample (0, first)) < 0.3f * loudest)
        ++first;
    juce::AudioBuffer<float> arrival (1, juce::jmin (out.getNumSamples(), first + 8));
    arrival.copyFrom (0, 0, out, 0, 0, arrival.getNumSamples());
    d.measured = test::impulseDelaySamples (arrival, 0, at);
    return d;
}

struct Mode
{
    double rate;
    bool live;
};

const Mode modes[] { { 44100.0, true }, { 44100.0, false }, { 48000.0, true }, { 48000.0, false }, { 96000.0, true }, { 96000.0, false } };

std::string where (const std::string& what, const Mode& m)
{
    return what + " at " + std::to_string ((int) m.rate) + (m.live ? " live" : " mixing");
}
} // namespace

TEST (Latency, EveryModuleReportsTheDelayItHas)
{
    for (const auto& mode : modes)
    {
        auto p = makeProcessor();
        for (const auto& id : moduleSwitches())
        {
            if (isExtraInstance (id)) // the same code as the first instance
                continue;
            test::switchAllModulesOff (*p);
            switchOn (*p, id);
            const auto d = measureDelay (*p, mode.rate, mode.live);
            EXPECT_EQ (d.reported, (int) std::lround (d.measured)) << where (id, mode);
            // The preamp and the clipper delay by a fraction of a sample, which their dry paths take too.
            if (id == "pre1073_on" || id == "clip_on")
            {
                EXPECT_NEAR (d.exact, d.measured, 0.05) << where (id, mode);
                EXPECT_GT (d.reported, 0) << where (id, mode);
            }
        }

        test::switchAllModulesOff (*p);
        test::setParam (*p, "fx_limiter_bypass", 0.0f);
        const auto limiter = measureDelay (*p, mode.rate, mode.live);
        EXPECT_EQ (limiter.reported, (int) std::lround (limiter.measured)) << where ("limiter", mode);
    }
}

TEST (Latency, TheDefaultRackAndEveryModuleOnReportTheirTotalDelay)
{
    for (const auto& mode : modes)
    {
        auto p = makeProcessor();
        p->resetRackToDefaults();
        flattenAirEnhancer (*p);
        const auto rack = measureDelay (*p, mode.rate, mode.live);
        EXPECT_EQ (rack.reported, (int) std::lround (rack.measured)) << where ("default rack", mode);
        EXPECT_GT (rack.reported, 0) << where ("default rack", mode);

        test::switchAllModulesOff (*p);
        for (const auto& id : moduleSwitches())
            if (! isExtraInstance (id))
                switchOn (*p, id);
        test::setParam (*p, "fx_limiter_bypass", 0.0f);
        flattenAirEnhancer (*p);
        // Two all-pass oversamplers in a row (the preamp and the clipper) peak up to half a
        // sample earlier than the sum of their own peaks, so the whole chain lies within a
        // sample of its report rather than rounding to it.
        const auto all = measureDelay (*p, mode.rate, mode.live);
        EXPECT_LT (std::abs (all.reported - all.measured), 1.0) << where ("every module", mode);
        EXPECT_GT (all.reported, rack.reported) << where ("every module", mode);
    }
}

TEST (Latency, HalfGlobalMixOverTheDelayingModulesDoesNotComb)
{
    // The preamp (a fractional delay), the brickwall limiter, the tape machine and the output
    // limiter at a quiet level: half dry, half through them, the mix is the mean of the two
    // only when the dry path is delayed by their whole delay, fraction included; any
    // misalignment combs it below that.
    for (const auto& mode : modes)
    {
        auto p = makeProcessor();
        test::switchAllModulesOff (*p);
        for (const char* id : { "pre1073_on", "tlim_on", "tape_on" })
            test::setParam (*p, id, 1.0f);
        test::setParam (*p, "tape_mode", 0.0f); // "Thru": the head delay alone
        test::setParam (*p, "fx_limiter_bypass", 0.0f);
        p->setProcessingMode (mode.live);

        const int n = (int) (0.5 * mode.rate);
        const auto sweep = test::makeLogSweep (mode.rate, 50.0, 20000.0, n, 2, 0.05f);
        juce::AudioBuffer<float> in (2, n + 4096);
        in.clear();
        for (int ch = 0; ch < 2; ++ch)
            in.copyFrom (ch, 0, sweep, ch, 0, n);
        const auto renderAt = [&] (float mixPercent)
        {
            test::setParam (*p, "fx_mix", mixPercent);
            p->prepareToPlay (mode.rate, 512);
            p->reset();
            return test::render (*p, in, 512);
        };
        const auto wet = renderAt (100.0f), half = renderAt (50.0f), dry = renderAt (0.0f);
        for (double hz = 250.0; hz <= 16000.0; hz *= std::pow (2.0, 1.0 / 6.0))
        {
            const float mean = 0.5f * juce::Decibels::decibelsToGain (test::sweepGainDbAt (in, wet, 0, mode.rate, hz))
                               + 0.5f * juce::Decibels::decibelsToGain (test::sweepGainDbAt (in, dry, 0, mode.rate, hz));
            EXPECT_NEAR (test::sweepGainDbAt (in, half, 0, mode.rate, hz), test::toDb (mean), 0.5f) << where (std::to_string ((int) hz) + " Hz", mode);
        }
    }
}
