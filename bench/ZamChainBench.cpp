// The rack's typical vocal chain against the same job done by seven zam-plugins VST3s (Debian's
// zam-plugins, /usr/lib/vst3) loaded in this process: the same voice blocks through both, CPU
// time of this thread for each, in the same run. "measured" is our time over theirs (goal 0.5 or
// lower, printed as "goal" = 0.5 / measured, 1 or more meets it). Where the plug-ins are not
// installed the row says so and is skipped. Run with --benchmark_filter=Zam.

#include "bench/GoalsRacks.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace zam_chain_bench
{

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

const char* const vst3Folder = "/usr/lib/vst3";

/** One zam plug-in standing in for one or more of the typical chain's units, with the settings
    (control name, value as the plug-in writes it) that give it work like the unit it stands for. */
struct ZamUnit
{
    const char* bundle;
    const char* doesWorkOf;
    std::vector<std::pair<const char*, const char*>> settings;
    bool onSend = false;
};

const std::vector<ZamUnit>& zamChain()
{
    static const std::vector<ZamUnit> chain {
        { "ZamGateX2", "gate", { { "Threshold", "-50" } } },
        { "ZamCompX2", "comp", { { "Threshold", "-18" }, { "Ratio", "3" }, { "Makeup", "3" } } },
        { "ZamCompX2", "comp2", { { "Threshold", "-12" }, { "Ratio", "2" } } },
        { "ZamEQ2", "pre1073, eqp1a, curve, tair",
          { { "Boost/Cut 1", "-2" }, { "Boost/Cut 2", "3" }, { "Boost/Cut L", "2" }, { "Boost/Cut H", "3" }, { "Peaks ON", "1" } } },
        { "ZamDynamicEQ", "tdeess",
          { { "Threshold", "-30" }, { "Ratio", "4" }, { "Detect Frequency", "6500" }, { "Target Frequency", "6500" } } },
        { "ZamVerb", "verb224 on a send", { { "Wet / Dry", "100" } }, true },
        { "ZaMaximX2", "limiter", { { "Threshold", "-3" }, { "Output Ceiling", "-1" } } },
    };
    return chain;
}

/** A loaded zam plug-in: one stereo instance, or one instance per channel for a mono one. */
struct LoadedUnit
{
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    bool onSend = false;
};

/** Sets a control from the text the plug-in shows for it; false when it has no such control. */
bool applySetting (juce::AudioPluginInstance& p, const juce::String& name, const juce::String& text)
{
    for (auto* param : p.getParameters())
        if (param->getName (64).equalsIgnoreCase (name))
        {
            param->setValueNotifyingHost (param->getValueForText (text));
            return true;
        }
    return false;
}

std::unique_ptr<juce::AudioPluginInstance> loadInstance (juce::VST3PluginFormat& format, const juce::String& bundle, juce::String& error)
{
    const auto path = juce::File (vst3Folder).getChildFile (bundle + ".vst3");
    if (! path.exists())
    {
        error = bundle + " is not installed in " + vst3Folder;
        return nullptr;
    }
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, path.getFullPathName());
    if (types.isEmpty())
    {
        error = bundle + " holds no plug-in this host can load";
        return nullptr;
    }
    auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
    if (instance == nullptr && error.isEmpty())
        error = bundle + " did not load";
    return instance;
}

bool prepareInstance (juce::AudioPluginInstance& p, int channels)
{
    auto layout = p.getBusesLayout();
    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;
    const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;
    if (! p.setBusesLayout (layout))
        return false;
    p.setRateAndBufferSizeDetails (rate, block);
    p.prepareToPlay (rate, block);
    return true;
}

/** Loads the seven plug-ins as stereo units (two mono instances where a plug-in takes only one
    channel); empty with `error` set when one cannot be had. */
