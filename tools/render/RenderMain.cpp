// zuri_render: a small offline host. It loads a VST3 the way a DAW does (JUCE's VST3 hosting, the
// message loop running on the main thread, audio rendered on a thread of its own), renders a WAV
// file through it and writes the result aligned to the input, as a DAW bounce with delay
// compensation does.

#include "Loudness.h"
#include "ParameterSetting.h"
#include "RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>
#include <unistd.h>

#if JUCE_LINUX || JUCE_BSD
namespace juce
{
// JUCE's one-message step of its Linux dispatch loop; runDispatchLoopUntil exists only when modal
// loops are allowed, which this project switches off.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
#endif

namespace zuri::render
{
namespace
{
constexpr int exitOk = 0;
constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

// Files longer than this show how far the render has got.
constexpr double progressAfterSeconds = 20.0;
/** Preset documents of the plug-in refuse anything larger; the same limit spares a stray file. */
constexpr juce::int64 maxPresetBytes = 16 * 1024 * 1024;

int fail (const juce::String& message)
{
    std::cerr << "zuri_render: " << message << std::endl;
    return exitFailed;
}

/** Runs the message loop on this (the message) thread for `ms` milliseconds, as a host's main
    thread does between its other work: the plug-in's latency reports, state restores and timers
    arrive here. */
void runMessageLoop (int ms)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + ms;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
       #if JUCE_LINUX || JUCE_BSD
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
       #else
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
       #endif
    }
}

/** The input at `rate`: itself when the rates agree, else resampled with a windowed sinc whose
    own delay is taken off (to the nearest sample), so the audio keeps its place in time. */
juce::AudioBuffer<float> atRate (const juce::AudioBuffer<float>& source, double sourceRate, double rate)
{
    if (std::abs (sourceRate - rate) < 1.0e-6)
        return source;

    const auto ratio = sourceRate / rate; // input samples per output sample
    const auto outLength = (int) std::ceil (source.getNumSamples() / ratio);
    const auto skip = (int) std::lround (juce::WindowedSincInterpolator::getBaseLatency() / ratio);
    const auto needed = outLength + skip;
    const auto padding = (int) std::ceil ((double) juce::WindowedSincInterpolator::getBaseLatency() * 2.0 + ratio * 4.0);

    juce::AudioBuffer<float> padded (source.getNumChannels(), source.getNumSamples() + (int) std::ceil (skip * ratio) + padding);
    padded.clear();
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
        padded.copyFrom (ch, 0, source, ch, 0, source.getNumSamples());

    juce::AudioBuffer<float> work (1, needed);
    juce::AudioBuffer<float> result (source.getNumChannels(), outLength);
    for (int ch = 0; ch < source.getNumChannels(); ++ch)
    {
        juce::WindowedSincInterpolator interpolator;
        interpolator.process (ratio, padded.getReadPointer (ch), work.getWritePointer (0), needed);
        result.copyFrom (ch, 0, work, 0, skip, outLength);
    }
    return result;
}

/** Restores a saved state: a .vstpreset, a state a JUCE host saved, or the plug-in's own state
    (what it hands its host, which a VST3 host keeps as the component state). */
bool restoreState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& data)
{
    if (data.getSize() >= 4 && std::memcmp (data.getData(), "VST3", 4) == 0)
    {
        struct PresetLoader final : juce::ExtensionsVisitor
        {
            explicit PresetLoader (const juce::MemoryBlock& d) : preset (d) {}
            void visitVST3Client (const VST3Client& client) override { loaded = client.setPreset (preset); }
            const juce::MemoryBlock& preset;
            bool loaded = false;
        };
        PresetLoader loader (data);
        plugin.getExtensions (loader);
        return loader.loaded;
    }

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (data.getData(), (int) data.getSize()); xml != nullptr && xml->hasTagName ("VST3PluginState"))
    {
        plugin.setStateInformation (data.getData(), (int) data.getSize());
        return true;
    }

    juce::XmlElement wrapped ("VST3PluginState");
    wrapped.createNewChildElement ("IComponent")->addTextElement (data.toBase64Encoding());
    juce::MemoryBlock hostState;
    juce::AudioProcessor::copyXmlToBinary (wrapped, hostState);
    plugin.setStateInformation (hostState.getData(), (int) hostState.getSize());
    return true;
}

