/*
 * Drives scans through PluginCatalog and checks when a scan starts, which thread gets the answer
 * and what happens to the list and the blacklist. Many answers come through the message queue, so
 * a test has to run the message loop after scanAsync() before it can see them. The "finished with
 * " entries in scan.log tell a real scan from an answer given without one. The quiet period set by
 * deferScans() and the audio component source are not tied to one catalog object, so they reach
 * beyond the test that sets them unless they are reset. Audio Unit listing is fed with made-up
 * records through that source.
 */
#include "ScanTestEnv.h"

#include "host/AudioUnitRegistrar.h"
#include "host/ScanScheduling.h"

#include <map>
#include <thread>

namespace
{
using zarvik::test::runMessageLoopFor;
using zarvik::test::runMessageLoopUntil;
using zarvik::test::ScanTestEnv;
namespace host = zarvik::host;

// Packs four characters with the first in the highest byte: "aufx" is 0x61, 0x75, 0x66, 0x78 and
// gives 0x61756678. The parameter type accepts only arrays of five, that is four characters and
// the terminator. Going through unsigned char keeps a character above 0x7f from spreading its sign
// into the higher bytes.
constexpr std::uint32_t fourCC (const char (&c)[5])
{
    return ((std::uint32_t) (unsigned char) c[0] << 24) | ((std::uint32_t) (unsigned char) c[1] << 16)
         | ((std::uint32_t) (unsigned char) c[2] << 8) | (std::uint32_t) (unsigned char) c[3];
}

class ScanScheduling : public ScanTestEnv
{
protected:
    // The base is set up first and torn down last, so what this class adds happens inside a
    // working environment.
    void SetUp() override
    {
        ScanTestEnv::SetUp();
        // Without a scanner every file is passed over at once, so these scans are quick.
        setEnv ("KIV_RACK_SCANNER", root.getChildFile ("no-scanner").getFullPathName());
    }

    void TearDown() override
    {
        // Drops the test's own source; otherwise the next test would still be fed this one's
        // records.
        host::setAudioComponentSource ({});
        ScanTestEnv::TearDown();
    }

    // Counts scans by the text they log at their end, so one that is still running is not
    // included.
    int scansFinished() const
    {
        return countOf (readText (hostingFile ("scan.log")), "finished with ");
    }

    static int countOf (const juce::String& text, const juce::String& what)
    {
        int n = 0;
        // The search resumes one character after each match, so overlapping matches count too:
        // "aa" is found twice in "aaa".
        for (auto i = text.indexOf (what); i >= 0; i = text.indexOf (i + 1, what))
            ++n;
        return n;
    }
};
} // namespace

// With the variable set to "1" even a forced request starts nothing, and scannedOnce stays false
// because no scan took place.
TEST_F (ScanScheduling, SwitchedOffAnswersAtOnceWithTheCurrentCount)
{
    setEnv ("KIV_RACK_NO_SCAN", "1");
    auto catalog = host::PluginCatalog::acquire();
    int answered = -1;
    // Capturing a local by reference works here because the answer is given before scanAsync()
    // returns.
    catalog->scanAsync ([&answered] (int n) { answered = n; }, true);
    EXPECT_EQ (answered, 0); // inside the call
    EXPECT_FALSE (catalog->scanning.load());
    EXPECT_FALSE (catalog->scannedOnce.load());

    // From another thread the answer arrives on the message thread.
    auto fromThread = std::make_shared<std::atomic<int>> (-1);
    // The thread has ended before the message loop runs, so the value must still be -1 after the
    // join. The shared pointer keeps the counter alive until the posted answer arrives.
    std::thread t ([catalog, fromThread] { catalog->scanAsync ([fromThread] (int n) { *fromThread = n; }, true); });
    t.join();
    EXPECT_EQ (fromThread->load(), -1);
    EXPECT_TRUE (runMessageLoopUntil ([fromThread] { return fromThread->load() == 0; }, 2000));

    setEnv ("KIV_RACK_NO_SCAN", "yes"); // only "1" switches scanning off
    EXPECT_EQ (scanAndWait (*catalog, true), 0);
    EXPECT_TRUE (catalog->scannedOnce.load());
}

// Once a scan has completed, an unforced request only reports the count. The log must still show
// one finished scan.
TEST_F (ScanScheduling, ALaterUnforcedRequestIsAnsweredFromTheCatalog)
{
    auto catalog = host::PluginCatalog::acquire();
    EXPECT_EQ (scanAndWait (*catalog, false), 0);
    EXPECT_EQ (scansFinished(), 1);

    int answered = -1;
    catalog->scanAsync ([&answered] (int n) { answered = n; }, false);
    EXPECT_EQ (answered, -1); // through the message queue
    EXPECT_FALSE (catalog->scanning.load());
    EXPECT_TRUE (runMessageLoopUntil ([&answered] { return answered == 0; }, 2000));
    // Leaves time for a wrongly started scan to finish and show up in the log; without it the
    // count below could pass too early.
    runMessageLoopFor (200);
    EXPECT_EQ (scansFinished(), 1);
}

