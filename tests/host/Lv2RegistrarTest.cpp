#include "ScanTestEnv.h"

#include "host/AudioUnitRegistrar.h"
#include "support/Measure.h"
#include "support/Signals.h"

#include "host/HostedRack.h"

#include <fcntl.h>
#include <limits>
#include <malloc.h>
#include <map>
#include <unistd.h>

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

namespace
{
/** Sends everything written to stderr into a file while it lives. */
class CapturedStderr
{
public:
    explicit CapturedStderr (const juce::File& fileToUse) : file (fileToUse)
    {
        std::fflush (stderr);
        saved = ::dup (STDERR_FILENO);
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2 (fd, STDERR_FILENO);
        ::close (fd);
    }

    ~CapturedStderr() { release(); }

    juce::String text()
    {
        release();
        return file.loadFileAsString();
    }

private:
    void release()
    {
        if (saved < 0)
            return;
        std::fflush (stderr);
        ::dup2 (saved, STDERR_FILENO);
        ::close (saved);
        saved = -1;
    }

    juce::File file;
    int saved = -1;
};

/** The longest gap between the ticks of a 10 ms timer on the message thread. */
class TickGaps final : public juce::Timer
{
public:
    TickGaps() { startTimer (10); }
    ~TickGaps() override { stopTimer(); }
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            longest = juce::jmax (longest, now - last);
        last = now;
    }
    double longest = 0.0;

private:
    double last = 0.0;
};

size_t heapInUse()
{
    return mallinfo2().uordblks;
}

struct RightOnlyResult
{
    float left = 0.0f, right = 0.0f;
    std::vector<int> inputSources; // per plug-in input: a block channel, or the fold-down / silence marks
};

/** Runs a plug-in of the catalog in slot 0 of a rack on a tone in the right channel only and
    returns the level of each output channel and where each plug-in input took its signal from. */
RightOnlyResult rightOnlyThrough (const host::PluginCatalog& catalog, const juce::String& uri)
{
    juce::PluginDescription description;
    for (const auto& t : catalog.list.getTypes())
        if (t.fileOrIdentifier == uri)
            description = t;
    if (description.pluginFormatName != "LV2")
    {
        ADD_FAILURE() << uri << " is not listed";
        return {};
    }

    constexpr double rate = 48000.0;
    constexpr int block = 512;
    host::HostedRack rack;
    rack.prepare (rate, block, 2);
    juce::String error;
    if (! rack.loadSlot (0, description, error))
    {
        ADD_FAILURE() << uri << ": " << error;
        return {};
    }
    auto* plugin = rack.slotInstance (0);

    RightOnlyResult result;
    for (int c = 0; c < plugin->getTotalNumInputChannels(); ++c)
        result.inputSources.push_back (rack.getSlot (0).inputRoute[(size_t) c]);

    auto signal = test::makeSine (rate, 1000.0, 48 * block, 2, 0.25f);
    signal.clear (0, 0, signal.getNumSamples());
    for (int start = 0; start < signal.getNumSamples(); start += block)
    {
        juce::AudioBuffer<float> view (signal.getArrayOfWritePointers(), 2, start, block);
        rack.processUnanchored (view, 1);
    }
    EXPECT_TRUE (test::allFinite (signal));
    const auto half = signal.getNumSamples() / 2;
    result.left = test::rms (signal, 0, half, half);
    result.right = test::rms (signal, 1, half, half);
    return result;
}
} // namespace

