/*
 * Checks that the real modules sit at their positions in the chain and that parameters, host tempo
 * and routes reach them. Some tests look at a ChainEngine alone; the others go through
 * ZarvikProcessor, where they set a parameter, render one block with pull and then read the
 * module's fields. That block is needed because settings are carried over while rendering, not
 * when the parameter changes. Modules are reached by casting to their concrete types, so a wrong
 * type fails as clearly as a wrong value.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "dsp/CompressorModule.h"
#include "dsp/DemonModule.h"
#include "dsp/GainModule.h"
#include "dsp/GateModule.h"
#include "dsp/GhostConvEngine.h"
#include "dsp/LimiterModule.h"
#include "dsp/PitchCorrectorModule.h"
#include "dsp/StereoWidthModule.h"
#include "dsp/hwcore/CurveModule.h"
#include "dsp/hwcore/HwUnits.h"
#include "dsp/hwcore/SuiteNoiseModule.h"
#include "processor/EffectKeys.h"
#include "support/Signals.h"

#include <memory>

namespace chain_wiring_test
{

using namespace zarvik;

namespace
{
constexpr double rate = 48000.0;

// Casts the pointer, so a module of another type gives nullptr for the caller to check; a
// reference cast would throw instead.
template <typename Module>
Module* at (ZarvikProcessor& p, const char* effectKey)
{
    return dynamic_cast<Module*> (&p.getChain().effectModule (effectKeyIndex (effectKey)));
}

// Renders a single block of 256 samples, about 5.3 ms, to give the processor a chance to pass on
// what changed. The audio itself is thrown away.
void pull (ZarvikProcessor& p)
{
    test::render (p, test::makeVocalLike (rate, 256), 256);
}

/** A play head that reports a fixed tempo. */
class TempoHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        return info;
    }

    // Can be changed between blocks. The starting value lies below the limit of 400, so it should
    // arrive unchanged.
    double bpm = 96.0;
};
} // namespace

TEST (ChainWiring, EveryPositionHoldsItsRealModule)
{
    ChainEngine chain;
    EXPECT_NE (dynamic_cast<dsp::GainModule*> (&chain.slotModule (ChainEngine::inputGainSlot)), nullptr);
    EXPECT_NE (dynamic_cast<dsp::GainModule*> (&chain.slotModule (ChainEngine::outputGainSlot)), nullptr);
    EXPECT_NE (dynamic_cast<dsp::GateModule*> (&chain.gate()), nullptr);
    EXPECT_NE (dynamic_cast<dsp::PitchCorrectorModule*> (&chain.effectModule (0)), nullptr);
    EXPECT_NE (dynamic_cast<dsp::SuiteNoiseModule*> (&chain.noiseSuppressor()), nullptr);
    EXPECT_NE (dynamic_cast<dsp::CompressorModule*> (&chain.effectModule (1)), nullptr);
    // Asserted, because the reference cast on the next line would throw if the type were wrong.
    // The model is checked too, as both compressors share one class and the type cannot tell them
    // apart.
    ASSERT_NE (dynamic_cast<dsp::CompressorModule*> (&chain.secondCompressor()), nullptr);
    EXPECT_EQ (dynamic_cast<dsp::CompressorModule&> (chain.secondCompressor()).model, 2);
    EXPECT_NE (dynamic_cast<dsp::LimiterModule*> (&chain.effectModule (3)), nullptr);
    EXPECT_NE (dynamic_cast<dsp::DemonModule*> (&chain.effectModule (4)), nullptr);
    EXPECT_NE (dynamic_cast<dsp::StereoWidthModule*> (&chain.effectModule (5)), nullptr);
    EXPECT_NE (dynamic_cast<plimghost::GhostConvEngine*> (&chain.effectModule (6)), nullptr);
    for (auto* key : { "curve", "curvex2", "curvex3", "curvex4" })
        EXPECT_NE (dynamic_cast<dsp::CurveModule*> (&chain.effectModule (effectKeyIndex (key))), nullptr) << key;

    // Every instance of every modelled kind runs that kind's core, named by its own key.
    const auto expectCore = [&] (auto core, const char* kind)
    {
        using Core = typename decltype (core)::type;
        // The core type arrives through an empty std::type_identity tag, so the lambda can name it
        // without constructing a core. Each call covers four instances, for example "pre1073",
        // "pre1073x2", "pre1073x3" and "pre1073x4".
        for (const char* suffix : { "", "x2", "x3", "x4" })
        {
            const auto key = juce::String (kind) + suffix;
            auto& module = chain.effectModule (effectKeyIndex (key.toRawUTF8()));
            EXPECT_NE (dynamic_cast<dsp::HwModule<Core>*> (&module), nullptr) << key;
            EXPECT_EQ (juce::String (module.name()), key);
            EXPECT_TRUE (module.bypassed) << key;
        }
    };
    // Sixteen kinds with four instances each make 64 positions. Together with the four curves and
    // positions 0 to 6 checked above, that covers all 75 effects.
    expectCore (std::type_identity<dsp::hwcore::Pre1073> {}, "pre1073");
    expectCore (std::type_identity<dsp::hwcore::EqP1A> {}, "eqp1a");
    expectCore (std::type_identity<dsp::hwcore::Distress> {}, "distress");
    expectCore (std::type_identity<dsp::hwcore::OptoCL1B> {}, "cl1b");
    expectCore (std::type_identity<dsp::hwcore::ChorusCE1> {}, "ce1");
    expectCore (std::type_identity<dsp::hwcore::TapeEcho201> {}, "echo201");
    expectCore (std::type_identity<dsp::hwcore::Reverb224> {}, "verb224");
    expectCore (std::type_identity<dsp::hwcore::DeEsserDS> {}, "tdeess");
    expectCore (std::type_identity<dsp::hwcore::AirEnhancer> {}, "tair");
    expectCore (std::type_identity<dsp::hwcore::TapeMachine> {}, "tape");
    expectCore (std::type_identity<dsp::hwcore::SpoolDelay> {}, "spool");
    expectCore (std::type_identity<dsp::hwcore::LumenVerb> {}, "lumen");
    expectCore (std::type_identity<dsp::hwcore::KivLimiter> {}, "tlim");
    expectCore (std::type_identity<dsp::hwcore::ClipperTC> {}, "clip");
    expectCore (std::type_identity<dsp::hwcore::VoicesDoubler> {}, "voices");
    expectCore (std::type_identity<dsp::hwcore::Console4000E> {}, "e4000");
    // An unknown kind must give a null result, so callers of makeHwUnit can test for it.
    EXPECT_EQ (dsp::makeHwUnit ("nosuchunit"), nullptr);
}

