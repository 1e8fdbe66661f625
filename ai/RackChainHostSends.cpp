/*
 * Routes effect units onto the four built-in sends and answers plain-language requests about them.
 * Send words are first turned into a number from 1 to 4, then the unit is routed through the
 * optional host hooks, and parameters, names and chain order follow. In the methods that answer
 * the assistant, the routing state is captured before the first change and handed to saveSends, so
 * that undo has the earlier state. Send 0 stands for the main chain throughout. Results and
 * failures go back as var objects holding a reply, note or error text.
 */
#include "ai/RackChainHost.h"

#include "ai/ChangeExplanation.h"
#include "processor/EffectKeys.h"

#include <cmath>

namespace zarvik::host
{
namespace
{
constexpr int builtinSendCount = 4;
// Goes into the change line and the result, while the text form below is what setBuiltinParam
// receives. The two must be changed together, or the reported level will differ from the one that
// was set.
constexpr int newSendLevelDb = -27;
const char* const newSendLevelText = "-27";
constexpr int mostCopiesPerSend = 4;

const juce::StringArray& fixedSendNames()
{
    static const juce::StringArray names { "SEND A", "SEND B", "SEND C", "SEND D" };
    return names;
}

juce::String sendLetterOf (int send)
{
    // Sends count from 1, so 1 gives "A" and 4 gives "D". No range check is made here.
    return juce::String::charToString ((juce::juce_wchar) ('A' + send - 1));
}

juce::String sendParamId (int send, const char* what)
{
    // Builds ids such as "send2_level", "send2_mute" and "send2_bypass" for send 2.
    return "send" + juce::String (send) + "_" + what;
}

/** Lower-cased letters, digits and "/" only: how send names and words are compared. */
juce::String sendComparable (const juce::String& text)
{
    return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789/");
}

// Assignments map a unit key to its send number. A var that holds no object counts as having no
// units, so each send then reads as free.
bool sendHoldsUnits (const juce::var& assignments, int send)
{
    if (auto* object = assignments.getDynamicObject())
        for (const auto& property : object->getProperties())
            if ((int) property.value == send)
                return true;
    return false;
}

/** The lowest send 1..4 that no unit is assigned to, or -1. */
int lowestFreeSend (const juce::var& assignments)
{
    // With units on sends 1 and 3 this returns 2; gaps left by deleted buses are filled before
    // higher sends.
    for (int send = 1; send <= builtinSendCount; ++send)
        if (! sendHoldsUnits (assignments, send))
            return send;
    return -1;
}

/** A send number from a tool argument: a text by its leading integer (none reads 0), a number
    as a whole number; anything out of reach reads as a send past the last one. */
int sendNumberArgument (const juce::var& value)
{
    // Text is parsed by hand: "3 please" gives 3, "-2" gives -2, and "reverb" gives 0, which
    // sendModule takes as the main chain.
    if (value.isString())
    {
        const auto text = value.toString().trimStart();
        int at = 0;
        bool negative = false;
        if (text[0] == '-' || text[0] == '+')
        {
            negative = text[0] == '-';
            at = 1;
        }
        // The cap is applied after each digit, so a very long run of digits stays at 1000000 and
        // can't overflow the next multiplication or the cast to int.
        juce::int64 number = 0;
        for (; at < text.length() && text[at] >= '0' && text[at] <= '9'; ++at)
            number = std::min<juce::int64> (number * 10 + (text[at] - '0'), 1000000);
        return (int) (negative ? -number : number);
    }
    // NaN and infinity become 5, one past the last send, which sendModule refuses and addSendBuses
    // clamps to its copy limit.
    const double number = (double) value;
    if (! std::isfinite (number))
        return builtinSendCount + 1;
    // Limited before the cast because converting a double outside the int range is undefined. The
    // cast drops the fraction, so 2.9 gives 2.
    return (int) juce::jlimit (-1.0e6, 1.0e6, number);
}
} // namespace

//==============================================================================
juce::String sendUnitLabel (const juce::String& key)
{
    if (key == "lumen" || key == "verb224")
        return "Reverb";
    if (key == "spool" || key == "echo201")
        return "Delay";
    if (key == "ce1")
        return "Chorus";
    return unitDisplayName (key).replace ("KIV ", "");
}

// Takes the value in the parameter's own units, such as dB, and normalises it for the host. An
// unknown id is ignored. The gesture calls bracket the change so that a host recording automation
// sees one complete edit.
void setPlainParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value)
{
    auto* param = tree.getParameter (id);
    if (param == nullptr)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (value));
    param->endChangeGesture();
}

