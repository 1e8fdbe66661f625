#pragma once

#include "support/QuietProcessor.h"

#include <gtest/gtest.h>

#include "host/HostedRack.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <initializer_list>
#include <memory>
#include <thread>

namespace zarvik::test
{

/** A plug-in instance made in the test: `inputs` in, `outputs` out, a pure delay of
    `latency` samples (reported), times `gain`, plus an optional fault. It tells who deletes it. */
class TestInstance final : public test::QuietProcessor<juce::AudioPluginInstance>
{
public:
    enum class Fault
    {
        none,
        nonFinite // writes NaN and infinity into its output
    };

    TestInstance (juce::String nameToUse, int inputs = 2, int outputs = 2, int latency = 0, float gainToUse = 1.0f)
        : QuietProcessor (layoutFor (inputs, outputs)), pluginName (std::move (nameToUse)), delay (juce::jmax (0, latency)), gain (gainToUse)
    {
        setLatencySamples (latency);
    }

    /** Marks the constructor of a stereo plug-in with a stereo side-chain input, enabled. */
    struct WithSidechain {};

    TestInstance (juce::String nameToUse, WithSidechain)
        : QuietProcessor (BusesProperties()
                                   .withInput ("In", juce::AudioChannelSet::stereo(), true)
                                   .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)
                                   .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          pluginName (std::move (nameToUse))
    {
    }

    ~TestInstance() override
    {
        if (onDelete)
            onDelete (std::this_thread::get_id());
    }

    static BusesProperties layoutFor (int inputs, int outputs)
    {
        BusesProperties props;
        if (inputs > 0)
            props = props.withInput ("In", juce::AudioChannelSet::canonicalChannelSet (inputs), true);
        if (outputs > 0)
            props = props.withOutput ("Out", juce::AudioChannelSet::canonicalChannelSet (outputs), true);
        return props;
    }

    /** Gives the plug-in a parameter (owned by it from then on). */
    void addTestParameter (std::unique_ptr<juce::HostedAudioProcessorParameter> parameter)
    {
        addHostedParameter (std::move (parameter));
    }

    //==============================================================================
    std::function<void (std::thread::id)> onDelete;
    std::atomic<int> blocks { 0 };
    Fault fault = Fault::none;
    /** When set, each block takes the next number from it into `lastCall`, to show run order. */
    std::atomic<int>* callCounter = nullptr;
    int lastCall = -1;
    /** First sample of each input channel in the last block, kept to check channel adaptation. */
    float firstInput[8] {};

    //==============================================================================
    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        d.name = pluginName;
        d.pluginFormatName = "Test";
        d.numInputChannels = getTotalNumInputChannels();
        d.numOutputChannels = getTotalNumOutputChannels();
    }

    const juce::String getName() const override { return pluginName; }
    void prepareToPlay (double, int) override
    {
        line.setSize (juce::jmax (getTotalNumInputChannels(), getTotalNumOutputChannels(), 1), delay + 1);
        line.clear();
        pos = 0;
    }
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        blocks.fetch_add (1);
        if (callCounter != nullptr)
            lastCall = callCounter->fetch_add (1);
        for (int c = 0; c < juce::jmin (8, getTotalNumInputChannels()); ++c)
            firstInput[c] = buffer.getSample (c, 0);

        const int n = buffer.getNumSamples();
        const int length = line.getNumSamples();
        const int channels = juce::jmin (buffer.getNumChannels(), line.getNumChannels());
        int p = pos;
        for (int c = 0; c < channels; ++c)
        {
            p = pos;
            for (int i = 0; i < n; ++i)
            {
                line.setSample (c, p, buffer.getSample (c, i));
                const int r = (p - delay + length) % length;
                buffer.setSample (c, i, gain * line.getSample (c, r));
                p = (p + 1) % length;
            }
        }
        pos = p;

        // An output channel beyond the inputs gets the last input's signal.
        for (int c = getTotalNumInputChannels(); c < juce::jmin (buffer.getNumChannels(), getTotalNumOutputChannels()); ++c)
            if (c > 0)
                buffer.copyFrom (c, 0, buffer, c - 1, 0, n);

        if (fault == Fault::nonFinite && n >= 2)
        {
            buffer.setSample (0, 0, std::numeric_limits<float>::quiet_NaN());
            buffer.setSample (0, 1, std::numeric_limits<float>::infinity());
        }
    }


private:
    juce::String pluginName;
    int delay = 0;
    float gain = 1.0f;
    juce::AudioBuffer<float> line;
    int pos = 0;
};

/** What a load does to an instance before it installs it: main buses only, prepared at the
    rack's rate and block size. */
inline void prepareForRack (host::HostedRack& rack, juce::AudioPluginInstance& instance)
{
    for (const bool isInput : { true, false })
        for (int i = instance.getBusCount (isInput); --i >= 0;)
            if (auto* bus = instance.getBus (isInput, i))
                bus->enable (i == 0);
    instance.setRateAndBufferSizeDetails (rack.getSampleRate(), rack.getBlockSize());
    instance.prepareToPlay (rack.getSampleRate(), rack.getBlockSize());
}

/** Installs a test instance (of any of the test plug-in kinds), prepared for the rack, in a slot
    and returns it (owned by the rack). */
template <typename Instance>
Instance& installTest (host::HostedRack& rack, int slot, std::unique_ptr<Instance> instance)
{
    auto& ref = *instance;
    juce::PluginDescription d;
    instance->fillInPluginDescription (d);
    prepareForRack (rack, *instance);
    rack.installInstance (slot, std::move (instance), d);
    return ref;
}

/** Loads the first plug-in type of a VST3 bundle on the message thread; null when it cannot. */
inline std::unique_ptr<juce::AudioPluginInstance> loadVst3 (const juce::String& path, juce::PluginDescription& description)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path);
    if (types.isEmpty())
        return nullptr;
    description = *types[0];
    juce::String error;
    return format.createInstanceFromDescription (description, 48000.0, 512, error);
}

/** The zam-plugins VST3 bundle of that name, as Debian installs it. */
inline juce::String zamPlugin (const juce::String& name)
{
    return "/usr/lib/vst3/" + name + ".vst3";
}

/** Fails, naming what is missing, unless every bundle is there: a test that needs zam-plugins
    never passes by skipping. */
inline ::testing::AssertionResult zamPluginsInstalled (std::initializer_list<juce::String> paths)
{
    for (const auto& path : paths)
        if (! juce::File (path).exists())
            return ::testing::AssertionFailure() << path << " is missing: zam-plugins are not installed (scripts/install-deps.sh installs them)";
    return ::testing::AssertionSuccess();
}

#ifdef ZURI_FIXTURE_VST3_DIR // only the areas that build the fixture plug-ins know where they are
/** Where the project's own pure-delay test plug-in (32 samples, reported) is built. */
inline juce::String delayFixturePath()
{
    return juce::String (ZURI_FIXTURE_VST3_DIR) + "/ZuriFixtureDelay.vst3";
}
#endif

inline bool installVst3 (host::HostedRack& rack, int slot, const juce::String& path)
{
    juce::PluginDescription d;
    auto instance = loadVst3 (path, d);
    if (instance == nullptr)
        return false;
    prepareForRack (rack, *instance);
    return rack.installInstance (slot, std::move (instance), d);
}

} // namespace zarvik::test
