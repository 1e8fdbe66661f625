#include "ScanTestEnv.h"

#include "host/AudioUnitRegistrar.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include <map>

namespace
{
using zarvik::test::ScanTestEnv;
namespace host = zarvik::host;
namespace test = zarvik::test;

/** The plug-in identifiers of the zam-plugins LV2 bundles installed on this machine. */
juce::StringArray installedZamUris()
{
    juce::StringArray uris;
    for (const auto& bundle : juce::File ("/usr/lib/lv2").findChildFiles (juce::File::findDirectories, false, "Zam*.lv2"))
        uris.add ("urn:zamaudio:" + bundle.getFileNameWithoutExtension());
    return uris;
}

std::map<juce::String, juce::PluginDescription> byIdentifier (const std::vector<host::AudioComponentRecord>& records)
{
    std::map<juce::String, juce::PluginDescription> result;
    for (const auto& r : records)
        if (r.described)
            result[r.description.fileOrIdentifier] = r.description;
    return result;
}

class Lv2Registrar : public ScanTestEnv
{
protected:
    void SetUp() override
    {
        ScanTestEnv::SetUp();
        host::setAudioComponentSource ({}); // the system's registrar: the installed LV2 plug-ins
        setEnv ("KIV_RACK_SCANNER", root.getChildFile ("no-scanner").getFullPathName()); // VST3 files are passed over
    }

    juce::String log() const { return readText (hostingFile ("scan.log")); }

    /** A bundle folder with the given files. */
    static void makeBundle (const juce::File& bundle, const std::map<juce::String, juce::String>& files)
    {
        bundle.createDirectory();
        for (const auto& [name, text] : files)
            bundle.getChildFile (name).replaceWithText (text);
    }
};

const char* const pluginManifest = R"(@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<urn:zuri-test:%ID%> a lv2:Plugin ; lv2:binary <%ID%.so> ; rdfs:seeAlso <%ID%.ttl> .
)";

const char* const pluginData = R"(@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix doap: <http://usefulinc.com/ns/doap#> .
<urn:zuri-test:%ID%> a lv2:Plugin, lv2:AmplifierPlugin ; doap:name "%ID%" ;
  lv2:port [ a lv2:InputPort, lv2:AudioPort ; lv2:index 0 ; lv2:symbol "in" ; lv2:name "In" ] ,
           [ a lv2:OutputPort, lv2:AudioPort ; lv2:index 1 ; lv2:symbol "out" ; lv2:name "Out" ] .
)";

juce::String withId (const char* text, const juce::String& id) { return juce::String (text).replace ("%ID%", id); }
} // namespace

TEST_F (Lv2Registrar, ListsTheInstalledZamPluginsWithTheirDescriptions)
{
    const auto zam = installedZamUris();
    ASSERT_GE (zam.size(), 10) << "zam-plugins are expected in /usr/lib/lv2";

    const auto records = host::registeredAudioComponents();
    const auto found = byIdentifier (records);
    EXPECT_EQ (found.size(), records.size()); // every record comes described
    for (const auto& uri : zam)
        EXPECT_EQ (found.count (uri), 1u) << uri;

    ASSERT_EQ (found.count ("urn:zamaudio:ZamComp"), 1u);
    const auto& comp = found.at ("urn:zamaudio:ZamComp");
    EXPECT_EQ (comp.name, "ZamComp");
    EXPECT_EQ (comp.pluginFormatName, "LV2");
    EXPECT_EQ (comp.fileOrIdentifier, "urn:zamaudio:ZamComp");
    EXPECT_FALSE (comp.isInstrument);
    EXPECT_EQ (comp.numInputChannels, 2); // the signal and the side chain
    EXPECT_EQ (comp.numOutputChannels, 1);
    EXPECT_NE (comp.uniqueId, 0);
    EXPECT_FALSE (comp.manufacturerName.isEmpty());
    EXPECT_EQ (comp.manufacturerName, found.at ("urn:zamaudio:ZamGate").manufacturerName); // one maker for the suite

    EXPECT_TRUE (log().contains ("LV2 registrar: " + juce::String ((int) records.size()) + " plug-ins in ")) << log();
    EXPECT_TRUE (log().contains ("/usr/lib/lv2 (")) << log();
}

