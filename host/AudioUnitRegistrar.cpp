/*
 * Lists the installed plug-ins that the platform registers, without running their code: Audio
 * Units through the system registrar on macOS, LV2 bundles through lilv on Linux, and an empty
 * list where neither is built in. A request enters at `registeredAudioComponents`, which prefers
 * an injected source and otherwise calls the `walkSystemRegistrar` built for the platform. On
 * Linux that walk ends in one shared `Lv2Library`, which checks and loads bundles into a lilv
 * world, turns its plug-ins into records, then prepares the JUCE format that later creates
 * instances. The injected source and search folders sit behind one mutex, the library behind
 * others, and none of the first group is held during a walk.
 */
#include "host/AudioUnitRegistrar.h"

#include "host/PluginCatalog.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <cstdlib>

#if JUCE_MAC
 #include <AudioToolbox/AudioToolbox.h>
#endif

#if JUCE_LINUX && JUCE_PLUGINHOST_LV2
 // The LV2 libraries compiled into JUCE's plug-in hosting: the listing reads the bundles with
 // them, so that it can report broken bundles and side-chain ports, which JUCE's format does not say.
 #include <lilv/lilv.h>
 #include <serd/serd.h>
 #define ZARVIK_LV2_REGISTRAR 1
#else
 // Defined as 0 rather than left undefined, so that the `#elif` and `#if` tests below can use its
 // value directly.
 #define ZARVIK_LV2_REGISTRAR 0
#endif

namespace zarvik::host
{
namespace
{
// Process-wide overrides. `lock` guards both fields, and each has an empty value that means "not
// set": an empty function selects the system walk, a path with no folders selects the default LV2
// locations.
struct SourceHolder
{
    std::mutex lock;
    std::function<std::vector<AudioComponentRecord>()> source;
    juce::FileSearchPath lv2Folders;
};

SourceHolder& sourceHolder()
{
    // A function-local static is built on first use and its initialisation is thread-safe, so
    // callers need no set-up order.
    static SourceHolder h;
    return h;
}

#if JUCE_MAC
std::vector<AudioComponentRecord> walkSystemRegistrar (juce::AudioPluginFormat*)
{
    std::vector<AudioComponentRecord> records;
    // A zeroed description is the wildcard, matching components of every type, subtype and
    // manufacturer.
    AudioComponentDescription any {};
    AudioComponent component = nullptr;
    // The previous component is the cursor for the next search and null starts from the beginning.
    // The cursor has moved on before the body runs, so a `continue` skips one component and cannot
    // repeat it.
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
        // The name is optional: when it cannot be read the record is still kept, with `hasName`
        // false. A name obtained from a Copy function is owned here, hence the `CFRelease` once
        // JUCE has made its own string.
        if (AudioComponentCopyName (component, &name) == noErr && name != nullptr)
        {
            r.name = juce::String::fromCFString (name);
            r.hasName = true;
            CFRelease (name);
        }

        UInt32 version = 0;
        // `hasVersion` separates a component that reports version 0 from one whose version could
        // not be read.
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
// Turns a file URI into a `juce::File`. A null URI, or one that lilv cannot parse as a file, gives
// an empty `File`, which callers see as a file that does not exist.
juce::File fileOfUri (const char* uri)
{
    if (uri == nullptr)
        return {};
    char* path = lilv_file_uri_parse (uri, nullptr);
    const auto file = path != nullptr ? juce::File (juce::String::fromUTF8 (path)) : juce::File();
    // The parsed path is allocated by lilv and must go back through its own free function; null is
    // accepted.
    lilv_free (path);
    return file;
}

/** The first syntax error of a bundle's manifest, or empty when it reads cleanly. Errors go to
    the returned text, never to stderr. */
juce::String manifestProblem (const juce::File& manifest)
{
    juce::String problem;
    // Every statement handler is null because only the syntax matters here: nothing that is parsed
    // is kept. The sink below receives `problem` by address, so that string has to outlive the
    // reader.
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
                // The argument list belongs to serd and formatting consumes it, so a copy is used.
                // `vsnprintf` cuts the text at 255 characters and always terminates it.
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

    // Statuses up to `SERD_FAILURE` are success and the non-fatal outcome; only the ones above it
    // are real errors.
    if (status <= SERD_FAILURE)
        return {};
    // Some failures, such as a file that cannot be opened, may not reach the sink; the status text
    // then keeps the result from being empty, which would read as "no problem".
    return problem.isNotEmpty() ? problem : juce::String::fromUTF8 (reinterpret_cast<const char*> (serd_strerror (status)));
}

/** A bundle's modification stamp: the later of its folder's and its manifest's times. */
juce::int64 bundleStamp (const juce::File& bundle)
{
    // Both times are needed: adding or removing an entry touches the folder, while editing the
    // manifest in place touches only the manifest. With folder time 1000 and manifest time 1500
    // the stamp is 1500.
    return juce::jmax (bundle.getLastModificationTime().toMilliseconds(),
                       bundle.getChildFile ("manifest.ttl").getLastModificationTime().toMilliseconds());
}

constexpr const char* lv2Core = "http://lv2plug.in/ns/lv2core#";
constexpr const char* portGroups = "http://lv2plug.in/ns/ext/port-groups#";

/** Owns one lilv node. */
struct Node
{
    explicit Node (LilvNode* n = nullptr) : node (n) {}
    ~Node() { lilv_node_free (node); }
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;
    LilvNode* node;
};
} // namespace

//==============================================================================
/** The LV2 library as this process knows it: one lilv world into which each bundle is loaded
    once (again only when it changed on disk), the side-chain inputs of every plug-in listed,
    and JUCE's LV2 format that loads the instances. Listing walks the folders and describes the
    plug-ins from the world without loading their code; nothing it does writes to stderr for a
    well-formed library. Shared by the catalogs of the process (in practice one). */
class Lv2Library
{
public:
    ~Lv2Library()
    {
        // The order matters: the JUCE format was handed bundles through links inside `linkFolder`,
        // so it goes before the folder does.
        loader.reset();
        if (world != nullptr)
            lilv_world_free (world);
        if (linkFolder != juce::File())
            linkFolder.deleteRecursively (false);
    }

