#include "ui/PrefsStore.h"

#include <atomic>
#include <mutex>

namespace zarvik::ui
{
namespace
{
std::atomic<int> prefsRevision { 0 };

struct FolderOverride
{
    std::mutex lock;
    juce::File folder;
};

FolderOverride& folderOverride()
{
    static FolderOverride o;
    return o;
}

juce::File prefsFile()
{
    return profileFolder().getChildFile ("prefs.json");
}

/** The file's object, or nothing when its text is not a whole JSON object. */
juce::var readObject (const juce::File& file)
{
    juce::var parsed;
    if (juce::JSON::parse (file.loadFileAsString(), parsed).failed() || parsed.getDynamicObject() == nullptr)
        return {};
    return parsed;
}
} // namespace

juce::File profileFolder()
{
    juce::File folder;
    {
        const std::lock_guard<std::mutex> sl (folderOverride().lock);
        folder = folderOverride().folder;
    }
    if (folder == juce::File())
        folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KIV Zuri").getChildFile ("Profile");
    folder.createDirectory();
    return folder;
}

void overrideProfileFolder (const juce::File& folder)
{
    const std::lock_guard<std::mutex> sl (folderOverride().lock);
    folderOverride().folder = folder;
}

namespace PrefsStore
{
juce::var parse (const juce::File& file)
{
    auto parsed = readObject (file);
    return parsed.isObject() ? parsed : juce::var (new juce::DynamicObject());
}

juce::var get (const juce::Identifier& key, const juce::var& fallback)
{
    const auto prefs = parse (prefsFile());
    if (auto* o = prefs.getDynamicObject(); o != nullptr && o->hasProperty (key))
        return o->getProperty (key);
    return fallback;
}

void set (const juce::String& key, const juce::var& value)
{
    if (key.isEmpty() || key.length() > 64)
        return;

    const auto file = prefsFile();
    auto prefs = parse (file);

    // A file that is there but does not read as an object would be lost by the rewrite below;
    // the user may still want what it held.
    if (file.getSize() > 0 && ! readObject (file).isObject())
    {
        const auto kept = file.getSiblingFile ("prefs.json.bad");
        kept.deleteFile();
        file.copyFileTo (kept);
    }

    prefs.getDynamicObject()->setProperty (key, value);
    file.replaceWithText (juce::JSON::toString (prefs, false, 15), false, false, "\r\n");
    ++prefsRevision;
}

int revision()
{
    return prefsRevision.load();
}
} // namespace PrefsStore

} // namespace zarvik::ui
