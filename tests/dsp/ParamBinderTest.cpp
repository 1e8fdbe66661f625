#include <gtest/gtest.h>

#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/HwUnits.h"
#include "params/ParamSpec.h"
#include "support/RealtimeGuard.h"
#include "support/BinderHarness.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/ParameterTreeHost.h"
#include "support/Signals.h"

namespace param_binder_test
{

using namespace zarvik;
using dsp::HwKind;

namespace
{
const char* kindKey (HwKind k)
{
    // The enum value is the index into the key list, so the two must stay in the same order.
    return hardwareKinds()[(size_t) k];
}

template <typename Binding, size_t N>
void expectSlicesCoverIds (const std::array<const char*, N>& ids)
{
    // The slices must tile the id list: each starts where the previous one ended, opens with the
    // unit's "_on" id and holds only ids with that unit's prefix. A gap, an overlap or a wrong
    // count would make a unit read its neighbour's values. The running total must end at N, so
    // that no id is left without a unit.
    int next = 0;
    for (const auto& unit : Binding::units)
    {
        EXPECT_EQ (unit.firstId, next);
        const juce::String prefix = juce::String (kindKey (unit.kind)) + "_";
        EXPECT_EQ (juce::String (ids[(size_t) unit.firstId]), prefix + "on");
        for (int i = unit.firstId; i < unit.firstId + unit.numIds; ++i)
            EXPECT_TRUE (juce::String (ids[(size_t) i]).startsWith (prefix)) << ids[(size_t) i];
        next += unit.numIds;
    }
    EXPECT_EQ (next, (int) N);
}

template <size_t N>
void expectEveryIdInTable (const std::array<const char*, N>& ids)
{
    // Each id is tried in its renamed form as well, since the copies of a unit have table entries
    // of their own.
    for (int instance = 0; instance < 4; ++instance)
        for (const char* id : ids)
            EXPECT_NE (findParamSpec (dsp::instanceParamId (id, instance)), nullptr) << id << " instance " << instance;
}

/** The units that the binders of this branch write, wired into a chain stand-in. */
struct Rig
{
    // Wires all four instances. The chain gets plain pointers to objects that this Rig owns, so it
    // is usable only while the Rig is alive and stays where it is.
    Rig()
    {
        for (int k = 0; k < 4; ++k)
        {
            pre[k] = std::make_unique<dsp::Pre1073Module> ("pre1073");
            eq[k] = std::make_unique<dsp::EqP1AModule> ("eqp1a");
            air[k] = std::make_unique<dsp::AirEnhancerModule> ("tair");
            chain.modules[(size_t) dsp::effectIndexOf (HwKind::pre1073, k)] = pre[k].get();
            chain.modules[(size_t) dsp::effectIndexOf (HwKind::eqp1a, k)] = eq[k].get();
            chain.modules[(size_t) dsp::effectIndexOf (HwKind::tair, k)] = air[k].get();
            chain.modules[(size_t) dsp::effectIndexOf (HwKind::ce1, k)] = &standIn[k];
        }
    }

    // Fills a chain position without any sound of its own; the tests only look at the bypass flag
    // it inherits.
    struct PassThrough final : dsp::DspModule
    {
        const char* name() const override { return "ce1"; }
        void prepare (const juce::dsp::ProcessSpec&) override {}
        void reset() override {}
        void process (juce::AudioBuffer<float>&) override {}
    };

