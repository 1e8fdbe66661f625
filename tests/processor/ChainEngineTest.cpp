/*
 * Drives ChainEngine with synthetic signals and checks its sound, meters, latency figures and
 * effect order against values worked out by hand. The usual path is that makeEngine gives a chain
 * with its modules switched off, install puts a ScaleDelayModule of known gain and delay at an
 * effect position, prepare sets rate and block size, and run or process pushes audio through. The
 * reference from install lets a test switch the module or read its call count while the engine
 * owns it. Gain changes are given further blocks to settle before the result is measured.
 */
#include <gtest/gtest.h>

#include "TestModules.h"
#include "dsp/GainModule.h"
#include "processor/ChainEngine.h"
#include "support/RealtimeGuard.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <memory>

namespace chain_engine_test
{

using namespace zarvik;
using test::RecordingHook;
using test::ScaleDelayModule;

namespace
{
constexpr double rate = 48000.0;
// About 10.7 ms at 48 kHz. The signals passed to run are whole multiples of it, so the shorter
// last block that run allows for does not arise here.
constexpr int block = 512;

/** An engine with every module switched off (the output limiter starts on), so that only
    the module under test shapes the sound and the latency. */
std::unique_ptr<ChainEngine> makeEngine()
{
    auto engine = std::make_unique<ChainEngine>();
    engine->effectModule (effectKeyIndex ("limiter")).bypassed = true;
    return engine;
}

/** Installs a test module at an effect position, switched on. */
ScaleDelayModule& install (ChainEngine& engine, int effect, float gain, int latency = 0)
{
    auto m = std::make_unique<ScaleDelayModule> (gain, latency);
    // Taken before the move, because m is empty afterwards. The reference stays usable while the
    // engine keeps this module at the position; replacing it again would leave the reference
    // dangling.
    auto& ref = *m;
    engine.replaceEffectModule (effect, std::move (m));
    return ref;
}

/** Runs `in` through the engine block by block and returns the output. */
juce::AudioBuffer<float> run (ChainEngine& engine, const juce::AudioBuffer<float>& in, int blockSize = block)
{
    // A copy, so the caller still has the untouched input to compare with the output.
    juce::AudioBuffer<float> out (in);
    for (int start = 0; start < out.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, out.getNumSamples() - start);
        // The view refers to the samples of out instead of copying them, so what process writes in
        // place lands directly in the result. A length of 1000 would give views of 512 and then
        // 488 samples.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), out.getNumChannels(), start, n);
        engine.process (view);
    }
    return out;
}
} // namespace

// Uses a bare engine instead of makeEngine, because the limiter being on at the start is part of
// what is checked here.
TEST (ChainEngine, FreshEngineReadsTheDefaultOrderAndStartsSwitchedOff)
{
    auto engine = std::make_unique<ChainEngine>();
    // Zero-filled, which is no valid order, so a read that reported success without writing
    // anything would fail the comparison below.
    std::array<int, 75> order {};
    ASSERT_TRUE (engine->readEffectOrder (order));
    EXPECT_EQ (order, defaultEffectOrder());
    EXPECT_EQ (engine->getWorkingOrder(), defaultEffectOrder());

    for (int e = 0; e < 75; ++e)
        EXPECT_EQ (engine->sendRoutes[(size_t) e].load(), 0);

    EXPECT_STREQ (engine->effectModule (1).name(), "compressor");
    EXPECT_STREQ (engine->effectModule (2).name(), "compressor");
    for (auto* key : { "curve", "curvex2", "curvex3", "curvex4" })
        EXPECT_STREQ (engine->effectModule (effectKeyIndex (key)).name(), "curve");
    for (auto* key : { "pre1073", "eqp1ax3", "e4000x4", "tlimx2" })
        EXPECT_STREQ (engine->effectModule (effectKeyIndex (key)).name(), key);
    EXPECT_STREQ (engine->slotModule (ChainEngine::inputGainSlot).name(), "gain");
    EXPECT_STREQ (engine->slotModule (ChainEngine::outputGainSlot).name(), "gain");
    EXPECT_STREQ (engine->gate().name(), "gate");
    EXPECT_STREQ (engine->noiseSuppressor().name(), "ZazuvAzev");
    EXPECT_STREQ (engine->effectModule (6).name(), "ghost-conv");

    // Starts at 1 because position 0, the pitch module, follows another rule: its bypassed flag is
    // already false and pitchOn is what keeps it out. Of the others, position 3, the limiter, is
    // the one that starts on.
    for (int e = 1; e < 75; ++e)
        EXPECT_EQ ((bool) engine->effectModule (e).bypassed, e != 3) << effectKeys()[e];
    EXPECT_TRUE (engine->gate().bypassed);
    EXPECT_TRUE (engine->noiseSuppressor().bypassed);
    EXPECT_FALSE (engine->effectModule (0).bypassed);
    EXPECT_FALSE (engine->pitchOn);
}