/** The plug-in's own host parameters; the bypass that the VST3 wrapper adds is named apart. */
juce::String describeParameters (juce::AudioPluginInstance& plugin)
{
    const auto all = plugin.getParameters().size();
    if (plugin.getBypassParameter() == nullptr)
        return juce::String (all) + " host parameters";
    return juce::String (all - 1) + " host parameters (plus the host bypass)";
}

/** Shows how far a long render has got: one line that rewrites itself on a terminal, a line per
    tenth elsewhere. */
class Progress
{
public:
    explicit Progress (bool shown) : enabled (shown), terminal (isatty (fileno (stderr)) != 0) {}

    void update (double fraction)
    {
        if (! enabled)
            return;
        const auto percent = juce::jlimit (0, 100, (int) (fraction * 100.0));
        const auto step = terminal ? percent : percent / 10 * 10;
        if (step == lastShown)
            return;
        lastShown = step;
        std::cerr << (terminal ? "\rRendering:   " : "Rendering:   ") << step << " %" << (terminal ? "" : "\n") << std::flush;
    }

    void finish()
    {
        if (enabled && terminal)
            std::cerr << "\n";
    }

private:
    bool enabled, terminal;
    int lastShown = -1;
};

int run (const RenderOptions& options)
{
    if (! options.plugin.exists())
        return fail ("plug-in not found: " + options.plugin.getFullPathName());
    if (! options.input.existsAsFile())
        return fail ("input file not found: " + options.input.getFullPathName());

    juce::MemoryBlock savedState;
    if (options.state != juce::File())
    {
        if (! options.state.existsAsFile())
            return fail ("state file not found: " + options.state.getFullPathName());
        if (! options.state.loadFileAsData (savedState) || savedState.isEmpty())
            return fail ("cannot read the state file " + options.state.getFullPathName());
    }

    // A preset document is the plug-in's own state in its JSON form, so it restores the same way;
    // it is checked here so that a wrong file gets a message rather than a default rack.
    juce::String presetName;
    if (options.preset != juce::File())
    {
        const auto path = options.preset.getFullPathName();
        if (! options.preset.existsAsFile())
            return fail ("preset file not found: " + path);
        if (options.preset.getSize() > maxPresetBytes)
            return fail ("the preset file is larger than 16 MB: " + path);
        const auto text = options.preset.loadFileAsString();
        juce::var document;
        const auto parsed = juce::JSON::parse (text, document);
        const auto* object = document.getDynamicObject();
        if (parsed.failed() || object == nullptr || ! object->hasProperty ("schema_version"))
            return fail ("not a preset document (a JSON object with a \"schema_version\"): " + path);
        presetName = object->getProperty ("name").toString();
        if (presetName.isEmpty())
            presetName = options.preset.getFileName();
        savedState.replaceAll (text.toRawUTF8(), text.getNumBytesAsUTF8());
    }

    if (! options.output.getParentDirectory().isDirectory())
        return fail ("the folder of the output file does not exist: " + options.output.getParentDirectory().getFullPathName());

    juce::AudioFormatManager audioFormats;
    audioFormats.registerBasicFormats();

    std::unique_ptr<juce::AudioFormatReader> reader (audioFormats.createReaderFor (options.input));
    if (reader == nullptr)
        return fail ("cannot read audio from " + options.input.getFullPathName());

    const auto fileRate = reader->sampleRate;
    const auto fileChannels = (int) reader->numChannels;
    const auto fileLength = reader->lengthInSamples;
    if (fileRate <= 0.0 || fileChannels < 1 || fileLength < 1)
        return fail ("the input file holds no audio: " + options.input.getFullPathName());
    if (fileLength > (juce::int64) std::numeric_limits<int>::max() / 4)
        return fail ("the input file is too long");

    juce::AudioBuffer<float> fileAudio (fileChannels, (int) fileLength);
    if (! reader->read (&fileAudio, 0, (int) fileLength, 0, true, true))
        return fail ("cannot read the samples of " + options.input.getFullPathName());
    reader.reset();

    const auto sampleRate = options.sampleRate > 0.0 ? options.sampleRate : fileRate;
    const auto source = atRate (fileAudio, fileRate, sampleRate);
    const auto numSamples = source.getNumSamples();

    // Load the plug-in as a DAW does: scan the bundle's factory, then instantiate a description.
    juce::AudioPluginFormatManager pluginFormats;
    pluginFormats.addFormat (new juce::VST3PluginFormat());
    auto* vst3 = pluginFormats.getFormat (0);

    juce::OwnedArray<juce::PluginDescription> types;
    vst3->findAllTypesForFile (types, options.plugin.getFullPathName());
    if (types.isEmpty())
        return fail ("no VST3 plug-in found in " + options.plugin.getFullPathName());

    const auto blockSize = options.blockSize;
    juce::String loadError;
    auto plugin = pluginFormats.createPluginInstance (*types[0], sampleRate, blockSize, loadError);
    if (plugin == nullptr)
        return fail ("cannot instantiate " + types[0]->name + ": " + loadError);

    // Every setting is checked before any is applied, so a mistake costs no render.
    std::vector<ParameterSetting> settings;
    for (const auto& [id, text] : options.settings)
    {
        ParameterSetting setting;
        juce::String error;
        if (! resolveParameterSetting (*plugin, id, text, setting, error))
            return fail (error);
        settings.push_back (setting);
    }

    // Offer the file's layout first, then stereo, then whatever the plug-in starts with.
    const auto fileSet = juce::AudioChannelSet::canonicalChannelSet (fileChannels);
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

    // A restore finishes on the message thread (hosted plug-ins, the state-load mute), so the
    // loop runs before the render starts, as a DAW opens a project before a bounce.
    if (! savedState.isEmpty())
    {
        if (! restoreState (*plugin, savedState))
            return fail ("cannot restore the state in " + (options.preset != juce::File() ? options.preset : options.state).getFullPathName());
        runMessageLoop (200);
    }

    for (const auto& setting : settings)
        setting.parameter->setValue (setting.normalisedValue);

    plugin->setPlayConfigDetails (pluginIns, pluginOuts, sampleRate, blockSize);
    plugin->prepareToPlay (sampleRate, blockSize);

    // The host reads the latency before the plug-in is active; the plug-in reports its real one
    // through the component handler, which answers on the message thread.
    runMessageLoop (200);
    const auto latency = std::max (0, plugin->getLatencySamples());

    std::cout << "Plug-in:     " << plugin->getName() << " (" << types[0]->manufacturerName << " " << types[0]->version << ")\n"
              << "Parameters:  " << describeParameters (*plugin) << "\n";
    if (options.state != juce::File())
        std::cout << "State:       " << options.state.getFileName() << "\n";
    if (presetName.isNotEmpty())
        std::cout << "Preset:      " << presetName << "\n";
    for (const auto& setting : settings)
        std::cout << "Set:         " << setting.parameter->getName (256) << " = " << setting.shownValue << "\n";
    std::cout << "Latency:     " << latency << " samples (" << juce::String (1000.0 * latency / sampleRate, 2) << " ms)"
              << (options.keepLatency ? ", kept in the output" : ", compensated") << "\n"
              << "Input:       " << options.input.getFileName() << ", " << fileRate << " Hz, " << fileChannels << " ch, "
              << fileLength << " samples\n";
    if (sampleRate != fileRate)
        std::cout << "Rate:        " << sampleRate << " Hz (the input resampled)\n";
    std::cout << "Block size:  " << blockSize << " samples\n"
              << "Channels:    " << pluginIns << " in, " << pluginOuts << " out" << std::endl;

    Loudness inputLevels (fileChannels, sampleRate);
    inputLevels.add (source, 0, numSamples);

    // The tail is rendered with silence for as long as the plug-in delays its output; aligned
    // output then drops the first `latency` samples, as a DAW bounce does.
    const auto renderLength = numSamples + latency;
    const auto resultLength = options.keepLatency ? renderLength : numSamples;
    const auto dropped = options.keepLatency ? 0 : latency;
    const auto workChannels = std::max (pluginIns, pluginOuts);
    juce::AudioBuffer<float> result (pluginOuts, resultLength);
    result.clear();

    std::atomic<int> rendered { 0 };
    std::atomic<bool> finished { false };

    // Audio runs on a thread of its own while this thread keeps the message loop going.
    std::thread renderThread ([&]
    {
        juce::AudioBuffer<float> block (workChannels, blockSize);
        juce::MidiBuffer midi;

        for (int pos = 0; pos < renderLength; pos += blockSize)
        {
            const auto n = std::min (blockSize, renderLength - pos);
            block.setSize (workChannels, n, false, false, true);
            block.clear();

            const auto fromSource = std::max (0, std::min (n, numSamples - pos));
            for (int ch = 0; ch < pluginIns && fromSource > 0; ++ch)
            {
                // A mono file feeds every input; file channels beyond the plug-in's are dropped.
                const auto srcCh = source.getNumChannels() == 1 ? 0 : ch;
                if (srcCh < source.getNumChannels())
                    block.copyFrom (ch, 0, source, srcCh, pos, fromSource);
            }

            midi.clear();
            plugin->processBlock (block, midi);

            const auto first = std::max (0, dropped - pos);
            const auto last = std::min (n, resultLength + dropped - pos);
            for (int ch = 0; ch < pluginOuts && first < last; ++ch)
                result.copyFrom (ch, pos + first - dropped, block, ch, first, last - first);

            rendered.store (pos + n);
        }
        finished.store (true);
    });

    Progress progress (numSamples > sampleRate * progressAfterSeconds);
    while (! finished.load())
    {
        runMessageLoop (20);
        progress.update ((double) rendered.load() / (double) renderLength);
    }
    renderThread.join();
    progress.update (1.0);
    progress.finish();

    runMessageLoop (50);
    plugin->releaseResources();

    if (const auto now = plugin->getLatencySamples(); now != latency)
        std::cout << "Note:        the plug-in changed its latency to " << now << " samples during the render; the output is aligned to the "
                  << latency << " samples it reported first" << std::endl;

    Loudness outputLevels (pluginOuts, sampleRate);
    outputLevels.add (result, 0, resultLength);

    // The output appears only complete: it is written beside its final name and moved there.
    juce::TemporaryFile temporary (options.output);
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream());
        if (stream == nullptr)
            return fail ("cannot write " + options.output.getFullPathName());

        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, (unsigned int) pluginOuts, 24, {}, 0));
        if (writer == nullptr)
            return fail ("cannot write a WAV file with " + juce::String (pluginOuts) + " channels at " + juce::String (sampleRate) + " Hz");
        stream.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (result, 0, resultLength))
            return fail ("writing " + options.output.getFullPathName() + " failed");
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        return fail ("cannot move the rendered file to " + options.output.getFullPathName());

    std::cout << "Input level:  " << inputLevels.describe() << "\n"
              << "Output level: " << outputLevels.describe() << "\n"
              << "Wrote:       " << options.output.getFullPathName() << " (" << resultLength << " samples)" << std::endl;

    plugin.reset();
    runMessageLoop (20);
    return exitOk;
}
} // namespace
} // namespace zuri::render

int main (int argc, char* argv[])
{
    using namespace zuri::render;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    RenderOptions options;
    juce::String error;
    if (! parseRenderOptions (args, options, error))
    {
        std::cerr << "zuri_render: " << error << "\n" << renderUsage();
        return exitUsage;
    }
    if (options.help)
    {
        std::cout << renderUsage();
        return exitOk;
    }

    // Plug-ins expect a message thread; this process's main thread is it.
    juce::ScopedJuceInitialiser_GUI juceInit;
    return run (options);
}
