// zuri_render: a small offline host. It loads a VST3 the way a DAW does (JUCE's VST3 hosting),
// renders a WAV file through it in host-sized blocks at the file's own rate, writes the result
// and prints what it found.
//
//   zuri_render <plugin.vst3> <in.wav> <out.wav> [--block N]

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
constexpr int exitOk = 0;
constexpr int exitUsage = 2;
constexpr int exitFailed = 1;

constexpr int defaultBlockSize = 512;
constexpr int maxBlockSize = 65536;

void printUsage()
{
    std::cerr << "usage: zuri_render <plugin.vst3> <in.wav> <out.wav> [--block N]\n"
                 "  Renders in.wav through the plug-in at the file's sample rate in blocks of N samples\n"
                 "  (default " << defaultBlockSize << ") and writes out.wav (24-bit).\n";
}

struct Levels
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    juce::int64 count = 0;

    void add (const juce::AudioBuffer<float>& buffer, int numChannels, int start, int numSamples)
    {
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const auto* data = buffer.getReadPointer (ch, start);
            for (int i = 0; i < numSamples; ++i)
            {
                peak = std::max (peak, std::abs (data[i]));
                sumSquares += (double) data[i] * data[i];
            }
        }
        count += (juce::int64) numChannels * numSamples;
    }

    static juce::String dbText (double gain)
    {
        if (gain <= 0.0)
            return "-inf dBFS";
        return juce::String (20.0 * std::log10 (gain), 1) + " dBFS";
    }

    juce::String describe() const
    {
        const auto rmsGain = count > 0 ? std::sqrt (sumSquares / (double) count) : 0.0;
        return "peak " + dbText (peak) + ", RMS " + dbText (rmsGain);
    }
};

/** The plug-in's own host parameters; the bypass that the VST3 wrapper adds is named apart. */
juce::String describeParameters (juce::AudioPluginInstance& plugin)
{
    const auto all = plugin.getParameters().size();
    const auto* bypass = plugin.getBypassParameter();
    if (bypass == nullptr)
        return juce::String (all) + " host parameters";
    return juce::String (all - 1) + " host parameters (plus the host bypass)";
}

int fail (const juce::String& message)
{
    std::cerr << "zuri_render: " << message << std::endl;
    return exitFailed;
}

struct Arguments
{
    juce::File plugin, input, output;
    int blockSize = defaultBlockSize;
};

bool parseArguments (const juce::StringArray& args, Arguments& parsed, juce::String& error)
{
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--block")
        {
            if (i + 1 >= args.size())
            {
                error = "--block needs a number of samples";
                return false;
            }
            const auto text = args[++i].trim();
            parsed.blockSize = text.getIntValue();
            if (! text.containsOnly ("0123456789") || parsed.blockSize < 1 || parsed.blockSize > maxBlockSize)
            {
                error = "--block must be a whole number from 1 to " + juce::String (maxBlockSize) + ", not \"" + text + "\"";
                return false;
            }
        }
        else if (args[i].startsWith ("--"))
        {
            error = "unknown option " + args[i];
            return false;
        }
        else
        {
            positional.add (args[i]);
        }
    }

    if (positional.size() != 3)
    {
        error = "expected a plug-in, an input file and an output file";
        return false;
    }

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    parsed.plugin = cwd.getChildFile (positional[0]);
    parsed.input = cwd.getChildFile (positional[1]);
    parsed.output = cwd.getChildFile (positional[2]);
    return true;
}