// Publishing is all or nothing: a refused order must leave the last accepted one readable. The
// reversed order is used as the accepted one because it differs from the default, so a fall back
// to the default would show up as well.
TEST (ChainEngine, PublishedOrderIsReadBackAndInvalidOrdersAreRefused)
{
    auto engine = makeEngine();
    auto order = defaultEffectOrder();
    std::reverse (order.begin(), order.end());
    ASSERT_TRUE (engine->publishEffectOrder (order));
    std::array<int, 75> back {};
    ASSERT_TRUE (engine->readEffectOrder (back));
    EXPECT_EQ (back, order);

    auto repeated = order;
    // The entries stay within range, but one effect now appears twice and another is missing, so a
    // range check alone would let this order through.
    repeated[3] = repeated[4];
    auto outOfRange = order;
    // Valid entries run from 0 to 74, which makes 75 the first value past the end.
    outOfRange[0] = 75;
    for (auto& bad : { repeated, outOfRange })
    {
        EXPECT_FALSE (engine->publishEffectOrder (bad));
        ASSERT_TRUE (engine->readEffectOrder (back));
        EXPECT_EQ (back, order);
    }
}

// Checks a gain of one half in the audio and in the slot's meters, then that switching the module
// off freezes both its call count and its meters.
TEST (ChainEngine, StubModuleAtAPositionProcessesTheBlock)
{
    auto engine = makeEngine();
    auto& half = install (*engine, effectKeyIndex ("eqp1a"), 0.5f);
    engine->prepare ({ rate, block, 2 });
    const auto in = test::makeSine (rate, 1000.0, 4096);
    const int slot = ChainEngine::slotForEffect (effectKeyIndex ("eqp1a"));

    {
        const auto out = run (*engine, in);
        // Measured over the second half of the 4096 samples, away from the start of the signal. A
        // gain of 0.5 is 20 * log10 (0.5) = -6.02 dB, and the sine's peak of 0.5 leaves the slot
        // at 0.25.
        EXPECT_NEAR (test::gainDbAt (in, out, 0, rate, 1000.0, 2048, 2048), -6.02f, 0.05f);
        EXPECT_NEAR (engine->peakIn[(size_t) slot].load(), 0.5f, 0.01f);
        EXPECT_NEAR (engine->peakOut[(size_t) slot].load(), 0.25f, 0.01f);
        EXPECT_NEAR (engine->rmsOut[(size_t) slot].load(), 0.25f / std::sqrt (2.0f), 0.01f);
    }

    // Switched off: the step returns before the module and the meters keep their values.
    half.bypassed = true;
    const int callsBefore = half.calls;
    const float meterBefore = engine->peakOut[(size_t) slot].load();
    // The second signal peaks at 0.1 instead of 0.5, so a meter that was still being updated would
    // drop from 0.25 to about 0.1 and fail the exact comparison.
    const auto out = run (*engine, test::makeSine (rate, 1000.0, 4096, 2, 0.1f));
    EXPECT_EQ (half.calls, callsBefore);
    EXPECT_EQ (engine->peakOut[(size_t) slot].load(), meterBefore);
    EXPECT_NEAR (test::peak (out, 1), 0.1f, 1.0e-4f);
}

TEST (ChainEngine, NonFiniteSamplesBecomeZero)
{
    auto engine = makeEngine();
    engine->prepare ({ rate, block, 2 });
    auto b = test::makeSine (rate, 440.0, block);
    // The two bad values sit in different channels at different positions, so cleaning just one
    // channel, or just NaN and not infinity, is not enough to pass.
    b.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    b.setSample (1, 20, std::numeric_limits<float>::infinity());
    engine->process (b);
    EXPECT_TRUE (test::allFinite (b));
    EXPECT_EQ (b.getSample (0, 10), 0.0f);
    EXPECT_EQ (b.getSample (1, 20), 0.0f);
}

