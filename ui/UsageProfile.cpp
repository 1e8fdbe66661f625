/*
 * Keeps running counts of what the user loads, taps and says in a JSON file, and turns them into a
 * Markdown profile. Recording reads the whole file, changes the tree in memory and writes it back,
 * so the file is the only link between one event and the next. Building the profile reads that
 * file afresh, estimates a skill level and lists the highest counts. Recording does not rebuild
 * the profile, so a new event shows there only after the next build.
 */
#include "ui/UsageProfile.h"

#include "ai/ChainAgent.h"
#include "ui/PrefsStore.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zarvik::ui
{
namespace usageprofile
{
constexpr int maxKeyLength = 80;
constexpr int maxSaidLength = 160;
constexpr int maxSaidEntries = 40;
constexpr int assistantProfileLength = 1800;

/** Counts beyond this are no real use; it keeps a hand-edited file's huge numbers from
    overflowing the conversion. */
constexpr double largestCount = 1.0e15;

juce::File usageJsonPath()
{
    return profileFolder().getChildFile ("usage.json");
}

/** A count as the file holds it; text, non-finite and out-of-range values read as 0. */
juce::int64 countOf (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isBool())
        return (juce::int64) value;
    if (value.isDouble())
    {
        const auto d = (double) value;
        return std::isfinite (d) && std::abs (d) <= largestCount ? (juce::int64) d : 0;
    }
    return 0;
}

void writeUsage (const juce::var& usage)
{
    usageJsonPath().replaceWithText (juce::JSON::toString (usage, false, 15), false, false, "\r\n");
}

void appendSection (juce::String& text, const juce::String& title, const juce::StringArray& items)
{
    text << "## " << title << "\n";
    if (items.isEmpty())
        text << "- (nothing yet)\n";
    for (const auto& item : items)
        text << "- " << item << "\n";
    text << "\n";
}

// A preference counts as on unless it is stored with a value that converts to false, so a missing
// key or preferences that are not an object give true.
bool prefFlag (const juce::var& prefs, const char* key)
{
    const auto* object = prefs.getDynamicObject();
    return object == nullptr || ! object->hasProperty (key) || (bool) object->getProperty (key);
}
} // namespace usageprofile

juce::File profileMdPath()
{
    return profileFolder().getChildFile ("profile.md");
}

void bumpUsageCount (juce::var& usage, const juce::String& section, const juce::String& key, int amount)
{
    auto* root = usage.getDynamicObject();
    const auto trimmed = key.trim().substring (0, usageprofile::maxKeyLength);
    if (root == nullptr || key.trim().isEmpty())
        return;
    // Objects inside a juce::var are reference-counted, so this copy and the tree share one object
    // and the change below reaches the caller's usage.
    auto counts = root->getProperty (section);
    if (counts.getDynamicObject() == nullptr)
    {
        counts = juce::var (new juce::DynamicObject());
        root->setProperty (section, counts);
    }
    auto* object = counts.getDynamicObject();
    // A stored value that is not a number restarts from 0: the text "7" bumped by 1 becomes 1.
    object->setProperty (trimmed, usageprofile::countOf (object->getProperty (trimmed)) + amount);
}

juce::String detectGenre (const juce::String& text)
{
    const auto s = text.toLowerCase();
    // Table order decides, not the position in the text: "rap over trap drums" gives "trap",
    // because that entry is tried first.
    for (const auto& word : usagewords::genres())
        if (s.contains (word))
        {
            // Spelling variants share one name, so "rnb" and "r&b" add to the same count.
            if (word == "rnb")
                return "r&b";
            if (word == "lofi")
                return "lo-fi";
            if (word == "afrobeats")
                return "afro";
            return word;
        }
    for (const auto& row : usagewords::genreArtists())
        if (s.contains (row.word))
            return row.genre;
    return {};
}

juce::String estimateLevel (const juce::var& usage)
{
    int technical = 0, novice = 0, saidCount = 0;
    if (const auto* said = usage["said"].getArray())
    {
        saidCount = said->size();
        for (const auto& entry : *said)
        {
            // The added spaces let entries with a built-in space, such as " db" or " q ", match at
            // either end of the text. Hyphens become spaces, so "pre-delay" matches "pre delay".
            const auto s = " " + entry.toString().toLowerCase().replaceCharacter ('-', ' ') + " ";
            for (const auto& word : usagewords::technical())
                technical += s.contains (word) ? 1 : 0;
            for (const auto& phrase : usagewords::novice())
                novice += s.contains (phrase) ? 1 : 0;
        }
    }

    juce::int64 plugins = 0;
    if (auto* counts = usage["plugins"].getDynamicObject())
        for (const auto& property : counts->getProperties())
            plugins += usageprofile::countOf (property.value);

    // Sayings and plug-in counts together must reach 4: three sayings and one loaded plug-in are
    // enough, while presets and pills do not count.
    if ((double) plugins + saidCount < 4.0)
        return "unknown";
    // A novice match cancels one and a half technical ones, and a plug-in count adds little. Six
    // technical matches, 20 plug-in counts and two novice matches give 6 + 3 - 3 = 6, which is
    // "intermediate".
    const auto x = technical + 0.15 * (double) plugins - 1.5 * novice;
    if (x >= 8.0)
        return "advanced";
    if (x >= 2.5)
        return "intermediate";
    return "beginner";
}