    // Works in two passes under `lock`. The first visits the folders and lets `bundleProblem` load
    // or reject each bundle; the second goes through every plug-in in the world and keeps those
    // from bundles accepted in this call. The world outlives a call, so it can also hold plug-ins
    // from folders searched earlier.
    std::vector<AudioComponentRecord> list (const juce::FileSearchPath& folders)
    {
        const std::lock_guard<std::mutex> sl (lock);
        ensureWorld();

        juce::StringArray folderNotes;
        // The set answers the membership test of the second pass; the vector next to it keeps the
        // files in the order found, for `prepareLoader`.
        std::set<juce::String> goodBundles;
        std::vector<juce::File> goodBundleFiles;
        // `skipped` counts rejected bundles as well as rejected plug-ins. Four bundles, one with a
        // broken manifest and one holding a single incomplete plug-in, give 4 bundles and 2
        // skipped.
        int bundles = 0, skipped = 0;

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

            auto children = folder.findChildFiles (juce::File::findDirectories, false, "*");
            // Sorted because the file system promises no order; log lines then come out the same
            // from run to run.
            children.sort();
            folderNotes.add (folder.getFullPathName() + (children.isEmpty() ? " (no bundles)" : " (" + juce::String (children.size()) + " bundles)"));
            for (const auto& bundle : children)
            {
                ++bundles;
                const auto problem = bundleProblem (bundle);
                if (problem.isNotEmpty())
                {
                    ++skipped;
                    // The problem text begins with its own space, so it follows the path directly.
                    scanLog ("LV2 bundle " + bundle.getFullPathName() + problem);
                    continue;
                }
                goodBundles.insert (bundleKey (bundle));
                goodBundleFiles.push_back (bundle);
            }
        }
        scanLog ("LV2 folders " + (folderNotes.isEmpty() ? juce::String ("(none)") : folderNotes.joinIntoString (", ")));