// A gain slot at rest must pass the block on bit for bit and still meter it. Both slots are
// expected to show the same figures, since nothing between them changes the sound.
TEST (ChainEngine, GainSlotsAtRestHandTheBlockOnAsItCameAndMeterIt)
{
    auto engine = makeEngine();
    engine->prepare ({ rate, block, 2 });
    auto in = test::makeSine (rate, 440.0, block, 2, 0.6f);
    // The right channel drops to a peak of 0.3, and the single sample set below lifts its peak to
    // 0.9. Its RMS stays near 0.22 against about 0.42 on the left, so the peak and RMS meters must
    // each take the larger channel on their own.
    in.applyGain (1, 0, block, 0.5f);
    in.setSample (1, 100, -0.9f); // the right channel has the peak, the left the larger RMS

    auto out = in;
    engine->process (out);
    // Compares bytes, not values within a tolerance: even a multiplication that rounds the last
    // bit would fail.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (out.getReadPointer (ch), in.getReadPointer (ch), sizeof (float) * block), 0) << ch;

    // Summed in double, so that the rounding of the expected value stays well below the relative
    // tolerance of 1.0e-6 used for the meters.
    double squares = 0.0;
    for (int i = 0; i < block; ++i)
        squares += (double) in.getSample (0, i) * in.getSample (0, i);
    const float expectedRms = (float) std::sqrt (squares / block);
    for (int slot : { ChainEngine::inputGainSlot, ChainEngine::outputGainSlot })
    {
        EXPECT_EQ (engine->peakIn[(size_t) slot].load(), 0.9f) << slot;
        EXPECT_EQ (engine->peakOut[(size_t) slot].load(), 0.9f) << slot;
        EXPECT_NEAR (engine->rmsOut[(size_t) slot].load(), expectedRms, 1.0e-6f * expectedRms) << slot;
    }
}

// Moves one gain control per case and checks the sound and the meters on both sides of the slot.
// The input meter has to stay at 0.5 even when the slot's own input stage is halved, so it reads
// the block ahead of that stage.
TEST (ChainEngine, GainSlotsThatMoveTheBlockAreMeteredOnBothSides)
{
    struct Case
    {
        const char* name;
        int slot;
        // A plain function pointer is enough because the lambdas below capture nothing; they get
        // the engine and slot as arguments, as a new engine is made for each case.
        void (*set) (ChainEngine&, int slot);
        float gain; // expected once settled
    };
    // A gain of -6.0206 dB is a factor of 0.5 and +6.0206 dB a factor of 2. The half dry case
    // expects 1.0 because the module is at unity, so dry and wet are equal and 0.5 + 0.5 of the
    // same signal gives it back.
    const Case cases[] = {
        { "input module at -6 dB", ChainEngine::inputGainSlot,
          [] (ChainEngine& e, int s) { static_cast<dsp::GainModule&> (e.slotModule (s)).gainDb = -6.0206f; }, 0.5f },
        { "output module at +6 dB", ChainEngine::outputGainSlot,
          [] (ChainEngine& e, int s) { static_cast<dsp::GainModule&> (e.slotModule (s)).gainDb = 6.0206f; }, 2.0f },
        { "input module switched off at -6 dB", ChainEngine::inputGainSlot,
          [] (ChainEngine& e, int s)
          {
              static_cast<dsp::GainModule&> (e.slotModule (s)).gainDb = -6.0206f;
              e.slotModule (s).bypassed = true;
          },
          1.0f },
        { "input slot's own stage at half", ChainEngine::inputGainSlot, [] (ChainEngine& e, int s) { e.inputStage (s).setGainLinear (0.5f); },
          0.5f },
        { "output slot's output stage at a quarter", ChainEngine::outputGainSlot,
          [] (ChainEngine& e, int s) { e.outputStage (s).setGainLinear (0.25f); }, 0.25f },
        { "output slot half dry", ChainEngine::outputGainSlot, [] (ChainEngine& e, int s) { e.setSlotWetProportion (s, 0.5f); }, 1.0f },
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        engine->prepare ({ rate, block, 2 });
        // Settled at rest first, then moved: the ramps start from where the slot rested.
        run (*engine, test::makeSine (rate, 1000.0, 4 * block, 2, 0.5f));
        c.set (*engine, c.slot);
        const auto out = run (*engine, test::makeSine (rate, 1000.0, 16 * block, 2, 0.5f));
        // Looks at the last of the 16 blocks, when the ramp is over. The meters read below hold
        // that same block; at a quarter, for example, both the sound and the output meter should
        // peak at 0.5 * 0.25 = 0.125.
        EXPECT_NEAR (test::peak (out, 0, 15 * block, block), 0.5f * c.gain, 0.002f) << c.name;
        EXPECT_NEAR (engine->peakIn[(size_t) c.slot].load(), 0.5f, 0.002f) << c.name;
        EXPECT_NEAR (engine->peakOut[(size_t) c.slot].load(), 0.5f * c.gain, 0.002f) << c.name;
        // 512 samples hold no whole number of periods: the RMS is a little off the sine's.
        EXPECT_NEAR (engine->rmsOut[(size_t) c.slot].load(), 0.5f * c.gain / std::sqrt (2.0f), 0.005f * c.gain) << c.name;
    }
}

