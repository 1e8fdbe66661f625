#include <gtest/gtest.h>

#include "ProcessorTestSupport.h"
#include "dsp/LimiterModule.h"
#include "dsp/PitchCorrectorModule.h"
#include "support/AudioThread.h"
#include "support/MessageLoop.h"
#include "support/Signals.h"

namespace realtime_safety_test
{

using namespace zarvik;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 256;

/** A host play head that is playing and recording at a fixed tempo. */
class PlayingHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (104.0);
        info.setIsPlaying (true);
        info.setIsRecording (true);
        info.setTimeInSamples (12345);
        info.setTimeSignature (TimeSignature { 4, 4 });
        return info;
    }
};

std::unique_ptr<ZarvikProcessor> preparedProcessor()
{
    auto p = std::make_unique<ZarvikProcessor>();
    p->prepareToPlay (rate, block);
    return p;
}

int limiterLatency (ZarvikProcessor& p)
{
    return p.getChain().effectModule (3).getLatencySamples();
}
} // namespace

TEST (RealtimeSafety, ProcessingModeChangesCostTheAudioThreadNoWaitAndKeepItPlaying)
{
    auto p = preparedProcessor();
    // Only the two modules whose sound depends on the mode: the tails of the echo and reverb
    // would hide what a swap does to the direct signal.
    test::switchAllModulesOff (*p);
    test::setParam (*p, "pitch_on", 1.0f);
    test::setParam (*p, "fx_limiter_bypass", 0.0f);
    // A steady tone, so that every quiet block comes from a switch: a vocal's pauses between
    // syllables would add to the count wherever a switch happens to land.
    const auto tone = test::makeHarmonicTone (rate, 220.0, 48000, 2, 0.3f);
    const int liveLimiter = limiterLatency (*p);
    test::AudioThread audio (*p, tone, block);
    ASSERT_TRUE (audio.waitForBlocks (20));
    const int liveChain = p->getChain().latencySamples();

    int mixingChain = 0;
    for (const bool live : { false, true, false })
    {
        p->setProcessingMode (live);
        // The old modules play on until the audio thread swaps the new ones in between blocks.
        EXPECT_TRUE (test::runMessageLoopUntil ([&] { return ! p->getChain().canTakeOfferedModules(); }, 5000)) << live;
        ASSERT_TRUE (audio.waitForBlocks (30));
        EXPECT_EQ (limiterLatency (*p), live ? liveLimiter : 96) << live;
        if (! live)
            mixingChain = p->getChain().latencySamples();
    }

    // The latency of mixing mode reaches the host through the message thread.
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return p->getLatencySamples() == mixingChain; }, 5000));
    EXPECT_EQ (p->getLatencySamples(), p->getLastTotalLatency());
    ASSERT_GT (mixingChain, liveChain + block);

    audio.stop();
    EXPECT_TRUE (audio.clean());
    EXPECT_EQ (audio.lockWaits(), 0);
    EXPECT_FALSE (audio.producedNonFinite());
    // A swap fades out over 5 ms and back in over 32 ms. Into mixing mode the new lookahead
    // starts empty, so the voice pauses for the latency added, and never longer; back to
    // live it only fades.
    const int pauseBlocks = (mixingChain - liveChain) / block;
    EXPECT_GE (audio.longestSilence(), pauseBlocks - 1);
    EXPECT_LE (audio.longestSilence(), pauseBlocks + 2);
    EXPECT_GT (audio.audibleBlocks(), audio.blocks() - 2 * (pauseBlocks + 2) - 4);
}

TEST (RealtimeSafety, StateRestoreWhilePlayingNeverStopsTheAudioThread)
{
    auto p = preparedProcessor();
    auto source = std::make_unique<ZarvikProcessor>();
    source->setProcessingMode (false);
    test::setParam (*source, "comp_threshold_db", -20.0f);
    test::setParam (*source, "tape_on", 1.0f);
    juce::MemoryBlock mixing, live;
    source->getStateInformation (mixing);
    source->setProcessingMode (true);
    source->getStateInformation (live);

    test::AudioThread audio (*p, test::makeVocalLike (rate, 24000), block);
    ASSERT_TRUE (audio.waitForBlocks (10));
    for (int i = 0; i < 4; ++i)
    {
        const auto& state = i % 2 == 0 ? mixing : live;
        p->setStateInformation (state.getData(), (int) state.getSize());
        test::runMessageLoopFor (40);
        ASSERT_TRUE (audio.waitForBlocks (10));
    }
    EXPECT_TRUE (p->isLiveMode());
    audio.stop();
    EXPECT_TRUE (audio.clean());
    EXPECT_EQ (audio.lockWaits(), 0);
    EXPECT_FALSE (audio.producedNonFinite());
}

TEST (RealtimeSafety, LatencyChangesReachTheHostFromTheMessageThread)
{
    auto p = preparedProcessor();
    test::switchAllModulesOff (*p);
    test::AudioThread audio (*p, test::makeVocalLike (rate, 24000), block);
    ASSERT_TRUE (audio.waitForBlocks (10));
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return p->getLatencySamples() == 0; }, 5000));

    // The limiter's lookahead (0.1 ms live: 5 samples) comes and goes with its switch.
    for (const float bypass : { 0.0f, 1.0f, 0.0f })
    {
        test::setParam (*p, "fx_limiter_bypass", bypass);
        const int expected = bypass < 0.5f ? 5 : 0;
        EXPECT_TRUE (test::runMessageLoopUntil ([&] { return p->getLatencySamples() == expected; }, 5000)) << bypass;
    }
    audio.stop();
    EXPECT_TRUE (audio.clean());
}

TEST (RealtimeSafety, TrackerPathWithAHostPlayHeadStaysRealtimeSafe)
{
    auto p = std::make_unique<ZarvikProcessor>();
    PlayingHead head;
    p->setPlayHead (&head);
    test::setParam (*p, "pitch_on", 1.0f);
    test::setParam (*p, "ghost_on", 1.0f);
    test::setParam (*p, "ghost_sync_on", 1.0f); // follows the play head's tempo
    p->setNonRealtime (false);                  // the tracker analyses on its own thread
    p->prepareToPlay (rate, block);
    auto& pitch = dynamic_cast<dsp::PitchCorrectorModule&> (p->getChain().effectModule (0));
    ASSERT_TRUE (pitch.tracker.hasModel());
    ASSERT_TRUE (pitch.tracker.isThreadRunning());

    const auto framesBefore = pitch.tracker.getFramesAnalysed();
    test::AudioThread audio (*p, test::makeVocalLike (rate, 48000), block);
    EXPECT_TRUE (test::runMessageLoopUntil ([&] { return pitch.tracker.getFramesAnalysed() > framesBefore + 20; }, 10000));
    ASSERT_TRUE (audio.waitForBlocks (100));
    audio.stop();
    EXPECT_TRUE (audio.clean());
    EXPECT_FALSE (audio.producedNonFinite());
    p->setPlayHead (nullptr);
}

TEST (RealtimeSafety, ModelCompletionHookOutlivesNothing)
{
    // The hook is a copy that a worker may still hold after the processor is gone.
    std::function<juce::String (const juce::String&)> hook;
    {
        ZarvikProcessor p;
        p.setLocalModel (std::make_shared<test::ReadyLocalModel>());
        hook = p.modelCompletion;
    }
    ASSERT_TRUE (hook);
    EXPECT_EQ (hook ("make it warmer"), "");
}

} // namespace realtime_safety_test