        std::vector<AudioComponentRecord> records;
        const auto* plugins = lilv_world_get_all_plugins (world);
        LILV_FOREACH (plugins, it, plugins)
        {
            const auto* plugin = lilv_plugins_get (plugins, it);
            const auto bundle = fileOfUri (lilv_node_as_uri (lilv_plugin_get_bundle_uri (plugin)));
            if (goodBundles.count (bundleKey (bundle)) == 0)
                continue; // a bundle of a folder that is not searched now

            const auto uri = juce::String::fromUTF8 (lilv_node_as_uri (lilv_plugin_get_uri (plugin)));
            // Checked before `describe`, so that records are built only from plug-ins with the
            // required data.
            if (! lilv_plugin_verify (plugin))
            {
                ++skipped;
                scanLog ("LV2 plug-in " + uri + " in " + bundle.getFullPathName() + " is incomplete (name, binary or ports missing) and was skipped.");
                continue;
            }

            const auto* library = lilv_plugin_get_library_uri (plugin);
            // A plug-in may name no binary at all; `fileOfUri` turns that null into an empty file,
            // which fails the test below in the same way as a missing one.
            const auto binary = fileOfUri (library != nullptr ? lilv_node_as_uri (library) : nullptr);
            if (! binary.existsAsFile())
            {
                ++skipped;
                scanLog ("LV2 plug-in " + uri + " in " + bundle.getFullPathName() + " has no binary file and was skipped.");
                continue;
            }

            AudioComponentRecord r;
            r.described = true;
            r.description = describe (plugin, uri, bundle);
            r.name = r.description.name;
            r.hasName = r.description.name.isNotEmpty();
            records.push_back (std::move (r));

            if (sideChains.count (uri) == 0)
                sideChains[uri] = sideChainInputsOf (plugin);
        }

        scanLog ("LV2 bundles: " + juce::String ((int) records.size()) + " plug-ins in " + juce::String (bundles) + " bundles, "
                 + juce::String (skipped) + " skipped. No plug-in code was loaded.");

        // Done last and still under `lock`, so the format is ready when the listing returns and a
        // later load need not make it.
        prepareLoader (goodBundleFiles);
        return records;
    }

    std::vector<std::vector<bool>> sideChainInputs (const juce::String& uri)
    {
        // Waits for a listing in progress, since that may be adding to the map. The result is a
        // copy, so it stays valid after the lock is released.
        const std::lock_guard<std::mutex> sl (lock);
        const auto found = sideChains.find (uri);
        return found != sideChains.end() ? found->second : std::vector<std::vector<bool>> {};
    }

    /** Creates an instance through JUCE's LV2 format. The listing makes that format beforehand,
        so that the first load on the message thread does not read the whole library. */
    std::unique_ptr<juce::AudioPluginInstance> createInstance (const juce::PluginDescription& d, double rate, int block, juce::String& error)
    {
        // Takes only `loaderMutex`, so a load does not wait for the bundle walk, just for the
        // `prepareLoader` step at its end. Loads run one at a time. With no listing beforehand,
        // `makeLoader` builds the format here.
        const std::lock_guard<std::mutex> ll (loaderMutex);
        makeLoader();
        return loader->createInstanceFromDescription (d, rate, block, error);
    }

    bool stillExists (const juce::PluginDescription& d)
    {
        const std::lock_guard<std::mutex> ll (loaderMutex);
        makeLoader();
        return loader->doesPluginStillExist (d);
    }

private:
    // The one spelling used to compare bundles. A path from a bundle URI may end in a slash and
    // one from a folder search may not: "/usr/lib/lv2/eq.lv2/" and "/usr/lib/lv2/eq.lv2" both give
    // the latter.
    static juce::String bundleKey (const juce::File& bundle) { return bundle.getFullPathName().trimCharactersAtEnd ("/"); }

    // Call with `lock` held and before anything else uses `world`; later calls do nothing.
    void ensureWorld()
    {
        if (world != nullptr)
            return;
        world = lilv_world_new();
        // Only bundles handed over one by one, never the environment's LV2_PATH.
        auto* none = lilv_new_string (world, "");
        lilv_world_set_option (world, LILV_OPTION_LV2_PATH, none);
        lilv_node_free (none);
    }

