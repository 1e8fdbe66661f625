#include "host/AudioUnitRegistrar.h"

#include "host/PluginCatalog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#if JUCE_MAC
 #include <AudioToolbox/AudioToolbox.h>
#endif

#if JUCE_LINUX && JUCE_PLUGINHOST_LV2
 // The LV2 libraries compiled into JUCE's plug-in hosting: used to tell which folder and bundle
 // each plug-in comes from and to report broken bundles, which JUCE's format does not say.
 #include <lilv/lilv.h>
 #include <serd/serd.h>
 #define ZARVIK_LV2_REGISTRAR 1
#else
 #define ZARVIK_LV2_REGISTRAR 0
#endif

namespace zarvik::host
{
namespace
{
struct SourceHolder
{
    std::mutex lock;
    std::function<std::vector<AudioComponentRecord>()> source;
    juce::FileSearchPath lv2Folders;
};

SourceHolder& sourceHolder()
{
    static SourceHolder h;
    return h;
}

#if JUCE_MAC
std::vector<AudioComponentRecord> walkSystemRegistrar (juce::AudioPluginFormat*)
{
    std::vector<AudioComponentRecord> records;
    AudioComponentDescription any {};
    AudioComponent component = nullptr;
    while ((component = AudioComponentFindNext (component, &any)) != nullptr)
    {
        AudioComponentDescription desc {};
        if (AudioComponentGetDescription (component, &desc) != noErr)
            continue;

        AudioComponentRecord r;
        r.type = desc.componentType;
        r.subtype = desc.componentSubType;
        r.manufacturer = desc.componentManufacturer;
        r.flags = desc.componentFlags;

        CFStringRef name = nullptr;
        if (AudioComponentCopyName (component, &name) == noErr && name != nullptr)
        {
            r.name = juce::String::fromCFString (name);
            r.hasName = true;
            CFRelease (name);
        }

        UInt32 version = 0;
        if (AudioComponentGetVersion (component, &version) == noErr)
        {
            r.version = version;
            r.hasVersion = true;
        }
        records.push_back (std::move (r));
    }
    return records;
}

#elif ZARVIK_LV2_REGISTRAR
juce::File fileOfUri (const char* uri)
{
    if (uri == nullptr)
        return {};
    char* path = lilv_file_uri_parse (uri, nullptr);
    const auto file = path != nullptr ? juce::File (juce::String::fromUTF8 (path)) : juce::File();
    lilv_free (path);
    return file;
}

/** The first syntax error of a bundle's manifest, or empty when it reads cleanly. */
juce::String manifestProblem (const juce::File& manifest)
{
    juce::String problem;
    auto* reader = serd_reader_new (SERD_TURTLE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (reader == nullptr)
        return {};

    serd_reader_set_error_sink (
        reader,
        [] (void* handle, const SerdError* error) -> SerdStatus
        {
            auto& text = *static_cast<juce::String*> (handle);
            if (text.isEmpty() && error != nullptr)
            {
                char message[256] {};
                va_list args;
                va_copy (args, *error->args);
                std::vsnprintf (message, sizeof (message), error->fmt, args);
                va_end (args);
                text = "line " + juce::String (error->line) + ": " + juce::String::fromUTF8 (message).trim();
            }
            return SERD_SUCCESS;
        },
        &problem);

    const auto status = serd_reader_read_file (reader, reinterpret_cast<const uint8_t*> (manifest.getFullPathName().toRawUTF8()));
    serd_reader_free (reader);

    if (status <= SERD_FAILURE)
        return {};
    return problem.isNotEmpty() ? problem : juce::String::fromUTF8 (reinterpret_cast<const char*> (serd_strerror (status)));
}

struct FoundPlugin
{
    juce::String uri;
    juce::File bundle;
};

/** Checks every folder and bundle of the search path and returns the plug-ins whose data is
    complete and whose binary exists, logging everything passed over. No plug-in code is loaded. */
std::vector<FoundPlugin> findLv2Plugins (const juce::FileSearchPath& folders, int& bundles, int& skipped)
{
    juce::StringArray folderNotes;
    for (int i = 0; i < folders.getNumPaths(); ++i)
    {
        const auto folder = folders[i];
        if (! folder.exists())
        {
            folderNotes.add (folder.getFullPathName() + " (missing)");
            continue;
        }
        if (! folder.isDirectory())
        {
            folderNotes.add (folder.getFullPathName() + " (not a folder)");
            continue;
        }

        const auto children = folder.findChildFiles (juce::File::findDirectories, false, "*");
        folderNotes.add (folder.getFullPathName() + (children.isEmpty() ? " (no bundles)" : " (" + juce::String (children.size()) + " bundles)"));
        for (const auto& bundle : children)
        {
            ++bundles;
            const auto manifest = bundle.getChildFile ("manifest.ttl");
            if (! manifest.existsAsFile())
            {
                ++skipped;
                scanLog ("LV2 bundle " + bundle.getFullPathName() + " has no manifest.ttl and was skipped.");
            }
            else if (const auto problem = manifestProblem (manifest); problem.isNotEmpty())
            {
                ++skipped;
                scanLog ("LV2 bundle " + bundle.getFullPathName() + " has a broken manifest.ttl (" + problem + ") and was skipped.");
            }
        }
    }
    scanLog ("LV2 folders " + (folderNotes.isEmpty() ? juce::String ("(none)") : folderNotes.joinIntoString (", ")));

    std::vector<FoundPlugin> found;
    auto* world = lilv_world_new();
    if (world == nullptr)
        return found;

    // Only the searched folders, never the environment's LV2_PATH or lilv's own defaults.
    auto* path = lilv_new_string (world, folders.toStringWithSeparator (":").toRawUTF8());
    lilv_world_set_option (world, LILV_OPTION_LV2_PATH, path);
    lilv_node_free (path);
    if (folders.getNumPaths() > 0)
        lilv_world_load_all (world);

    const auto* plugins = lilv_world_get_all_plugins (world);
    LILV_FOREACH (plugins, it, plugins)
    {
        const auto* plugin = lilv_plugins_get (plugins, it);
        const auto uri = juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin)));
        const auto bundle = fileOfUri (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)));

        if (! lilv_plugin_verify (plugin))
        {
            ++skipped;
            scanLog ("LV2 plug-in " + uri + " in " + bundle.getFullPathName() + " is incomplete (name, binary or ports missing) and was skipped.");
            continue;
        }

        const auto* library = lilv_plugin_get_library_uri (plugin);
        const auto binary = fileOfUri (library != nullptr ? lilv_node_as_uri (library) : nullptr);
        if (! binary.existsAsFile())
        {
            ++skipped;
            scanLog ("LV2 plug-in " + uri + " in " + bundle.getFullPathName() + " has no binary file and was skipped.");
            continue;
        }

        found.push_back ({ uri, bundle });
    }

    lilv_world_free (world);
    return found;
}

