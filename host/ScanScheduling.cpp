/*
 * Decides when a plug-in scan may start and lists the components the system's registrar already
 * knows, without loading plug-in code. A request goes through scanAsync, which moves it to the
 * message thread, puts it off during a quiet period, or joins it to a scan that is running.
 * Otherwise one Worker thread is started, which runs the scan and posts the plug-in count back to
 * the message thread. The `scanning` flag and the `waiting` queue are shared between both threads
 * under `waitingLock`, while the end of the quiet period is one process-wide atomic.
 */
#include "host/AudioUnitRegistrar.h"
#include "host/OutOfProcessScan.h"
#include "host/PluginCatalog.h"
#include "host/ScanScheduling.h"

#include <cstdlib>

namespace zarvik::host
{
namespace
{
constexpr int retryDelayMs = 400;

/** End of the quiet period in the base of juce::Time::getMillisecondCounter; 0 when none. */
std::atomic<juce::uint32> scanNotBefore { 0 };

bool inQuietPeriod()
{
    return quietPeriodRunsAt (juce::Time::getMillisecondCounter(), scanNotBefore.load());
}

bool scanningSwitchedOff()
{
    const auto* value = std::getenv ("KIV_RACK_NO_SCAN");
    return value != nullptr && juce::String (value) == "1";
}

// A caller may pass an empty function when it needs no answer; calling that would throw, so it is
// tested here for the callers below.
void answer (const std::function<void (int)>& done, int count)
{
    if (done)
        done (count);
}

// Packs four characters with the first in the highest byte, so "aufx" becomes 0x61756678. The
// array size of 5 counts the terminating zero and makes a literal of another length fail to
// compile. The cast to unsigned char stops a negative char from spreading its sign into the higher
// bytes.
constexpr std::uint32_t code (const char (&c)[5])
{
    return ((std::uint32_t) (unsigned char) c[0] << 24) | ((std::uint32_t) (unsigned char) c[1] << 16)
         | ((std::uint32_t) (unsigned char) c[2] << 8) | (std::uint32_t) (unsigned char) c[3];
}

constexpr std::uint32_t isV3AudioUnitFlag = 4;
} // namespace

//==============================================================================
bool quietPeriodRunsAt (juce::uint32 now, juce::uint32 notBefore)
{
    // The counter wraps after 49.7 days, so the two times are compared by their signed
    // difference, never by "below".
    return notBefore != 0 && (juce::int32) (now - notBefore) < 0;
}

//==============================================================================
PluginCatalog::Worker::Worker (PluginCatalog& c, bool f, std::function<void (int)> d)
    : juce::Thread ("KIV Zuri plugin scan"), catalog (c), force (f), done (std::move (d))
{
}

PluginCatalog::Worker::~Worker()
{
    // Waits without a time limit, because run() uses the catalog and this object's members until
    // its last line.
    stopThread (-1);
}

void PluginCatalog::Worker::run()
{
    if (! registrarNeedsMessageThread())
        catalog.enumerateAudioUnits (force);
    catalog.runScan (force);
    // Counted after both the enumeration and the scan, so every caller answered below gets the
    // same final number.
    const auto n = catalog.list.getNumTypes();

    std::vector<std::function<void (int)>> alsoWaiting;
    {
        // Taken together with clearing `scanning`, so that a request is either queued here
        // or starts the next scan, never lost in between.
        const juce::ScopedLock sl (catalog.waitingLock);
        alsoWaiting.swap (catalog.waiting);
        catalog.rebuilding = false;
        catalog.scanning = false;
    }

    // The lambda owns copies of the callbacks and the count and does not touch the worker or the
    // catalog, so both may be gone when the message thread gets to it.
    juce::MessageManager::callAsync ([completion = done, alsoWaiting, n]
    {
        answer (completion, n);
        for (const auto& w : alsoWaiting)
            answer (w, n);
    });
}

//==============================================================================
void PluginCatalog::deferScans (int ms)
{
    // Zero or a negative time ends a running quiet period at once, instead of being ignored.
    if (ms <= 0)
    {
        scanNotBefore = 0;
        return;
    }

    auto target = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    if (target == 0)
        target = 1; // 0 means "no quiet period"

    // Several threads may set an end at the same time, and the latest one has to win. When the
    // exchange fails, `current` is reloaded and the comparison is made again. With a target of
    // 5000 and a stored end of 5200 the difference is -200, so the stored end stays.
    auto current = scanNotBefore.load();
    for (;;)
    {
        if (current != 0 && (juce::int32) (target - current) <= 0)
            return; // a later end is already set
        if (scanNotBefore.compare_exchange_weak (current, target))
            return;
    }
}

int PluginCatalog::quietPeriodLeftMs()
{
    // The end is read once, so the test and the subtraction use the same value. Unsigned
    // subtraction also holds across the wrap: an end of 50 and a counter of 4294967246 leave 100
    // ms.
    const auto notBefore = scanNotBefore.load();
    const auto now = juce::Time::getMillisecondCounter();
    return quietPeriodRunsAt (now, notBefore) ? (int) (notBefore - now) : 0;
}

void PluginCatalog::scanAsync (std::function<void (int)> done, bool force)
{
    // Without a message manager the caller counts as being off the message thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const auto onMessageThread = mm != nullptr && mm->isThisTheMessageThread();

    // Callers still get an answer when scanning is off: the size of the list as it stands.
    if (scanningSwitchedOff())
    {
        const auto n = list.getNumTypes();
        if (onMessageThread)
            answer (done, n);
        else
            juce::MessageManager::callAsync ([done, n] { answer (done, n); });
        return;
    }

    // Posted work holds a weak reference: the catalog may be gone when it runs.
    const std::weak_ptr<PluginCatalog> self = weak_from_this();

    // Everything below runs on the message thread only, so requests from other threads are sent
    // through this method again and cannot race each other on `worker` or `scannedOnce`.
    if (! onMessageThread)
    {
        juce::MessageManager::callAsync ([self, done, force]
        {
            if (auto catalog = self.lock())
                catalog->scanAsync (done, force);
        });
        return;
    }

    // Once a scan has been started, a request without force is answered from the current list,
    // even while that scan is still running. The answer is posted, so `done` does not run inside
    // this call.
    if (! force && scannedOnce.load())
    {
        const auto n = list.getNumTypes();
        juce::MessageManager::callAsync ([done, n] { answer (done, n); });
        return;
    }

    if (inQuietPeriod())
    {
        // The retry passes all the checks again, since the period may have been extended
        // meanwhile. With 1000 ms left, the tries come after about 400, 800 and 1200 ms, and the
        // third one goes on.
        juce::Timer::callAfterDelay (retryDelayMs, [self, done, force]
        {
            if (auto catalog = self.lock())
                catalog->scanAsync (done, force);
        });
        return;
    }

    {
        // Pairs with the lock in Worker::run: testing the flag and queueing must be one step, or a
        // callback could be queued just after the ending scan has emptied the queue.
        const juce::ScopedLock sl (waitingLock);
        if (scanning.exchange (true))
        {
            // Answered with the running scan's result when it ends.
            waiting.push_back (std::move (done));
            return;
        }
    }

    scannedOnce = true;
    helperUnavailable() = false;

    rebuilding = force;
    // A forced scan starts from nothing. The scan-in-progress file has to go as well, or a file
    // named there by an earlier scan would be blacklisted again straight away.
    if (force)
    {
        list.clear();
        list.clearBlacklistedFiles();
        scanInProgressFile().deleteFile();
    }

    // Done before the worker starts, so that runScan already finds these entries in the list when
    // it counts candidates.
    if (registrarNeedsMessageThread())
        enumerateAudioUnits (force);

    // `scanning` was false, so the former worker has finished its scan and at most has its answer
    // left to post.
    if (worker != nullptr)
        worker->stopThread (1000);

    worker = std::make_unique<Worker> (*this, force, std::move (done));
    worker->startThread (juce::Thread::Priority::low);
}

//==============================================================================
int PluginCatalog::enumerateAudioUnits (bool force)
{
    // The LV2 library of Linux has neither rule: it is read on the scan thread.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    const auto offTheMessageThread = mm == nullptr || ! mm->isThisTheMessageThread();
    if (registrarNeedsMessageThread() && (offTheMessageThread || inQuietPeriod()))
    {
        scanLog ("Audio Unit enumeration refused: AudioComponentFindNext is main-thread only and must not run while this AU is being instantiated.");
        return 0;
    }

    const auto blacklist = list.getBlacklistedFiles();
    // Each component counted in `others` ends up in either `listed` or `blacklisted`. Apple's own
    // are counted apart, and unsupported types and version 3 units are not counted at all.
    int others = 0, listed = 0, appleSkipped = 0, blacklisted = 0;

    juce::AudioPluginFormat* inProcessFormat = nullptr;
    for (auto* format : formats.getFormats())
        if (isRegistrarFormat (format->getName()))
            inProcessFormat = format;

    for (const auto& component : registeredAudioComponents (inProcessFormat))
    {
        if (component.described)
        {
            // The registrar described it in full (LV2 on Linux): kept as it is, since the
            // format manager loads it by this description.
            ++others;
            if (! force && blacklist.contains (component.description.fileOrIdentifier, false))
            {
                ++blacklisted;
                continue;
            }
            auto d = component.description;
            d.lastInfoUpdateTime = juce::Time::getCurrentTime();
            list.addType (d);
            ++listed;
            continue;
        }

        // Nothing is instantiated here, so category and channel counts are assumed from the
        // component type: stereo in and out unless a case below says otherwise.
        juce::String folder, category = "Effect";
        auto instrument = false;
        auto inputs = 2, outputs = 2;

        switch (component.type)
        {
            case code ("aufx"):
            case code ("aumf"): folder = "Effects/"; break;
            case code ("augn"): folder = "Generators/"; category = "Synth"; instrument = true; inputs = 0; break;
            case code ("aumi"): folder = "MidiEffects/"; category = "Midi Effect"; inputs = 0; outputs = 0; break;
            case code ("aumu"): folder = "Synths/"; category = "Synth"; instrument = true; inputs = 0; break;
            case code ("aumx"): folder = "Mixers/"; category = "Mixer"; break;
            case code ("aupn"): folder = "Panners/"; category = "Panner"; break;
            // This continues the loop over the components, not the switch: a type without a folder
            // has no identifier and is left out.
            default: continue;
        }

        if ((component.flags & isV3AudioUnitFlag) != 0)
            continue;

        // Gives, for example, "AudioUnit:Effects/" followed by the type, subtype and manufacturer
        // codes with commas between them. The blacklist is searched for this exact text, case
        // included.
        const auto identifier = "AudioUnit:" + folder + fourCharCode (component.type) + "," + fourCharCode (component.subtype) + ","
                              + fourCharCode (component.manufacturer);

        if (isAppleAudioUnitId (identifier))
        {
            ++appleSkipped;
            continue;
        }

        ++others;
        if (! force && blacklist.contains (identifier, false))
        {
            ++blacklisted;
            continue;
        }

        auto name = component.hasName ? component.name : juce::String();
        juce::String maker;
        // Splits at the first colon: "Maker: Delay: Wide" gives the maker "Maker" and the name
        // "Delay: Wide". A missing part is replaced below, by the identifier or the manufacturer
        // code.
        if (name.containsChar (':'))
        {
            maker = name.upToFirstOccurrenceOf (":", false, false).trim();
            name = name.fromFirstOccurrenceOf (":", false, false).trim();
        }
        if (name.isEmpty())
            name = identifier;
        if (maker.isEmpty())
            maker = fourCharCode (component.manufacturer);

        juce::PluginDescription d;
        d.name = name;
        d.descriptiveName = name;
        d.pluginFormatName = "AudioUnit";
        d.category = category;
        d.manufacturerName = maker;
        // The version is packed as 16 bits major, 8 bits minor and 8 bits patch: 0x00010203 reads
        // "1.2.3".
        d.version = component.hasVersion ? juce::String ((component.version >> 16) & 0xffff) + "." + juce::String ((component.version >> 8) & 0xff)
                                               + "." + juce::String (component.version & 0xff)
                                         : juce::String();
        d.fileOrIdentifier = identifier;
        d.lastFileModTime = juce::Time (0);
        d.lastInfoUpdateTime = juce::Time::getCurrentTime();
        d.uniqueId = (int) component.subtype;
        d.deprecatedUid = (int) component.subtype;
        d.isInstrument = instrument;
        d.numInputChannels = inputs;
        d.numOutputChannels = outputs;
        d.hasSharedContainer = false;
        d.hasARAExtension = false;

        list.addType (d);
        ++listed;
    }

    scanLog (registrarFormatName() + " registrar: " + juce::String (others) + " third-party, " + juce::String (listed) + " listed, " + juce::String (appleSkipped)
             + " Apple skipped, " + juce::String (blacklisted) + " blacklisted until Rescan. No component was instantiated.");
    // Blacklisted components are included, so this can be larger than the number added to the
    // list.
    return others;
}

} // namespace zarvik::host