    /** Why a bundle is passed over (a text that follows its path), or empty once it is loaded
        into the world. Each bundle is read once for as long as it stays unchanged on disk. */
    juce::String bundleProblem (const juce::File& bundle)
    {
        const auto key = bundleKey (bundle);
        const auto stamp = bundleStamp (bundle);
        // Creates an empty entry for a bundle not met before. `checked` tells such an entry from
        // one that was really read, even when the stamp is 0.
        auto& known = bundleStates[key];
        if (known.stamp == stamp && known.checked)
            return known.problem;

        const auto manifest = bundle.getChildFile ("manifest.ttl");
        // lilv expects the URI of a bundle folder to end in a slash.
        const auto uriText = juce::File::addTrailingSeparator (bundle.getFullPathName());
        Node uri (lilv_new_file_uri (world, nullptr, uriText.toRawUTF8()));

        // A changed bundle is first taken out of the world, otherwise its old statements would
        // remain beside the new ones. If the new manifest is broken, the bundle stays out.
        if (known.loaded)
        {
            lilv_world_unload_bundle (world, uri.node);
            known.loaded = false;
        }

        // Recorded before the outcome is known, so a rejection is remembered like a success: the
        // next listing returns the same problem without parsing the manifest again until the stamp
        // changes.
        known.stamp = stamp;
        known.checked = true;
        if (! manifest.existsAsFile())
            known.problem = " has no manifest.ttl and was skipped.";
        else if (const auto problem = manifestProblem (manifest); problem.isNotEmpty())
            known.problem = " has a broken manifest.ttl (" + problem + ") and was skipped.";
        else
        {
            known.problem = {};
            lilv_world_load_bundle (world, uri.node);
            known.loaded = true;
        }
        return known.problem;
    }

    // Builds the JUCE description from the world's data alone. Uses `world`, so `lock` must be
    // held.
    juce::PluginDescription describe (const LilvPlugin* plugin, const juce::String& uri, const juce::File& bundle)
    {
        Node name (lilv_plugin_get_name (plugin));
        Node author (lilv_plugin_get_author_name (plugin));
        Node audio (lilv_new_uri (world, (juce::String (lv2Core) + "AudioPort").toRawUTF8()));
        Node input (lilv_new_uri (world, (juce::String (lv2Core) + "InputPort").toRawUTF8()));
        Node output (lilv_new_uri (world, (juce::String (lv2Core) + "OutputPort").toRawUTF8()));

        juce::PluginDescription d;
        d.name = name.node != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (name.node)) : juce::String();
        d.descriptiveName = d.name;
        d.lastFileModTime = bundle.getLastModificationTime();
        d.lastInfoUpdateTime = juce::Time::getCurrentTime();
        d.manufacturerName = author.node != nullptr ? juce::String::fromUTF8 (lilv_node_as_string (author.node)) : juce::String();
        d.pluginFormatName = "LV2";
        // Counts ports that belong to all the classes given, up to the null that ends the list.
        // Side-chain ports are included: a stereo input with a mono side-chain counts as 3.
        d.numInputChannels = (int) lilv_plugin_get_num_ports_of_class (plugin, audio.node, input.node, nullptr);
        d.numOutputChannels = (int) lilv_plugin_get_num_ports_of_class (plugin, audio.node, output.node, nullptr);
        d.fileOrIdentifier = uri;
        // As JUCE's LV2 format makes it, so that either side finds the other's entries.
        d.uniqueId = d.deprecatedUid = juce::DefaultHashFunctions::generateHash (uri, std::numeric_limits<int>::max());

