/*
 * Holds the fixed list of settings the assistant can change, their default values, and a small
 * phrase matcher that turns a request such as "turn off cover art" into a key, value and label.
 * The tables are built on first use and then shared by reference, and the JSON form is produced
 * from the same rows. The matcher works by plain substring search and only reports what was asked;
 * storing the value is left to the caller.
 */
#include "ai/ChainSettings.h"

namespace zarvik::host
{

const std::vector<SettingRow>& settingsTable()
{
    // Switches leave the values text empty. The row order here is also the order of the JSON
    // array.
    static const std::vector<SettingRow> table {
        { "lowCpu", "bool", "Low-CPU mode", "" },
        { "reduceMotion", "bool", "Reduce motion", "" },
        { "uiScale", "number", "UI scale", "0.75..1.5" },
        { "processingMode", "choice", "Processing mode", "live|mixing" },
        { "aiAutoApply", "bool", "Apply AI changes automatically", "" },
        { "aiConfidence", "choice", "AI confidence needed to act alone", "low|medium|high" },
        { "aiUseProfile", "bool", "AI uses my profile", "" },
        { "learn", "bool", "Learn from how I use KIV Zuri", "" },
        { "talkPills", "bool", "Suggestion pills", "" },
        { "pillCount", "number", "How many suggestion pills", "3..6" },
        { "undoHistory", "number", "AI undo history length", "10..200" },
        { "defaultVerbSendDb", "number", "Default reverb bus send (dB)", "-40..0" },
        { "defaultDelaySendDb", "number", "Default delay bus send (dB)", "-40..0" },
        { "autotuneLowLatency", "bool", "Auto-Tune low latency", "" },
        { "presetLoad", "choice", "After loading a preset show", "first|keep|drawer" },
        { "presetCovers", "bool", "Cover art on the robot", "" },
        { "childWindows", "bool", "Plugin faces in their own window", "" },
        { "hostEventLog", "bool", "Mouse event log", "" },
        { "builtinOnly", "bool", "Use built-in KIV plugins", "" },
    };
    return table;
}

const std::map<juce::String, juce::var>& settingDefaults()
{
    // The type of each var follows the setting: bool, whole number, decimal or option text. Option
    // texts must match one of the choices listed in the table.
    static const std::map<juce::String, juce::var> defaults {
        { "lowCpu", false },
        { "reduceMotion", false },
        { "uiScale", 1.0 },
        { "aiAutoApply", true },
        { "aiConfidence", "low" },
        { "aiUseProfile", true },
        { "learn", true },
        { "talkPills", true },
        { "pillCount", 5 },
        { "undoHistory", 50 },
        { "defaultVerbSendDb", -24.0 },
        { "defaultDelaySendDb", -17.0 },
        { "autotuneLowLatency", true },
        { "presetLoad", "first" },
        { "presetCovers", true },
        { "childWindows", true },
        { "hostEventLog", false },
        { "builtinOnly", false },
    };
    return defaults;
}

juce::var settingsTableJson()
{
    juce::Array<juce::var> rows;
    for (const auto& row : settingsTable())
    {
        // Wrapping the object in a var below hands it to reference counting, so it needs no
        // delete.
        auto* o = new juce::DynamicObject();
        o->setProperty ("key", row.key);
        o->setProperty ("type", row.type);
        o->setProperty ("label", row.label);
        o->setProperty ("values", row.values);
        rows.add (juce::var (o));
    }
    return rows;
}

// Reads on or off from the wording first, then looks for a topic; the first topic that matches
// decides the result. The three outputs are written only when it returns true.
bool parseSettingPhrase (const juce::String& text, juce::String& key, juce::var& value, juce::String& label)
{
    // Turning hyphens into spaces lets "low-CPU" and "auto-tune" match the same patterns as the
    // spaced forms.
    auto t = text.toLowerCase().replaceCharacter ('-', ' ');
    while (t.endsWithChar ('.') || t.endsWithChar ('!') || t.endsWithChar ('?'))
        t = t.dropLastCharacters (1);
    // The added spaces let patterns such as " off " match whole words at the very start or end of
    // the text.
    t = " " + t + " ";
    auto has = [&t] (std::initializer_list<const char*> words)
    {
        for (const char* w : words)
            if (t.contains (w))
                return true;
        return false;
    };

    bool on = false;
    // Off words are tested first and win, so "don't show pills" reads as off although it also
    // contains " show ".
    const bool off = has ({ " off ", " disable", " stop ", " no more ", " don't ", " dont ", " hide " });
    if (! off)
        on = has ({ " on ", " enable", " turn on", " use ", " switch to ", " go ", " show " });
    const bool said = on || off;

    // Fills the outputs and returns true, so that "said && found (...)" leaves them untouched when
    // the request has no on or off word.
    auto found = [&] (const char* k, juce::var v, const char* l)
    {
        key = k;
        value = v;
        label = l;
        return true;
    };

    if (has ({ "low cpu", "cpu mode", "low power" }))
        return said && found ("lowCpu", on, "Low-CPU mode");
    // The sense is inverted: turning animations off means reduce motion is on, so the value is
    // off, not on.
    if (has ({ "animations" }))
        return said && found ("reduceMotion", off, "Reduce motion");
    if (has ({ "reduce motion" }))
        return said && found ("reduceMotion", on, "Reduce motion");
    // The mode name is itself the value, so no on or off word is required here.
    if (has ({ " live mode", "switch to live", "processing to live" }))
        return found ("processingMode", "live", "Processing mode");
    if (has ({ " mixing mode", "switch to mixing", "processing to mixing" }))
        return found ("processingMode", "mixing", "Processing mode");
    if (has ({ "suggestion pills", " pills " }))
        return said && found ("talkPills", on, "Suggestion pills");
    if (has ({ "cover art" }))
        return said && found ("presetCovers", on, "Cover art on the robot");
    // Both parts are needed, as "low latency" alone doesn't say that Auto-Tune is meant.
    if (has ({ "low latency" }) && has ({ "auto tune", "autotune" }))
        return said && found ("autotuneLowLatency", on, "Auto-Tune low latency");
    if (has ({ "event log", "mouse log" }))
        return said && found ("hostEventLog", on, "Mouse event log");
    // Asking first is the opposite of applying automatically. A plain "ask first" leaves off false
    // and so stores false, while "don't ask first" makes off true and stores true.
    if (has ({ "ask first", "ask me before", "ask before" }))
        return found ("aiAutoApply", off, "Apply AI changes automatically");
    if (has ({ "auto apply", "apply automatically" }))
        return said && found ("aiAutoApply", on, "Apply AI changes automatically");
    return false;
}

} // namespace zarvik::host
