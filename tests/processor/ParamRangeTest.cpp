#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "dsp/hwcore/Binders.h"
#include "params/ParamSpec.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <cmath>
#include <limits>

namespace zarvik
{
/** The render's own reads of the pulled parameters, which the processor keeps private. */
struct PulledParamsProbe
{
    static float ranged (const ZarvikProcessor& p, PulledParam q, float fallback) { return p.ranged (q, fallback); }
    static dsp::PitchCorrectorParameters pitch (const ZarvikProcessor& p) { return p.pitchParameters(); }
};
} // namespace zarvik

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

TEST (ParamRanges, EveryPulledParameterIsHeldToTheParameterTablesRange)
{
    ZarvikProcessor p;
    for (int i = 0; i < numPulledParams; ++i)
    {
        const auto q = (PulledParam) i;
        const char* id = pulledParamIds[i];
        const auto* spec = findParamSpec (id);
        auto* value = p.getState().getRawParameterValue (id);
        ASSERT_NE (spec, nullptr) << id;
        ASSERT_NE (value, nullptr) << id;

        const float held = value->load();
        value->store (spec->maxValue);
        EXPECT_EQ (PulledParamsProbe::ranged (p, q, -12345.0f), spec->maxValue) << id;
        value->store (spec->minValue);
        EXPECT_EQ (PulledParamsProbe::ranged (p, q, -12345.0f), spec->minValue) << id;
        value->store (spec->maxValue + 1000.0f);
        EXPECT_EQ (PulledParamsProbe::ranged (p, q, -12345.0f), spec->maxValue) << id;
        value->store (spec->minValue - 1000.0f);
        EXPECT_EQ (PulledParamsProbe::ranged (p, q, -12345.0f), spec->minValue) << id;
        // A value that is not a number reads as the fallback the render gives.
        value->store (std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ (PulledParamsProbe::ranged (p, q, spec->defaultValue), spec->defaultValue) << id;
        value->store (held);
    }

    // The pitch module's settings take the same reads: the table's ends reach it, nothing past them.
    auto* low = p.getState().getRawParameterValue ("pitch_range_low");
    auto* retune = p.getState().getRawParameterValue ("pitch_retune_ms");
    ASSERT_TRUE (low != nullptr && retune != nullptr);
    const auto* lowSpec = findParamSpec ("pitch_range_low");
    const auto* retuneSpec = findParamSpec ("pitch_retune_ms");
    low->store (lowSpec->minValue);
    retune->store (retuneSpec->maxValue);
    auto v = PulledParamsProbe::pitch (p);
    EXPECT_EQ (v.rangeLow, 24.0f);
    EXPECT_EQ (v.retuneMs, retuneSpec->maxValue);
    low->store (-500.0f);
    retune->store (1.0e9f);
    v = PulledParamsProbe::pitch (p);
    EXPECT_EQ (v.rangeLow, 24.0f);
    EXPECT_EQ (v.retuneMs, retuneSpec->maxValue);
}

} // namespace param_range_test