// Covers overflow that arises inside the chain, which a check of the incoming block alone cannot
// catch. The bad samples must come out as zero while their neighbours keep the exact gain.
TEST (ChainEngine, ASampleMadeInfiniteInTheChainLeavesItSilencedWithTheGainSlotsAtRest)
{
    auto engine = makeEngine();
    install (*engine, effectKeyIndex ("eqp1a"), 1.0f);
    engine->prepare ({ rate, block, 2 });
    // The position's output stage at four times takes the largest floats past infinity.
    engine->outputStage (ChainEngine::slotForEffect (effectKeyIndex ("eqp1a"))).setGainLinear (4.0f);
    run (*engine, test::makeSine (rate, 1000.0, 8 * block, 2, 0.1f));

    auto b = test::makeSine (rate, 440.0, block, 2, 0.1f);
    // Still finite on the way in, as the largest float is about 3.4e38. The stage gain of 4 makes
    // it 1.2e39, which float can no longer hold.
    b.setSample (0, 33, 3.0e38f);
    b.setSample (1, 34, -3.0e38f);
    const auto in = b;
    engine->process (b);
    EXPECT_TRUE (test::allFinite (b));
    EXPECT_EQ (b.getSample (0, 33), 0.0f);
    EXPECT_EQ (b.getSample (1, 34), 0.0f);
    // The eight blocks run beforehand let the stage reach its gain, so the samples around the
    // silenced one are expected at four times the input, with no ramp left in them.
    for (int i : { 0, 100, block - 1 })
        EXPECT_FLOAT_EQ (b.getSample (1, i), 4.0f * in.getSample (1, i)) << i;
    EXPECT_TRUE (std::isfinite (engine->rmsOut[ChainEngine::outputGainSlot].load()));
}

// Checks the order in which the engine calls the insert hook. Effects that are switched off also
// get their following call, and a replaced effect gets its replacing call first.
TEST (ChainEngine, InsertHookReplacesAndFollowsEffects)
{
    auto engine = makeEngine();
    const int eq = effectKeyIndex ("eqp1a");
    auto& unit = install (*engine, eq, 0.5f);
    RecordingHook hook;
    hook.replaced[(size_t) eq] = true;
    engine->setInsertHook (&hook);
    engine->prepare ({ rate, block, 2 });

    auto b = test::makeSine (rate, 1000.0, block, 2, 0.8f);
    engine->process (b);

    EXPECT_EQ (unit.calls, 0); // replaced: its own module does not run
    EXPECT_NEAR (test::peak (b, 0), 0.8f * hook.replaceGain, 0.01f);

    // One following call per main-chain effect, in chain order, and the replacing call right
    // before the following call of the replaced effect.
    ASSERT_EQ (hook.numCalls, 76);
    // Walks the recorded calls with k while going through the default order. With 75 effects and
    // one replaced, 75 + 1 = 76 calls are used up exactly, which is why the count is asserted
    // before any call is read.
    int k = 0;
    for (int e : defaultEffectOrder())
    {
        if (e == eq)
        {
            EXPECT_EQ (hook.calls[(size_t) k].effect, eq);
            EXPECT_TRUE (hook.calls[(size_t) k++].replace);
        }
        EXPECT_EQ (hook.calls[(size_t) k].effect, e);
        EXPECT_FALSE (hook.calls[(size_t) k++].replace);
    }
}