TEST_F (ScanScheduling, RequestsFromOtherThreadsMoveToTheMessageThread)
{
    auto catalog = host::PluginCatalog::acquire();
    auto answeredOn = std::make_shared<std::atomic<bool>> (false);
    auto answered = std::make_shared<std::atomic<int>> (-1);
    std::thread t ([catalog, answered, answeredOn]
    {
        // The callback stores the thread check before the count, so once the loop below sees a
        // count, answeredOn is already set.
        catalog->scanAsync ([answered, answeredOn] (int n)
        {
            *answeredOn = juce::MessageManager::getInstance()->isThisTheMessageThread();
            *answered = n;
        }, true);
    });
    t.join();
    EXPECT_TRUE (runMessageLoopUntil ([answered] { return answered->load() >= 0; }, 30000));
    EXPECT_TRUE (answeredOn->load());
    EXPECT_EQ (scansFinished(), 1);
}

// The request is neither dropped nor refused: it waits and starts by itself after the quiet
// period, without a second call to scanAsync().
TEST_F (ScanScheduling, TheQuietPeriodDefersAScanUntilItEnds)
{
    auto catalog = host::PluginCatalog::acquire();
    host::PluginCatalog::deferScans (1200);
    host::PluginCatalog::deferScans (100); // never lowers a later end

    const auto asked = juce::Time::getMillisecondCounter();
    auto answered = std::make_shared<int> (-1);
    catalog->scanAsync ([answered] (int n) { *answered = n; }, true);
    EXPECT_FALSE (catalog->scanning.load());
    EXPECT_FALSE (catalog->scannedOnce.load());

    // Stops 300 ms short of the 1200 ms end. Had the second call shortened the period to 100 ms,
    // the scan would have started by now.
    runMessageLoopFor (900);
    EXPECT_FALSE (catalog->scannedOnce.load()) << "started within the quiet period";

    EXPECT_TRUE (runMessageLoopUntil ([answered] { return *answered >= 0; }, 30000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - asked, 1200u);
    EXPECT_EQ (scansFinished(), 1);

    // A quiet period of 0 or less ends it at once.
    host::PluginCatalog::deferScans (60000);
    host::PluginCatalog::deferScans (0);
    EXPECT_EQ (scanAndWait (*catalog, true, 5000), 0);
}

// The expected values follow the signed 32-bit difference notBefore - now, and the period runs
// while that is above 0. From 0xfffff000 to 0x00000800 it is 0x1800, 6144 ms still to go; from
// 0x00000100 to 0xfffff000 it is -4352, already over. A plain now < notBefore would get both of
// these wrong. At equality the period has ended.
TEST_F (ScanScheduling, TheQuietPeriodSurvivesTheCounterWrapping)
{
    const struct
    {
        juce::uint32 now, notBefore;
        bool quiet;
    } cases[] = {
        { 1000, 0, false },
        { 1000, 4000, true },
        { 4000, 4000, false },
        { 5000, 4000, false },
        { 0xfffff000u, 0x00000800u, true },  // the end lies past the wrap
        { 0x00000100u, 0x00000800u, true },  // now has wrapped too
        { 0x00000900u, 0x00000800u, false },
        { 0x00000100u, 0xfffff000u, false }, // ended just before the wrap
    };
    for (const auto& c : cases)
        EXPECT_EQ (host::quietPeriodRunsAt (c.now, c.notBefore), c.quiet) << std::hex << c.now << " " << c.notBefore;
}

// The second request joins the running scan instead of queueing another, even though it is forced.
// Both callbacks get the same count and the log shows one finished scan.
TEST_F (ScanScheduling, ARequestDuringARunningScanIsAnsweredWhenItEnds)
{
    host::overrideScanTimeout (60000);
    // The pause at each file keeps the scan going long enough for the second request to arrive
    // while it runs.
    setEnv ("KIV_RACK_SCANNER", fakeScanner ("slow-scanner", "sleep 0.05; exit 0").getFullPathName());
    auto catalog = host::PluginCatalog::acquire();

    auto first = std::make_shared<int> (-1);
    auto second = std::make_shared<int> (-1);
    catalog->scanAsync ([first] (int n) { *first = n; }, true);
    // The flag is already set when scanAsync() returns, which is what lets the next request find a
    // scan in progress.
    EXPECT_TRUE (catalog->scanning.load());
    catalog->scanAsync ([second] (int n) { *second = n; }, true);

    EXPECT_TRUE (runMessageLoopUntil ([=] { return *first >= 0 && *second >= 0; }, 60000));
    EXPECT_EQ (*first, *second);
    runMessageLoopFor (200);
    EXPECT_EQ (scansFinished(), 1);
}

// A deferred request must not keep the catalog alive. The inner scope drops this test's handle
// while the retry is still waiting, and the loop then runs well past the 300 ms, after which
// neither an answer nor a finished scan may appear.
TEST_F (ScanScheduling, APendingRetryOutlivesNoCatalog)
{
    auto answered = std::make_shared<int> (-1);
    {
        auto catalog = host::PluginCatalog::acquire();
        host::PluginCatalog::deferScans (300);
        catalog->scanAsync ([answered] (int n) { *answered = n; }, true);
    }
    runMessageLoopFor (900);
    EXPECT_EQ (*answered, -1);
    EXPECT_EQ (scansFinished(), 0);
}

TEST_F (ScanScheduling, AForcedScanEmptiesTheListAndTheBlacklistFirst)
{
    auto catalog = host::PluginCatalog::acquire();
    juce::PluginDescription stale;
    stale.name = "Stale";
    stale.pluginFormatName = "VST3";
    stale.fileOrIdentifier = "/gone/Stale.vst3";
    catalog->list.addType (stale);
    catalog->list.addToBlacklist ("/gone/Crashed.vst3");
    // The same path is already blacklisted and is also named as in progress, so the count of 1
    // after the unforced scan shows that it is not entered twice.
    hostingFile ("scan-in-progress.txt").replaceWithText ("/gone/Crashed.vst3");

    EXPECT_EQ (scanAndWait (*catalog, false), 1); // a non-forced scan never removes an entry
    EXPECT_EQ (catalog->list.getBlacklistedFiles().size(), 1);

    // The forced scan drops the stale entry and finds nothing to replace it, so the count falls
    // from 1 to 0.
    EXPECT_EQ (scanAndWait (*catalog, true), 0);
    EXPECT_TRUE (catalog->list.getBlacklistedFiles().isEmpty());
    EXPECT_EQ (readText (hostingFile ("scan-in-progress.txt")), "");
}

// Nine records go in. The one made by "appl", the one with flags 4 and the one of type "auou" are
// left out, which gives the return value 6. The blacklisted one is among those 6 but is not
// listed, so the catalog holds 5.
TEST_F (ScanScheduling, AudioUnitsAreListedFromTheRegistrarWithoutOpeningThem)
{
    std::vector<host::AudioComponentRecord> components;
    // A version of 0 or a null name marks that field as absent, which the checks on the empty
    // version and the missing name rely on.
    const auto add = [&components] (std::uint32_t type, std::uint32_t sub, std::uint32_t maker, const char* name, std::uint32_t version = 0, std::uint32_t flags = 0)
    {
        host::AudioComponentRecord r;
        r.type = type;
        r.subtype = sub;
        r.manufacturer = maker;
        r.flags = flags;
        r.name = name;
        r.hasName = name != nullptr;
        r.version = version;
        r.hasVersion = version != 0;
        components.push_back (r);
    };
    add (fourCC ("aufx"), fourCC ("plg1"), fourCC ("Mkr1"), "Maker: Plug", 0x00010203);
    add (fourCC ("aufx"), fourCC ("plg2"), fourCC ("Abcd"), "NoColon");
    add (fourCC ("aumu"), fourCC ("syn1"), fourCC ("Mkr1"), "Maker: Synth");
    add (fourCC ("aumi"), fourCC ("mid1"), fourCC ("Mkr1"), "Maker: Arp");
    add (fourCC ("aufx"), fourCC ("dely"), fourCC ("appl"), "Apple: AUDelay");
    add (fourCC ("aufx"), fourCC ("ext3"), fourCC ("Mkr1"), "Maker: V3", 0, 4);
    add (fourCC ("auou"), fourCC ("outp"), fourCC ("Mkr2"), "Maker: Output");
    add (fourCC ("aufx"), fourCC ("bad1"), fourCC ("Mkr1"), "Maker: Banned");
    add (fourCC ("aumx"), fourCC ("mix1"), fourCC ("Mkr1"), nullptr);
    // The source holds its own copy of the records and returns it on each call, so the forced
    // listing at the end starts from the same nine.
    host::setAudioComponentSource ([components] { return components; });

    auto catalog = host::PluginCatalog::acquire();
    catalog->list.addToBlacklist ("AudioUnit:Effects/aufx,bad1,Mkr1");
    EXPECT_EQ (catalog->enumerateAudioUnits (false), 6);

    std::map<juce::String, juce::PluginDescription> byId;
    for (const auto& t : catalog->list.getTypes())
        byId[t.fileOrIdentifier] = t;
    // Has to stop the test on a mismatch: byId[] creates an empty description for an unknown
    // identifier, and the checks below would then report misleading values.
    ASSERT_EQ (byId.size(), 5u);

    const auto& plug = byId["AudioUnit:Effects/aufx,plg1,Mkr1"];
    // "Maker: Plug" is split at the colon into manufacturer and name.
    EXPECT_EQ (plug.name, "Plug");
    EXPECT_EQ (plug.manufacturerName, "Maker");
    // 0x00010203 holds 01, 02 and 03 in its lower three bytes and reads as "1.2.3".
    EXPECT_EQ (plug.version, "1.2.3");
    EXPECT_EQ (plug.pluginFormatName, "AudioUnit");
    EXPECT_EQ (plug.category, "Effect");
    // The unique id is the packed subtype, not the type or the manufacturer.
    EXPECT_EQ (plug.uniqueId, (int) fourCC ("plg1"));
    EXPECT_EQ (plug.numInputChannels, 2);
    EXPECT_EQ (plug.numOutputChannels, 2);

    // Without a colon the whole text is the name, and the four-character manufacturer code takes
    // the maker's place.
    EXPECT_EQ (byId["AudioUnit:Effects/aufx,plg2,Abcd"].manufacturerName, "Abcd");
    EXPECT_EQ (byId["AudioUnit:Effects/aufx,plg2,Abcd"].name, "NoColon");
    EXPECT_EQ (byId["AudioUnit:Effects/aufx,plg2,Abcd"].version, "");

    const auto& synth = byId["AudioUnit:Synths/aumu,syn1,Mkr1"];
    EXPECT_TRUE (synth.isInstrument);
    EXPECT_EQ (synth.category, "Synth");
    // The channel counts follow the component type: an instrument has outputs only, a MIDI effect
    // has neither inputs nor outputs, and an effect has two of each.
    EXPECT_EQ (synth.numInputChannels, 0);
    EXPECT_EQ (synth.numOutputChannels, 2);

    const auto& arp = byId["AudioUnit:MidiEffects/aumi,mid1,Mkr1"];
    EXPECT_EQ (arp.numInputChannels, 0);
    EXPECT_EQ (arp.numOutputChannels, 0);
    EXPECT_EQ (arp.category, "Midi Effect");

    // A component without a name is listed under its identifier.
    EXPECT_EQ (byId["AudioUnit:Mixers/aumx,mix1,Mkr1"].name, "AudioUnit:Mixers/aumx,mix1,Mkr1");
    EXPECT_EQ (byId["AudioUnit:Mixers/aumx,mix1,Mkr1"].category, "Mixer");

    EXPECT_TRUE (readText (hostingFile ("scan.log"))
                     .contains (host::registrarFormatName() + " registrar: 6 third-party, 5 listed, 1 Apple skipped, 1 blacklisted until Rescan. No component was instantiated."));

    // Forced, the blacklist does not hold it back.
    EXPECT_EQ (catalog->enumerateAudioUnits (true), 6);
    // The forced call adds the blacklisted component to the 5 already listed and does not
    // duplicate those.
    EXPECT_EQ (catalog->list.getNumTypes(), 6);
}

// The source has no records, so 0 comes back whether the listing is refused or carried out. Only
// the number of source calls and the log lines tell the two apart.
TEST_F (ScanScheduling, AudioUnitListingIsRefusedOffTheMessageThreadAndWhileQuiet)
{
    // Atomic because the source may be called from the extra thread as well as from this one.
    auto called = std::make_shared<std::atomic<int>> (0);
    host::setAudioComponentSource ([called] { ++*called; return std::vector<host::AudioComponentRecord> {}; });
    auto catalog = host::PluginCatalog::acquire();

    int fromThread = -1;
    std::thread t ([&] { fromThread = catalog->enumerateAudioUnits (true); });
    t.join();
    EXPECT_EQ (fromThread, 0);

    host::PluginCatalog::deferScans (5000);
    EXPECT_EQ (catalog->enumerateAudioUnits (true), 0);

    // The Audio Component registrar is refused both times; the LV2 library has neither rule
    // and is listed both times (off the message thread is where the scan thread lists it).
    const auto refusals = countOf (readText (hostingFile ("scan.log")),
                                   "Audio Unit enumeration refused: AudioComponentFindNext is main-thread only and must not run while this AU is being instantiated.");
    const auto listings = countOf (readText (hostingFile ("scan.log")), host::registrarFormatName() + " registrar: 0 third-party");
    // One call comes from another thread and one falls in the quiet period. A registrar bound to
    // the message thread must refuse both without touching the source; the other kind must read
    // the source both times and refuse nothing.
    if (host::registrarNeedsMessageThread())
    {
        EXPECT_EQ (called->load(), 0);
        EXPECT_EQ (refusals, 2);
    }
    else
    {
        EXPECT_EQ (called->load(), 2);
        EXPECT_EQ (listings, 2);
        EXPECT_EQ (refusals, 0);
    }
}