        // The class labels live in the LV2 core vocabulary bundles, which are not searched: the
        // category comes from the plug-in's own class name ("CompressorPlugin" gives "Compressor").
        Node typeUri (lilv_new_uri (world, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"));
        auto* types = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), typeUri.node, nullptr);
        LILV_FOREACH (nodes, t, types)
        {
            const auto type = juce::String::fromUTF8 (lilv_node_as_uri (lilv_nodes_get (types, t)));
            // Types from other vocabularies, and the base class "Plugin", say nothing useful about
            // the category.
            if (! type.startsWith (lv2Core) || type == juce::String (lv2Core) + "Plugin")
                continue;
            const auto className = type.fromFirstOccurrenceOf ("#", false, false);
            // Any one matching class is enough to mark an instrument, whereas the category below
            // comes from the first usable class and is not replaced. "InstrumentPlugin" sets the
            // flag and, with its last 6 letters dropped, can give "Instrument".
            d.isInstrument = d.isInstrument || className == "InstrumentPlugin" || className == "GeneratorPlugin"
                          || className == "OscillatorPlugin" || className == "ConstantPlugin";
            if (d.category.isEmpty())
                d.category = className.endsWith ("Plugin") ? className.dropLastCharacters (6) : className;
        }
        lilv_nodes_free (types);
        if (d.category.isEmpty())
            d.category = "Plugin";
        return d;
    }

    /** For each input bus that JUCE's LV2 hosting makes of this plug-in, in its order, which of
        its channels are side-chain inputs: a port marked lv2:isSideChain, or one in a group that
        is the side-chain of another. JUCE groups the ports as follows: the main input group
        first (else the first group by identifier), then the other groups and the ungrouped
        ports one bus each, by their lowest port index; without groups, every required port
        shares the first bus and each optional port has a bus of its own. */
    std::vector<std::vector<bool>> sideChainInputsOf (const LilvPlugin* plugin)
    {
        Node audio (lilv_new_uri (world, (juce::String (lv2Core) + "AudioPort").toRawUTF8()));
        Node input (lilv_new_uri (world, (juce::String (lv2Core) + "InputPort").toRawUTF8()));
        Node groupUri (lilv_new_uri (world, (juce::String (portGroups) + "group").toRawUTF8()));
        Node sideChainOf (lilv_new_uri (world, (juce::String (portGroups) + "sideChainOf").toRawUTF8()));
        Node isSideChain (lilv_new_uri (world, (juce::String (lv2Core) + "isSideChain").toRawUTF8()));
        Node optional (lilv_new_uri (world, (juce::String (lv2Core) + "connectionOptional").toRawUTF8()));
        Node mainInput (lilv_new_uri (world, (juce::String (portGroups) + "mainInput").toRawUTF8()));

        struct PortRole
        {
            juce::uint32 index;
            bool sideChain;
            bool optional;
        };
        // The map keeps groups sorted by identifier, which the fallback choice of the first bus
        // relies on.
        std::map<juce::String, std::vector<PortRole>> groups;
        std::vector<PortRole> ungrouped;

        // Ports are visited by rising index, so each vector filled here is in index order and its
        // front holds the lowest index. Control ports and outputs are passed over.
        for (juce::uint32 i = 0, n = lilv_plugin_get_num_ports (plugin); i < n; ++i)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, i);
            if (port == nullptr || ! lilv_port_is_a (plugin, port, audio.node) || ! lilv_port_is_a (plugin, port, input.node))
                continue;

