/*
 * Chooses an interface scale for plug-ins whose editors follow a stored preference, and reads or
 * stores that preference. A table row found by plug-in name supplies the percentages to pick from
 * and the domain and key to store the choice under. The preference functions keep no state between
 * calls: each reads the JSON file afresh, and a write puts the whole object back, so other domains
 * and keys are carried over.
 */
#include "host/OwnGuiScale.h"

#include "speech/SettingsFile.h"
#include "ui/PrefsStore.h"

#include <cmath>

namespace zarvik::host
{
namespace ownguiscale
{
constexpr int foreignPrefsMode = 0644;

// Gives a void value when the domain is missing or is not an object, so callers need only test the
// type of the result.
juce::var storedValue (const juce::var& prefs, const juce::String& domain, const juce::String& key)
{
    const auto entry = prefs.getProperty (juce::Identifier (domain), {});
    return entry.isObject() ? entry.getProperty (juce::Identifier (key), {}) : juce::var();
}

bool usableName (const juce::String& text)
{
    // juce::Identifier must not be made from empty text, so both names pass this check before any
    // lookup.
    return text.isNotEmpty() && text.length() <= 256;
}
} // namespace ownguiscale

const std::vector<OwnGuiScaleRow>& ownGuiScaleTable()
{
    static const std::vector<OwnGuiScaleRow> table {
        { "ShaperBox 3", "Cableguys", "com.cableguys.ShaperBox3", "Scaling", { 75, 100, 125, 150, 200 }, 1040, 635 },
    };
    return table;
}

const OwnGuiScaleRow* findOwnGuiScaleRow (const juce::String& pluginName)
{
    // The first match wins, so a row with a longer, more specific prefix has to stand before a
    // shorter one.
    for (const auto& row : ownGuiScaleTable())
        if (pluginName.startsWithIgnoreCase (row.name))
            return &row;
    return nullptr;
}

int pickOwnGuiPercent (const OwnGuiScaleRow& row, juce::Rectangle<int> area)
{
    if (area.getWidth() <= 0 || area.getHeight() <= 0 || row.percents.empty())
        return -1;
    // With a native size of 1040 x 635, an area of 1300 x 800 gives 125 (1300 x 793 fits, 1560 x
    // 952 does not). In 700 x 400 even 75 needs 780 x 476, so nothing fits and the first entry,
    // 75, is returned.
    int best = -1;
    for (const int p : row.percents)
        if (area.getWidth() >= (int) std::floor (row.nativeWidth * p / 100.0) && area.getHeight() >= (int) std::floor (row.nativeHeight * p / 100.0))
            best = std::max (best, p);
    return best > 0 ? best : row.percents.front();
}

juce::File foreignPrefsFile()
{
    return ui::profileFolder().getChildFile ("foreign-prefs.json");
}

int getForeignPrefInt (const juce::String& domain, const juce::String& key, int fallback)
{
    if (! ownguiscale::usableName (domain) || ! ownguiscale::usableName (key))
        return fallback;
    const auto read = speech::readSettingsFile (foreignPrefsFile());
    if (read.kind != speech::SettingsRead::Kind::object)
        return fallback;
    const auto value = ownguiscale::storedValue (read.value, domain, key);
    if (value.isString())
    {
        // Text without leading digits converts to 0 and so gives the fallback, as do "0" and
        // negative text.
        const int n = value.toString().trim().getIntValue();
        return n > 0 ? n : fallback;
    }
    if (value.isInt() || value.isInt64() || value.isDouble())
    {
        const double d = (double) value;
        // Limited before the cast, because converting a double outside the int range is undefined.
        // Unlike text, a stored number of 0 or below is returned as it is.
        return std::isfinite (d) ? (int) juce::jlimit (-2147483648.0, 2147483647.0, d) : fallback;
    }
    return fallback;
}

void setForeignPrefInt (const juce::String& domain, const juce::String& key, int value)
{
    if (! ownguiscale::usableName (domain) || ! ownguiscale::usableName (key))
        return;
    const auto file = foreignPrefsFile();
    auto read = speech::readSettingsFile (file);
    auto prefs = read.kind == speech::SettingsRead::Kind::object ? read.value : juce::var (new juce::DynamicObject());
    // If the file cannot be set aside, nothing is written, so its content stays where it is.
    if (read.kind == speech::SettingsRead::Kind::other && ! speech::keepAsideUnreadable (file, ownguiscale::foreignPrefsMode))
        return;

    const auto current = ownguiscale::storedValue (prefs, domain, key);
    auto entry = prefs.getProperty (juce::Identifier (domain), {});
    if (! entry.isObject())
    {
        entry = juce::var (new juce::DynamicObject());
        prefs.getDynamicObject()->setProperty (juce::Identifier (domain), entry);
    }
    const bool asNumber = current.isInt() || current.isInt64() || current.isDouble();
    // A var refers to its object rather than copying it, so this change to `entry` also shows in
    // `prefs`, which is written next.
    entry.getDynamicObject()->setProperty (juce::Identifier (key), asNumber ? juce::var (value) : juce::var (juce::String (value)));
    speech::replaceSettingsFile (file, juce::JSON::toString (prefs, false, 15), ownguiscale::foreignPrefsMode);
}

} // namespace zarvik::host