TEST_F (Lv2Registrar, TheCatalogsListingIncludesThemAndAScanCountsThemWithoutScanningFiles)
{
    auto catalog = host::PluginCatalog::acquire();
    const auto zam = installedZamUris();
    catalog->list.addToBlacklist ("urn:zamaudio:ZamGate");

    const auto met = catalog->enumerateAudioUnits (false);
    ASSERT_GE (met, zam.size());
    EXPECT_EQ (catalog->list.getNumTypes(), met - 1); // the blacklisted one stays out until Rescan
    EXPECT_TRUE (log().contains ("AudioUnit registrar: " + juce::String (met) + " third-party, " + juce::String (met - 1)
                                 + " listed, 0 Apple skipped, 1 blacklisted until Rescan."))
        << log();

    bool listed = false;
    for (const auto& t : catalog->list.getTypes())
        listed = listed || (t.fileOrIdentifier == "urn:zamaudio:ZamComp" && t.pluginFormatName == "LV2");
    EXPECT_TRUE (listed);

    // A forced scan lists them again on the message thread and never treats them as files.
    const auto n = scanAndWait (*catalog, true);
    EXPECT_EQ (n, met); // no scanner here, so only the registrar's plug-ins are found
    const auto text = log();
    EXPECT_TRUE (text.contains ("LV2 candidates " + juce::String (met) + " (listed on the message thread, no plugin code loaded)")) << text;
    EXPECT_FALSE (text.contains ("LV2 path ")) << text;
    EXPECT_FALSE (readText (hostingFile ("scan-failures.txt")).contains ("urn:zamaudio")) << readText (hostingFile ("scan-failures.txt"));
}

TEST_F (Lv2Registrar, AListedPluginLoadsThroughTheFormatManagerAndProcessesSound)
{
    auto catalog = host::PluginCatalog::acquire();
    catalog->enumerateAudioUnits (true);

    juce::PluginDescription comp;
    for (const auto& t : catalog->list.getTypes())
        if (t.fileOrIdentifier == "urn:zamaudio:ZamComp")
            comp = t;
    ASSERT_EQ (comp.pluginFormatName, "LV2");

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    juce::String error;
    auto plugin = catalog->formats.createPluginInstance (comp, rate, block, error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), "ZamComp");

    const auto channels = juce::jmax (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels());
    ASSERT_GE (channels, 1);
    plugin->prepareToPlay (rate, block);

    const auto render = [&]
    {
        const auto input = test::makeSine (rate, 1000.0, (int) rate, channels, 0.25f); // -12 dBFS
        auto output = input;
        juce::MidiBuffer midi;
        for (int start = 0; start < output.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), channels, start, block);
            plugin->processBlock (view, midi);
        }
        EXPECT_TRUE (test::allFinite (output));
        const auto half = input.getNumSamples() / 2;
        return test::gainDbAt (input, output, 0, rate, 1000.0, half, half);
    };

    // Below its threshold of 0 dBFS the compressor passes the tone unchanged.
    EXPECT_NEAR (render(), 0.0f, 1.5f);

    // With the threshold at -40 dB (half way on its -80 to 0 dB range) it compresses the tone.
    juce::AudioProcessorParameter* threshold = nullptr;
    for (auto* p : plugin->getParameters())
        if (p->getName (64) == "Threshold")
            threshold = p;
    ASSERT_NE (threshold, nullptr);
    threshold->setValueNotifyingHost (0.5f);
    EXPECT_LT (render(), -10.0f);

    plugin->releaseResources();
}

TEST_F (Lv2Registrar, AGivenListStillReplacesTheSystemsWalk)
{
    host::AudioComponentRecord fake;
    fake.described = true;
    fake.description.name = "Fake";
    fake.description.pluginFormatName = "LV2";
    fake.description.fileOrIdentifier = "urn:zuri-test:fake";
    fake.description.manufacturerName = "Nobody";
    fake.description.numInputChannels = 1;
    fake.description.numOutputChannels = 1;
    host::setAudioComponentSource ([fake] { return std::vector<host::AudioComponentRecord> { fake }; });

    auto catalog = host::PluginCatalog::acquire();
    EXPECT_EQ (catalog->enumerateAudioUnits (false), 1);
    ASSERT_EQ (catalog->list.getNumTypes(), 1);
    const auto listed = catalog->list.getTypes()[0];
    EXPECT_EQ (listed.fileOrIdentifier, "urn:zuri-test:fake");
    EXPECT_EQ (listed.pluginFormatName, "LV2");
    EXPECT_EQ (listed.manufacturerName, "Nobody");
    EXPECT_FALSE (log().contains ("LV2 registrar:")); // the system was not walked
}