            Node group (lilv_port_get (plugin, port, groupUri.node));
            // Only a group named by a URI can be a key; a port with any other group value is
            // treated as ungrouped. An empty key therefore never enters `groups`.
            const auto groupText = group.node != nullptr && lilv_node_is_uri (group.node) ? juce::String::fromUTF8 (lilv_node_as_uri (group.node))
                                                                                          : juce::String();
            const bool groupIsSideChain = group.node != nullptr && lilv_world_ask (world, group.node, sideChainOf.node, nullptr);
            // Either mark is enough, the group's or the port's own. The optional flag matters only
            // when the plug-in has no groups.
            const PortRole role { i, groupIsSideChain || lilv_port_has_property (plugin, port, isSideChain.node),
                                  lilv_port_has_property (plugin, port, optional.node) };
            if (groupText.isEmpty())
                ungrouped.push_back (role);
            else
                groups[groupText].push_back (role);
        }

        const auto rolesOf = [] (const std::vector<PortRole>& ports)
        {
            std::vector<bool> roles;
            for (const auto& p : ports)
                roles.push_back (p.sideChain);
            return roles;
        };

        std::vector<std::vector<PortRole>> buses;
        // With required ports 0 and 1 and an optional side-chain port 2, the buses are {0, 1} and
        // {2}, so the result is {{false, false}, {true}}.
        if (groups.empty())
        {
            std::vector<PortRole> required;
            for (const auto& p : ungrouped)
                if (! p.optional)
                    required.push_back (p);
            if (! required.empty())
                buses.push_back (required);
            for (const auto& p : ungrouped)
                if (p.optional)
                    buses.push_back ({ p });
        }
        else
        {
            Node mainNode (lilv_world_get (world, lilv_plugin_get_uri (plugin), mainInput.node, nullptr));
            const auto mainText = mainNode.node != nullptr && lilv_node_is_uri (mainNode.node) ? juce::String::fromUTF8 (lilv_node_as_uri (mainNode.node))
                                                                                               : juce::String();
            // Without a declared main input `mainText` is empty, which is never a key, so the
            // first group in the map is taken. The same happens when the declared group has no
            // audio input here.
            const auto first = groups.count (mainText) != 0 ? groups.find (mainText) : groups.begin();
            buses.push_back (first->second);
            for (auto g = groups.begin(); g != groups.end(); ++g)
                if (g != first)
                    buses.push_back (g->second);
            for (const auto& p : ungrouped)
                buses.push_back ({ p });

            const auto lowest = [] (const std::vector<PortRole>& bus) { return bus.empty() ? 0u : bus.front().index; };
            // Sorting starts at the second bus, so the main one stays first even when its ports
            // come later. With main ports 4 and 5, another group at 2 and 3 and an ungrouped port
            // 1, the order is {4, 5}, {1}, {2, 3}.
            std::sort (std::next (buses.begin()), buses.end(), [&] (const auto& a, const auto& b) { return lowest (a) < lowest (b); });
        }

        std::vector<std::vector<bool>> result;
        for (const auto& bus : buses)
            result.push_back (rolesOf (bus));
        return result;
    }

    // Call with `loaderMutex` held. The default folders are used here, not the ones from
    // `lv2SearchPath`, because the format picks its own when it is made; recording their bundles
    // keeps `prepareLoader` from handing them over again.
    void makeLoader()
    {
        if (loader != nullptr)
            return;

        // What it reads by itself: the bundles of the default folders as they are now.
        const auto defaults = defaultLv2Folders();
        for (int i = 0; i < defaults.getNumPaths(); ++i)
            for (const auto& bundle : defaults[i].findChildFiles (juce::File::findDirectories, false, "*"))
                loaderBundles.insert (bundleKey (bundle));
        loader = std::make_unique<juce::LV2PluginFormat>();
    }

    /** Makes JUCE's format, which reads the bundles of the default LV2 folders itself, once, and
        hands it every other well-formed bundle once. It is handed them through a private folder
        of links, so that it never meets a broken bundle (it would complain on stderr) nor reads
        one twice. */
    void prepareLoader (const std::vector<juce::File>& bundles)
    {
        const std::lock_guard<std::mutex> ll (loaderMutex);
        makeLoader();

        if (linkFolder == juce::File())
        {
            auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("kiv-zuri-lv2-XXXXXX").getFullPathName().toStdString();
            // `mkdtemp` replaces the X's in place and creates the folder, so `pattern` afterwards
            // holds the real path. On failure `linkFolder` stays empty and the next listing tries
            // again.
            if (mkdtemp (pattern.data()) == nullptr)
                return;
            linkFolder = juce::File (juce::String (pattern));
        }

        // Each call gets a new numbered subfolder, so the search below meets only the links of
        // this batch and not those handed over before.
        const auto batch = linkFolder.getChildFile (juce::String (++linkBatches));
        int linked = 0;
        for (const auto& bundle : bundles)
        {
            const auto key = bundleKey (bundle);
            if (loaderBundles.count (key) != 0)
                continue;
            loaderBundles.insert (key);
            batch.createDirectory();
            // The running number keeps bundles of the same name from different folders apart:
            // "0-eq.lv2" and "1-eq.lv2".
            if (bundle.createSymbolicLink (batch.getChildFile (juce::String (linked) + "-" + bundle.getFileName()), false))
                ++linked;
        }
        if (linked > 0)
            loader->searchPathsForPlugins (juce::FileSearchPath (batch.getFullPathName()), false, false);
    }

    // What is remembered of one bundle between listings. `loaded` says whether the world holds it
    // now, and so whether it must be unloaded before it is read again; `problem` is empty for an
    // accepted bundle.
    struct BundleState
    {
        juce::int64 stamp = 0;
        bool checked = false;
        bool loaded = false;
        juce::String problem;
    };

    // Guards the world and the two maps below it. A listing takes this first and `loaderMutex`
    // second; keep that order, as taking them the other way round could deadlock.
    std::mutex lock;
    LilvWorld* world = nullptr;
    std::map<juce::String, BundleState> bundleStates;
    std::map<juce::String, std::vector<std::vector<bool>>> sideChains;

    // Guards the JUCE format and everything used to feed it bundles.
    std::mutex loaderMutex;
    std::unique_ptr<juce::LV2PluginFormat> loader;
    std::set<juce::String> loaderBundles;
    juce::File linkFolder;
    int linkBatches = 0;
};