// The two compressors have to give the same sound and call counts whether they stand side by side
// or apart. Each module halves the signal, so both together give 0.25 and a peak of 0.8 * 0.25 =
// 0.2.
TEST (ChainEngine, CompressorPairRunsTogetherOnlyWhileCompIsOn)
{
    struct Case
    {
        bool compOn, comp2On, adjacent;
        int compCalls, comp2Calls;
        float gain;
    };
    // The default order puts "e4000" instances and "eqp1a" between "comp" and "comp2".
    const Case cases[] = {
        { true, true, true, 1, 1, 0.25f },    // one step in slot 3
        { false, true, true, 0, 1, 0.5f },    // "comp" off: "comp2" still runs
        { true, false, true, 1, 0, 0.5f },
        { true, true, false, 1, 1, 0.25f },   // apart: each at its own position
        { false, true, false, 0, 1, 0.5f },
    };
    for (const auto& c : cases)
    {
        auto engine = makeEngine();
        auto& comp = install (*engine, 1, 0.5f);
        auto& comp2 = install (*engine, 2, 0.5f);
        comp.bypassed = ! c.compOn;
        comp2.bypassed = ! c.comp2On;
        if (c.adjacent)
        {
            auto order = defaultEffectOrder();
            auto it = std::find (order.begin(), order.end(), 2);
            // Moves effect 2 to directly behind effect 1 and shifts those in between back by one:
            // 1, a, b, 2 becomes 1, 2, a, b. This relies on 1 standing ahead of 2 in the default
            // order; the other way round the range would be invalid.
            std::rotate (std::find (order.begin(), order.end(), 1) + 1, it, it + 1);
            ASSERT_TRUE (engine->publishEffectOrder (order));
        }
        engine->prepare ({ rate, 2048, 2 });
        // One block of 2048 samples, so a module that runs has exactly one call, and the second
        // half of the same block can still be measured after the start.
        auto b = test::makeSine (rate, 1000.0, 2048, 2, 0.8f);
        engine->process (b);
        EXPECT_EQ (comp.calls, c.compCalls) << c.compOn << c.comp2On << c.adjacent;
        EXPECT_EQ (comp2.calls, c.comp2Calls) << c.compOn << c.comp2On << c.adjacent;
        EXPECT_NEAR (test::peak (b, 0, 1024, 1024), 0.8f * c.gain, 0.01f) << c.compOn << c.comp2On << c.adjacent;
    }
}

// A routed effect leaves the main chain and runs on its bus, whose return is added to the
// unchanged main signal. It adds no latency here, so the two paths sum in phase to 1 + 0.5 = 1.5,
// which is about 3.52 dB.
TEST (ChainEngine, SendBusRunsItsEffectsOffTheMainChain)
{
    auto engine = makeEngine();
    const int verb = effectKeyIndex ("verb224");
    auto& unit = install (*engine, verb, 0.5f);
    RecordingHook hook;
    hook.replaced[(size_t) verb] = true; // hosted plug-ins at a routed effect are not run
    engine->setInsertHook (&hook);
    // Route values count from 1, with 0 meaning the main chain, while the per-bus arrays count
    // from 0. Route 2 therefore goes with index 1 of sendLevelDb and busMeterDb.
    engine->sendRoutes[(size_t) verb] = 2;
    engine->sendLevelDb[1] = 0.0f;
    engine->prepare ({ rate, block, 2 });
    EXPECT_EQ (engine->latencySamples(), 0);

    const auto in = test::makeSine (rate, 1000.0, 8192, 2, 0.2f);
    const auto out = run (*engine, in);

    EXPECT_EQ (unit.calls, 8192 / block); // on the bus only, once per block
    for (int k = 0; k < hook.numCalls; ++k)
        EXPECT_NE (hook.calls[(size_t) k].effect, verb);
    // Main path plus the bus return (send at 0 dB, unit at -6 dB) once the send ramp is done.
    EXPECT_NEAR (test::gainDbAt (in, out, 0, rate, 1000.0, 4096, 4096), 20.0f * std::log10 (1.5f), 0.05f);
    // The unit's output peaks at 0.2 * 0.5 = 0.1, or -20 dB, well above the limit of -30 dB. Bus 0
    // has nothing routed to it and must read exactly -90 dB.
    EXPECT_GT (engine->busMeterDb[1].load(), -30.0f);
    EXPECT_EQ (engine->busMeterDb[0].load(), -90.0f);
    EXPECT_GT (engine->peakOut[(size_t) ChainEngine::slotForEffect (verb)].load(), 0.0f);

    // A level at -59.9 dB or below sends silence.
    EXPECT_EQ (ChainEngine::sendLevelToGain (-59.9f), 0.0f);
    EXPECT_EQ (ChainEngine::sendLevelToGain (std::numeric_limits<float>::quiet_NaN()), 0.0f);
    EXPECT_NEAR (ChainEngine::sendLevelToGain (-6.0f), 0.501f, 0.001f);
}

