/*
 * Tests the processor's own render steps: splitting host blocks, cleaning input, muting and
 * fading, dry/wet mixing, output gain and balance, bypass and latency reporting. Each test builds
 * a Rig, which switches the built-in modules off, optionally installs a probe module, sets
 * parameters and prepares the processor before audio is sent through it. Expected output is
 * computed from the input, so fades, gains and delays are checked sample by sample. Time is read
 * from a fake clock, which lets a test step over a timeout without waiting.
 */
#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "TestModules.h"
#include "support/RealtimeGuard.h"
#include "support/MessageLoop.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <memory>

namespace processor_render_test
{

using namespace zarvik;
using test::ScaleDelayModule;

namespace
{
// The fade lengths in samples below depend on this rate: 1536 samples are 32 ms.
constexpr double rate = 48000.0;

/** A module that records the largest block it was handed. */
class BlockSpy final : public dsp::DspModule
{
public:
    const char* name() const override { return "spy"; }
    void prepare (const juce::dsp::ProcessSpec& s) override { preparedBlock = (int) s.maximumBlockSize; preparedRate = s.sampleRate; }
    void reset() override {}
    // The buffer is only inspected and never changed, so the spy acts as a pass-through in the
    // chain.
    void process (juce::AudioBuffer<float>& b) override
    {
        ++calls;
        largest = juce::jmax (largest, b.getNumSamples());
        sawNonFinite = sawNonFinite || ! test::allFinite (b);
    }

    int calls = 0, largest = 0, preparedBlock = 0;
    double preparedRate = 0.0;
    bool sawNonFinite = false;
};

/** A processor whose built-in modules are all switched off, so that the render's own steps
    are what the tests measure. */
struct Rig
{
    std::unique_ptr<ZarvikProcessor> p = std::make_unique<ZarvikProcessor>();

    Rig()
    {
        test::switchAllModulesOff (*p);
    }

    /** Puts a module at the "tape" position and switches the position on through its parameter. */
    template <typename Module, typename... Args>
    Module& install (Args&&... args)
    {
        auto m = std::make_unique<Module> (std::forward<Args> (args)...);
        // Taken before the chain receives ownership. It stays valid only while the module remains
        // in the chain and the rig is alive.
        auto& ref = *m;
        ref.bypassed = false;
        p->getChain().replaceEffectModule (effectKeyIndex ("tape"), std::move (m));
        test::setParam (*p, "tape_on", 1.0f);
        return ref;
    }