//==============================================================================
RackChainHost::SendState RackChainHost::currentSends() const
{
    return { sendAssignments ? sendAssignments() : juce::var (new juce::DynamicObject()),
             sendNames ? sendNames() : fixedSendNames(),
             removedModules ? removedModules() : juce::StringArray() };
}

juce::StringArray RackChainHost::currentSendNames() const
{
    return sendNames ? sendNames() : fixedSendNames();
}

// Resolves spoken words to a send number in three passes, from the most specific to the loosest:
// letter or number, then bus name, then a unit on the bus. Returns -1 when nothing fits, so
// callers must test the result before indexing with it.
int RackChainHost::findBuiltinSend (const juce::String& word) const
{
    // "The Reverb bus" becomes "reverb". The suffixes need their leading space, so "send b" stays
    // whole and is matched by the letter pass below.
    const auto cleaned = word.toLowerCase().replace (" bus", "").replace (" send", "").replace ("the ", "").trim();
    if (cleaned.isEmpty())
        return -1;

    // This pass needs no list of sends, so "b", "send b" or "2" finds send 2 even when nothing is
    // routed to it.
    for (int send = 1; send <= builtinSendCount; ++send)
    {
        const auto letter = sendLetterOf (send).toLowerCase();
        const auto digits = juce::String (send);
        if (cleaned == letter || cleaned == "send " + letter || cleaned == "send" + letter || cleaned == digits || cleaned == "send " + digits)
            return send;
    }

    const auto sends = sendsJson();
    const auto* entries = sends.getArray();
    if (entries == nullptr)
        return -1;

    // Prefixes count only from three characters: "rev" finds a bus named "Reverb", but "re" does
    // not. The first fitting entry in the list wins.
    const auto wanted = sendComparable (cleaned);
    for (const auto& entry : *entries)
    {
        const auto name = sendComparable (entry.getProperty ("name", {}).toString());
        if (name == wanted || (wanted.length() >= 3 && name.startsWith (wanted)))
            return (int) entry.getProperty ("send", -1);
    }

    // Names came first, so a bus that was renamed after another effect is found by its name before
    // the units are looked at. The instance suffix is stripped so that a further copy of a unit
    // still matches its alias.
    const auto named = unitsForAlias (cleaned);
    for (const auto& entry : *entries)
        if (const auto* units = entry.getProperty ("units", {}).getArray())
            for (const auto& unit : *units)
                if (named.contains (stripInstanceSuffix (unit.toString())) || unit.toString() == cleaned)
                    return (int) entry.getProperty ("send", -1);
    return -1;
}

// Puts a unit directly after the last other unit on the same send, so that a newcomer processes
// what the units already there produce. Does nothing for the main chain, for a send without other
// units, or when the unit already comes later.
void RackChainHost::moveAfterSendUnits (const juce::String& key, int send)
{
    if (send <= 0 || ! orderHooks.getEffectOrder || ! orderHooks.setEffectOrder || ! sendAssignments)
        return;

    // Units missing from the assignments read as 0 and never match, since send is at least 1 here.
    auto order = orderHooks.getEffectOrder();
    const auto assignments = sendAssignments();
    int last = -1;
    for (int i = 0; i < order.size(); ++i)
        if (order[i] != key && (int) assignments.getProperty (order[i], 0) == send)
            last = i;
    const int own = order.indexOf (key);
    if (last < 0 || own < 0 || own > last)
        return;

    // The order is part of what the turn gives back on undo.
    saveOrder();
    // Removing the unit shifts the later ones down by one, so inserting at the old index of the
    // last unit lands just behind it. With order X, P, Q and Q on the send, X has index 0 and last
    // is 2: removal leaves P, Q and the insert gives P, Q, X.
    order.remove (own);
    order.insert (last, key);
    orderHooks.setEffectOrder (order);
}

