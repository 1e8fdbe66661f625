// The pitch network is the plug-in's most expensive work: it must not run for output nobody
// hears. Rendering offline, the tracker analyses on the rendering thread, so the counts below
// are exact after every block.
#include "ProcessorTestSupport.h"
#include "dsp/PitchCorrectorModule.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace pitch_idle_work_test
{

using namespace zarvik;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

struct Rack
{
    std::unique_ptr<ZarvikProcessor> processor = std::make_unique<ZarvikProcessor>();
    dsp::PitchCorrectorModule* pitch = nullptr;

    Rack()
    {
        test::switchAllModulesOff (*processor);
        test::setParam (*processor, "pitch_on", 1.0f);
        processor->setNonRealtime (true);
        processor->prepareToPlay (rate, block);
        pitch = &dynamic_cast<dsp::PitchCorrectorModule&> (processor->getChain().effectModule (0));
    }

    /** Plays `seconds` of the given source (looped) through the rack, block by block. */
    void play (const juce::AudioBuffer<float>& source, double seconds, bool hostBypassed = false)
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const int blocks = (int) (seconds * rate) / block;
        for (int b = 0; b < blocks; ++b)
        {
            const int at = (b * block) % (source.getNumSamples() - block);
            for (int ch = 0; ch < 2; ++ch)
                buffer.copyFrom (ch, 0, source, ch % source.getNumChannels(), at, block);
            if (hostBypassed)
                processor->processBlockBypassed (buffer, midi);
            else
                processor->processBlock (buffer, midi);
        }
    }
};
} // namespace

TEST (PitchIdleWork, SilentInputRunsNoNetworkFrames)
{
    Rack rack;
    ASSERT_TRUE (rack.pitch->tracker.hasModel());
    juce::AudioBuffer<float> quiet (2, 48000);
    quiet.clear();

    const auto frames = rack.pitch->tracker.getFramesAnalysed();
    const auto passes = rack.pitch->tracker.getNetworkPasses();
    rack.play (quiet, 1.0);
    // A second of silence is a hundred frames, every one read without the network.
    EXPECT_GE (rack.pitch->tracker.getFramesAnalysed(), frames + 90);
    EXPECT_EQ (rack.pitch->tracker.getNetworkPasses(), passes);

    // The same count moves as soon as there is a voice.
    rack.play (test::makeVocalLike (rate, 48000), 0.5);
    EXPECT_GE (rack.pitch->tracker.getNetworkPasses(), passes + 40);
}

TEST (PitchIdleWork, SwitchedOffOrBypassedModuleRunsNoFrames)
{
    Rack rack;
    const auto voice = test::makeVocalLike (rate, 48000);
    rack.play (voice, 0.3);
    const auto frames = rack.pitch->tracker.getFramesAnalysed();
    const auto passes = rack.pitch->tracker.getNetworkPasses();
    ASSERT_GT (passes, 0u);

    test::setParam (*rack.processor, "pitch_on", 0.0f);
    rack.play (voice, 1.0);
    EXPECT_EQ (rack.pitch->tracker.getFramesAnalysed(), frames);
    EXPECT_EQ (rack.pitch->tracker.getNetworkPasses(), passes);

    test::setParam (*rack.processor, "pitch_on", 1.0f);
    rack.play (voice, 1.0, true);
    EXPECT_EQ (rack.pitch->tracker.getFramesAnalysed(), frames);
    EXPECT_EQ (rack.pitch->tracker.getNetworkPasses(), passes);
}

} // namespace pitch_idle_work_test
