/*
 * Exercises the hardware units and their binders as a chain would use them. The factory turns a
 * key into a bypassed module, a binder reads parameters by instance and writes them into the
 * module's core, and a render then runs audio through it. The tests follow that path from key to
 * module type, from settings to latency, from core to meter, and finally check that a push
 * allocates nothing. A unit has to lose its bypassed flag, by a push or by hand, before its render
 * says anything about the core.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/DeEsserDS.h"
#include "dsp/hwcore/HwUnits.h"
#include "params/ParamSpec.h"
#include "support/RealtimeGuard.h"
#include "support/BinderHarness.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/ParameterTreeHost.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zarvik;
using dsp::HwKind;

namespace
{
// Builds the factory key of instance k, counted from 0. The first instance has the bare key and
// later ones carry their one-based number, so for HwKind::clip k = 0 gives "clip" and k = 1 gives
// "clipx2". The enum value indexes hardwareKinds(), so both must keep the same order.
juce::String instanceKey (HwKind kind, int k)
{
    const juce::String key (hardwareKinds()[(size_t) kind]);
    return k == 0 ? key : key + "x" + juce::String (k + 1);
}

// A null unit gives false, because dynamic_cast of a null pointer yields null. Having no captured
// state, each instantiation fits the plain function pointer used in the table below.
template <typename Module>
bool isA (const std::unique_ptr<dsp::DspModule>& unit)
{
    return dynamic_cast<Module*> (unit.get()) != nullptr;
}
} // namespace

TEST (UnitBindingFrame, FactoryMakesEveryModelledKindInFourInstances)
{
    using Check = bool (*) (const std::unique_ptr<dsp::DspModule>&);
    // Sixteen different kinds; tdeess stands twice so that its module is checked both as
    // DeEsserDSModule and as the HwModule wrapper around its core.
    const std::pair<HwKind, Check> kinds[] {
        { HwKind::pre1073, isA<dsp::Pre1073Module> }, { HwKind::eqp1a, isA<dsp::EqP1AModule> },
        { HwKind::distress, isA<dsp::DistressModule> }, { HwKind::cl1b, isA<dsp::OptoCL1BModule> },
        { HwKind::ce1, isA<dsp::ChorusCE1Module> }, { HwKind::echo201, isA<dsp::TapeEcho201Module> },
        { HwKind::verb224, isA<dsp::Reverb224Module> }, { HwKind::tdeess, isA<dsp::DeEsserDSModule> },
        { HwKind::tair, isA<dsp::AirEnhancerModule> },
        { HwKind::tape, isA<dsp::TapeMachineModule> }, { HwKind::spool, isA<dsp::SpoolDelayModule> },
        { HwKind::lumen, isA<dsp::LumenVerbModule> }, { HwKind::tlim, isA<dsp::KivLimiterModule> },
        { HwKind::clip, isA<dsp::ClipperTCModule> }, { HwKind::voices, isA<dsp::VoicesDoublerModule> },
        { HwKind::e4000, isA<dsp::Console4000EModule> }, { HwKind::tdeess, isA<dsp::HwModule<dsp::hwcore::DeEsserDS>> },
    };
    for (const auto& [kind, check] : kinds)
        for (int k = 0; k < 4; ++k)
        {
            // name() must return the full key with its suffix, and a new unit must start bypassed,
            // so nothing sounds until a binder switches it on. The keys tried afterwards must give
            // null: a fifth instance, a capital letter, an explicit "x1", a trailing character and
            // an empty key.
            const auto key = instanceKey (kind, k);
            auto unit = dsp::makeHwUnit (key);
            ASSERT_NE (unit, nullptr) << key;
            EXPECT_TRUE (check (unit)) << key;
            EXPECT_EQ (juce::String (unit->name()), key);
            EXPECT_TRUE (unit->bypassed) << key;
        }

    // The curve equaliser is its own module.
    for (const char* key : { "curve", "curvex2", "clipx5", "Clip", "e4000x1", "tdeess_", "" })
        EXPECT_EQ (dsp::makeHwUnit (key), nullptr) << key;
}

TEST (UnitBindingFrame, ReportedLatencyEqualsTheMeasuredDelay)
{
    // Settings through the binders: the tape machine in "Thru" passes only its aligned dry path,
    // the clipper and the limiter stay below their thresholds. The clipper's all-pass
    // oversampling delays the lows by about 3.3 samples and the highs by more; an impulse
    // through it peaks 4 samples late, which it reports.
    struct Case { HwKind kind; const char* onId; double rate; int expected; };
    // Where the delay is a fixed time, the expected count follows the rate: 64 samples at 48000 Hz
    // become 128 at 96000 Hz, and 64 * 44100 / 48000 = 58.8 becomes 59. The clipper's 4 samples
    // stay the same at all three rates.
    const Case cases[] { { HwKind::tape, "tape_on", 48000.0, 86 }, { HwKind::tape, "tape_on", 96000.0, 172 },
                         { HwKind::tlim, "tlim_on", 48000.0, 64 }, { HwKind::tlim, "tlim_on", 96000.0, 128 },
                         { HwKind::tlim, "tlim_on", 44100.0, 59 }, { HwKind::clip, "clip_on", 44100.0, 4 },
                         { HwKind::clip, "clip_on", 48000.0, 4 }, { HwKind::clip, "clip_on", 96000.0, 4 } };
    for (const auto& c : cases)
    {
        auto unit = dsp::makeHwUnit (instanceKey (c.kind, 1));
        test::TestParams params;
        test::TestChain chain;
        // The unit is placed as instance 1, so its parameters carry the "x2" suffix. The chain
        // keeps a raw pointer; the unique_ptr above owns the module for the whole case.
        chain.modules[(size_t) dsp::effectIndexOf (c.kind, 1)] = unit.get();
        params.set (dsp::instanceParamId (c.onId, 1), 1.0f);
        // These must be set because the binders' defaults would disturb the impulse: mode 3 for
        // the tape, 1.5 dB of amount and a -0.1 dB ceiling for the clipper. The limiter needs
        // nothing, since its defaults of 0 dB for threshold and ceiling give a drive gain of
        // exactly 1.
        params.set ("tapex2_mode", 0.0f);
        params.set ("clipx2_ceiling", 0.0f);
        params.set ("clipx2_amount", 0.0f);

        dsp::DeEsserAirTapeBinding tape;
        dsp::ClipperBinding clip;
        dsp::KivLimiterBinding tlim;
        tape.bind (params.lookup(), 1);
        clip.bind (params.lookup(), 1);
        tlim.bind (params.lookup(), 1);
        // All three binders push in every case although only one slot of the chain was filled, so
        // a push has to cope with a unit that is not there.
        const test::RenderSettings settings (c.rate, 256, true, [&] (int) {
            tape.push (chain);
            clip.push (chain);
            tlim.push (chain);
        });

        auto quiet = test::makeImpulse (8192, 2048, 2);
        // A gain of 0.25 puts the peak about 12 dB lower, well under the 0 dB ceiling and
        // threshold.
        quiet.applyGain (0.25f);
        const auto out = test::renderModule (*unit, quiet, settings);
        // The factory delivers the unit bypassed, so this also proves that the pushes reached it.
        // Without it, a bypassed unit's delay could be compared instead.
        ASSERT_FALSE (unit->bypassed);
        const int latency = unit->getLatencySamples();
        EXPECT_EQ (latency, c.expected) << (int) c.kind << " at " << c.rate;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ ((int) std::lround (test::impulseDelaySamples (out, ch, 2048)), latency) << (int) c.kind << " at " << c.rate;
    }
}

TEST (UnitBindingFrame, ReductionMetersReadTheCores)
{
    const auto loud = test::makeSine (48000.0, 220.0, 24000, 2, 0.9f);

    dsp::ClipperTCModule clip ("clip");
    clip.bypassed = false;
    // Set directly on the core, where drive is a linear gain: 4 is about 12 dB. The binder's
    // conversion from decibels is not involved here.
    clip.core.drive = 4.0f;
    test::renderModule (clip, loud);
    EXPECT_GT (clip.core.clipDb, 3.0f);
    EXPECT_EQ (clip.reductionDb.load(), clip.core.clipDb);

    dsp::KivLimiterModule tlim ("tlimx2");
    tlim.bypassed = false;
    tlim.core.threshold = -12.0f;
    // With no binder to do it, the derived gains must be recomputed by hand after a change of
    // threshold; otherwise the core would go on limiting with the old drive gain.
    tlim.core.updateDerived();
    test::renderModule (tlim, loud);
    EXPECT_GT (tlim.core.reductionPeakDb, 6.0f);
    EXPECT_EQ (tlim.reductionDb.load(), tlim.core.reductionPeakDb);
    EXPECT_NE (tlim.core.reductionAvgDb, tlim.core.reductionPeakDb); // the peak reading, not the average

    dsp::Console4000EModule strip ("e4000x3");
    strip.bypassed = false;
    // Both are knob positions, not decibels or a ratio.
    strip.core.compThresh = 1.0f;
    strip.core.compRatio = 1.0f;
    test::renderModule (strip, loud);
    EXPECT_GT (strip.core.compReductionDb, 3.0f);
    EXPECT_EQ (strip.reductionDb.load(), strip.core.compReductionDb);

    // Units without a reduction display leave the meter at 0.
    dsp::LumenVerbModule lumen ("lumen");
    dsp::TapeMachineModule tape ("tape");
    for (dsp::DspModule* m : { (dsp::DspModule*) &lumen, (dsp::DspModule*) &tape })
    {
        m->bypassed = false;
        test::renderModule (*m, loud);
    }
    EXPECT_EQ (lumen.reductionDb.load(), 0.0f);
    EXPECT_EQ (tape.reductionDb.load(), 0.0f);
    // Shows that the tape machine really passed signal, so its reduction of 0 does not come from
    // an idle unit.
    EXPECT_GT (tape.outDb.load(), -20.0f);
}

TEST (UnitBindingFrame, PushingEveryBinderForEveryInstanceDoesNotAllocate)
{
    test::ParameterTreeHost host;
    test::TestChain chain;
    std::vector<std::unique_ptr<dsp::DspModule>> units;
    for (int kind = 0; kind < 17; ++kind)
        for (int k = 0; k < 4; ++k)
            if (auto unit = dsp::makeHwUnit (instanceKey ((HwKind) kind, k)))
            {
                // The pointer is stored before the move. Moving a unique_ptr, or growing the
                // vector, leaves the module itself at the same address, so the chain's pointer
                // stays good.
                chain.modules[(size_t) dsp::effectIndexOf ((HwKind) kind, k)] = unit.get();
                units.push_back (std::move (unit));
            }
    // 17 kinds with 4 instances make 68 keys; one kind has no unit in the factory, which leaves 16
    // * 4 = 64.
    EXPECT_EQ (units.size(), 64u);
    chain.routes[(size_t) dsp::effectIndexOf (HwKind::spool, 3)] = 2;

    dsp::HwChainBinding hw[4];
    dsp::DeEsserAirTapeBinding tape[4];
    dsp::SpoolDelayBinding spool[4];
    dsp::LumenVerbBinding lumen[4];
    dsp::VoicesDoublerBinding voices[4];
    dsp::ClipperBinding clip[4];
    dsp::KivLimiterBinding tlim[4];
    for (int k = 0; k < 4; ++k)
    {
        // Binding happens before the guard starts, so only the pushes have to be free of
        // allocation.
        hw[k].bind (host.tree, k);
        tape[k].bind (host.tree, k);
        spool[k].bind (host.tree, k);
        lumen[k].bind (host.tree, k);
        voices[k].bind (host.tree, k);
        clip[k].bind (host.tree, k);
        tlim[k].bind (host.tree, k);
    }
    *host.tree.getRawParameterValue ("lumenx3_decay") = 0.8f;

    test::RealtimeGuard allocations;
    for (int k = 0; k < 4; ++k)
    {
        hw[k].push (chain);
        tape[k].push (chain);
        spool[k].push (chain, 133.0);
        lumen[k].push (chain);
        voices[k].push (chain);
        clip[k].push (chain);
        tlim[k].push (chain);
    }
    // Read straight after the pushes, before the casts and assertions that follow can add to the
    // count.
    EXPECT_TRUE (allocations.clean());

    // The pushes did reach the units, with the parameter table's defaults.
    const auto& lumen2 = static_cast<dsp::LumenVerbModule&> (*chain.moduleAt (dsp::effectIndexOf (HwKind::lumen, 2)));
    EXPECT_FLOAT_EQ (lumen2.core.decay, 0.8f);
    const auto& spool3 = static_cast<dsp::SpoolDelayModule&> (*chain.moduleAt (dsp::effectIndexOf (HwKind::spool, 3)));
    EXPECT_EQ (spool3.core.hostTempo, 133.0);
    // Instance 3 was routed to bus 2, which forces the mix fully wet. Instance 0 has no route and
    // keeps the table's 25 percent, read as 0.25.
    EXPECT_EQ (spool3.core.mix, 1.0f);
    const auto& spool0 = static_cast<dsp::SpoolDelayModule&> (*chain.moduleAt (dsp::effectIndexOf (HwKind::spool, 0)));
    EXPECT_FLOAT_EQ (spool0.core.mix, 0.25f);
}