TEST (ChainEngine, AHugeButFiniteBlockLeavesTheSendBusesWorking)
{
    // A sample far beyond any sensible level (a misbehaving hosted plug-in could hand one on)
    // makes the ducking key's mean square overflow; the followers must not keep anything of it
    // that is not a number, or every later block of a routed bus would be silenced.
    auto engine = makeEngine();
    const int verb = effectKeyIndex ("verb224");
    install (*engine, verb, 0.5f);
    engine->sendRoutes[(size_t) verb] = 1;
    engine->sendLevelDb[0] = 0.0f;
    engine->prepare ({ rate, block, 2 });
    run (*engine, test::makeSine (rate, 1000.0, 8 * block, 2, 0.2f));

    auto huge = test::makeSine (rate, 1000.0, block, 2, 0.2f);
    // Finite, so it is not zeroed as a bad input sample would be, yet its square of 1.0e60 is far
    // beyond the range of float.
    huge.setSample (0, 100, 1.0e30f);
    engine->process (huge);

    // The huge block's own output is not judged; what counts is that a normal signal afterwards
    // comes back at the full 1.5. The first 8 of these 16 blocks are left for recovery and the
    // last 8 are measured.
    const auto in = test::makeSine (rate, 1000.0, 16 * block, 2, 0.2f);
    const auto out = run (*engine, in);
    EXPECT_TRUE (test::allFinite (out));
    // Main path plus the bus return, as before the block.
    EXPECT_NEAR (test::gainDbAt (in, out, 0, rate, 1000.0, 8 * block, 8 * block), 20.0f * std::log10 (1.5f), 0.05f);
    for (int b = 0; b < ChainEngine::numBuses; ++b)
    {
        EXPECT_TRUE (std::isfinite (engine->busMeterDb[(size_t) b].load())) << b;
        EXPECT_TRUE (std::isfinite (engine->busReductionDb[(size_t) b].load())) << b;
    }
}

// With the duck amount at its full 1.0, a loud signal must remove the bus return and a quiet one
// must leave it alone. A reduction of 80 dB is a factor of 0.0001, so the total is 1 + 0.00005, in
// effect the main path by itself.
TEST (ChainEngine, LoudKeyDucksTheBusReturn)
{
    struct Case
    {
        float amplitude;
        float expectedReductionDb;
        float expectedGain;
    };
    // A sine of peak a has mean square a^2/2: 0.5 -> -9 dB key (full duck), 0.001 -> -63 dB (none).
    for (const auto& c : { Case { 0.5f, 80.0f, 1.0f }, Case { 0.001f, 0.0f, 1.5f } })
    {
        auto engine = makeEngine();
        const int verb = effectKeyIndex ("verb224");
        install (*engine, verb, 0.5f);
        engine->sendRoutes[(size_t) verb] = 1;
        engine->sendLevelDb[0] = 0.0f;
        engine->busDuck[0] = 1.0f;
        engine->prepare ({ rate, block, 2 });
        const auto in = test::makeSine (rate, 1000.0, 16384, 2, c.amplitude);
        const auto out = run (*engine, in);
        EXPECT_NEAR (engine->busReductionDb[0].load(), c.expectedReductionDb, 0.01f);
        EXPECT_NEAR (test::gainDbAt (in, out, 0, rate, 1000.0, 8192, 8192), 20.0f * std::log10 (c.expectedGain), 0.05f);
    }
}