//==============================================================================
juce::var RackChainHost::sendModule (const juce::String& module, const juce::var& sendArgument)
{
    // Text that sendUnitKey doesn't resolve is passed on in lower case, and setModuleSend then
    // decides whether it is a usable key.
    auto key = sendUnitKey (module, true);
    if (key.isEmpty())
        key = module.toLowerCase().trim();
    if (! setModuleSend)
        return errorResult ("Sends aren't available here");
    if (key == "pitch")
        return errorResult ("KIV Tune can't go in a send (its latency would smear the return)");

    // A missing argument and a negative number both mean "pick a free send"; 0 moves the unit back
    // to the main chain.
    int send = sendArgument.isVoid() ? -1 : sendNumberArgument (sendArgument);
    if (send > builtinSendCount)
        return errorResult ("There are four sends (1-4)");

    // Must be read before setModuleSend, because both the undo state and the empty-send test below
    // depend on the routing as it was.
    const auto before = currentSends();
    if (send < 0)
    {
        // Without the assignments hook there is no way to tell which sends are in use, so send 1
        // is taken.
        send = sendAssignments ? lowestFreeSend (before.routes) : 1;
        if (send < 0)
            return errorResult ("All four sends are in use: add it to one of them (send 1-4)");
    }
    // Judged on the old routing, since the send will hold this unit after the call. A unit sent
    // again to the send it already occupies finds it occupied, so the level set there is kept.
    const bool emptySend = send > 0 && ! sendHoldsUnits (before.routes, send);

    if (! setModuleSend (key, send))
        return errorResult ("'" + module + "' isn't a KIV unit that can go in a send");
    // Saved only once the routing has succeeded, so a refused unit leaves no undo entry behind.
    saveSends (before);

    // Only a send that was empty gets the starting level. One in use keeps its level, as changing
    // it would alter the units already on it.
    if (emptySend)
        setBuiltinParam (sendParamId (send, "level"), newSendLevelText);
    else
        moveAfterSendUnits (key, send);

    // A unit that is switched off would leave the send silent, so it is turned on. Moving a unit
    // to the main chain leaves its switch alone.
    if (send > 0)
        if (const char* enable = moduleEnableParam (key))
            if (auto* raw = paramTree.getRawParameterValue (enable); raw != nullptr && raw->load() < 0.5f)
                setModuleOn (key, true);

    auto result = makeVarObject ({ { "module", key }, { "send", send }, { "where", send == 0 ? juce::String ("the main chain") : fixedSendNames()[send - 1] } });
    auto* object = result.getDynamicObject();
    if (sendAssignments)
        object->setProperty ("sends", sendAssignments());
    if (send > 0)
        object->setProperty ("note", "In a send the unit is wet only: set its amount with set_param send" + juce::String (send) + "_level (dB)");
    return result;
}

// Adds a further unit to a bus that can already be found, and fails otherwise instead of making
// one. The level, mute and bypass of the send stay as they are.
juce::var RackChainHost::addUnitToBus (const juce::String& module, const juce::String& bus)
{
    if (! setModuleSend)
        return errorResult ("Sends aren't available here");

    const int send = findBuiltinSend (bus);
    if (send < 0)
        return errorResult ("I don't see a " + bus + " bus. Say \"make me a " + bus.replace (" bus", "") + " bus\" first.");

    const auto key = resolveUnits (module, false, true);
    if (key.isEmpty())
        return errorResult ("I don't have a free " + module + " to put on it.");
    if (key == "pitch")
        return errorResult ("KIV Tune can't go in a send.");

    const auto before = currentSends();
    if (! setModuleSend (key, send))
        return errorResult (unitDisplayName (key) + " can't go in a send.");
    saveSends (before);

    // Deleting a bus marks its units as removed, so the mark is cleared here before the unit is
    // switched on again.
    if (setModuleRemoved)
        setModuleRemoved (key, false);
    setModuleOn (key, true);
    moveAfterSendUnits (key, send);

    const auto name = currentSendNames()[send - 1];
    ensureTurn().changeLines.add (unitDisplayName (key) + " added to '" + name + "'");
    return makeVarObject ({ { "module", key }, { "send", send }, { "reply", "Added " + unitDisplayName (key) + " to the " + name + " bus." } });
}