    test::TestParams params;
    test::TestChain chain;
    std::unique_ptr<dsp::Pre1073Module> pre[4];
    std::unique_ptr<dsp::EqP1AModule> eq[4];
    std::unique_ptr<dsp::AirEnhancerModule> air[4];
    PassThrough standIn[4];
};
} // namespace

TEST (ParamBinder, InstanceParamId)
{
    // The copy number goes in before the first underscore and counts from 1, so instance 2 turns
    // "pre1073_gain" into "pre1073x3_gain". Later underscores are left alone, as in
    // "curvex4_b3_gain". Instance 0, a negative instance and an id without an underscore all leave
    // the text as it is.
    struct Case { const char* id; int instance; const char* expected; };
    const Case cases[] {
        { "pre1073_gain", 0, "pre1073_gain" }, { "pre1073_gain", 2, "pre1073x3_gain" }, { "ce1_on", 1, "ce1x2_on" },
        { "curve_b3_gain", 3, "curvex4_b3_gain" }, { "tair_mid", -1, "tair_mid" }, { "nounderscore", 2, "nounderscore" },
        { "voices_v4_detune", 1, "voicesx2_v4_detune" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (dsp::instanceParamId (c.id, c.instance), juce::String (c.expected)) << c.id << " " << c.instance;
}

TEST (ParamBinder, IdListsAndUnitSlices)
{
    // The sizes and a few fixed indices pin the layout, because settings are picked by position.
    // Adding or moving an id has to be matched here and in the unit slices.
    EXPECT_EQ (dsp::hwChainBindingIds.size(), 112u);
    EXPECT_EQ (dsp::deEsserAirTapeBindingIds.size(), 19u);
    EXPECT_EQ (dsp::spoolDelayBindingIds.size(), 19u);
    EXPECT_EQ (dsp::lumenVerbBindingIds.size(), 18u);
    EXPECT_EQ (dsp::voicesDoublerBindingIds.size(), 28u);
    EXPECT_EQ (dsp::clipperBindingIds.size(), 7u);
    EXPECT_EQ (dsp::kivLimiterBindingIds.size(), 9u);
    EXPECT_EQ (dsp::curveBindingIds.size(), 98u);
    EXPECT_STREQ (dsp::hwChainBindingIds[14], "pre1073_input_db");
    EXPECT_STREQ (dsp::hwChainBindingIds[111], "e4000_trim");
    EXPECT_STREQ (dsp::voicesDoublerBindingIds[8], "voices_v1_on");
    EXPECT_STREQ (dsp::curveBindingIds[97], "curve_b8_byp");

    expectSlicesCoverIds<dsp::HwChainBinding> (dsp::hwChainBindingIds);
    expectSlicesCoverIds<dsp::DeEsserAirTapeBinding> (dsp::deEsserAirTapeBindingIds);
    expectSlicesCoverIds<dsp::SpoolDelayBinding> (dsp::spoolDelayBindingIds);
    expectSlicesCoverIds<dsp::LumenVerbBinding> (dsp::lumenVerbBindingIds);
    expectSlicesCoverIds<dsp::VoicesDoublerBinding> (dsp::voicesDoublerBindingIds);
    expectSlicesCoverIds<dsp::ClipperBinding> (dsp::clipperBindingIds);
    expectSlicesCoverIds<dsp::KivLimiterBinding> (dsp::kivLimiterBindingIds);
    expectSlicesCoverIds<dsp::CurveBinding> (dsp::curveBindingIds);
}

TEST (ParamBinder, EveryBoundIdExistsInTheParameterTableForAllInstances)
{
    expectEveryIdInTable (dsp::hwChainBindingIds);
    expectEveryIdInTable (dsp::deEsserAirTapeBindingIds);
    expectEveryIdInTable (dsp::spoolDelayBindingIds);
    expectEveryIdInTable (dsp::lumenVerbBindingIds);
    expectEveryIdInTable (dsp::voicesDoublerBindingIds);
    expectEveryIdInTable (dsp::clipperBindingIds);
    expectEveryIdInTable (dsp::kivLimiterBindingIds);
    expectEveryIdInTable (dsp::curveBindingIds);
}

TEST (ParamBinder, BindsTheLiveValuesOfTheProcessorTree)
{
    test::ParameterTreeHost host;
    dsp::HwChainBinding binding;
    // Instance 2 is the third copy, so its ids carry "x3".
    binding.bind (host.tree, 2);
    EXPECT_EQ (binding.instance, 2);
    for (auto* p : binding.values)
        EXPECT_NE (p, nullptr);
    // Comparing pointers shows that the binding watches the tree's own value instead of holding a
    // copy. Index 1 is the gain, right after the "_on" switch.
    EXPECT_EQ (binding.values[1], host.tree.getRawParameterValue ("pre1073x3_gain"));

    // Defaults of the table drive the unit once pushed; copies start switched off.
    Rig rig;
    // Set to the opposite of the expected result, so the check below passes only if push really
    // writes the flag.
    rig.pre[2]->bypassed = false;
    binding.push (rig.chain);
    EXPECT_TRUE (rig.pre[2]->bypassed);
    EXPECT_EQ (rig.pre[2]->core.gain, 3);
    EXPECT_EQ (rig.pre[2]->core.midFreq, 3);
    EXPECT_TRUE (rig.pre[2]->core.eql);
    EXPECT_EQ (rig.eq[2]->core.highFreq, 4);
    EXPECT_TRUE (rig.pre[0]->bypassed); // other instances untouched

    // A change of the live value reaches the unit at the next push.
    host.tree.getParameter ("pre1073x3_on")->setValueNotifyingHost (1.0f);
    // The host call takes a value from 0 to 1, so the 12 has to be converted through the
    // parameter's own range.
    host.tree.getParameter ("pre1073x3_gain")->setValueNotifyingHost (host.tree.getParameter ("pre1073x3_gain")->convertTo0to1 (12.0f));
    binding.push (rig.chain);
    EXPECT_FALSE (rig.pre[2]->bypassed);
    EXPECT_EQ (rig.pre[2]->core.gain, 12);
}

TEST (ParamBinder, RoundingAndClampingOfChoices)
{
    struct Case { float value; int expected; };
    // Halves round up, so 2.5 gives 3, where rounding to even would give 2. The result is held
    // within 0 to 6: 9 gives 6, and -0.5 gives 0.
    const Case cases[] { { 2.5f, 3 }, { 1.5f, 2 }, { 2.49f, 2 }, { -0.5f, 0 }, { 9.0f, 6 }, { 5.5f, 6 } };
    for (const auto& c : cases)
    {
        Rig rig;
        // "x2" is the name of instance 1, the one bound below.
        rig.params.set ("pre1073x2_mid_freq", c.value);
        dsp::HwChainBinding binding;
        binding.bind (rig.params.lookup(), 1);
        binding.push (rig.chain);
        EXPECT_EQ (rig.pre[1]->core.midFreq, c.expected) << c.value;
    }
}

TEST (ParamBinder, BypassThresholdAndMissingOnSwitch)
{
    struct Case { const char* on; float value; bool expectBypassed; };
    // The switch counts as on from 0.5 upwards; 0.49 is still off.
    const Case cases[] { { "pre1073_on", 0.5f, false }, { "pre1073_on", 0.49f, true }, { "tair_on", 0.5f, false }, { "tair_on", 0.49f, true } };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.params.set (c.on, c.value);
        dsp::HwChainBinding hw;
        dsp::DeEsserAirTapeBinding air;
        hw.bind (rig.params.lookup(), 0);
        air.bind (rig.params.lookup(), 0);
        hw.push (rig.chain);
        air.push (rig.chain);
        // The casts give both branches the common base type, which the conditional needs because
        // the two pointers lead to different classes.
        auto& unit = juce::String (c.on).startsWith ("pre") ? (dsp::DspModule&) *rig.pre[0] : (dsp::DspModule&) *rig.air[0];
        EXPECT_EQ (unit.bypassed, c.expectBypassed) << c.on << " " << c.value;
    }

    // With no "_on" parameter at all the chain units are bypassed and the air unit stays active.
    Rig rig;
    // Both flags are preset to the opposite of what is expected: the air unit bypassed here, the
    // preamp active further down.
    rig.air[0]->bypassed = true;
    dsp::HwChainBinding hw;
    dsp::DeEsserAirTapeBinding air;
    hw.bind (rig.params.lookup(), 0);
    air.bind (rig.params.lookup(), 0);
    rig.pre[0]->bypassed = false;
    hw.push (rig.chain);
    air.push (rig.chain);
    EXPECT_TRUE (rig.pre[0]->bypassed);
    EXPECT_TRUE (rig.eq[0]->bypassed);
    EXPECT_FALSE (rig.air[0]->bypassed);
}

TEST (ParamBinder, MissingParametersReadAsZero)
{
    Rig rig;
    // Only the switch exists, so every other lookup of this binding finds nothing.
    rig.params.set ("pre1073_on", 1.0f);
    dsp::HwChainBinding hw;
    hw.bind (rig.params.lookup(), 0);
    hw.push (rig.chain);
    auto& core = rig.pre[0]->core;
    EXPECT_EQ (core.gain, 0); // a missing gain mutes the unit
    EXPECT_FALSE (core.eql);
    EXPECT_EQ (rig.eq[0]->core.bandwidth, 0.0f);
    // eqIn is the exception: it ends up true although no parameter supplied it.
    EXPECT_TRUE (rig.eq[0]->core.eqIn);

    // ... and the unit is silent for it.
    auto& unit = *rig.pre[0];
    // Rendering confirms that gain 0 is true silence at the output and not just a low level.
    const auto out = test::renderModule (unit, test::makeSine (48000.0, 1000.0, 4800), { 48000.0, 480 });
    EXPECT_EQ (test::peak (out, 0), 0.0f);
}

TEST (ParamBinder, ContinuousSettingsAreClampedAndDriveTheSound)
{
    Rig rig;
    rig.params.set ("tairx4_high", 3.0f);  // above its range: 1
    rig.params.set ("tairx4_trim", -40.0f); // below its range: -12 dB
    dsp::DeEsserAirTapeBinding air;
    air.bind (rig.params.lookup(), 3);
    air.push (rig.chain);
    auto& unit = *rig.air[3];
    // No "tairx4_on" was set, and the unit runs all the same.
    EXPECT_FALSE (unit.bypassed);
    EXPECT_EQ (unit.core.high, 1.0f);
    EXPECT_EQ (unit.core.trim, -12.0f);
    EXPECT_EQ (unit.core.mid, 0.0f);

    const auto in = test::makeSine (48000.0, 12000.0, 48000, 2, 0.05f);
    const auto out = test::renderModule (unit, in, { 48000.0, 512 });
    // The net gain expected at 12 kHz is 16.378 - 12 = 4.378 dB, which holds only if both
    // out-of-range settings were clamped. The second half of the second of audio is measured,
    // after the start has passed.
    EXPECT_NEAR (test::gainDbAt (in, out, 0, 48000.0, 12000.0, 24000, 24000), 16.378f - 12.0f, 0.05f);
}

TEST (ParamBinder, PushReadsSendRoutesAndSetsTheCe1InputTrim)
{
    for (int instance = 0; instance < 4; ++instance)
    {
        Rig rig;
        const juce::String id = dsp::instanceParamId ("ce1_input_high", instance);
        rig.params.set (dsp::instanceParamId ("ce1_on", instance), 1.0f);
        dsp::HwChainBinding missing;
        missing.bind (rig.params.lookup(), instance);
        // Written out by hand as a check on effectIndexOf: 7 positions come before the hardware
        // units, ce1 is at offset 4 among them, and each instance takes 17 positions. That gives
        // 11, 28, 45 and 62.
        const int position = 7 + 4 + 17 * instance;
        missing.push (rig.chain);
        // -10 dB is 10 to the power -0.5, or 0.316228.
        EXPECT_NEAR (rig.chain.inputGains[(size_t) position], 0.316228f, 1.0e-6f); // missing: -10 dB
        EXPECT_FALSE (rig.standIn[instance].bypassed); // a stand-in unit still gets its bypass flag

        rig.params.set (id, 0.0f);
        // A new binding is needed because the first one was bound while the id did not exist yet.
        dsp::HwChainBinding hw;
        hw.bind (rig.params.lookup(), instance);

        // Changed after bind, so the gain of 1 below can only come from reading the value at push
        // time.
        rig.params.set (id, 1.0f);
        hw.push (rig.chain);
        EXPECT_EQ (rig.chain.inputGains[(size_t) position], 1.0f);
        rig.params.set (id, 0.0f);
        hw.push (rig.chain);
        EXPECT_NEAR (rig.chain.inputGains[(size_t) position], 0.316228f, 1.0e-6f);
    }
}

TEST (ParamBinder, EffectPositionsOfModelledInstances)
{
    EXPECT_EQ (dsp::effectIndexOf (HwKind::pre1073, 0), 7);
    EXPECT_EQ (dsp::effectIndexOf (HwKind::e4000, 0), 23);
    // 7 leading positions, offset 9 for tair, and two instances of 17 positions each: 50.
    EXPECT_EQ (dsp::effectIndexOf (HwKind::tair, 2), 7 + 9 + 34);
    EXPECT_EQ (dsp::effectIndexOf (HwKind::e4000, 3), 74);
    for (int k = 0; k < 17; ++k)
        EXPECT_STREQ (kindKey ((HwKind) k), hardwareKinds()[(size_t) k]);
    EXPECT_STREQ (kindKey (HwKind::tair), "tair");
    EXPECT_STREQ (kindKey (HwKind::curve), "curve");
}

TEST (ParamBinder, SpoolTempoRule)
{
    struct Case { double host, previous, expected; };
    // A host tempo of 0 or 0.5 counts as none, and the previous tempo is kept. Real values are
    // held within 20 to 400, so 10 becomes 20 and 1000 becomes 400.
    const Case cases[] { { 0.0, 96.0, 96.0 }, { 0.5, 96.0, 96.0 }, { 1000.0, 96.0, 400.0 }, { 10.0, 96.0, 20.0 }, { 128.0, 96.0, 128.0 } };
    for (const auto& c : cases)
        EXPECT_EQ (dsp::SpoolDelayBinding::spoolTempo (c.host, c.previous), c.expected) << c.host;
}

TEST (ParamBinder, PushDoesNotAllocate)
{
    Rig rig;
    test::ParameterTreeHost host;
    dsp::HwChainBinding hw[4];
    dsp::DeEsserAirTapeBinding air[4];
    for (int k = 0; k < 4; ++k)
    {
        hw[k].bind (host.tree, k);
        air[k].bind (host.tree, k);
    }
    // The guard starts after the rig, the tree and the bindings are set up, so only the pushes are
    // watched.
    test::RealtimeGuard allocations;
    for (int k = 0; k < 4; ++k)
    {
        hw[k].push (rig.chain);
        air[k].push (rig.chain);
    }
    EXPECT_TRUE (allocations.clean());
    // With the table's defaults the first air unit is on and its copies are off, which also shows
    // that the pushes did their work.
    EXPECT_FALSE (rig.air[0]->bypassed);
    EXPECT_TRUE (rig.air[3]->bypassed);
}

namespace
{
// recordRoute is a plain function and cannot capture anything, so it reports through these two
// variables. The count is not reset between steps; tests compare it with the value from just
// before a push.
bool lastOnSend = false;
int writes = 0;

void recordRoute (dsp::DspModule&, const dsp::BoundValues&, bool onSend) noexcept
{
    lastOnSend = onSend;
    ++writes;
}
} // namespace

TEST (ParamBinder, SettingsWritersSeeTheRouteOfTheirOwnPosition)
{
    // A unit moved to a send bus is told so at every push, and told again when it returns.
    Rig rig;
    rig.params.set ("echo201x3_on", 1.0f);
    dsp::HwChainBinding binding;
    binding.bind (rig.params.lookup(), 2);
    const dsp::BoundUnit echo { HwKind::echo201, 52, 10, recordRoute };
    const int position = dsp::effectIndexOf (HwKind::echo201, 2);
    rig.chain.modules[(size_t) position] = &rig.standIn[2];

    struct Step { int route; int otherRoute; bool expectOnSend; };
    // Route 0 is the normal path and a higher number is a send. In each step the neighbouring
    // instance has the opposite kind of route, so reading the wrong position would fail every
    // time.
    const Step steps[] { { 0, 2, false }, { 3, 0, true }, { 1, 0, true }, { 0, 4, false } };
    for (const auto& s : steps)
    {
        rig.chain.routes[(size_t) position] = s.route;
        rig.chain.routes[(size_t) dsp::effectIndexOf (HwKind::echo201, 1)] = s.otherRoute;
        const int before = writes;
        // pushUnit returns the module it wrote to, which lets a caller go on with unit-specific
        // work or notice an empty position.
        EXPECT_EQ (dsp::pushUnit (rig.chain, binding.slice (echo), echo, binding.instance, false), &rig.standIn[2]);
        EXPECT_EQ (writes, before + 1);
        EXPECT_EQ (lastOnSend, s.expectOnSend) << s.route;
        EXPECT_FALSE (rig.standIn[2].bypassed);
    }

    // No module at the position: nothing is written.
    rig.chain.modules[(size_t) position] = nullptr;
    // The writer must not run here, since it takes a module by reference and there is none to
    // pass.
    const int before = writes;
    EXPECT_EQ (dsp::pushUnit (rig.chain, binding.slice (echo), echo, binding.instance, false), nullptr);
    EXPECT_EQ (writes, before);
}

} // namespace param_binder_test
