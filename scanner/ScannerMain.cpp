// KIVRackScanner: examines one plug-in file and writes the plug-in types it holds as XML.
//
//   KIVRackScanner scan <format> <plugin-file> <output-xml>
//
// The plug-in runs this once per VST3 file, so that a plug-in that crashes or hangs while it is
// examined takes down only this process. The exit status and the output file are the whole
// answer: no window, no log, nothing on the standard streams.

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#if JUCE_MAC
 #include <objc/message.h>
 #include <objc/runtime.h>
#endif

#include <memory>

namespace
{
constexpr int exitWritten = 0;
constexpr int exitUsage = 2;
constexpr int exitWriteFailed = 3;

/** Keeps the process out of the Dock and from ever becoming the active application. */
void hideFromDock()
{
   #if JUCE_MAC
    if (auto appClass = (Class) objc_getClass ("NSApplication"))
    {
        auto app = reinterpret_cast<id (*) (Class, SEL)> (objc_msgSend) (appClass, sel_registerName ("sharedApplication"));
        if (app != nullptr)
            reinterpret_cast<void (*) (id, SEL, long)> (objc_msgSend) (app, sel_registerName ("setActivationPolicy:"), 2L); // prohibited
    }
   #endif
}

/** Writes through a temporary file in the same folder, so the target is absent or complete. */
int writeAnswer (const juce::XmlElement& plugins, const juce::String& outputPath)
{
    if (outputPath.isEmpty())
        return exitWriteFailed;
    const auto target = juce::File::getCurrentWorkingDirectory().getChildFile (outputPath);
    // Replacing the target deletes what is there; a folder in its place must stay.
    if (! target.getParentDirectory().isDirectory() || target.isDirectory())
        return exitWriteFailed;
    return plugins.writeTo (target, {}) ? exitWritten : exitWriteFailed;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::ScopedJuceInitialiser_GUI juceInit;
    hideFromDock();

    if (argc != 5 || juce::String::fromUTF8 (argv[1]) != "scan")
        return exitUsage;

    const auto formatName = juce::String::fromUTF8 (argv[2]);
    const auto fileOrIdentifier = juce::String::fromUTF8 (argv[3]);
    const auto outputPath = juce::String::fromUTF8 (argv[4]);

    juce::XmlElement plugins ("PLUGINS");

    if (formatName == "AudioUnit")
        return writeAnswer (plugins, outputPath);

    {
        juce::AudioPluginFormatManager formats;
        formats.addFormat (new juce::VST3PluginFormat());

        for (int i = 0; i < formats.getNumFormats(); ++i)
        {
            auto* format = formats.getFormat (i);
            if (format->getName() != formatName)
                continue;

            juce::OwnedArray<juce::PluginDescription> found;
            format->findAllTypesForFile (found, fileOrIdentifier);
            for (auto* description : found)
                plugins.addChildElement (description->createXml().release());
        }
    }

    return writeAnswer (plugins, outputPath);
}