// Makes one bus per entry, or several when a count is given. Buses made before a failure are kept,
// and the failure text is added to the reply rather than replacing it.
juce::var RackChainHost::addSendBuses (const juce::var& entries, bool withChorus)
{
    if (! setModuleSend || ! sendAssignments)
        return errorResult ("Sends aren't available here");

    // Punctuation becomes spaces and the text is padded at both ends, so the words below match
    // whole words only: "new, wide reverb" contains " new ", while "renewed" does not.
    auto request = ensureTurn().request.toLowerCase();
    for (const char* mark : { ",", ".", "!", "?", "-" })
        request = request.replace (mark, " ");
    request = " " + request + " ";
    // Unless the user's wording asks for a further one, an effect that already has a bus is
    // reported instead of duplicated. A count above 1 bypasses this too.
    const bool reuse = ! containsAny (request, { " another ", " second ", " new ", " extra ", " one more ", " more buses", " more sends", " two ", " 2 ", " both " });

    juce::StringArray made, existing;
    juce::Array<juce::var> buses;
    juce::String error;

    if (const auto* list = entries.getArray())
        for (const auto& entry : *list)
        {
            const auto effect = entry.getProperty ("effect", {}).toString().trim();
            int count = 1;
            if (entry.hasProperty ("count"))
                count = juce::jlimit (1, mostCopiesPerSend, sendNumberArgument (entry.getProperty ("count", {})));

            if (reuse && count == 1 && effect.isNotEmpty())
                if (const int n = findBuiltinSend (effect); n > 0)
                {
                    existing.add (currentSendNames()[n - 1]);
                    continue;
                }

            // The free unit and free send are looked up again for each copy, because the previous
            // copy has just taken one of each. A break ends only this entry; the remaining entries
            // are still tried.
            for (int copy = 0; copy < count; ++copy)
            {
                const auto comparable = sendComparable (effect);
                if (effect.isEmpty() || comparable == "blank" || comparable == "empty")
                {
                    error = "A send in the rack needs a unit in it. Tell me what goes on it: reverb, delay, chorus, ghost...";
                    break;
                }
                const auto key = resolveUnits (effect, false, true);
                if (key.isEmpty() || key == "pitch" || key == "limiter")
                {
                    error = "I don't have a free unit for a " + effect + " bus (all four copies are in use).";
                    break;
                }
                const auto before = currentSends();
                const int send = lowestFreeSend (before.routes);
                if (send < 0)
                {
                    error = "All four sends are in use. Remove one first, or add it to one of them.";
                    break;
                }
                if (! setModuleSend (key, send))
                {
                    error = unitDisplayName (key) + " can't go in a send.";
                    break;
                }
                saveSends (before);

                if (setModuleRemoved)
                    setModuleRemoved (key, false);
                setModuleOn (key, true);
                // All three are written because deleting a bus leaves these parameters untouched.
                // A send last used by a muted bus would otherwise start out silent.
                setBuiltinParam (sendParamId (send, "level"), newSendLevelText);
                setBuiltinParam (sendParamId (send, "mute"), "off");
                setBuiltinParam (sendParamId (send, "bypass"), "off");

                const auto label = sendUnitLabel (stripInstanceSuffix (key));
                auto name = label;
                // Keeps names distinct so that each bus can be asked for by name: if "Reverb" and
                // "Reverb 2" are taken, the new one is "Reverb 3".
                if (sendNames)
                {
                    const auto names = sendNames();
                    for (int k = 2; names.contains (name); ++k)
                        name = label + " " + juce::String (k);
                }
                if (setSendName)
                    setSendName (send, name);

                // The chorus is an extra: if none is free or it can't be routed, the reverb bus
                // still stands and no error is set. The state saved above predates both units, so
                // it covers the chorus as well.
                if (withChorus && label == "Reverb")
                {
                    const auto chorus = resolveUnits ("chorus", false, true);
                    if (chorus.isNotEmpty() && setModuleSend (chorus, send))
                    {
                        if (setModuleRemoved)
                            setModuleRemoved (chorus, false);
                        setModuleOn (chorus, true);
                        moveAfterSendUnits (chorus, send);
                    }
                }

                ensureTurn().changeLines.add ("Bus '" + name + "' (SEND " + sendLetterOf (send) + "): " + unitDisplayName (key) + ", send "
                                              + juce::String (newSendLevelDb) + " dB");
                made.add (name);
                buses.add (makeVarObject ({ { "send", send }, { "name", name }, { "unit", key }, { "level_db", newSendLevelDb } }));
            }
        }

    // Anything made decides the answer; buses that already existed are mentioned only when nothing
    // new was made.
    if (! made.isEmpty())
    {
        juce::StringArray items;
        for (const auto& name : made)
            items.add ((juce::String ("AEIOaeio").containsChar (name[0]) ? "an " : "a ") + name + " bus");
        auto reply = "I made " + ai::joinWithAnd (items) + ", at half volume.";
        if (error.isNotEmpty())
            reply += " " + error;
        return makeVarObject ({ { "reply", reply }, { "buses", buses } });
    }
    if (! existing.isEmpty())
    {
        const auto what = existing.size() == 1 ? "a " + existing[0] + " send" : "those sends (" + existing.joinIntoString (", ") + ")";
        return makeVarObject ({ { "unchanged", true },
                                { "reply", "There's already " + what
                                               + " doing that. I left it as it is: ask me to turn it up or change it, or say \"add another\" for a second one." } });
    }
    return errorResult (error.isNotEmpty() ? error : juce::String ("Nothing to add"));
}