// The one walk of the system's LV2 library in this test binary: everything that needs the
// installed plug-ins is checked on it.
TEST_F (Lv2Registrar, TheSystemLibraryIsListedOffTheMessageThreadOnceQuietlyAndItsPluginsRunInTheRack)
{
    const auto zam = installedZamUris();
    ASSERT_GE (zam.size(), 10) << "zam-plugins are expected in /usr/lib/lv2";

    CapturedStderr errors (root.getChildFile ("stderr.txt"));
    auto catalog = host::PluginCatalog::acquire();
    catalog->list.addToBlacklist ("urn:zamaudio:ZamGate");

    // A scan lists the library on the scan thread: the message thread keeps ticking meanwhile.
    int n = -1;
    double longestGap = 0.0;
    {
        TickGaps ticks;
        n = scanAndWait (*catalog, false);
        longestGap = ticks.longest;
    }
    ASSERT_GT (n, 0);
    EXPECT_LT (longestGap, 1000.0) << "the message thread stalled for " << longestGap << " ms";

    const auto text = log();
    EXPECT_TRUE (text.contains ("LV2 bundles: ")) << text;
    EXPECT_TRUE (text.contains ("/usr/lib/lv2 (")) << text;
    EXPECT_TRUE (text.contains ("LV2 candidates ")) << text;
    EXPECT_FALSE (text.contains ("LV2 path ")) << text;
    EXPECT_FALSE (text.contains ("AudioUnit registrar")) << text;

    std::map<juce::String, juce::PluginDescription> found;
    for (const auto& t : catalog->list.getTypes())
        if (t.pluginFormatName == "LV2")
            found[t.fileOrIdentifier] = t;
    for (const auto& uri : zam)
        EXPECT_EQ (found.count (uri), uri == "urn:zamaudio:ZamGate" ? 0u : 1u) << uri; // blacklisted until Rescan
    ASSERT_EQ (found.count ("urn:zamaudio:ZamComp"), 1u);
    const auto& comp = found.at ("urn:zamaudio:ZamComp");
    EXPECT_EQ (comp.name, "ZamComp");
    EXPECT_EQ (comp.category, "Compressor");
    EXPECT_FALSE (comp.isInstrument);
    EXPECT_EQ (comp.numInputChannels, 2); // the signal and the side chain
    EXPECT_EQ (comp.numOutputChannels, 1);
    EXPECT_EQ (comp.uniqueId, juce::DefaultHashFunctions::generateHash (juce::String ("urn:zamaudio:ZamComp"), std::numeric_limits<int>::max()));
    EXPECT_FALSE (comp.manufacturerName.isEmpty());
    const auto met = (int) found.size() + 1;
    EXPECT_TRUE (text.contains ("LV2 registrar: " + juce::String (met) + " third-party, " + juce::String (met - 1)
                                + " listed, 0 Apple skipped, 1 blacklisted until Rescan."))
        << text;

    // Listing again reads nothing again and keeps no memory.
    catalog->enumerateAudioUnits (false);
    const auto before = heapInUse();
    for (int i = 0; i < 3; ++i)
        catalog->enumerateAudioUnits (false);
    const auto grown = (long long) heapInUse() - (long long) before;
    EXPECT_LT (grown, 3 * 4096) << grown << " bytes kept by three listings";

    // Nothing on stderr: no bundle was read twice ("Reloading plugin") and none was broken.
    const auto stderrText = errors.text();
    EXPECT_TRUE (stderrText.isEmpty()) << stderrText.substring (0, 2000);

    // The side-chain input of ZamComp is not the right channel: its mono main input hears the
    // fold-down and feeds both outputs.
    const auto silence = (int) host::HostedSlot::fromSilence, fold = (int) host::HostedSlot::fromFoldDown;
    const auto zamComp = rightOnlyThrough (*catalog, "urn:zamaudio:ZamComp");
    EXPECT_EQ (zamComp.inputSources, (std::vector<int> { fold, silence }));
    const auto input = 0.25f / std::sqrt (2.0f);
    EXPECT_GT (zamComp.left, 0.25f * input);
    EXPECT_NEAR (zamComp.right, zamComp.left, 1.0e-6f);

    // LSP's side-chain compressor (its side-chain a second bus that cannot be switched off)
    // hears the block on its main inputs and silence on its side-chain, and keeps the right
    // channel on the right.
    const auto lsp = rightOnlyThrough (*catalog, "http://lsp-plug.in/plugins/lv2/sc_compressor_stereo");
    EXPECT_EQ (lsp.inputSources, (std::vector<int> { 0, 1, silence, silence }));
    EXPECT_LT (lsp.left, 0.001f);
    EXPECT_NEAR (juce::Decibels::gainToDecibels (lsp.right / input), 0.0f, 1.0f);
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
    EXPECT_FALSE (log().contains ("LV2 bundles:")); // the system was not walked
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
    // A good bundle among the broken ones is still listed: a copy of ZamComp's data under a
    // name of its own (its code is never loaded here).
    const auto copied = mixed.getChildFile ("CopiedComp.lv2");
    ASSERT_TRUE (juce::File ("/usr/lib/lv2/ZamComp.lv2").copyDirectoryTo (copied));
    for (const auto& ttl : copied.findChildFiles (juce::File::findFiles, false, "*.ttl"))
        ttl.replaceWithText (ttl.loadFileAsString().replace ("urn:zamaudio:ZamComp", "urn:zuri-test:CopiedComp"));

    juce::FileSearchPath folders;
    for (const auto& f : { missing, empty, mixed })
        folders.add (f);
    host::setLv2SearchPath (folders);
    const auto library = host::lv2Library(); // what it learns is kept while it lives

    const auto records = host::registeredAudioComponents();
    const auto found = byIdentifier (records);
    ASSERT_EQ (records.size(), 1u);
    EXPECT_EQ (found.count ("urn:zuri-test:CopiedComp"), 1u);
    // Its first input bus holds the signal and, as the port data says, the side chain.
    EXPECT_EQ (host::lv2SideChainInputs ("urn:zuri-test:CopiedComp"), (std::vector<std::vector<bool>> { { false, true } }));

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
    EXPECT_TRUE (text.contains ("LV2 bundles: 1 plug-ins in 6 bundles, 5 skipped. No plug-in code was loaded.")) << text;

    // A second listing of the unchanged folders reads no bundle again: the same answer.
    EXPECT_EQ (host::registeredAudioComponents().size(), 1u);

    // Nothing to list at all: an empty answer and the same clear lines, no crash.
    host::setLv2SearchPath (juce::FileSearchPath (missing.getFullPathName()));
    EXPECT_TRUE (host::registeredAudioComponents().empty());
    EXPECT_TRUE (log().contains ("LV2 bundles: 0 plug-ins in 0 bundles, 0 skipped.")) << log();
}
