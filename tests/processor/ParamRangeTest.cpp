#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "dsp/hwcore/Binders.h"
#include "params/ParamSpec.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <cmath>

namespace param_range_test
{

using namespace zarvik;

namespace
{
/** Binds `Binding` for every instance and checks that every id is bound and that a value far
    outside its range reaches the unit's writer as the table's own bottom or top. */
template <typename Binding, size_t N>
void expectTableRanges (ZarvikProcessor& p, const std::array<const char*, N>& ids, const char* what)
{
    for (int instance = 0; instance < 4; ++instance)
    {
        Binding binding;
        binding.bind (p.getState(), instance);
        const dsp::BoundValues all { binding.values.data(), binding.ranges.data(), (int) N };
        for (size_t i = 0; i < N; ++i)
        {
            const auto id = dsp::instanceParamId (ids[i], instance);
            const auto* spec = findParamSpec (id);
            ASSERT_NE (spec, nullptr) << what << ": " << id;
            ASSERT_NE (binding.values[i], nullptr) << what << ": " << id;

            auto& value = *binding.values[i];
            const float held = value.load();
            value.store (spec->maxValue + 1000.0f);
            EXPECT_EQ (all.clamped ((int) i, -12345.0f), spec->maxValue) << id;
            value.store (spec->minValue - 1000.0f);
            EXPECT_EQ (all.clamped ((int) i, -12345.0f), spec->minValue) << id;
            value.store (held);
        }
    }
}

/** RMS in dB of the last half of the output of the optical unit alone at an output setting. */
float cl1bOutputLevel (float outputDb)
{
    ZarvikProcessor p;
    test::switchAllModulesOff (p);
    test::setParam (p, "cl1b_on", 1.0f);
    test::setParam (p, "cl1b_output_db", outputDb);
    p.prepareToPlay (48000.0, 256);
    const auto out = test::render (p, test::makeVocalLike (48000.0, 48000), 256);
    const int half = out.getNumSamples() / 2;
    return juce::Decibels::gainToDecibels (test::rms (out, 0, half, half), -200.0f);
}
} // namespace

TEST (ParamRanges, EveryBinderHoldsItsValuesToTheParameterTablesRange)
{
    ZarvikProcessor p;
    expectTableRanges<dsp::HwChainBinding> (p, dsp::hwChainBindingIds, "hardware chain");
    expectTableRanges<dsp::DeEsserAirTapeBinding> (p, dsp::deEsserAirTapeBindingIds, "de-esser, air, tape");
    expectTableRanges<dsp::SpoolDelayBinding> (p, dsp::spoolDelayBindingIds, "spool");
    expectTableRanges<dsp::LumenVerbBinding> (p, dsp::lumenVerbBindingIds, "lumen");
    expectTableRanges<dsp::VoicesDoublerBinding> (p, dsp::voicesDoublerBindingIds, "voices");
    expectTableRanges<dsp::ClipperBinding> (p, dsp::clipperBindingIds, "clipper");
    expectTableRanges<dsp::KivLimiterBinding> (p, dsp::kivLimiterBindingIds, "limiter");
    expectTableRanges<dsp::CurveBinding> (p, dsp::curveBindingIds, "curve");
}

TEST (ParamRanges, TheOpticalUnitsOutputReachesItsWholeRangeWithOffAtTheBottom)
{
    const float at10 = cl1bOutputLevel (-10.0f);
    const float at105 = cl1bOutputLevel (-10.5f);
    const float atBottom = cl1bOutputLevel (-11.0f);
    ASSERT_TRUE (std::isfinite (at10) && std::isfinite (at105));
    EXPECT_NEAR (at105 - at10, -0.5f, 0.05f); // the last decibel above the bottom is heard
    EXPECT_LT (atBottom, -120.0f);            // the bottom is the unit's "off" position
}

} // namespace param_range_test
