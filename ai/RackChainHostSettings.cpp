/*
 * Changes one setting from a loosely worded key and value. The key is matched against the settings
 * table, the value is converted by the type in the matching row, and the old value is kept on the
 * current turn before the new one is written. Settings that the chainSetting callback knows are
 * read and written through it, the rest through the preferences store. Unknown keys and unmatched
 * options return before the turn is touched, so a refused request adds nothing to undo.
 */
#include "ai/RackChainHost.h"

#include "ai/ChainSettings.h"
#include "ui/PrefsStore.h"

#include <cmath>

namespace zarvik::host
{
namespace
{
juce::String squeezed (const juce::String& text, const char* drop)
{
    return text.removeCharacters (drop).toLowerCase();
}

juce::String valueText (const juce::var& v)
{
    if (v.isBool())
        return (bool) v ? "on" : "off";
    return v.toString();
}
} // namespace

juce::var RackChainHost::setSetting (const juce::String& key, const juce::var& value)
{
    // 'UI Scale', 'ui-scale' and 'ui_scale' all come out as 'uiscale' before the comparison with
    // key and label.
    const auto wanted = squeezed (key, " _-");
    const SettingRow* row = nullptr;
    for (const auto& r : settingsTable())
        if (juce::String (r.key).toLowerCase() == wanted || squeezed (r.label, " _-()") == wanted)
        {
            row = &r;
            break;
        }
    if (row == nullptr)
        return errorResult ("Unknown setting '" + key + "'. Settings: " + juce::JSON::toString (settingsTableJson(), true));

    const juce::String type (row->type), values (row->values), rowKey (row->key);
    const auto t = value.toString().trim().toLowerCase();
    juce::var next;
    if (type == "bool")
    {
        // Text outside this list counts as off, not as an error.
        next = value.isBool() ? (bool) value : (t == "true" || t == "on" || t == "yes" || t == "1" || t == "enable" || t == "enabled");
    }
    else if (type == "number")
    {
        const double low = values.upToFirstOccurrenceOf ("..", false, false).getDoubleValue();
        const double high = values.fromFirstOccurrenceOf ("..", false, false).getDoubleValue();
        // '-6 dB' loses its unit and reads as -6; text without a number reads as 0 and is then
        // clamped into the row's low..high range.
        double n = (value.isInt() || value.isInt64() || value.isDouble()) ? (double) value : t.removeCharacters ("%db ").getDoubleValue();
        if (! std::isfinite (n))
            n = 0.0; // "nan" and "inf" read as nothing
        // A percentage is turned into a factor: 150 becomes 1.5, while 3 or less is taken as a
        // factor already.
        if (rowKey == "uiScale" && n > 3.0)
            n /= 100.0;
        n = juce::jlimit (low, high, n);
        if (rowKey == "pillCount" || rowKey == "undoHistory")
            next = (int) std::round (n);
        else
            next = n;
    }
    else
    {
        const auto options = juce::StringArray::fromTokens (values, "|", {});
        // The first option in table order found anywhere in the lower-cased text wins, so the
        // table has to hold its options in lower case.
        for (const auto& option : options)
            if (t.contains (option))
            {
                next = option;
                break;
            }
        if (next.isVoid())
            return errorResult (juce::String (row->label) + " takes one of: " + options.joinIntoString (", "));
    }

    // A void second argument asks for the current value; a void answer means the key is not a
    // chain setting.
    const auto chainBefore = chainSetting ? chainSetting (rowKey, {}) : juce::var();
    const bool isChainSetting = ! chainBefore.isVoid();
    juce::var before = chainBefore;
    if (! isChainSetting)
    {
        const auto& defaults = settingDefaults();
        const auto fallback = defaults.count (rowKey) != 0 ? defaults.at (rowKey) : juce::var();
        before = ui::PrefsStore::get (juce::Identifier (rowKey), fallback);
    }

    auto& turn = ensureTurn();
    // Only the first old value in a turn is kept: after 1 -> 2 -> 3, undo has to go back to 1.
    const bool known = std::any_of (turn.settingChanges.begin(), turn.settingChanges.end(),
                                    [&] (const AiTurn::SettingChange& c) { return c.key == rowKey; });
    if (! known)
        turn.settingChanges.push_back ({ rowKey, before });

    if (isChainSetting)
        chainSetting (rowKey, next);
    else
        ui::PrefsStore::set (rowKey, next);

    turn.changeLines.add (juce::String (row->label) + ": " + valueText (before) + " -> " + valueText (next));
    return makeVarObject ({ { "ok", true },
                            { "setting", rowKey },
                            { "label", row->label },
                            { "before", before },
                            { "value", next },
                            { "undo", "History > Undo, or say 'undo'" } });
}

} // namespace zarvik::host
