/*
 * Checks the path from named parameters through the chain binding into two compressor cores and a
 * reverb core, then runs the modules themselves. A rig places its modules in the chain's slots;
 * tests set parameters, push them, and read the core fields. Defaults, rounding, switch positions
 * and the send-bus override are all decided during that push. The last test skips the binding and
 * sets the cores directly.
 */
#include "dsp/hwcore/Binders.h"
#include "dsp/hwcore/HwUnits.h"
#include "support/BinderHarness.h"
#include "support/Measure.h"
#include "support/ModuleRender.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace compressor_reverb_binding_test
{

using namespace zarvik;
using dsp::HwKind;

namespace
{
// The chain stores plain pointers to the rig's own modules, so a rig must stay where it was built
// and outlive any use of its chain.
struct Rig
{
    Rig()
    {
        // Index 1 is the second instance of a unit, matching the x2 in the module and parameter
        // names.
        chain.modules[(size_t) dsp::effectIndexOf (HwKind::distress, 1)] = &distress;
        chain.modules[(size_t) dsp::effectIndexOf (HwKind::cl1b, 1)] = &cl1b;
        chain.modules[(size_t) dsp::effectIndexOf (HwKind::verb224, 1)] = &verb;
        for (auto* m : std::initializer_list<dsp::DspModule*> { &distress, &cl1b, &verb })
            m->prepareModule ({ 48000.0, 512, 2 });
    }

    void push()
    {
        // A new binding is made for each push, so parameters set since the previous one are looked
        // up again.
        dsp::HwChainBinding binding;
        binding.bind (params.lookup(), 1);
        binding.push (chain);
    }

    test::TestParams params;
    test::TestChain chain;
    dsp::DistressModule distress { "distressx2" };
    dsp::OptoCL1BModule cl1b { "cl1bx2" };
    dsp::Reverb224Module verb { "verb224x2" };
};
} // namespace

TEST (CompressorReverbBinding, MissingParametersGiveTheUnitsDefaults)
{
    Rig rig;
    rig.push();
    // With no "on" parameter present the unit stays bypassed.
    EXPECT_TRUE (rig.distress.bypassed);
    EXPECT_EQ (rig.distress.core.input, 5.0f);
    EXPECT_EQ (rig.distress.core.output, 6.2f);
    EXPECT_EQ (rig.distress.core.ratio, 0);
    EXPECT_EQ (rig.cl1b.core.attack, 0.3f);
    EXPECT_EQ (rig.cl1b.core.release, 0.4f);
    EXPECT_EQ (rig.cl1b.core.select, 0);
    EXPECT_EQ (rig.verb.core.predelay, 0.1f);
    EXPECT_EQ (rig.verb.core.diffusion, 0.7f);
    EXPECT_EQ (rig.verb.core.mix, 0.25f);
}

TEST (CompressorReverbBinding, ValuesReachTheCores)
{
    Rig rig;
    rig.params.set ("distressx2_on", 1.0f);
    // Fractional values reach integer fields rounded: 2.5 becomes 3 here, and the program's 6.6
    // becomes 7.
    rig.params.set ("distressx2_ratio", 2.5f);
    rig.params.set ("distressx2_detector", 3.0f);
    rig.params.set ("distressx2_attack", 10.0f);
    rig.params.set ("cl1bx2_on", 1.0f);
    rig.params.set ("cl1bx2_output_db", -11.0f);
    rig.params.set ("cl1bx2_release", 1.0f);
    rig.params.set ("verb224x2_on", 1.0f);
    rig.params.set ("verb224x2_program", 6.6f);
    rig.params.set ("verb224x2_mix", 0.4f);
    rig.push();

    EXPECT_FALSE (rig.distress.bypassed);
    EXPECT_EQ (rig.distress.core.ratio, 3); // halves away from zero
    EXPECT_TRUE (rig.distress.core.detectorHp);
    EXPECT_TRUE (rig.distress.core.detectorBand);
    EXPECT_NEAR (rig.distress.core.getAttackMs(), 30.0, 1.0e-6); // recomputed at once
    EXPECT_EQ (rig.cl1b.core.outputDb, -11.0f); // the bottom of the control's range
    EXPECT_TRUE (rig.cl1b.core.outputOff);       // is the unit's "off" position
    EXPECT_NEAR (rig.cl1b.core.getReleaseMs(), 7000.0, 1.0e-6);
    EXPECT_EQ (rig.verb.core.program, 7);
    EXPECT_EQ (rig.verb.core.mix, 0.4f);

    // Detector position 3 turned both filters on; position 4 must turn both off again, which shows
    // that a push also clears old flags.
    rig.params.set ("distressx2_detector", 4.0f);
    // Only the route changes. The mix parameter is still 0.4, yet the push must give the core 1.0.
    rig.chain.routes[(size_t) dsp::effectIndexOf (HwKind::verb224, 1)] = 2;
    rig.push();
    EXPECT_FALSE (rig.distress.core.detectorHp);
    EXPECT_FALSE (rig.distress.core.detectorBand);
    EXPECT_EQ (rig.verb.core.mix, 1.0f); // fully wet on a send bus
}

TEST (CompressorReverbBinding, FrameReportsReductionAndRunsTheReverbInSubBlocks)
{
    dsp::DistressModule distress ("distress");
    distress.bypassed = false;
    distress.core.ratio = 6;
    auto loud = test::makeSine (48000.0, 1000.0, 9600, 2, 0.8f);
    loud = test::renderModule (distress, loud);
    EXPECT_GT (distress.reductionDb.load(), 5.0f);

    // A mono buffer gives the left output of the stereo reverb fed with identical channels.
    dsp::Reverb224Module stereo ("verb224"), mono ("verb224");
    for (auto* m : { &stereo, &mono })
    {
        m->bypassed = false;
        m->core.mix = 0.5f;
    }
    // The same signal is built once with two channels and once with one, so the left outputs can
    // be compared sample by sample.
    auto both = test::makeVocalLike (48000.0, 9600, 2);
    auto single = test::makeVocalLike (48000.0, 9600, 1);
    both = test::renderModule (stereo, both);
    single = test::renderModule (mono, single);
    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ (single.getSample (0, i), both.getSample (0, i)) << i;
    // Two silent outputs would also match, so this confirms that there is sound to compare.
    EXPECT_GT (test::rms (single, 0, 4800, 4800), 0.0f);
}

} // namespace compressor_reverb_binding_test