int run (const Arguments& args)
{
    if (! args.plugin.exists())
        return fail ("plug-in not found: " + args.plugin.getFullPathName());
    if (! args.input.existsAsFile())
        return fail ("input file not found: " + args.input.getFullPathName());

    juce::AudioFormatManager audioFormats;
    audioFormats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (audioFormats.createReaderFor (args.input));
    if (reader == nullptr)
        return fail ("cannot read audio from " + args.input.getFullPathName());

    const auto sampleRate = reader->sampleRate;
    const auto inChannelsInFile = (int) reader->numChannels;
    const auto totalSamples = reader->lengthInSamples;
    if (sampleRate <= 0.0 || inChannelsInFile < 1 || totalSamples < 1)
        return fail ("the input file holds no audio: " + args.input.getFullPathName());
    if (totalSamples > (juce::int64) std::numeric_limits<int>::max())
        return fail ("the input file is too long");

    // Load the plug-in as a DAW does: scan the bundle's factory, then instantiate a description.
    juce::AudioPluginFormatManager pluginFormats;
    pluginFormats.addFormat (new juce::VST3PluginFormat());
    auto* vst3 = pluginFormats.getFormat (0);

    juce::OwnedArray<juce::PluginDescription> types;
    vst3->findAllTypesForFile (types, args.plugin.getFullPathName());
    if (types.isEmpty())
        return fail ("no VST3 plug-in found in " + args.plugin.getFullPathName());

    const auto blockSize = args.blockSize;
    juce::String loadError;
    auto plugin = pluginFormats.createPluginInstance (*types[0], sampleRate, blockSize, loadError);
    if (plugin == nullptr)
        return fail ("cannot instantiate " + types[0]->name + ": " + loadError);

    // Offer the file's layout first, then stereo, then whatever the plug-in starts with.
    const auto fileSet = juce::AudioChannelSet::canonicalChannelSet (inChannelsInFile);
    auto layout = plugin->getBusesLayout();
    if (layout.inputBuses.size() > 0 && layout.outputBuses.size() > 0)
    {
        for (const auto& set : { fileSet, juce::AudioChannelSet::stereo() })
        {
            auto wanted = layout;
            wanted.inputBuses.getReference (0) = set;
            wanted.outputBuses.getReference (0) = set;
            if (! set.isDisabled() && plugin->setBusesLayout (wanted))
                break;
        }
    }

    const auto pluginIns = plugin->getTotalNumInputChannels();
    const auto pluginOuts = plugin->getTotalNumOutputChannels();
    if (pluginOuts < 1)
        return fail (plugin->getName() + " has no audio output");

    plugin->setNonRealtime (true);
    plugin->setPlayConfigDetails (pluginIns, pluginOuts, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    const auto latency = std::max (0, plugin->getLatencySamples());
    const auto numSamples = (int) totalSamples;

    std::cout << "Plug-in:     " << plugin->getName() << " (" << types[0]->manufacturerName << " " << types[0]->version << ")\n"
              << "Parameters:  " << describeParameters (*plugin) << "\n"
              << "Latency:     " << latency << " samples\n"
              << "Input:       " << args.input.getFileName() << ", " << sampleRate << " Hz, " << inChannelsInFile << " ch, "
              << numSamples << " samples\n"
              << "Block size:  " << blockSize << " samples\n"
              << "Channels:    " << pluginIns << " in, " << pluginOuts << " out" << std::endl;

    juce::AudioBuffer<float> source (inChannelsInFile, numSamples);
    if (! reader->read (&source, 0, numSamples, 0, true, true))
        return fail ("cannot read the samples of " + args.input.getFullPathName());

    Levels inputLevels;
    inputLevels.add (source, inChannelsInFile, 0, numSamples);

    // The plug-in's delay is compensated as a DAW bounce does: the tail is flushed with silence
    // and the first `latency` samples are dropped, so the output lines up with the input.
    const auto renderLength = numSamples + latency;
    const auto workChannels = std::max (pluginIns, pluginOuts);
    juce::AudioBuffer<float> block (workChannels, blockSize);
    juce::AudioBuffer<float> result (pluginOuts, numSamples);
    result.clear();
    juce::MidiBuffer midi;

    for (int pos = 0; pos < renderLength; pos += blockSize)
    {
        const auto n = std::min (blockSize, renderLength - pos);
        block.setSize (workChannels, n, false, false, true);
        block.clear();

        const auto fromSource = std::max (0, std::min (n, numSamples - pos));
        for (int ch = 0; ch < pluginIns && fromSource > 0; ++ch)
        {
            // A mono file feeds every input; extra file channels beyond the plug-in's are dropped.
            const auto srcCh = inChannelsInFile == 1 ? 0 : ch;
            if (srcCh < inChannelsInFile)
                block.copyFrom (ch, 0, source, srcCh, pos, fromSource);
        }

        midi.clear();
        plugin->processBlock (block, midi);

        for (int i = 0; i < n; ++i)
        {
            const auto outPos = pos + i - latency;
            if (outPos < 0 || outPos >= numSamples)
                continue;
            for (int ch = 0; ch < pluginOuts; ++ch)
                result.setSample (ch, outPos, block.getSample (ch, i));
        }
    }

    plugin->releaseResources();

    Levels outputLevels;
    outputLevels.add (result, pluginOuts, 0, numSamples);

    args.output.getParentDirectory().createDirectory();
    args.output.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (args.output.createOutputStream());
    if (stream == nullptr)
        return fail ("cannot write " + args.output.getFullPathName());

    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) pluginOuts, 24, {}, 0));
    if (writer == nullptr)
        return fail ("cannot write a WAV file with " + juce::String (pluginOuts) + " channels at " + juce::String (sampleRate) + " Hz");
    stream.release(); // the writer owns the stream now

    if (! writer->writeFromAudioSampleBuffer (result, 0, numSamples))
        return fail ("writing " + args.output.getFullPathName() + " failed");
    writer.reset();

    std::cout << "Input level:  " << inputLevels.describe() << "\n"
              << "Output level: " << outputLevels.describe() << "\n"
              << "Wrote:       " << args.output.getFullPathName() << " (" << numSamples << " samples)" << std::endl;

    plugin.reset();
    return exitOk;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        printUsage();
        return exitOk;
    }

    Arguments parsed;
    juce::String error;
    if (! parseArguments (args, parsed, error))
    {
        std::cerr << "zuri_render: " << error << "\n";
        printUsage();
        return exitUsage;
    }

    // Plug-ins expect a message thread; this process's main thread is it.
    juce::ScopedJuceInitialiser_GUI juceInit;
    return run (parsed);
}
