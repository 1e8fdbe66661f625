/*
 * Keeps settings and secrets as members of one JSON object on disk, and can wipe a secret from
 * memory. The getters go through member, which calls load and picks out a single value, so a
 * lookup parses the whole file. setValue is a load, a change and a save, and save alone writes,
 * replacing the file as a whole.
 */
#include "speech/CredentialStore.h"

#include "speech/SettingsFile.h"

#include <cstdlib>

namespace zarvik::speech
{
namespace
{
constexpr int ownerOnly = 0600;

juce::var member (const juce::String& key)
{
    const auto root = CredentialStore::load();
    // Void (no file) and false (damaged file) both hold no object, so either gives void here and
    // the key counts as not set. The local root keeps the object alive while o points into it.
    if (auto* o = root.getDynamicObject())
        return o->getProperty (juce::Identifier (key));
    return {};
}

bool isValidKey (const juce::String& key)
{
    // juce::Identifier refuses the empty name.
    return key.isNotEmpty();
}
} // namespace

namespace CredentialStore
{
juce::File filePath()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("PLIM").getChildFile ("credentials.json");
}

juce::var load()
{
    const auto read = readSettingsFile (filePath());
    switch (read.kind)
    {
        case SettingsRead::Kind::object: return read.value;
        case SettingsRead::Kind::other: return juce::var (false);
        case SettingsRead::Kind::missing: break;
    }
    return {};
}

juce::String getString (const juce::String& key, const juce::String& fallback)
{
    if (! isValidKey (key))
        return fallback;
    const auto text = member (key).toString();
    return text.isNotEmpty() ? text : fallback;
}

int getInt (const juce::String& key, int fallback)
{
    if (! isValidKey (key))
        return fallback;
    const auto value = member (key);
    // Only void selects the fallback, so a stored 0 is returned as 0.
    return value.isVoid() ? fallback : (int) value;
}

std::string getStringOrEnv (const juce::String& key, const char* environmentName)
{
    if (environmentName != nullptr)
        if (const char* fromEnvironment = std::getenv (environmentName); fromEnvironment != nullptr && *fromEnvironment != 0)
            return fromEnvironment;
    if (! isValidKey (key))
        return {};
    return member (key).toString().toStdString();
}

bool setValue (const juce::String& key, const juce::var& value)
{
    if (! isValidKey (key))
        return false;
    auto root = load();
    // A missing and a damaged file both start from an empty object; save then moves a damaged one
    // aside before it writes.
    if (! root.isObject())
        root = juce::var (new juce::DynamicObject());
    root.getDynamicObject()->setProperty (juce::Identifier (key), value);
    return save (root);
}

bool save (const juce::var& root)
{
    if (root.getDynamicObject() == nullptr)
        return false;

    const auto file = filePath();
    if (! file.getParentDirectory().createDirectory())
        return false;

    // The user's API key may sit in a file they broke by hand; it is moved aside, never overwritten.
    if (readSettingsFile (file).kind == SettingsRead::Kind::other && ! keepAsideUnreadable (file, ownerOnly))
        return false;

    return replaceSettingsFile (file, juce::JSON::toString (root, false, 15), ownerOnly);
}
} // namespace CredentialStore

void secureWipe (std::string& secret)
{
    volatile char* bytes = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        bytes[i] = 0;
    // The loop above runs over size(), so the string may be emptied only after it.
    secret.clear();
    secret.shrink_to_fit();
}

} // namespace zarvik::speech
