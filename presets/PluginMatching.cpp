#include "presets/PluginMatching.h"

#include "host/PluginCatalog.h"

namespace zarvik
{

//==============================================================================
const std::map<juce::String, PresetRole>& presetRoleTable()
{
    // The order inside each preferred list matters, because matchPlugin stops at the first entry
    // that qualifies and is installed.
    static const std::map<juce::String, PresetRole> table {
        { "tune", { "pitch", { "Auto-Tune Pro", "Auto-Tune Artist", "Auto-Tune EFX+", "Auto-Tune Access" } } },
        { "clean", { "gate", { "NS1", "Clarity Vx" } } },
        { "eq", { "curve", { "Pro-Q 4", "Pro-Q 3", "Pro-Q 2" } } },
        { "comp", { "comp", { "CLA-76", "CLA-2A", "RCompressor", "Pro-C 2", "SSLComp" } } },
        { "deess", { "tdeess", { "DeEsser", "RDeEsser", "Sibilance", "Pro-DS" } } },
        { "air", { "tair", { "Fresh Air", "Vitamin", "Saturn 2" } } },
        { "limit", { "limiter", { "L1 limiter", "L2", "Pro-L 2" } } },
        { "mod", { "ce1", { "MetaFlanger", "Doubler2" } } },
        { "width", { "width", { "S1 Imager" } } },
        { "delay", { "echo201", { "H-Delay", "SuperTap 2-Taps" } } },
        { "verb", { "verb224", { "ValhallaVintageVerb", "RVerb", "ValhallaSupermassive" } } },
        { "other", { {}, {} } },
    };
    return table;
}

// Keys are compared exactly, case included, so a spelling that is not listed passes through
// unchanged.
const std::map<juce::String, juce::String>& pluginEquivalents()
{
    static const std::map<juce::String, juce::String> table {
        { "Auto-Tune", "Auto-Tune Pro" },
        { "RComp", "RCompressor" },
        { "L1", "L1 limiter" },
    };
    return table;
}

//==============================================================================
juce::String pluginCatalogueForm (const juce::String& name)
{
    return name.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789/");
}

juce::String pluginLetters (const juce::String& name)
{
    return pluginCatalogueForm (name).retainCharacters ("abcdefghijklmnopqrstuvwxyz");
}

juce::StringArray candidatePluginNames (const juce::String& name)
{
    // A Pro-Q name gives at least two candidates and other names exactly one; matchPlugin relies
    // on that count. "Pro-Q 2" gives Pro-Q 4, Pro-Q 3, Pro-Q 2.
    if (! pluginLetters (name).startsWith ("proq"))
        return { name };
    juce::StringArray names { "Pro-Q 4", "Pro-Q 3" };
    if (! names.contains (name))
        names.add (name);
    return names;
}

std::optional<juce::PluginDescription> findInstalledPlugin (const juce::String& name)
{
    // A name of punctuation alone has an empty form, which every entry would start with.
    const auto asked = pluginCatalogueForm (name);
    if (asked.isEmpty())
        return std::nullopt;
    auto found = host::PluginCatalog::shared()->resolve (name);
    if (! found)
        return std::nullopt;
    // The form is cut at the bracket so that a suffix cannot take part in the comparison. A name
    // that begins with "(" would leave nothing, so the whole name is used instead.
    auto form = pluginCatalogueForm (found->name.upToFirstOccurrenceOf ("(", false, false).trim());
    if (form.isEmpty())
        form = pluginCatalogueForm (found->name);
    // The prefix test runs one way only: asking for "L2" accepts "L2 Limiter", but asking for "L2
    // Limiter" refuses a plain "L2".
    if (form == asked || form.startsWith (asked))
        return found;
    return std::nullopt;
}

//==============================================================================
void matchPlugin (std::vector<MatchItem>& items, const juce::var& entry, bool onBus)
{
    MatchItem item;
    item.entry = entry;
    item.func = entry.getProperty ("func", {}).toString();
    item.onBus = onBus;
    const auto name = entry.getProperty ("plugin", {}).toString();

    // The source host's own plug-ins never exist here; only the maker's spelling marks them.
    if (entry.getProperty ("vendor", {}).toString().startsWith ("Image-Line"))
    {
        // Still appended, with match left at "none", so that each entry yields one item in its own
        // order.
        items.push_back (std::move (item));
        return;
    }

    const auto& equivalents = pluginEquivalents();
    const auto equivalent = equivalents.find (name);
    const auto canonical = equivalent != equivalents.end() ? equivalent->second : name;

    const auto candidates = candidatePluginNames (name);
    if (candidates.size() >= 2)
    {
        for (const auto& candidate : candidates)
            if ((item.found = findInstalledPlugin (candidate)))
                break;
    }
    else
    {
        item.found = findInstalledPlugin (canonical);
    }

    if (item.found)
    {
        item.sameProduct = true;
        item.match = "exact";
        // Only a true boolean earns 1.0; a missing value, a number or a text gives 0.9.
        item.score = entry.getProperty ("calibrated", {}).isBool() && (bool) entry.getProperty ("calibrated", {}) ? 1.0 : 0.9;
        items.push_back (std::move (item));
        return;
    }

    const auto& roles = presetRoleTable();
    if (const auto role = roles.find (item.func); role != roles.end())
    {
        // A preferred plug-in qualifies only when it shares the product's letters or both are
        // Auto-Tunes. With "Pro-C 3" asked and only "Pro-C 2" installed, both reduce to "proc",
        // which gives 0.85 and the same product. "Auto-Tune Artist" answered by "Auto-Tune Pro"
        // gives 0.7 and a different product, so its saved parameters are not taken to fit.
        const auto letters = pluginLetters (name);
        for (const auto& preferred : role->second.preferred)
        {
            const auto preferredLetters = pluginLetters (preferred);
            const bool sameLetters = preferredLetters == letters;
            if (! sameLetters && ! (preferredLetters.startsWith ("autotune") && letters.startsWith ("autotune")))
                continue;
            if ((item.found = findInstalledPlugin (preferred)))
            {
                item.match = "substitute";
                item.sameProduct = sameLetters;
                item.score = sameLetters ? 0.85 : 0.7;
                break;
            }
        }
    }
    items.push_back (std::move (item));
}

} // namespace zarvik