std::vector<AudioComponentRecord> walkSystemRegistrar (juce::AudioPluginFormat* given)
{
    std::unique_ptr<juce::AudioPluginFormat> own;
    auto* format = given;
    if (format == nullptr || format->getName() != juce::LV2PluginFormat::getFormatName())
    {
        own = std::make_unique<juce::LV2PluginFormat>();
        format = own.get();
    }

    const auto folders = lv2SearchPath (*format);
    int bundles = 0, skipped = 0;
    const auto found = findLv2Plugins (folders, bundles, skipped);

    // Loads the bundles' data (not their code) into the format, so it can describe and later
    // load plug-ins installed since it was made.
    format->searchPathsForPlugins (folders, true, false);

    std::vector<AudioComponentRecord> records;
    for (const auto& plugin : found)
    {
        juce::OwnedArray<juce::PluginDescription> described;
        format->findAllTypesForFile (described, plugin.uri);
        if (described.isEmpty())
        {
            ++skipped;
            scanLog ("LV2 plug-in " + plugin.uri + " in " + plugin.bundle.getFullPathName() + " could not be described and was skipped.");
            continue;
        }

        AudioComponentRecord r;
        r.described = true;
        r.description = *described.getFirst();
        r.name = r.description.name;
        r.hasName = r.description.name.isNotEmpty();
        records.push_back (std::move (r));
    }

    scanLog ("LV2 registrar: " + juce::String ((int) records.size()) + " plug-ins in " + juce::String (bundles) + " bundles, "
             + juce::String (skipped) + " skipped. No plug-in code was loaded.");
    return records;
}

#else
std::vector<AudioComponentRecord> walkSystemRegistrar (juce::AudioPluginFormat*)
{
    return {};
}
#endif
} // namespace

std::vector<AudioComponentRecord> registeredAudioComponents (juce::AudioPluginFormat* inProcessFormat)
{
    std::function<std::vector<AudioComponentRecord>()> source;
    {
        const std::lock_guard<std::mutex> sl (sourceHolder().lock);
        source = sourceHolder().source;
    }
    return source ? source() : walkSystemRegistrar (inProcessFormat);
}

void setAudioComponentSource (std::function<std::vector<AudioComponentRecord>()> source)
{
    const std::lock_guard<std::mutex> sl (sourceHolder().lock);
    sourceHolder().source = std::move (source);
}

bool isRegistrarFormat (const juce::String& formatName)
{
    return formatName == "AudioUnit" || formatName == "LV2";
}

juce::FileSearchPath lv2SearchPath (juce::AudioPluginFormat& format)
{
    {
        const std::lock_guard<std::mutex> sl (sourceHolder().lock);
        if (sourceHolder().lv2Folders.getNumPaths() > 0)
            return sourceHolder().lv2Folders;
    }
    return format.getDefaultLocationsToSearch();
}

void setLv2SearchPath (const juce::FileSearchPath& folders)
{
    const std::lock_guard<std::mutex> sl (sourceHolder().lock);
    sourceHolder().lv2Folders = folders;
}

juce::String fourCharCode (std::uint32_t code)
{
    juce::String text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text << juce::String::charToString ((juce::juce_wchar) ((code >> shift) & 0xff));
    return text;
}

} // namespace zarvik::host
