#include "host/AudioUnitRegistrar.h"

#include <mutex>

#if JUCE_MAC
 #include <AudioToolbox/AudioToolbox.h>
#endif

namespace zarvik::host
{
namespace
{
struct SourceHolder
{
    std::mutex lock;
    std::function<std::vector<AudioComponentRecord>()> source;
};

SourceHolder& sourceHolder()
{
    static SourceHolder h;
    return h;
}

std::vector<AudioComponentRecord> walkSystemRegistrar()
{
    std::vector<AudioComponentRecord> records;
   #if JUCE_MAC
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
   #endif
    return records;
}
} // namespace

std::vector<AudioComponentRecord> registeredAudioComponents()
{
    std::function<std::vector<AudioComponentRecord>()> source;
    {
        const std::lock_guard<std::mutex> sl (sourceHolder().lock);
        source = sourceHolder().source;
    }
    return source ? source() : walkSystemRegistrar();
}

void setAudioComponentSource (std::function<std::vector<AudioComponentRecord>()> source)
{
    const std::lock_guard<std::mutex> sl (sourceHolder().lock);
    sourceHolder().source = std::move (source);
}

juce::String fourCharCode (std::uint32_t code)
{
    juce::String text;
    for (int shift = 24; shift >= 0; shift -= 8)
        text << juce::String::charToString ((juce::juce_wchar) ((code >> shift) & 0xff));
    return text;
}

} // namespace zarvik::host