namespace
{
// Holds the library weakly, so it goes when its last user does and this static does not keep it
// until exit.
struct LibraryHolder
{
    std::mutex lock;
    std::weak_ptr<Lv2Library> library;
};

LibraryHolder& libraryHolder()
{
    static LibraryHolder h;
    return h;
}

std::vector<AudioComponentRecord> walkSystemRegistrar (juce::AudioPluginFormat* given)
{
    auto* catalogFormat = dynamic_cast<Lv2CatalogFormat*> (given);
    // An `Lv2CatalogFormat` brings its own library. For null or another format the shared one is
    // used; if nobody else holds that, it lives just for this call.
    const auto library = catalogFormat != nullptr ? catalogFormat->getLibrary() : lv2Library();
    return library->list (lv2SearchPath());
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
        // The function is copied out and called after the lock is released. The LV2 walk reaches
        // `lv2SearchPath`, which takes the same non-recursive mutex and would deadlock if it were
        // still held.
        source = sourceHolder().source;
    }
    return source ? source() : walkSystemRegistrar (inProcessFormat);
}

void setAudioComponentSource (std::function<std::vector<AudioComponentRecord>()> source)
{
    const std::lock_guard<std::mutex> sl (sourceHolder().lock);
    sourceHolder().source = std::move (source);
}

// Accepts both names on every platform, unlike `registrarFormatName`, which gives the one for this
// build.
bool isRegistrarFormat (const juce::String& formatName)
{
    return formatName == "AudioUnit" || formatName == "LV2";
}

juce::FileSearchPath defaultLv2Folders()
{
    // As JUCE's LV2 format gives them on Linux, without making one (that reads every bundle).
    if (juce::File ("/usr/lib64/lv2").exists() || juce::File ("/usr/local/lib64/lv2").exists())
        return juce::FileSearchPath ("~/.lv2;/usr/lib64/lv2;/usr/local/lib64/lv2");
    return juce::FileSearchPath ("~/.lv2;/usr/lib/lv2;/usr/local/lib/lv2");
}

// An override counts only if it has at least one folder. The inner scope releases the lock before
// the default folders are looked up on disk.
juce::FileSearchPath lv2SearchPath()
{
    {
        const std::lock_guard<std::mutex> sl (sourceHolder().lock);
        if (sourceHolder().lv2Folders.getNumPaths() > 0)
            return sourceHolder().lv2Folders;
    }
    return defaultLv2Folders();
}

#if ZARVIK_LV2_REGISTRAR
std::shared_ptr<Lv2Library> lv2Library()
{
    auto& h = libraryHolder();
    // Held across both the check and the creation, so two threads asking at once get the same
    // library.
    const std::lock_guard<std::mutex> sl (h.lock);
    if (auto live = h.library.lock())
        return live;
    auto made = std::make_shared<Lv2Library>();
    h.library = made;
    return made;
}

