/*
 * Checks the path from a parameter source to the curve modules in a chain. A binding is bound to
 * one instance, push then writes the current values into that instance's module, and the tests
 * read the module back or render audio through it. Values come either from a real parameter tree
 * with its defaults or from a settable store that may lack entries. bind has to come before push,
 * and instance and band indices count from 0 while the ids count from 1.
 */
#include <gtest/gtest.h>

#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/CurveModule.h"
#include "support/RealtimeGuard.h"
#include "support/BinderHarness.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/ParameterTreeHost.h"
#include "support/Signals.h"

#include <limits>

using namespace zarvik;
using dsp::CurveBandSettings;
using dsp::CurveModule;
using dsp::CurveShape;
using dsp::HwKind;

namespace
{
/** Four curve equalisers at their effect positions in a chain stand-in. */
struct CurveRig
{
    CurveRig()
    {
        // The chain keeps the addresses of the rig's own modules, and push reaches a module
        // through this slot, so the rig must stay in place while a binding is pushed into its
        // chain.
        for (int k = 0; k < 4; ++k)
            chain.modules[(size_t) dsp::effectIndexOf (HwKind::curve, k)] = &curves[k];
    }

    test::TestParams params;
    test::TestChain chain;
    CurveModule curves[4];
};
} // namespace

TEST (CurveBinding, TableDefaultsGiveAGentleLowCutAt10HzOnBandOne)
{
    test::ParameterTreeHost host;
    CurveRig rig;
    dsp::CurveBinding first, second;
    first.bind (host.tree, 0);
    second.bind (host.tree, 1);
    for (auto* p : first.values)
        ASSERT_NE (p, nullptr);
    // Index 3 is the shape of band 1, so this pins the order of values as well as the prefix:
    // instance index 1 reads ids that begin with curvex2.
    EXPECT_EQ (second.values[3], host.tree.getRawParameterValue ("curvex2_b1_shape"));

    first.push (rig.chain);
    second.push (rig.chain);
    auto& curve = rig.curves[0];
    EXPECT_FALSE (curve.bypassed);
    EXPECT_TRUE (rig.curves[1].bypassed); // copies start switched off
    EXPECT_TRUE (rig.curves[2].bypassed); // not pushed: as constructed
    EXPECT_DOUBLE_EQ (curve.outputGainTarget, 1.0);

    const auto& b1 = curve.getBand (0);
    EXPECT_TRUE (b1.active);
    EXPECT_EQ (b1.shape, (int) CurveShape::lowCut);
    EXPECT_EQ (b1.frequency, 10.0f);
    EXPECT_EQ (b1.slope, 2);
    EXPECT_FLOAT_EQ (b1.q, 0.453f);
    const float frequencies[] = { 10.0f, 200.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 15000.0f };
    for (int b = 1; b < CurveModule::numBands; ++b)
    {
        EXPECT_FALSE (curve.getBand (b).active) << b;
        EXPECT_EQ (curve.getBand (b).shape, (int) CurveShape::bell) << b;
        EXPECT_EQ (curve.getBand (b).frequency, frequencies[b]) << b;
    }

    // Band Q 0.707 halves the first section's Butterworth Q to 0.5: -6 dB at the corner, 12 dB/oct below.
    EXPECT_NEAR (CurveModule::bandQ (b1.q), 0.7071, 0.001);
    // With a Q of 0.5 the low cut's gain is r² / (1 + r²), where r is frequency over corner. At 5
    // Hz r is 0.5, giving 0.25 / 1.25 = 0.2 or -13.98 dB; at 10 Hz the gain is 0.5 or -6.02 dB.
    const double fs = 48000.0;
    const double hz[] = { 5.0, 10.0, 40.0, 1000.0 };
    const float expected[] = { -13.98f, -6.02f, -0.53f, 0.0f };
    for (int k = 0; k < 4; ++k)
    {
        // A 10 Hz filter settles slowly, so measuring starts after 2 s; the one-second window
        // holds whole cycles of each frequency.
        const auto in = test::makeSine (fs, hz[k], (int) (3 * fs));
        const auto out = test::renderModule (curve, in, { fs, 512 });
        EXPECT_NEAR (test::gainDbAt (in, out, 1, fs, hz[k], (int) (2 * fs), (int) fs), expected[k], 0.05f) << hz[k] << " Hz";
    }
}