TEST_F (Lv2Registrar, MissingEmptyAndBrokenFoldersAreLoggedAndPassedOver)
{
    const auto missing = root.getChildFile ("lv2-missing");
    const auto empty = root.getChildFile ("lv2-empty");
    const auto mixed = root.getChildFile ("lv2-mixed");
    empty.createDirectory();
    mixed.createDirectory();

    makeBundle (mixed.getChildFile ("Garbage.lv2"), { { "manifest.ttl", "<urn:x> a <urn:y> ; this is not turtle ((" } });
    makeBundle (mixed.getChildFile ("NoManifest.lv2"), { { "readme.txt", "nothing here" } });
    makeBundle (mixed.getChildFile ("NoBinary.lv2"), { { "manifest.ttl", withId (pluginManifest, "NoBinary") },
                                                       { "NoBinary.ttl", withId (pluginData, "NoBinary") } });
    makeBundle (mixed.getChildFile ("NoPorts.lv2"), { { "manifest.ttl", withId (pluginManifest, "NoPorts") },
                                                      { "NoPorts.so", "not a library" },
                                                      { "NoPorts.ttl", "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n<urn:zuri-test:NoPorts> a lv2:Plugin .\n" } });
    makeBundle (mixed.getChildFile ("BadData.lv2"), { { "manifest.ttl", withId (pluginManifest, "BadData") },
                                                      { "BadData.so", "not a library" },
                                                      { "BadData.ttl", "@prefix broken" } });
    // A good bundle among the broken ones is still listed.
    ASSERT_TRUE (juce::File ("/usr/lib/lv2/ZamComp.lv2").createSymbolicLink (mixed.getChildFile ("ZamComp.lv2"), true));

    juce::FileSearchPath folders;
    for (const auto& f : { missing, empty, mixed })
        folders.add (f);
    host::setLv2SearchPath (folders);

    const auto records = host::registeredAudioComponents();
    const auto found = byIdentifier (records);
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (found.count ("urn:zamaudio:ZamComp"), 1u);

    const auto text = log();
    EXPECT_TRUE (text.contains ("LV2 folders " + missing.getFullPathName() + " (missing), " + empty.getFullPathName() + " (no bundles), "
                                + mixed.getFullPathName() + " (6 bundles)"))
        << text;
    EXPECT_TRUE (text.contains ("LV2 bundle " + mixed.getChildFile ("Garbage.lv2").getFullPathName() + " has a broken manifest.ttl (line 1")) << text;
    EXPECT_TRUE (text.contains ("LV2 bundle " + mixed.getChildFile ("NoManifest.lv2").getFullPathName() + " has no manifest.ttl and was skipped.")) << text;
    EXPECT_TRUE (text.contains ("LV2 plug-in urn:zuri-test:NoBinary in " + mixed.getChildFile ("NoBinary.lv2").getFullPathName() + " has no binary file and was skipped."))
        << text;
    EXPECT_TRUE (text.contains ("LV2 plug-in urn:zuri-test:NoPorts in " + mixed.getChildFile ("NoPorts.lv2").getFullPathName() + " is incomplete")) << text;
    EXPECT_TRUE (text.contains ("LV2 plug-in urn:zuri-test:BadData in " + mixed.getChildFile ("BadData.lv2").getFullPathName() + " is incomplete")) << text;
    EXPECT_TRUE (text.contains ("LV2 registrar: 1 plug-ins in 6 bundles, 5 skipped. No plug-in code was loaded.")) << text;

    // Nothing to list at all: an empty answer and the same clear lines, no crash.
    host::setLv2SearchPath (juce::FileSearchPath (missing.getFullPathName()));
    EXPECT_TRUE (host::registeredAudioComponents().empty());
    EXPECT_TRUE (log().contains ("LV2 registrar: 0 plug-ins in 0 bundles, 0 skipped.")) << log();
}