// Applies one action to a single bus or to all listed ones. Deleting changes the routing, while
// the other actions only set the bypass or mute parameter and leave the units in place.
juce::var RackChainHost::applySendAction (const juce::String& action, const juce::String& target)
{
    static const juce::StringArray actions { "delete", "on", "off", "mute", "unmute" };
    if (! actions.contains (action))
        return errorResult ("Unknown bus action " + action);

    // Padded with spaces so that " all " matches as a word and not inside "small". An empty target
    // means all buses.
    const auto words = " " + target.toLowerCase().replace ("-", " ") + " ";
    const auto comparable = sendComparable (target);
    const bool all = target.isEmpty() || comparable == "all" || comparable == "buses" || comparable == "sends" || comparable == "busses"
                  || containsAny (words, { " all ", " every ", " each ", " buses ", " busses ", " sends ", " both ", " everything " });

    const auto sends = sendsJson();
    std::vector<int> selected;
    if (all)
    {
        if (const auto* entries = sends.getArray())
            for (const auto& entry : *entries)
                selected.push_back ((int) entry.getProperty ("send", 0));
    }
    else if (const int send = findBuiltinSend (target); send >= 1)
    {
        selected.push_back (send);
    }

    // Tells an empty rack apart from a name that matches nothing, so the user learns which of the
    // two it was.
    if (selected.empty())
    {
        const auto* entries = sends.getArray();
        return errorResult (entries != nullptr && entries->isEmpty() ? juce::String ("There aren't any buses yet.") : "I don't see a " + target + " bus.");
    }

    if (action == "delete" && ! setModuleSend)
        return errorResult ("Sends aren't available here");
    // Read before the loop because deleting resets the names, and both the change lines and the
    // reply need the old ones.
    const auto names = currentSendNames();
    // Saved once ahead of the loop, so the state kept for undo has all the selected buses in it.
    if (action == "delete")
        saveSends();
    for (const int send : selected)
    {
        const auto name = names[send - 1];
        if (action == "delete")
        {
            const auto assignments = sendAssignments ? sendAssignments() : juce::var();
            if (auto* object = assignments.getDynamicObject())
                for (const auto& property : object->getProperties())
                    if ((int) property.value == send)
                    {
                        const auto key = property.name.toString();
                        // Send 0 puts the unit back in the main chain, so it is also switched off
                        // and marked as removed; otherwise deleting a bus would leave its effect
                        // sounding there.
                        setModuleSend (key, 0);
                        setModuleOn (key, false);
                        if (setModuleRemoved)
                            setModuleRemoved (key, true);
                    }
            if (setSendName)
                setSendName (send, "SEND " + sendLetterOf (send));
            ensureTurn().changeLines.add ("Bus '" + name + "' deleted");
        }
        else if (action == "off" || action == "on")
        {
            // The parameter is a bypass, so its sense is reversed: turning the bus off sets bypass
            // to "on".
            setBuiltinParam (sendParamId (send, "bypass"), action == "off" ? "on" : "off");
        }
        else
        {
            setBuiltinParam (sendParamId (send, "mute"), action == "mute" ? "on" : "off");
        }
    }

    const auto object = selected.size() == 1 ? "the " + names[selected.front() - 1] + " bus" : juce::String ("the buses");
    juce::String reply;
    if (action == "delete")
        reply = "Removed " + object + ".";
    else if (action == "off")
        reply = "Turned off " + object + ".";
    else if (action == "on")
        reply = "Turned " + object + " back on.";
    else if (action == "mute")
        reply = "Muted " + object + ".";
    else
        reply = "Unmuted " + object + ".";
    return makeVarObject ({ { "reply", reply } });
}