TEST (CurveBinding, MissingParametersLeaveAnActiveFlatCurve)
{
    CurveRig rig;
    // A gain other than 1 is set first, so the unity gain expected below has to come from push.
    rig.curves[0].setOutputDb (-12.0f);
    dsp::CurveBinding binding;
    binding.bind (rig.params.lookup(), 0);
    binding.push (rig.chain);
    EXPECT_FALSE (rig.curves[0].bypassed);
    EXPECT_DOUBLE_EQ (rig.curves[0].outputGainTarget, 1.0);
    for (int b = 0; b < CurveModule::numBands; ++b)
        EXPECT_EQ (rig.curves[0].getBand (b), CurveBandSettings {}) << b;

    const auto in = test::makeNoise (4096);
    EXPECT_TRUE (test::bitExact (test::renderModule (rig.curves[0], in, { 48000.0, 512 }), in));
}

TEST (CurveBinding, InstanceValuesAreRoundedClampedAndMapped)
{
    struct Case
    {
        const char* id;
        float value;
    };
    CurveRig rig;
    const Case values[] = {
        { "curvex3_on", 0.5f },      { "curvex3_output", -40.0f }, { "curvex3_b4_on", 1.0f },   { "curvex3_b4_shape", 2.5f },
        { "curvex3_b4_slope", 12.0f }, { "curvex3_b4_mode", 1.5f }, { "curvex3_b4_freq", 5.0f }, { "curvex3_b4_dyn", -6.0f },
        { "curvex3_b5_on", 1.0f },   { "curvex3_b5_byp", 1.0f },   { "curvex3_b6_on", 0.49f },
    };
    for (const auto& v : values)
        rig.params.set (v.id, v.value);

    dsp::CurveBinding binding;
    binding.bind (rig.params.lookup(), 2);
    {
        // The guard starts after the parameters are set and the binding is bound, so it watches
        // push and not the setup.
        test::RealtimeGuard allocations;
        binding.push (rig.chain);
        EXPECT_TRUE (allocations.clean());
    }

    auto& curve = rig.curves[2];
    EXPECT_FALSE (curve.bypassed);
    EXPECT_DOUBLE_EQ (curve.outputGainTarget, 0.0316227766);
    const auto& b4 = curve.getBand (3);
    EXPECT_TRUE (b4.active);
    EXPECT_EQ (b4.shape, 3);  // halves away from zero
    EXPECT_EQ (b4.slope, 10); // clamped to the last slope
    EXPECT_EQ (b4.mode, 2);
    EXPECT_EQ (b4.frequency, 5.0f); // stored as given; the filters treat it as 10 Hz
    EXPECT_EQ (b4.dynamicRange, -6.0f);
    EXPECT_FALSE (curve.getBand (4).active); // switched on but bypassed
    EXPECT_FALSE (curve.getBand (5).active); // below 0.5 is off

    // The same binding is pushed again without a new bind, so push has to read the values afresh.
    // A NaN frequency becomes 1000 Hz, unlike the out-of-range 5 Hz above, which was kept.
    rig.params.set ("curvex3_on", 0.49f);
    rig.params.set ("curvex3_output", 40.0f);
    rig.params.set ("curvex3_b4_freq", std::numeric_limits<float>::quiet_NaN());
    binding.push (rig.chain);
    EXPECT_TRUE (curve.bypassed);
    EXPECT_NEAR (curve.outputGainTarget, 31.6227766, 1.0e-6);
    EXPECT_EQ (curve.getBand (3).frequency, 1000.0f);
}
