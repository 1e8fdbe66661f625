/*
 * Turns spoken requests such as "add a reverb after the eq" into changes to the rack, and switches
 * whole groups of effects off. The text is first reduced to an object saying what to add and
 * where; void means it is no add request. The runner then tries a move, a built-in unit and an
 * installed plugin in that order, and returns void when none applies. Additions run between
 * beginTurn and endTurn, and the reply given to the turn also goes into the result.
 */
#include "ai/RackChainHost.h"

#include "ai/SpokenRequests.h"

#include <set>

namespace zarvik::host
{
namespace addreq
{
struct PlacePhrase
{
    const char* phrase;
    const char* where; // a fixed place, or the word the target follows
    bool takesTarget;
};

// The first row found in the text wins, wherever it stands in the sentence. " right after " has to
// come before " after ", which it contains; otherwise "right" would stay at the end of the
// effect's name. The same holds for " right before ".
const PlacePhrase placePhrases[] {
    { " at the start ", "start", false },  { " at the beginning ", "start", false }, { " to the start ", "start", false },
    { " first in the chain ", "start", false }, { " at the front ", "start", false }, { " at the top ", "start", false },
    { " at the end ", "end", false },       { " to the end ", "end", false },         { " last in the chain ", "end", false },
    { " at the bottom ", "end", false },    { " right after ", "right after", true }, { " after ", "after", true },
    { " right before ", "right before", true }, { " before ", "before", true },
};

// Each ending is tried once, in this order, against the end of the text: "a delay on" becomes "a
// delay".
const char* const chainEndings[] { " in the chain ", " to the chain ", " to my chain ", " on the chain ", " in my chain ", " to the vocal ",
                                   " on the vocal ", " on my vocal ", " in ", " on ", " to " };

struct KindUnits
{
    const char* kind;
    std::vector<const char*> keys;
};

const std::vector<KindUnits>& turnOffKindTable()
{
    static const std::vector<KindUnits> table { { "reverb", { "verb224", "lumen", "ghost" } },
                                                { "delay", { "spool", "echo201" } },
                                                { "chorus", { "ce1" } },
                                                { "doubling", { "voices", "width" } } };
    return table;
}
} // namespace addreq

//==============================================================================
juce::var parseAddRequest (const juce::String& text)
{
    using namespace addreq;
    // Lower case, no punctuation and a space at both ends: the tables rely on this to match whole
    // words, including the first and the last.
    auto t = text.toLowerCase();
    for (const char* c : { ",", ".", "!", "?", "\"" })
        t = t.replace (c, " ");
    t = " " + t.trim() + " ";

    // One pass in this order: "please can you add a delay" loses "please", then "can you". The
    // space goes back in front because the next test and the verb test begin with one.
    for (const char* courtesy : { " please ", " can you ", " could you ", " robot ", " hey ", " yo " })
        if (t.startsWith (courtesy))
            t = " " + t.substring ((int) strlen (courtesy));
    t = t.replace (" please ", " ");

    const char* verb = nullptr;
    for (const char* candidate : { " add ", " insert ", " put ", " throw ", " drop ", " stick " })
        if (t.startsWith (candidate))
        {
            verb = candidate;
            break;
        }
    if (verb == nullptr)
        return {};
    // Bus wording, presets and level changes are refused even when the verb fits. " preset" has no
    // closing space, so "presets" is caught too.
    if (containsAny (t, { " bus ", " buses ", " busses ", " preset", " more ", " less " }))
        return {};

    // "add a reverb right after the eq" gives " a reverb right after the eq " here. The loop sets
    // where to "right after the eq" and cuts d to " a reverb "; the line behind the loop drops
    // "right ".
    auto d = " " + t.substring ((int) strlen (verb)).trim() + " ";
    juce::String where;
    for (const auto& place : placePhrases)
    {
        if (where.isNotEmpty() || ! d.contains (place.phrase))
            continue;
        const auto behind = d.fromFirstOccurrenceOf (place.phrase, false, false).trim();
        where = place.takesTarget ? juce::String (place.where) + " " + behind : juce::String (place.where);
        d = d.upToFirstOccurrenceOf (place.phrase, false, false) + " ";
    }
    where = where.replace ("right ", "");

    // The ending's first character stays, as the closing space that the next test needs.
    for (const char* ending : chainEndings)
        if (d.endsWith (ending))
            d = d.dropLastCharacters ((int) strlen (ending) - 1);

    auto what = d.trim();
    // Only one of these is taken off, so "another " does not reach the caller through what.
    for (const char* article : { "a ", "an ", "the ", "another ", "some ", "my " })
        if (what.startsWith (article))
        {
            what = what.substring ((int) strlen (article)).trim();
            break;
        }
    if (what.endsWith (" plugin"))
        what = what.dropLastCharacters (7).trim();
    if (what.endsWith (" effect"))
        what = what.dropLastCharacters (7).trim();

    if (what.isEmpty())
        return {};
    // where is empty when no place was said.
    return makeVarObject ({ { "what", what }, { "where", where.trim() } });
}

//==============================================================================
juce::var RackChainHost::runAddRequest (const juce::String& text)
{
    // Moves are tried by slot number, then by name. If neither gets through, the text may still be
    // handled as an add.
    if (isMoveRequest (text))
    {
        if (text.toLowerCase().contains ("slot") && text.toLowerCase().contains ("to slot"))
        {
            const auto tokens = juce::StringArray::fromTokens (text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789 "), " ", "");
            int from = 0, to = 0;
            for (int i = 0; i + 1 < tokens.size(); ++i)
            {
                if (tokens[i] != "slot" || tokens[i + 1].isEmpty() || ! tokens[i + 1].containsOnly ("0123456789"))
                    continue;
                // A slot beyond the rack reads as 0, which names no slot.
                const int n = tokens[i + 1].length() > 3 ? 0 : tokens[i + 1].getIntValue();
                // 0 also stands for "not found yet", so both numbers must be above 0 before
                // anything moves. "move slot 3 to slot 1" sets from to 3, then to to 1.
                if (from == 0)
                    from = n;
                else
                    to = n;
            }
            if (from > 0 && to > 0)
                return makeVarObject ({ { "reply", moveSlot (from, to) }, { "moved", true } });
        }

        const auto request = parseAddRequest (text);
        const auto where = request.getProperty ("where", {}).toString();
        const bool before = where.startsWithIgnoreCase ("before ");
        if (request.isObject() && (before || where.startsWithIgnoreCase ("after ")))
        {
            // The plain target asks moveModule for the place in front of it; "after " in the text
            // asks for the place behind.
            const auto target = stripArticles (where.fromFirstOccurrenceOf (" ", false, false));
            const auto what = request.getProperty ("what", {}).toString();
            const auto reply = before ? moveModule (what, target) : moveModule (what, "after " + target);
            if (reply.isNotEmpty())
                return makeVarObject ({ { "reply", reply }, { "moved", true } });
        }
    }

    const auto request = parseAddRequest (text);
    if (! request.isObject())
        return {};
    const auto what = request.getProperty ("what", {}).toString();

    // Space effects skip this branch even when only built-in units are allowed; they count as
    // handled further down and go to addPlugin.
    if (builtinOnly() && spaceEffectKind (what).isEmpty())
    {
        const auto spaced = " " + what.toLowerCase() + " ";
        if (containsAny (spaced, { "ghost", "reverse reverb", "reverse verb" }))
        {
            // A ghost is passed to addSendBuses as a list of one, not switched on in the chain. An
            // error text takes the place of the reply.
            beginTurn (text);
            auto result = addSendBuses (juce::Array<juce::var> { makeVarObject ({ { "effect", "ghost" }, { "count", 1 } }) }, false);
            const auto reply = result.hasProperty ("error") ? result.getProperty ("error", {}).toString() : result.getProperty ("reply", {}).toString();
            endTurn (reply);
            if (auto* object = result.getDynamicObject())
                object->setProperty ("reply", reply);
            return result;
        }

        // Other spellings and plugin names are rewritten to the words that unitsForAlias is asked
        // for, while what keeps the user's wording for the refusal.
        auto t = what.toLowerCase();
        for (const char* eq : { "pro q", "pro-q", "proq", "fabfilter" })
            t = t.replace (eq, "eq");
        for (const char* tune : { "auto-tune", "autotune", "auto tune", "melodyne" })
            t = t.replace (tune, "tune");
        for (const char* deesser : { "de-esser", "deesser" })
            t = t.replace (deesser, "de esser");

        // Text holding "limit" is replaced whole and skips the alias test. The refusal below
        // returns before beginTurn, so it leaves no turn open.
        if (t.contains ("limit") || t.contains ("brickwall"))
            t = "tlim";
        else if (unitsForAlias (t).isEmpty() && ! t.contains ("demon"))
            return makeVarObject ({ { "unchanged", true },
                                    { "reply", "Third Party Plugins is off, so I only use the KIV units, and there isn't a KIV " + what
                                                   + ". Turn Third Party Plugins on to use your own plugins." } });

        beginTurn (text);
        const auto unit = t.contains ("demon") ? juce::String ("demon") : t;
        const auto active = resolveUnits (unit, true, false);
        const auto free = resolveUnits (unit, false, true);
        // Looked for in the full text, since the parser has cut "another " from what. It lets the
        // request pass over a unit that is already on and reach a free one.
        const bool another = containsAny (" " + text.toLowerCase() + " ", { " another ", " second ", " extra ", " one more ", " new " });

        juce::var result;
        if (active.isNotEmpty() && builtinUnitActive (active) && ! another)
        {
            result = makeVarObject ({ { "unchanged", true }, { "reply", unitDisplayName (active) + " is already in the rack. Say \"add another\" for a second one." } });
        }
        else if (free.isNotEmpty() && moduleEnableParam (free) != nullptr)
        {
            if (setModuleRemoved)
            {
                // Kept in the turn first: taking the unit off the removed list is part of what undo restores.
                saveSends();
                setModuleRemoved (free, false);
            }
            setModuleOn (free, true);
            result = makeVarObject ({ { "module", free }, { "reply", "Added " + unitDisplayName (free) + "." } });
        }
        else
        {
            result = makeVarObject ({ { "unchanged", true }, { "reply", unitDisplayName (active) + " is already in the rack." } });
        }
        endTurn (result.getProperty ("reply", {}).toString());
        return result;
    }

    // A known effect word is enough to go on. Other wording has to match an installed plugin, or
    // void is returned before a turn is opened.
    bool handled = effectKindWord (what).isNotEmpty() || what.containsIgnoreCase ("demon") || spaceEffectKind (what).isNotEmpty();
    if (! handled)
        if (const auto wanted = normalisedName (what); wanted.isNotEmpty())
            if (const auto found = findInstalledPlugin (what))
                handled = normalisedName (found->name).contains (wanted)
                       || wanted.contains (normalisedName (found->name.upToFirstOccurrenceOf (" (", false, false)));
    if (! handled)
        return {};

    beginTurn (text);
    auto result = addPlugin (what, request.getProperty ("where", {}).toString());
    // The first text available is used: error, reply, note, then a sentence made here. The turn
    // therefore does not end with an empty reply.
    auto reply = result.hasProperty ("error") ? result.getProperty ("error", {}).toString() : result.getProperty ("reply", {}).toString();
    if (reply.isEmpty())
        reply = result.getProperty ("note", {}).toString();
    if (reply.isEmpty() && (bool) result.getProperty ("unchanged", false))
        reply = "Nothing added.";
    if (reply.isEmpty())
        reply = result.hasProperty ("plugin") ? "I added " + result.getProperty ("plugin", {}).toString() + "." : juce::String ("Done.");
    endTurn (reply);
    if (! result.isObject())
        result = makeVarObject ({});
    result.getDynamicObject()->setProperty ("reply", reply);
    return result;
}

//==============================================================================
int RackChainHost::turnOffKinds (const juce::StringArray& kinds)
{
    // Each key is combined with each copy suffix, so "chorus" also covers ce1x2, ce1x3 and ce1x4.
    // Unknown kinds add nothing.
    juce::StringArray keys;
    for (const auto& kind : kinds)
        for (const auto& row : addreq::turnOffKindTable())
            if (kind == row.kind)
                for (const char* key : row.keys)
                    for (const char* copy : { "", "x2", "x3", "x4" })
                        keys.add (juce::String (key) + copy);

    // Read once, before any write. Without the callback every unit counts as being on no send.
    const auto assignments = sendAssignments ? sendAssignments() : juce::var();
    std::set<int> touched;
    int count = 0;

    // Routes, names and the removed list are kept in the turn before the first write to any of them.
    auto keepSends = [this] { saveSends(); };

    for (const auto& key : keys)
    {
        // Units that moduleEnableParam does not know use their key plus "_on". A key without such
        // a parameter is passed over and not counted.
        const char* enable = moduleEnableParam (key);
        const juce::String enableId = enable != nullptr ? juce::String (enable) : key + "_on";
        auto* raw = paramTree.getRawParameterValue (enableId);
        if (raw == nullptr)
            continue;
        const int send = assignments.hasProperty (key) ? (int) assignments.getProperty (key, 0) : 0;
        const bool off = raw->load() < 0.5f;

        if (removedModules && send == 0 && off && removedModules().contains (key))
            continue;
        // A unit that is off and on no send only goes on the removed list. It is not counted,
        // since the result tells how many units were on or on a send.
        if (send == 0 && off)
        {
            if (setModuleRemoved)
            {
                keepSends();
                setModuleRemoved (key, true);
            }
            continue;
        }

        if (send > 0)
        {
            touched.insert (send);
            if (setModuleSend)
            {
                keepSends();
                setModuleSend (key, 0);
            }
        }
        if (enable != nullptr)
            setModuleOn (key, false);

        // setModuleOn may have been skipped or may have left the parameter on, so it is read again
        // before each stronger write.
        auto* param = paramTree.getParameter (enableId);
        if (param != nullptr && param->getValue() >= 0.5f)
        {
            setBuiltinParam (enableId, "off");
            if (param->getValue() >= 0.5f)
            {
                // The last resort still goes into the turn, so that undo switches the unit back on.
                const float before = raw->load();
                // The gesture calls have to enclose the write so that the host sees one complete
                // edit.
                param->beginChangeGesture();
                param->setValueNotifyingHost (0.0f);
                param->endChangeGesture();
                auto& turn = ensureTurn();
                turn.paramChanges.push_back ({ enableId, before, raw->load() });
                turn.changeLines.add (unitDisplayName (key) + " off");
            }
        }
        if (setModuleRemoved)
        {
            keepSends();
            setModuleRemoved (key, true);
        }
        ++count;
    }

    if (setSendName && sendAssignments)
        for (const int send : touched)
        {
            // Asked again for each send, because the list read at the start is out of date by now.
            // A send with a unit left keeps its name; an empty one gets its letter back, so send 2
            // becomes "SEND B".
            const auto now = sendAssignments();
            bool empty = true;
            if (auto* object = now.getDynamicObject())
                for (const auto& property : object->getProperties())
                    empty = empty && (int) property.value != send;
            if (empty)
            {
                keepSends();
                setSendName (send, "SEND " + juce::String::charToString ((juce::juce_wchar) ('A' + send - 1)));
            }
        }
    return count;
}

} // namespace zarvik::host