// A module's delay must appear in latencySamples, and the slot's dry path must be held back by the
// same amount, or mixing dry and wet would smear the sound.
TEST (ChainEngine, DelayingModuleIsCountedAndItsDryPathAligned)
{
    auto engine = makeEngine();
    const int tape = effectKeyIndex ("tape");
    const int slot = ChainEngine::slotForEffect (tape);
    auto& unit = install (*engine, tape, 1.0f, 64);
    engine->prepare ({ rate, block, 2 });
    EXPECT_EQ (engine->latencySamples(), 64);

    // Wet proportion 0: the module still runs, and the slot outputs its input delayed to match.
    engine->setSlotWetProportion (slot, 0.0f);
    // Noise is used because it does not repeat. With a 1000 Hz sine, a delay wrong by a whole
    // period of 48 samples would look correct.
    const auto in = test::makeNoise (16384);
    const auto out = run (*engine, in);
    EXPECT_GT (unit.calls, 0);
    juce::AudioBuffer<float> tail (2, 8192), tailIn (2, 8192);
    for (int ch = 0; ch < 2; ++ch)
    {
        tail.copyFrom (ch, 0, out, ch, 8192, 8192);
        // Output sample n should equal input sample n - 64, so the input is read 64 samples
        // earlier than the output.
        tailIn.copyFrom (ch, 0, in, ch, 8192 - 64, 8192);
    }
    for (int i = 0; i < 8192; i += 97)
        EXPECT_NEAR (tail.getSample (0, i), tailIn.getSample (0, i), 1.0e-5f);
    EXPECT_EQ (test::estimateLatency (in, out, 1, 200), 64);

    // Switched off or routed to a send, it no longer counts.
    unit.bypassed = true;
    EXPECT_EQ (engine->latencySamples(), 0);
    // Switched on again first, so that the next zero can be put down to the route alone. Neither
    // change is followed by prepare: latencySamples reflects them at once.
    unit.bypassed = false;
    engine->sendRoutes[(size_t) tape] = 3;
    EXPECT_EQ (engine->latencySamples(), 0);
}

// The installed module is switched on from the start, but its 32 samples must not be reported
// until pitchOn is set. For effect 0 the module's own bypassed flag is not enough.
TEST (ChainEngine, PitchSlotCountsOnlyWhileItsOwnSwitchIsOn)
{
    auto engine = makeEngine();
    install (*engine, 0, 1.0f, 32);
    engine->prepare ({ rate, block, 2 });
    EXPECT_EQ (engine->latencySamples(), 0);
    engine->pitchOn = true;
    EXPECT_EQ (engine->latencySamples(), 32);
}

// A rate of zero must be replaced before it reaches the modules, not just inside the engine, or
// they would derive their time steps from an unusable value.
TEST (ChainEngine, UnusableSampleRateFallsBackTo48kHzForModulesToo)
{
    auto engine = makeEngine();
    auto& unit = install (*engine, effectKeyIndex ("ce1"), 1.0f);
    engine->prepare ({ 0.0, block, 2 });
    EXPECT_EQ (unit.preparedRate, 48000.0);
    EXPECT_EQ (engine->secondCompressor().spec.sampleRate, 48000.0);
    // 1440 samples are 30 ms at 48 kHz, so this value shows that the gate worked with the
    // replacement rate.
    EXPECT_FLOAT_EQ (engine->gate().fadeStep, 1.0f / 1440.0f);
}

// Turns on as many paths as it can at once: both compressors, a replaced effect, a delaying
// module, two send buses with ducking, the pitch slot and the gate, because an allocation in a
// path that does not run would go unseen.
TEST (ChainEngine, ProcessAllocatesNothing)
{
    auto engine = makeEngine();
    for (int e : { 1, 2, 8, 13, 20, 60 })
        install (*engine, e, 0.9f, e == 20 ? 16 : 0);
    engine->sendRoutes[13] = 1;
    engine->sendRoutes[60] = 4;
    engine->sendLevelDb.fill (-6.0f);
    engine->busDuck.fill (0.5f);
    engine->pitchOn = true;
    engine->gate().bypassed = false;
    RecordingHook hook;
    hook.replaced[8] = true;
    engine->setInsertHook (&hook);
    engine->prepare ({ rate, block, 2 });
    auto b = test::makeVocalLike (rate, block);
    // Created after the engine is prepared and the signal is built, since both may allocate. From
    // here on the loop does nothing but process the same buffer in place.
    test::RealtimeGuard allocs;
    for (int i = 0; i < 8; ++i)
        engine->process (b);
    EXPECT_TRUE (allocs.clean());
}

} // namespace chain_engine_test