// The binder host is a view of the chain, not a copy: it has to return the very same module
// objects, and a gain set through it must show in the chain's own stage straight away.
TEST (ChainWiring, BinderViewReachesModulesRoutesAndPositionGains)
{
    ChainEngine chain;
    chain.prepare ({ rate, 256, 2 });
    auto& host = chain.binderHost();
    const int ce1x3 = effectKeyIndex ("ce1x3");
    EXPECT_EQ (host.moduleAt (ce1x3), &chain.effectModule (ce1x3));
    EXPECT_EQ (host.moduleAt (2), &chain.secondCompressor());
    // Both ends are tried: -1 lies before the first effect and numEffects is one past the last. An
    // index outside the range gives null here, and route 0, the main chain, in routeAt.
    EXPECT_EQ (host.moduleAt (-1), nullptr);
    EXPECT_EQ (host.moduleAt (numEffects), nullptr);

    chain.sendRoutes[(size_t) ce1x3] = 3;
    EXPECT_EQ (host.routeAt (ce1x3), 3);
    EXPECT_EQ (host.routeAt (99), 0);

    host.setPositionInputGain (ce1x3, 0.25f);
    EXPECT_FLOAT_EQ (chain.inputStage (ChainEngine::slotForEffect (ce1x3)).getGainLinear(), 0.25f);
    host.setPositionInputGain (2, 0.5f); // "comp2" has no position of its own: nothing to set
}