juce::StringArray topUsageLines (const juce::var& counts, int limit)
{
    std::vector<std::pair<juce::String, juce::int64>> pairs;
    if (auto* object = counts.getDynamicObject())
        for (const auto& property : object->getProperties())
            pairs.emplace_back (property.name.toString(), usageprofile::countOf (property.value));
    // The stable sort keeps ties in order: A 2, B 5, C 2 with a limit of 2 gives "B (5)" and "A
    // (2)".
    std::stable_sort (pairs.begin(), pairs.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });

    juce::StringArray lines;
    for (size_t i = 0; i < pairs.size() && (int) i < limit; ++i)
        lines.add (pairs[i].first + " (" + juce::String (pairs[i].second) + ")");
    return lines;
}

void learnUsage (const juce::String& kind, const juce::String& value)
{
    if (! (bool) PrefsStore::get ("learn", true) || value.trim().isEmpty())
        return;

    auto usage = PrefsStore::parse (usageprofile::usageJsonPath());
    auto* root = usage.getDynamicObject();
    if (kind == "preset")
    {
        bumpUsageCount (usage, "presets", value, 1);
    }
    else if (kind == "pill")
    {
        bumpUsageCount (usage, "pills", value, 1);
    }
    else if (kind == "plugin" || kind == "swap")
    {
        // "Name (Maker)" and "Name" count as one plug-in.
        auto name = value.upToFirstOccurrenceOf ("(", false, false).trim();
        // A value that starts with "(" leaves no name, and bumpUsageCount would drop an empty key,
        // so the full text is used.
        if (name.isEmpty())
            name = value;
        // A swap weighs twice as much as a "plugin" event, both in the plug-in ranking and in the
        // level estimate.
        bumpUsageCount (usage, "plugins", name, kind == "swap" ? 2 : 1);
    }
    else if (kind == "said")
    {
        auto said = root->getProperty ("said");
        if (! said.isArray())
        {
            said = juce::var (juce::Array<juce::var>());
            root->setProperty ("said", said);
        }
        auto* entries = said.getArray();
        entries->add (value.trim().substring (0, usageprofile::maxSaidLength));
        // The oldest saying sits at the front and goes first; the loop also shortens an overlong
        // list found in the file.
        while (entries->size() > usageprofile::maxSaidEntries)
            entries->remove (0);
    }
    else
    {
        // Leaves before the genre count and the write, so an unknown kind changes nothing on disk.
        return;
    }

    // Runs on the full value for each accepted kind: a preset "Trap Keys" raises its own count and
    // that of "trap".
    if (const auto genre = detectGenre (value); genre.isNotEmpty())
        bumpUsageCount (usage, "genres", genre, 1);
    usageprofile::writeUsage (usage);
}

juce::String buildUserProfile()
{
    const auto usage = PrefsStore::parse (usageprofile::usageJsonPath());
    const auto prefs = PrefsStore::parse (profileFolder().getChildFile ("prefs.json"));

    juce::String text;
    text << "# KIV Zuri - your profile\n\n"
         << "_Local to this computer. Built from what you say and how you use KIV Zuri. Reset it any time in Settings > Privacy._\n\n";

    const auto level = estimateLevel (usage);
    text << "## Level\n- "
         << (level == "unknown" ? juce::String ("Not sure yet (keep it simple until we know)")
                                : level.substring (0, 1).toUpperCase() + level.substring (1))
         << "\n\n";

    usageprofile::appendSection (text, "Preferred plugins", topUsageLines (usage["plugins"], 8));
    usageprofile::appendSection (text, "Presets you load most", topUsageLines (usage["presets"], 8));
    usageprofile::appendSection (text, "Genres", topUsageLines (usage["genres"], 5));
    usageprofile::appendSection (text, "Suggestions you tap", topUsageLines (usage["pills"], 6));

    juce::StringArray defaults;
    if (auto* roles = prefs["defaultPlugins"].getDynamicObject())
        for (const auto& property : roles->getProperties())
            if (property.value.isString() && property.value.toString().isNotEmpty())
                defaults.add ("Default " + property.name.toString() + ": " + property.value.toString());
    usageprofile::appendSection (text, "Voice and defaults", defaults);

    juce::StringArray recent;
    // Walks back from the newest entry: with 40 sayings it quotes indexes 39 down to 32.
    if (const auto* said = usage["said"].getArray())
        for (int i = said->size(); --i >= 0 && recent.size() < 8;)
            recent.add ("\"" + said->getReference (i).toString() + "\"");
    usageprofile::appendSection (text, "Things you asked for recently", recent);

    profileMdPath().replaceWithText (text, false, false, "\r\n");

    const bool share = usageprofile::prefFlag (prefs, "aiUseProfile") && usageprofile::prefFlag (prefs, "aiEnabled");
    // The cut keeps the front, so in a long profile the recent sayings at the end are the first to
    // go, while the file and the returned text stay whole.
    ai::setAssistantProfileText (share ? text.substring (0, usageprofile::assistantProfileLength) : juce::String());
    return text;
}

} // namespace zarvik::ui