// Only looks for a live library and never makes one, as a new one would have listed nothing. The
// holder's lock is released before the query, which may wait for a running listing.
std::vector<std::vector<bool>> lv2SideChainInputs (const juce::String& uri)
{
    std::shared_ptr<Lv2Library> library;
    {
        auto& h = libraryHolder();
        const std::lock_guard<std::mutex> sl (h.lock);
        library = h.library.lock();
    }
    return library != nullptr ? library->sideChainInputs (uri) : std::vector<std::vector<bool>> {};
}

//==============================================================================
Lv2CatalogFormat::Lv2CatalogFormat() : library (lv2Library()) {}
Lv2CatalogFormat::~Lv2CatalogFormat() = default;

juce::String Lv2CatalogFormat::getName() const { return juce::LV2PluginFormat::getFormatName(); }

// Runs a full listing and keeps the matching entries. Bundles unchanged on disk are not parsed
// again, but the descriptions are rebuilt. `results` owns the copies added to it.
void Lv2CatalogFormat::findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>& results, const juce::String& identifier)
{
    for (const auto& r : library->list (lv2SearchPath()))
        if (r.description.fileOrIdentifier == identifier)
            results.add (new juce::PluginDescription (r.description));
}

bool Lv2CatalogFormat::fileMightContainThisPluginType (const juce::String& identifier)
{
    // Tells a plug-in URI, which has a colon after its scheme, from an absolute path:
    // "urn:example:eq" passes, "/opt/a:b.lv2" does not.
    return identifier.containsChar (':') && ! identifier.startsWithChar ('/');
}

juce::String Lv2CatalogFormat::getNameOfPluginFromIdentifier (const juce::String& identifier) { return identifier; }
bool Lv2CatalogFormat::pluginNeedsRescanning (const juce::PluginDescription&) { return true; }
bool Lv2CatalogFormat::doesPluginStillExist (const juce::PluginDescription& d) { return library->stillExists (d); }

// Both flags are ignored: the listing looks only at the direct subfolders of each folder and
// finishes before returning.
juce::StringArray Lv2CatalogFormat::searchPathsForPlugins (const juce::FileSearchPath& folders, bool, bool)
{
    juce::StringArray identifiers;
    for (const auto& r : library->list (folders))
        identifiers.add (r.description.fileOrIdentifier);
    return identifiers;
}

juce::FileSearchPath Lv2CatalogFormat::getDefaultLocationsToSearch() { return defaultLv2Folders(); }

// Synchronous: the callback runs on the calling thread before this returns, and receives the error
// text along with the instance.
void Lv2CatalogFormat::createPluginInstance (const juce::PluginDescription& d, double rate, int block, PluginCreationCallback callback)
{
    juce::String error;
    auto instance = library->createInstance (d, rate, block, error);
    callback (std::move (instance), error);
}
#else
std::vector<std::vector<bool>> lv2SideChainInputs (const juce::String&)
{
    return {};
}
#endif

// Only stores the folders; they take effect the next time `lv2SearchPath` is asked.
void setLv2SearchPath (const juce::FileSearchPath& folders)
{
    const std::lock_guard<std::mutex> sl (sourceHolder().lock);
    sourceHolder().lv2Folders = folders;
}

juce::String registrarFormatName()
{
   #if ZARVIK_LV2_REGISTRAR
    return "LV2";
   #else
    return "AudioUnit";
   #endif
}

bool registrarNeedsMessageThread()
{
    return registrarFormatName() == "AudioUnit";
}

juce::String fourCharCode (std::uint32_t code)
{
    juce::String text;
    // Takes the bytes from the top down. 0x61756678 gives 0x61, 0x75, 0x66 and 0x78, which is
    // "aufx".
    for (int shift = 24; shift >= 0; shift -= 8)
        text << juce::String::charToString ((juce::juce_wchar) ((code >> shift) & 0xff));
    return text;
}

} // namespace zarvik::host