// Switches on different instances of eight kinds, not just the first of each, so a binder that
// reached the first instance alone would fail.
TEST (ChainWiring, BindersSwitchEveryInstanceOnTheNextSubBlock)
{
    auto p = std::make_unique<ZarvikProcessor>();
    test::switchAllModulesOff (*p);
    p->prepareToPlay (rate, 256);
    pull (*p);
    for (auto* key : { "pre1073x3", "curvex2", "tairx4", "spoolx2", "lumenx3", "voicesx4", "clipx2", "tlimx3" })
        ASSERT_TRUE (p->getChain().effectModule (effectKeyIndex (key)).bypassed) << key;

    // The id is the effect key plus "_on", such as "pre1073x3_on". The temporary string lives
    // until setParam returns, so the raw pointer is valid for the call but must not be kept beyond
    // it.
    for (auto* key : { "pre1073x3", "curvex2", "tairx4", "spoolx2", "lumenx3", "voicesx4", "clipx2", "tlimx3" })
        test::setParam (*p, (juce::String (key) + "_on").toRawUTF8(), 1.0f);
    pull (*p);
    for (auto* key : { "pre1073x3", "curvex2", "tairx4", "spoolx2", "lumenx3", "voicesx4", "clipx2", "tlimx3" })
        EXPECT_FALSE (p->getChain().effectModule (effectKeyIndex (key)).bypassed) << key;

    // The chorus position sits 10 dB down unless its high-level input is on.
    const int slot = ChainEngine::slotForEffect (effectKeyIndex ("ce1x2"));
    test::setParam (*p, "ce1x2_input_high", 0.0f);
    pull (*p);
    // A drop of 10 dB is a factor of 10^(-10/20) = 0.316. With the high-level input on, the stage
    // must return to exactly 1.
    EXPECT_NEAR (p->getChain().inputStage (slot).getGainLinear(), 0.316f, 0.001f);
    test::setParam (*p, "ce1x2_input_high", 1.0f);
    pull (*p);
    EXPECT_FLOAT_EQ (p->getChain().inputStage (slot).getGainLinear(), 1.0f);
}

TEST (ChainWiring, HostTempoReachesEveryDelayClampedTo400)
{
    auto p = std::make_unique<ZarvikProcessor>();
    TempoHead head;
    p->setPlayHead (&head);
    p->prepareToPlay (rate, 256);
    pull (*p);
    for (auto* key : { "spool", "spoolx4" })
    {
        auto* spool = at<dsp::SpoolDelayModule> (*p, key);
        ASSERT_NE (spool, nullptr);
        EXPECT_DOUBLE_EQ (spool->core.hostTempo, 96.0) << key;
    }
    // The play head is asked again for the next block, so changing the field is enough. The 1000
    // BPM must arrive as 400, checked on an instance that the loop above did not look at.
    head.bpm = 1000.0;
    pull (*p);
    EXPECT_DOUBLE_EQ (at<dsp::SpoolDelayModule> (*p, "spoolx2")->core.hostTempo, 400.0);
    // The head is declared after the processor and so is destroyed before it. Clearing the pointer
    // keeps the processor from holding on to a dead object while it shuts down.
    p->setPlayHead (nullptr);
}

