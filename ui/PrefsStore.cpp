/*
 * Keeps preferences as one JSON object on disk and goes back to the file for each read and write.
 * A write loads the object, changes one key and replaces the file, so writers must take turns or
 * one would undo the other's key. The atomic counter carries no data; it tells readers that cache
 * a value when to read again.
 */
#include "ui/PrefsStore.h"

#include "speech/SettingsFile.h"

#include <atomic>

namespace zarvik::ui
{
namespace
{
std::atomic<int> prefsRevision { 0 };

constexpr int maxKeyLength = 64;
constexpr int prefsFileMode = 0644;

juce::File prefsFile()
{
    return profileFolder().getChildFile ("prefs.json");
}
} // namespace

juce::File profileFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("KIV Zuri").getChildFile ("Profile");
    folder.createDirectory();
    return folder;
}

namespace PrefsStore
{
juce::var parse (const juce::File& file)
{
    auto read = speech::readSettingsFile (file);
    return read.kind == speech::SettingsRead::Kind::object ? read.value : juce::var (new juce::DynamicObject());
}

juce::var get (const juce::Identifier& key, const juce::var& fallback)
{
    const auto prefs = parse (prefsFile());
    // Asks for the key itself, so a stored false or null is returned as stored and does not turn
    // into the fallback.
    if (auto* o = prefs.getDynamicObject(); o != nullptr && o->hasProperty (key))
        return o->getProperty (key);
    return fallback;
}

void set (const juce::String& key, const juce::var& value)
{
    if (key.isEmpty() || key.length() > maxKeyLength)
        return;

    const auto file = prefsFile();
    auto read = speech::readSettingsFile (file);
    auto prefs = read.kind == speech::SettingsRead::Kind::object ? read.value : juce::var (new juce::DynamicObject());
    prefs.getDynamicObject()->setProperty (key, value);

    // What the user had in a file that does not read as preferences is kept, not overwritten.
    if (read.kind != speech::SettingsRead::Kind::other || speech::keepAsideUnreadable (file, prefsFileMode))
        speech::replaceSettingsFile (file, juce::JSON::toString (prefs, false, 15), prefsFileMode);

    // Counted last, so a reader that sees the new number reads the file as this call left it.
    prefsRevision.fetch_add (1);
}

int revision()
{
    return prefsRevision.load();
}
} // namespace PrefsStore

} // namespace zarvik::ui