// Moves a ghost unit that is on in the main chain to a free send, turning its mix into a send
// level. Leaves things alone if it is off, removed or already on a send. Calls neither saveSends
// nor ensureTurn, so it adds no undo state or change line itself.
void RackChainHost::routeGhostToSend()
{
    if (! setModuleSend || ! sendAssignments)
        return;
    auto* ghostOn = paramTree.getRawParameterValue ("ghost_on");
    if (ghostOn == nullptr || ghostOn->load() < 0.5f)
        return;
    if (removedModules && removedModules().contains ("ghost"))
        return;
    const auto assignments = sendAssignments();
    if ((int) assignments.getProperty ("ghost", 0) > 0)
        return;

    // With no send free, the ghost is switched off rather than left running in the main chain.
    const int send = lowestFreeSend (assignments);
    if (send < 0)
    {
        setPlainParameter (paramTree, "ghost_on", 0.0f);
        return;
    }

    // Used when there is no ghost_mix parameter; it works out to a level of about -14.9 dB.
    float share = 0.18f;
    if (auto* mix = paramTree.getParameter ("ghost_mix"))
    {
        const auto range = mix->getNormalisableRange();
        // The old mix has to be read before it is set to its maximum, or the share would come out
        // as 1 whatever the user had. With a range of 0 to 100, a mix of 35 gives a share of 0.35.
        const float value = paramTree.getRawParameterValue ("ghost_mix")->load();
        setPlainParameter (paramTree, "ghost_mix", range.end);
        share = juce::jlimit (0.0f, 1.0f, (value - range.start) / std::max (range.end - range.start, 0.000001f));
    }

    setModuleSend ("ghost", send);
    // Converts the share to decibels: 0.35 gives about -9.1 dB. The floor of 0.02 keeps log10 away
    // from zero, and the outer limits hold the result between -30 and -6, so a full mix gives -6
    // dB.
    const float levelDb = juce::jlimit (-30.0f, -6.0f, 20.0f * std::log10 (std::max (share, 0.02f)));
    setPlainParameter (paramTree, sendParamId (send, "level"), levelDb);
    setPlainParameter (paramTree, sendParamId (send, "mute"), 0.0f);
    setPlainParameter (paramTree, sendParamId (send, "bypass"), 0.0f);
    if (setSendName)
        setSendName (send, "Ghost");
}

} // namespace zarvik::host