    // Call this after install and the initial parameter changes, so that the module is prepared
    // with the chain and its latency is included.
    void prepare (double sr = rate, int block = 512)
    {
        // Set before preparing, so that the processor does not mix real and fake time.
        p->millisecondClock = &test::fakeClock;
        p->prepareToPlay (sr, block);
    }
};

/** Left and right differ so that balance and channel handling show. */
juce::AudioBuffer<float> stereoTones (int n)
{
    auto b = test::makeSine (rate, 440.0, n, 2, 0.4f);
    // A mono tone, copied into the right channel below at a different pitch and half the level.
    auto r = test::makeSine (rate, 1000.0, n, 1, 0.2f);
    b.copyFrom (1, 0, r, 0, 0, n);
    return b;
}
} // namespace

TEST (ProcessorRender, HostBlocksAreCutIntoPreparedSubBlocks)
{
    Rig rig;
    auto& spy = rig.install<BlockSpy>();
    rig.prepare (rate, 512);

    // 1546 samples, which must be cut into 512, 512, 512 and 10, hence the four calls expected
    // below.
    auto in = test::makeSine (rate, 440.0, 3 * 512 + 10, 2, 0.3f);
    in.setSample (0, 3 * 512 + 4, 0.9f); // the loudest sample sits in the last, short sub-block
    test::render (*rig.p, test::makeSine (rate, 440.0, 4096, 2, 0.3f), 4096); // let the output gain settle
    // Only the call count is reset. The largest size also covers the 4096-sample block rendered
    // before.
    spy.calls = 0;
    test::render (*rig.p, in, in.getNumSamples());
    EXPECT_EQ (spy.calls, 4);
    EXPECT_EQ (spy.largest, 512);
    // The peak has to span all sub-blocks: without the last ten samples it would read about 0.3.
    EXPECT_NEAR (rig.p->getOutputPeak(), 0.9f, 0.01f);
}

TEST (ProcessorRender, UnusableBlockSizeAndRateStillGiveBoundedBlocks)
{
    Rig rig;
    auto& spy = rig.install<BlockSpy>();
    // A rate and block size of 0 must fall back to 48000 Hz and 512 samples, both in the processor
    // and in what the modules are told.
    rig.prepare (0.0, 0);
    EXPECT_EQ (rig.p->getRenderBlockSize(), 512);
    EXPECT_EQ (spy.preparedBlock, 512);
    EXPECT_EQ (spy.preparedRate, 48000.0);
    // The host block is far larger than the prepared size, which must still bound what a module
    // receives.
    const auto out = test::render (*rig.p, test::makeNoise (4096), 4096);
    EXPECT_EQ (spy.largest, 512);
    EXPECT_TRUE (test::allFinite (out));
}

TEST (ProcessorRender, NonFiniteInputBecomesSilenceBeforeAnythingSeesIt)
{
    Rig rig;
    auto& spy = rig.install<BlockSpy>();
    rig.prepare();
    auto in = test::makeSine (rate, 440.0, 1024, 2, 0.3f);
    // The two bad samples lie in different channels and different sub-blocks, 100 in the first and
    // 700 in the second, so cleaning only part of the block would be noticed.
    in.setSample (0, 100, std::numeric_limits<float>::quiet_NaN());
    in.setSample (1, 700, -std::numeric_limits<float>::infinity());
    const auto out = test::render (*rig.p, in, 1024);
    EXPECT_FALSE (spy.sawNonFinite);
    EXPECT_TRUE (test::allFinite (out));
    EXPECT_GT (rig.p->getInputLevel(), 0.0f);
    // A single NaN reaching the level meter could stay in its running value, so the meter must sit
    // behind the cleaning step.
    EXPECT_TRUE (std::isfinite (rig.p->getInputLevel()));
}

TEST (ProcessorRender, StateLoadGuardSilencesThenExpiresAndFadesIn)
{
    Rig rig;
    rig.prepare();
    test::fakeNowMs() = 1000;
    const auto tone = test::makeSine (rate, 440.0, 2048, 2, 0.5f);
    test::render (*rig.p, tone, 2048);

    auto& guard = rig.p->getHostedRack().stateLoadGuard;
    // Two raises and one lower leave a hold count of 1, so the guard stays up until it times out.
    guard.raise (1000);
    guard.raise (1000);
    guard.lower(); // one holder remains
    // 10999 is 9999 ms after the raise and therefore the last millisecond at which the guard still
    // holds.
    for (std::uint32_t now : { 1000u, 5000u, 10999u })
    {
        test::fakeNowMs() = now;
        const auto out = test::render (*rig.p, tone, 2048);
        EXPECT_EQ (test::peak (out, 0), 0.0f) << now;
        EXPECT_EQ (rig.p->getOutputPeak(), 0.0f);
        EXPECT_GT (rig.p->getInputLevel(), 0.5f); // the input level still follows the input
    }

    test::fakeNowMs() = 11000; // 10 s after the last raise, nobody having lowered it
    // The block that finds the guard expired also starts the fade. Sample 767 gets 768/1536, half
    // the gain, and sample 2000 lies beyond the ramp and is at full level.
    const auto out = test::render (*rig.p, tone, 2048);
    EXPECT_FALSE (guard.isActive());
    // Expiry clears the count too, so the holder that never lowered the guard cannot keep the
    // output silent.
    EXPECT_EQ (guard.getHoldCount(), 0);
    // 32 ms at 48 kHz: the gain climbs by 1/1536 per sample, increment before multiply.
    for (int i : { 0, 100, 767, 1535, 2000 })
        EXPECT_NEAR (out.getSample (0, i), tone.getSample (0, i) * juce::jmin (1.0f, (float) (i + 1) / 1536.0f), 1.0e-4f) << i;
}

TEST (ProcessorRender, SpeakingClearsTheInputAndFadesItBackIn)
{
    Rig rig;
    rig.prepare();
    const auto tone = test::makeSine (rate, 440.0, 2048, 2, 0.5f);
    test::render (*rig.p, tone, 2048);

    // Taken while the tone is audible, as the reference for the fall checked below.
    const float voiceBefore = rig.p->getInputMeter().snapshot().full;
    rig.p->getSpeechEngine().onSpeakingChange (true);
    // One second of tone gives the voice meter time to fall after the input is muted.
    const auto longTone = test::makeSine (rate, 440.0, 48000, 2, 0.5f);
    const auto muted = test::render (*rig.p, longTone, 2048);
    EXPECT_EQ (test::peak (muted, 0, 1024), 0.0f);
    EXPECT_EQ (test::peak (muted, 1), 0.0f);
    EXPECT_GT (rig.p->getInputLevel(), 0.5f); // "micLevel" follows the real input
    EXPECT_LT (rig.p->getInputMeter().snapshot().full, voiceBefore - 0.05f); // the voice meter hears silence

    rig.p->getSpeechEngine().onSpeakingChange (false);
    const auto back = test::render (*rig.p, tone, 2048);
    // Sample 1000 is the 1001st of the 1536-sample ramp, about 0.65 of full level; sample 2000 is
    // past its end.
    EXPECT_NEAR (back.getSample (0, 1000), tone.getSample (0, 1000) * 1001.0f / 1536.0f, 2.0e-3f);
    EXPECT_NEAR (back.getSample (0, 2000), tone.getSample (0, 2000), 2.0e-3f);
}

TEST (ProcessorRender, DryWetMixAgainstTheAlignedDryPath)
{
    struct Case
    {
        float mixPercent, bypassAll;
        bool listening;
        float outDb;
        float expectedGain; // of the delayed input
    };
    // The module halves and delays by 100 samples; the dry path is delayed to match.
    const Case cases[] = {
        { 100.0f, 0.0f, false, 0.0f, 0.5f },
        { 50.0f, 0.0f, false, 0.0f, 0.75f },
        { 0.0f, 0.0f, false, 0.0f, 1.0f },
        { 100.0f, 1.0f, false, -6.0f, 0.501f },  // bypass all: dry only, output gain still applies
        { 100.0f, 0.0f, true, -12.0f, 1.0f },    // listening: aligned dry at 0 dB
    };
    for (const auto& c : cases)
    {
        Rig rig;
        rig.install<ScaleDelayModule> (0.5f, 100);
        test::setParam (*rig.p, "fx_mix", c.mixPercent);
        test::setParam (*rig.p, "rack_bypass_all", c.bypassAll);
        test::setParam (*rig.p, "out_gain_db", c.outDb);
        rig.prepare();
        // Set after preparing, directly on the engine, so no speech input is needed. The -12 dB
        // output gain of this case must not show in the result.
        if (c.listening)
            rig.p->getSpeechEngine().state = (int) speech::SpeechEngine::State::listening;
        EXPECT_EQ (rig.p->getLatencySamples(), 100);

        // Noise makes an offset of even one sample between the wet and dry paths visible, which a
        // steady tone could partly hide.
        const auto in = test::makeNoise (16384, 2, 0.3f);
        const auto out = test::render (*rig.p, in, 512);
        const auto expected = test::delayed (in, 100, c.expectedGain);
        // Only the second half is compared, which leaves the first 8192 samples for gains and mix
        // to settle.
        EXPECT_LT (test::maxDifference (out, expected, 8192, 8192), 2.0e-3f) << c.mixPercent << " " << c.bypassAll << " " << c.listening;
        EXPECT_EQ (rig.p->getLastTotalLatency(), 100);
    }
}

TEST (ProcessorRender, OutputGainAndBalance)
{
    struct Case
    {
        float outDb, pan;
    };
    for (const auto& c : { Case { -6.0f, 0.0f }, Case { 0.0f, 1.0f }, Case { 0.0f, -1.0f }, Case { 0.0f, 0.5f } })
    {
        Rig rig;
        test::setParam (*rig.p, "out_gain_db", c.outDb);
        test::setParam (*rig.p, "out_pan", c.pan);
        rig.prepare();
        const auto in = stereoTones (8192);
        const auto out = test::render (*rig.p, in, 512);
        const float gain = std::pow (10.0f, c.outDb / 20.0f);
        // The channel on the far side is scaled by g and the part it loses is folded into the
        // other one. For a pan of 0.5, a and g are 0.5 and k is sqrt (1.75) / 1.5, about 0.882. At
        // full pan g is 0 and k is about 0.707; in the centre both are 1 and nothing changes.
        const float a = std::abs (c.pan), g = 1.0f - a, k = std::sqrt (2.0f - g * g) / (1.0f + a);
        // Starts halfway so that the gains have settled, and samples sparsely over the rest.
        for (int i = 4096; i < 8192; i += 131)
        {
            float l = in.getSample (0, i) * gain, r = in.getSample (1, i) * gain;
            // make_pair evaluates both results before tie assigns them, so the new right value
            // still uses the old left one. Two separate assignments would not.
            if (c.pan > 0.0f)
                std::tie (l, r) = std::make_pair (g * l, k * (r + a * l));
            else if (c.pan < 0.0f)
                std::tie (l, r) = std::make_pair (k * (l + a * r), g * r);
            EXPECT_NEAR (out.getSample (0, i), l, 1.0e-3f) << c.outDb << " " << c.pan;
            EXPECT_NEAR (out.getSample (1, i), r, 1.0e-3f) << c.outDb << " " << c.pan;
        }
    }
}

TEST (ProcessorRender, ParameterPullReachesModulesOnTheNextSubBlock)
{
    Rig rig;
    rig.prepare();
    auto& chain = rig.p->getChain();
    // The default rack switches both on; start from off to see the pull switch them.
    test::setParam (*rig.p, "comp_on", 0.0f);
    // Parameters take effect only through a render, so the block below is needed before the off
    // state can be checked.
    test::setParam (*rig.p, "pitch_on", 0.0f);
    const auto block = test::makeSine (rate, 440.0, 512);
    test::render (*rig.p, block, 512);
    EXPECT_TRUE (chain.effectModule (1).bypassed);
    EXPECT_FALSE (chain.pitchOn);

    test::setParam (*rig.p, "comp_on", 1.0f);
    test::setParam (*rig.p, "pitch_on", 1.0f);
    test::setParam (*rig.p, "send2_level", -12.0f);
    test::setParam (*rig.p, "send3_duck", 50.0f);
    test::setParam (*rig.p, "gate_on", 1.0f);
    test::setParam (*rig.p, "fx_gate_suppression", 50.0f);
    EXPECT_TRUE (chain.effectModule (1).bypassed); // nothing changes between blocks

    test::render (*rig.p, block, 512);
    EXPECT_FALSE (chain.effectModule (1).bypassed);
    EXPECT_TRUE (chain.pitchOn);
    // The arrays count from 0, so send 2 is index 1 and send 3 is index 2. The level stays in dB,
    // while the 50 percent duck becomes the fraction 0.5.
    EXPECT_FLOAT_EQ (chain.sendLevelDb[1], -12.0f);
    EXPECT_FLOAT_EQ (chain.busDuck[2], 0.5f);
    EXPECT_TRUE (chain.gate().bypassed); // any suppression replaces the classic gate
    EXPECT_FALSE (chain.noiseSuppressor().bypassed);
}

TEST (ProcessorRender, BypassedPathDelaysByTheReportedLatency)
{
    Rig rig;
    rig.install<ScaleDelayModule> (0.5f, 100);
    rig.prepare();
    ASSERT_EQ (rig.p->getLatencySamples(), 100);
    const auto in = test::makeNoise (4096, 2, 0.3f);
    // Processing happens in place, so the input is kept apart for the comparison.
    juce::AudioBuffer<float> out (in);
    juce::MidiBuffer midi;
    for (int start = 0; start < 4096; start += 512)
    {
        // The view refers to out's own samples, so each call overwrites its 512 samples there.
        juce::AudioBuffer<float> view (out.getArrayOfWritePointers(), 2, start, 512);
        rig.p->processBlockBypassed (view, midi);
    }
    // The difference must be exactly zero: the bypassed path only delays and applies no gain.
    EXPECT_EQ (test::maxDifference (out, test::delayed (in, 100), 0, 4096), 0.0f);
    // The speech engine has to learn that the host is bypassing the processor, and this flag is
    // how it does.
    EXPECT_TRUE (rig.p->getSpeechEngine().hostBypassed.load());
}

TEST (ProcessorRender, ProcessingModeChangePreparesOnlyTheModulesOfTheMode)
{
    Rig rig;
    auto& spy = rig.install<BlockSpy>();
    rig.p->setProcessingMode (false); // no prepare yet: only stored
    EXPECT_FALSE (rig.p->isLiveMode());
    EXPECT_EQ (spy.preparedBlock, 0);
    EXPECT_FALSE (rig.p->getChain().canTakeOfferedModules());
    rig.prepare (44100.0, 256);
    // Cleared so that another prepare call would show up as a value other than 0.
    spy.preparedBlock = 0;
    rig.p->setProcessingMode (true);
    EXPECT_EQ (spy.preparedBlock, 0); // nothing else is prepared again
    // Offered modules are accepted in live mode only, as the opposite check above shows for the
    // other mode.
    EXPECT_TRUE (rig.p->getChain().canTakeOfferedModules());
}

TEST (ProcessorRender, RenderAllocatesNothingAfterPrepare)
{
    Rig rig;
    rig.install<ScaleDelayModule> (0.8f, 32);
    test::setParam (*rig.p, "comp_on", 1.0f);
    test::setParam (*rig.p, "fx_mix", 70.0f);
    test::setParam (*rig.p, "out_pan", 0.3f);
    // Routes a module to a send so that the bus path is part of the measured work.
    rig.p->getChain().sendRoutes[(size_t) effectKeyIndex ("verb224")] = 2;
    rig.prepare();
    auto block = test::makeVocalLike (rate, 2048);
    juce::MidiBuffer midi;
    // One block runs before counting starts, and the buffers it needs are created before that as
    // well.
    rig.p->processBlock (block, midi);

    rig.p->getSpeechEngine().onSpeakingChange (true);
    // Counts from here on, so nothing in the loop may allocate, the test's own code included.
    test::RealtimeGuard allocs;
    for (int i = 0; i < 10; ++i)
    {
        // The first five rounds run muted; lowering the guard halfway brings the fade-in under the
        // check too.
        if (i == 5)
            rig.p->getSpeakingGuard().lower();
        rig.p->processBlock (block, midi);
        rig.p->processBlockBypassed (block, midi);
    }
    EXPECT_TRUE (allocs.clean());
}

TEST (ProcessorRender, LatencyChangeReachesTheHostThroughTheMessageThread)
{
    Rig rig;
    rig.install<ScaleDelayModule> (1.0f, 100);
    rig.prepare();
    EXPECT_EQ (rig.p->getLatencySamples(), 100);
    EXPECT_EQ (rig.p->getLastTotalLatency(), 100);

    test::setParam (*rig.p, "tape_on", 0.0f); // a switched-off module no longer counts
    test::render (*rig.p, test::makeNoise (512), 512);
    // The render side knows the new latency at once, while the value the host reads is still the
    // old one.
    EXPECT_EQ (rig.p->getLastTotalLatency(), 0);
    EXPECT_EQ (rig.p->getLatencySamples(), 100); // the host hears of it on the message thread
    // The message loop has to run here, because the update is delivered on that thread and would
    // otherwise never arrive.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return rig.p->getLatencySamples() == 0; }, 2000));
}

TEST (ProcessorRender, LatencyBeyondTheMixerLimitIsClampedAndBypassStaysExact)
{
    Rig rig;
    rig.install<ScaleDelayModule> (1.0f, 70000);
    rig.prepare();
    ASSERT_EQ (rig.p->getLatencySamples(), 70000);

    const auto in = test::makeNoise (8192, 2, 0.3f);
    const auto out = test::render (*rig.p, in, 512);
    // With the dry delay clamped below the module's latency, wet and dry cannot line up, so only
    // finite output is asked for.
    EXPECT_TRUE (test::allFinite (out));

    // The bypass ring is sized from the whole latency, so the bypassed path stays aligned.
    juce::AudioBuffer<float> longIn (2, 80000), longOut (2, 80000);
    auto noise = test::makeNoise (80000, 2, 0.3f, 9);
    longIn.makeCopyOf (noise);
    longOut.makeCopyOf (noise);
    juce::MidiBuffer midi;
    for (int start = 0; start < 80000; start += 512)
    {
        // 80000 is not a multiple of 512, so the last view is cut to 128 samples to stay inside
        // the buffer.
        juce::AudioBuffer<float> view (longOut.getArrayOfWritePointers(), 2, start, juce::jmin (512, 80000 - start));
        rig.p->processBlockBypassed (view, midi);
    }
    // The buffer is longer than the delay, so the last 10000 samples compare real signal and not
    // just the leading silence.
    EXPECT_EQ (test::maxDifference (longOut, test::delayed (longIn, 70000), 0, 80000), 0.0f);
}

} // namespace processor_render_test
