/*
 * Runs hosted plug-ins on an audio thread while the message thread works, and checks that the two
 * do not disturb each other. Two tests play through the whole processor and look for lock waits
 * and non-finite samples, one of them while slots are loaded and cleared. The third turns this
 * around: a probe parameter starts an audio block in the middle of a parameter listing or setting,
 * and the test counts whether the plug-in ran in it.
 */
#include "params/ParamSpec.h"
#include "processor/ZarvikProcessor.h"
#include "support/AudioThread.h"
#include "support/Measure.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"

#include "HostedTestPlugins.h"

#include <gtest/gtest.h>

#include <thread>

namespace hosted_realtime_test
{

using namespace zarvik;
using test::TestInstance;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** A parameter that runs `onTouch` whenever the editor reads or writes it, so that a test can
    play an audio block right in the middle of the listing or the setting. */
class TouchParameter final : public juce::HostedAudioProcessorParameter
{
public:
    // Runs on the thread that touches the parameter, which waits for it to return; when empty,
    // nothing happens.
    std::function<void()> onTouch;

    // Reading the value does not run onTouch; a listing sets it off through the name.
    float getValue() const override { return value; }
    void setValue (float v) override
    {
        value = v;
        touch();
    }
    float getDefaultValue() const override { return 0.5f; }
    juce::String getName (int) const override
    {
        touch();
        return "Probe";
    }
    juce::String getLabel() const override { return {}; }
    juce::String getParameterID() const override { return "probe"; }
    float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

private:
    void touch() const
    {
        if (onTouch)
            onTouch();
    }
    float value = 0.5f;
};

void switchAllOff (ZarvikProcessor& p)
{
    // Modules without an enable parameter, or whose parameter the state does not know, are
    // skipped; 0.0 is the low end of the normalised range.
    for (const auto& module : moduleInfos())
        if (auto* param = module.enableParam != nullptr ? p.getState().getParameter (module.enableParam) : nullptr)
            param->setValueNotifyingHost (0.0f);
}
} // namespace

TEST (HostedRealtime, ZamPluginsRunThroughProcessBlockWithoutAllocatingOrWaiting)
{
    const auto maxim = test::zamPlugin ("ZaMaximX2"), comp = test::zamPlugin ("ZamComp"), eq = test::zamPlugin ("ZamEQ2");
    ASSERT_TRUE (test::zamPluginsInstalled ({ maxim, comp, eq }));

    ZarvikProcessor p;
    p.prepareToPlay (rate, block);
    auto& rack = p.getHostedRack();
    ASSERT_TRUE (test::installVst3 (rack, 0, comp));
    ASSERT_TRUE (test::installVst3 (rack, 1, maxim));
    ASSERT_TRUE (test::installVst3 (rack, 2, eq));
    rack.setPosition (0, 0);
    rack.setMix (1, 0.5f); // the latency-aligned dry path runs too
    rack.setAnchor (2, effectKeyIndex ("comp"), false);
    const int hosted = rack.totalLatency.load();
    EXPECT_GT (hosted, 0);

    test::AudioThread audio (p, test::makeVocalLike (rate, 24000), block);
    ASSERT_TRUE (audio.waitForBlocks (200));
    // The message loop runs until the reported latency has caught up with the last total, for at
    // most 5 seconds.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return p.getLatencySamples() == p.getLastTotalLatency(); }, 5000));
    audio.stop();

    // JUCE's VST3 host keeps each plug-in's event lists behind locks that only the audio
    // thread takes; a lock that another thread held would still fail here.
    EXPECT_TRUE (audio.clean (test::RealtimeGuard::Allow::uncontendedLocks));
    EXPECT_FALSE (audio.producedNonFinite());
    EXPECT_GT (audio.audibleBlocks(), 150);
    EXPECT_GE (p.getLatencySamples(), hosted);
}