// Sets parameters before playback starts and expects a single block to write them into the
// modules. The values are spread out so that a setting landing in the wrong field is likely to
// show.
TEST (ChainWiring, RenderStepWritesTheFixedModulesSettings)
{
    auto p = std::make_unique<ZarvikProcessor>();
    const std::pair<const char*, float> values[] = {
        { "in_gain_db", 12.0f }, { "width_amount", 1.5f }, { "width_mode", 2.0f }, { "width_delay_ms", 30.0f },
        { "lim_ceiling_db", -3.0f }, { "lim_drive_db", 6.0f }, { "lim_mode", 2.0f }, { "lim_true_peak", 1.0f },
        { "gate_threshold_db", -30.0f }, { "gate_ratio", 6.0f }, { "gate_hold_ms", 120.0f }, { "gate_hysteresis", 0.0f },
        { "fx_gate_suppression", 55.0f }, { "fx_gate_aggressive", 70.0f }, { "fx_gate_listen", 1.0f },
        { "comp_threshold_db", -30.0f }, { "comp_cla_output_db", -10.0f }, { "comp_ratio", 8.0f }, { "comp_input_db", 3.0f },
        { "fx_comp2_compress", 65.0f }, { "comp2_makeup_db", 4.0f }, { "fx_comp2_la2a_limit", 1.0f },
        { "fx_comp2_la2a_hifreq", 30.0f }, { "demon_sub_oct", 0.0f }, { "demon_mode", 2.0f }, { "demon_tone", -0.5f },
    };
    for (const auto& [id, v] : values)
        test::setParam (*p, id, v);
    p->prepareToPlay (rate, 256);
    pull (*p);

    auto& chain = p->getChain();
    EXPECT_FLOAT_EQ (dynamic_cast<dsp::GainModule&> (chain.slotModule (ChainEngine::inputGainSlot)).gainDb, 12.0f);
    // Not in the list above, so it must still be 0 dB; a value of 12 would mean that the input
    // gain had reached the wrong slot.
    EXPECT_FLOAT_EQ (dynamic_cast<dsp::GainModule&> (chain.slotModule (ChainEngine::outputGainSlot)).gainDb, 0.0f);

    const auto& width = dynamic_cast<dsp::StereoWidthModule&> (chain.effectModule (5));
    EXPECT_FLOAT_EQ (width.amount, 1.5f);
    EXPECT_EQ (width.mode, 2);
    EXPECT_FLOAT_EQ (width.delayMs, 30.0f);

    const auto& limiter = dynamic_cast<dsp::LimiterModule&> (chain.effectModule (3));
    EXPECT_FLOAT_EQ (limiter.ceilingDb, -3.0f);
    EXPECT_FLOAT_EQ (limiter.driveDb, 6.0f);
    EXPECT_EQ (limiter.mode, 2);
    EXPECT_TRUE (limiter.truePeak);
    EXPECT_TRUE (limiter.shortLookahead); // the processor starts live

    const auto& gate = dynamic_cast<dsp::GateModule&> (chain.gate());
    EXPECT_FLOAT_EQ (gate.thresholdDb, -30.0f);
    EXPECT_FLOAT_EQ (gate.ratio, 6.0f);
    EXPECT_FLOAT_EQ (gate.holdMs, 120.0f);
    EXPECT_FALSE (gate.hysteresis);
    // The fx_gate_ parameters belong to the noise suppressor, not to the gate, whose ids start
    // with gate_.
    const auto& suppressor = dynamic_cast<dsp::SuiteNoiseModule&> (chain.noiseSuppressor());
    EXPECT_FLOAT_EQ (suppressor.amount, 55.0f);
    EXPECT_FLOAT_EQ (suppressor.aggressive, 70.0f);
    EXPECT_TRUE (suppressor.listen);

    const auto& comp = dynamic_cast<dsp::CompressorModule&> (chain.effectModule (1));
    EXPECT_EQ (comp.model, 1);
    EXPECT_FLOAT_EQ (comp.fetInputDb, -30.0f); // knob positions go to the model unchanged
    EXPECT_FLOAT_EQ (comp.fetOutputDb, -10.0f);
    EXPECT_FLOAT_EQ (comp.ratio, 8.0f);
    EXPECT_FLOAT_EQ (comp.inputTrimDb, 3.0f);
    const auto& comp2 = dynamic_cast<dsp::CompressorModule&> (chain.secondCompressor());
    EXPECT_EQ (comp2.model, 2);
    // The knob value arrives as set, 65 for 65, under the field name of this model:
    // fx_comp2_compress becomes peakReduction and comp2_makeup_db becomes optoGainDb.
    EXPECT_FLOAT_EQ (comp2.peakReduction, 65.0f);
    EXPECT_FLOAT_EQ (comp2.optoGainDb, 4.0f);
    EXPECT_TRUE (comp2.limitMode);
    EXPECT_FLOAT_EQ (comp2.hfEmphasis, 30.0f);

    const auto& demon = dynamic_cast<dsp::DemonModule&> (chain.effectModule (4));
    // This parameter is a choice, not an amount: position 0 stands for -12 in the module.
    EXPECT_EQ (demon.subOctave, -12);
    EXPECT_EQ (demon.mode, 2);
    EXPECT_FLOAT_EQ (demon.tone, -0.5f);

    // Mixing mode takes the full lookahead, in a limiter made for it that the next block puts in place.
    p->setProcessingMode (false);
    // No block has been rendered since the mode changed, so the old limiter is still in place with
    // its old setting. After the next blocks this reference may point to a module that is gone and
    // must not be used.
    EXPECT_TRUE (limiter.shortLookahead);
    for (int i = 0; i < 3; ++i)
        pull (*p);
    // Fetched from the chain again, because the limiter now at position 3 is a different object
    // from the one checked above.
    EXPECT_FALSE (dynamic_cast<dsp::LimiterModule&> (chain.effectModule (3)).shortLookahead);
}

} // namespace chain_wiring_test