std::vector<LoadedUnit> loadZamChain (juce::String& error)
{
    juce::VST3PluginFormat format;
    std::vector<LoadedUnit> units;
    for (const auto& u : zamChain())
    {
        LoadedUnit loaded;
        loaded.onSend = u.onSend;
        auto first = loadInstance (format, u.bundle, error);
        if (first == nullptr)
            return {};
        if (prepareInstance (*first, 2))
        {
            loaded.instances.push_back (std::move (first));
        }
        else
        {
            auto second = loadInstance (format, u.bundle, error);
            if (second == nullptr || ! prepareInstance (*first, 1) || ! prepareInstance (*second, 1))
            {
                if (error.isEmpty())
                    error = juce::String (u.bundle) + " takes neither one nor two channels";
                return {};
            }
            loaded.instances.push_back (std::move (first));
            loaded.instances.push_back (std::move (second));
        }
        for (auto& instance : loaded.instances)
            for (const auto& [name, text] : u.settings)
                if (! applySetting (*instance, name, text))
                {
                    error = juce::String (u.bundle) + " has no control \"" + name + "\"";
                    return {};
                }
        units.push_back (std::move (loaded));
    }
    return units;
}

/** The buffers the zam chain works in, sized once so that a block allocates nothing. */
struct ZamScratch
{
    juce::AudioBuffer<float> send { 2, block };
    juce::MidiBuffer midi;
};

void runUnit (LoadedUnit& unit, juce::AudioBuffer<float>& buffer, ZamScratch& scratch)
{
    const int n = buffer.getNumSamples();
    auto& target = unit.onSend ? scratch.send : buffer;
    if (unit.onSend)
        for (int ch = 0; ch < 2; ++ch)
            scratch.send.copyFrom (ch, 0, buffer.getReadPointer (ch), n, 0.5f); // the rack's send at -6 dB

    if (unit.instances.size() == 1)
    {
        unit.instances[0]->processBlock (target, scratch.midi);
    }
    else
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            juce::AudioBuffer<float> one (target.getArrayOfWritePointers() + ch, 1, n);
            unit.instances[(size_t) ch]->processBlock (one, scratch.midi);
        }
    }

    if (unit.onSend)
        for (int ch = 0; ch < 2; ++ch)
            buffer.addFrom (ch, 0, scratch.send, ch, 0, n);
}

/** Best CPU seconds a block of this thread over three passes of the voice through the chain. */
double zamSecondsPerBlock (std::vector<LoadedUnit>& units)
{
    const auto& source = goals_bench::voice();
    juce::AudioBuffer<float> buffer (2, block);
    ZamScratch scratch;
    const juce::ScopedNoDenormals noDenormals;

    // The reverb's tail and the detectors settle first, as the rack's warm-up lets its units.
    for (int i = 0; i < 20; ++i)
    {
        buffer.makeCopyOf (source[(size_t) i % source.size()], true);
        for (auto& u : units)
            runUnit (u, buffer, scratch);
    }

    double best = 1.0e9;
    for (int pass = 0; pass < 3; ++pass)
    {
        const double start = goals_bench::threadCpuSeconds();
        for (const auto& s : source)
        {
            buffer.makeCopyOf (s, true);
            for (auto& u : units)
                runUnit (u, buffer, scratch);
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
        }
        best = std::min (best, (goals_bench::threadCpuSeconds() - start) / (double) source.size());
    }
    return best;
}

//==============================================================================
/** "measured": the typical chain's CPU time over the zam chain's (goal 0.5 or lower); "ours_us"
    and "zam_us" the two times a block; "ratio_goal" = 0.5 / measured, 1 or more meets it. */
void goalTypicalChainAgainstZam (benchmark::State& state)
{
    juce::String error;
    auto units = loadZamChain (error);
    if (units.empty())
    {
        state.SkipWithError (("zam-plugins missing, row skipped: " + error).toRawUTF8());
        return;
    }

    for (auto _ : state)
    {
        const double theirs = zamSecondsPerBlock (units);
        const double ours = goals_bench::typicalChainSecondsPerBlock();
        state.counters["ours_us"] = 1.0e6 * ours;
        state.counters["zam_us"] = 1.0e6 * theirs;
        state.counters["measured"] = ours / theirs;
        state.counters["goal"] = 0.5 / (ours / theirs);
    }

    for (auto& u : units)
        for (auto& instance : u.instances)
            instance->releaseResources();
}
} // namespace

BENCHMARK (goalTypicalChainAgainstZam)->Iterations (1)->Unit (benchmark::kMillisecond);

} // namespace zam_chain_bench