TEST (HostedRealtime, SlotLoadsAndClearsWhilePlayingNeverReachTheAudioThread)
{
    ZarvikProcessor p;
    p.prepareToPlay (rate, block);
    auto& rack = p.getHostedRack();
    const auto messageThread = std::this_thread::get_id();
    std::atomic<int> deletedOnMessageThread { 0 }, deletedElsewhere { 0 };

    test::AudioThread audio (p, test::makeVocalLike (rate, 24000), block);
    ASSERT_TRUE (audio.waitForBlocks (5));
    for (int round = 0; round < 12; ++round)
    {
        // Slots 0, 1 and 2 take turns, so from round 3 on a load can replace a plug-in that is
        // playing.
        const int slot = round % 3;
        auto instance = std::make_unique<TestInstance> ("Delay " + juce::String (round), 2, 2, 16 * (round + 1), 0.9f);
        instance->onDelete = [&] (std::thread::id who) { (who == messageThread ? deletedOnMessageThread : deletedElsewhere)++; };
        test::installTest (rack, slot, std::move (instance));
        rack.setPosition (slot, round % 2);
        ASSERT_TRUE (audio.waitForBlocks (3));
        // Rounds 3, 7 and 11 also empty slots 1, 2 and 0, in each case the one loaded longest ago.
        if (round % 4 == 3)
            rack.clearSlot ((slot + 1) % 3);
        test::runMessageLoopFor (5);
    }
    for (int slot = 0; slot < 3; ++slot)
        rack.clearSlot (slot);
    ASSERT_TRUE (audio.waitForBlocks (5));
    // All twelve instances must be gone by now, whether replaced, cleared in a round or cleared at
    // the end.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return deletedOnMessageThread.load() + deletedElsewhere.load() == 12; }, 5000));
    audio.stop();

    EXPECT_TRUE (audio.clean());
    EXPECT_EQ (audio.lockWaits(), 0);
    EXPECT_EQ (deletedElsewhere.load(), 0);
    EXPECT_FALSE (audio.producedNonFinite());
}

TEST (HostedRealtime, APluginKeepsPlayingWithItsDelayWhileTheEditorReadsOrSetsItsParameters)
{
    ZarvikProcessor p;
    switchAllOff (p);
    p.prepareToPlay (rate, block);
    auto& rack = p.getHostedRack();
    constexpr int latency = 32;
    auto instance = std::make_unique<TestInstance> ("Delay", 2, 2, latency);
    auto owned = std::make_unique<TouchParameter>();
    // The plug-in takes ownership next; this raw pointer stays valid while the plug-in lives in
    // the slot.
    auto* probe = owned.get();
    instance->addTestParameter (std::move (owned));
    auto& plugin = test::installTest (rack, 0, std::move (instance));

    // Each time the editor touches the parameter, an audio block runs on another thread, in
    // the middle of the listing or the setting, and the plug-in must run in it.
    const auto impulse = test::makeImpulse (block, 10);
    int touched = 0, ran = 0;
    juce::AudioBuffer<float> lastOut;
    probe->onTouch = [&]
    {
        ++touched;
        std::thread audioThread ([&]
        {
            auto b = impulse;
            if (rack.processSlot (rack.getSlot (0), b))
                ++ran;
            lastOut = b;
        });
        // Waiting here holds the listing or setting halfway through until the block is done, so a
        // slot blocked by it would leave ran behind touched.
        audioThread.join();
    };

    const auto list = p.parameterListJson();
    ASSERT_NE (list["hosted"].getArray(), nullptr);
    EXPECT_EQ (list["hosted"].getArray()->size(), 1);
    const int touchedByListing = touched;
    EXPECT_GT (touchedByListing, 0);
    EXPECT_EQ (ran, touched);
    // 10 + 32 = 42, well inside the 256-sample block; a block that passed the input straight
    // through would show 10.
    EXPECT_EQ (test::impulseLatency (lastOut, 0), 10 + latency);

    EXPECT_FALSE (p.setParameterValue ("hosted:0", 0, 0.25).isVoid());
    EXPECT_GT (touched, touchedByListing);
    EXPECT_EQ (ran, touched);
    // The plug-in's own count agrees, so processSlot did not report a run that never happened.
    EXPECT_EQ (plugin.blocks.load(), ran);
}

} // namespace hosted_realtime_test
