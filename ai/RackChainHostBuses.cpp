/*
 * Creates, renames, switches and deletes the rack's send buses and fills them with hosted
 * plug-ins. addBusTool and addEffectBus read a request and either adjust a bus that is already
 * there or pass the work down through addHostedBuses and addPluginBus to addBusOfKind. A bus is in
 * use while its entry in rack.busName is not empty, and a leading "=" there marks a name to be
 * shown as written. Builders load the plug-in first, then call saveBuses, then route the slot and
 * open the bus, so a failed load changes no bus and the undo state is taken before the bus
 * changes. In built-in-only mode the work goes to addSendBuses instead.
 */
#include "ai/RackChainHost.h"

#include "ai/ChangeExplanation.h"
#include "host/PluginCatalog.h"
#include "presets/PresetLibrary.h"
#include "ui/PrefsStore.h"

#include <cmath>

namespace zarvik::host
{
namespace
{
// Limits one entry's count, so a request for 50 buses is treated as 8.
constexpr int mostBusesPerEntry = 8;
// Counted in characters, without the "=" put in front when the name is stored.
constexpr int mostNameLength = 40;
constexpr float pluginBusSendDb = -12.0f;
constexpr float blankBusSendDb = -12.0f;
constexpr float chorusBusSendDb = -18.0f;
constexpr float deletedBusSendDb = -12.0f;
constexpr float silentSendDb = -90.0f;
// The step for "more" and "less" requests, added or taken off a bus's send.
constexpr float busNudgeDb = 3.0f;

// Bus numbers can come from callers, so they are checked with this before they index rack.busName.
bool isHostedBusIndex (int bus)
{
    return bus >= 0 && bus < HostedRack::numBuses;
}

/** Lower-cased letters and digits only: how bus names and targets are compared. */
juce::String busComparable (const juce::String& text)
{
    // "Verb Bus 2" and "verb-bus 2" both become "verbbus2".
    return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789");
}

/** The level the rack holds for a send asked at `db`: it keeps sends at 0 dB or below, and
    silences them from -90 dB down. */
float heldSendDb (float db)
{
    // For example 6 becomes 0, -120 becomes -90 and -12 stays. Builders report this value, so the
    // reply agrees with what the rack holds.
    return juce::jlimit (silentSendDb, 0.0f, db);
}

juce::String oneDecimalDb (float db)
{
    return juce::String (db, 1) + " dB";
}

// Besides the lookup, this list is printed in the error when no reverb is installed.
const juce::StringArray& reverbBusCandidates()
{
    static const juce::StringArray names { "ValhallaVintageVerb", "RVerb", "ValhallaSupermassive", "ValhallaRoom", "ValhallaPlate", "H-Reverb", "Renaissance Reverb", "TrueVerb" };
    return names;
}

const juce::StringArray& delayBusCandidates()
{
    static const juce::StringArray names { "H-Delay", "SuperTap 2-Taps", "ValhallaDelay" };
    return names;
}

// The fallback for a chorus bus of its own, used when bestInstalledForKind finds nothing. Earlier
// names are preferred.
const juce::StringArray& chorusBusCandidates()
{
    static const juce::StringArray names { "ValhallaSpaceModulator", "kHs Chorus", "Fox Echo Chorus V2", "MetaFlanger", "Doubler2" };
    return names;
}

// For the chorus placed behind a reverb or delay on the same bus, with its own order of
// preference.
const juce::StringArray& chorusAfterCandidates()
{
    static const juce::StringArray names { "kHs Chorus", "ValhallaSpaceModulator", "Doubler2", "MetaFlanger" };
    return names;
}

const juce::StringArray& shimmerCandidates()
{
    static const juce::StringArray names { "ValhallaShimmer", "ValhallaSupermassive", "Shimmer" };
    return names;
}

// Plug-ins label this control differently, so callers try the names in turn and stop at the first
// that exists and accepts the value.
const juce::StringArray& dryWetControlNames()
{
    static const juce::StringArray names { "Mix", "Dry/Wet", "Wet/Dry", "DryWet", "Dry / Wet", "Wet" };
    return names;
}

/** The first candidate that is installed and that this host will load. */
std::optional<juce::PluginDescription> firstUsableOf (const juce::StringArray& names)
{
    // Each name is looked up by itself, so a candidate that is installed but can't be loaded
    // doesn't end the search; the next name gets its turn.
    for (const auto& name : names)
        if (auto found = firstInstalledOf (juce::StringArray (name)); found && PluginCatalog::isUsable (*found))
            return found;
    return std::nullopt;
}

/** The words that ask for a time effect as such rather than name a plug-in. */
bool isTimeEffectWord (const juce::String& word)
{
    // The whole text must match: "room" is a time effect word, but a plug-in's name with "room" in
    // it is not, and addEffectBus then looks for that plug-in.
    static const juce::StringArray words { "reverb", "verb",  "delay",    "echo",      "reverb bus", "delay bus", "a reverb", "a delay",
                                           "room",   "hall",  "plate",    "slapback",  "ping pong",  "tape echo", "shimmer",  "shimmer reverb" };
    return words.contains (word);
}

std::optional<float> finiteLevel (std::optional<float> level)
{
    // Turns NaN and infinity into "not given", so value_or at the callers picks the default level.
    return level && std::isfinite (*level) ? level : std::nullopt;
}
} // namespace

//==============================================================================
juce::var findBusPluginSettings (const juce::PluginDescription& description, const juce::var& presetEntry)
{
    // Takes the name up to its bracket, or the whole name when nothing stands in front of the
    // bracket, so the comparison doesn't run on an empty key.
    auto head = description.name.upToFirstOccurrenceOf ("(", false, false).trim();
    if (head.isEmpty())
        head = description.name;
    else
        head = description.name.upToFirstOccurrenceOf (" (", false, false);
    const auto wanted = normalisedName (head);

    // Walks each bus's plugins in the preset and returns the first record with the same name and
    // an object of params. A preset without such lists yields a void value, which callers test
    // with isVoid.
    if (const auto* buses = presetEntry.getProperty ("bus_list", {}).getArray())
        for (const auto& bus : *buses)
            if (const auto* plugins = bus.getProperty ("plugins", {}).getArray())
                for (const auto& record : *plugins)
                    if (normalisedName (record.getProperty ("plugin", {}).toString()) == wanted && record.getProperty ("params", {}).isObject())
                        return record;
    return {};
}

//==============================================================================
int RackChainHost::freeHostedBus() const
{
    // A bus is free only if it has no name and no loaded slot is routed to it. The second test
    // keeps a new bus from picking up plug-ins left on an unnamed one. Returns -1 when all are
    // taken.
    for (int bus = 0; bus < HostedRack::numBuses; ++bus)
    {
        if (rack.busName[(size_t) bus].isNotEmpty())
            continue;
        bool used = false;
        for (int slot = 0; slot < HostedRack::numSlots && ! used; ++slot)
            used = rack.slotInstance (slot) != nullptr && rack.slotBus (slot) == bus;
        if (! used)
            return bus;
    }
    return -1;
}

void RackChainHost::openHostedBus (int bus, const juce::String& storedName, float sendDb)
{
    // Setting the name is what marks the bus as used. The other settings are put back to neutral
    // so that nothing from an earlier use carries over. Callers run saveBuses first, as this
    // overwrites the state that undo needs.
    rack.busName[(size_t) bus] = storedName;
    rack.setBusSendDb (bus, sendDb);
    rack.setBusReturnDb (bus, 0.0f);
    rack.setBusPre (bus, false);
    rack.setBusMute (bus, false);
    rack.setBusSolo (bus, false);
    rack.setBusBypassed (bus, false);
}

// A send bus is added to the direct sound, so any dry signal passing through the plug-in would
// double it. "norm:1" sets the control to the top of its range; a control that rejects it is
// passed over for the next name. If none accepts, the plug-in stays as it is.
void RackChainHost::makeFullyWet (int slot)
{
    for (const auto& name : dryWetControlNames())
        if (findHostedParam (slot, name) != nullptr && ! setHostedParam (slot, name, "norm:1").hasProperty ("error"))
            return;
}

// Builds a blank, chorus, delay or reverb bus. Kinds are tested in the order blank, chorus, delay,
// and any other word, such as "plate", ends up as a reverb. withChorus affects only the delay and
// reverb buses.
juce::var RackChainHost::addBusOfKind (const juce::String& word, bool withChorus, std::optional<float> sendDb)
{
    const bool delay = word.containsIgnoreCase ("delay") || word.containsIgnoreCase ("echo");
    const int bus = freeHostedBus();
    if (bus < 0)
        return errorResult ("All " + juce::String (HostedRack::numBuses) + " send buses are in use; remove one first");
    const auto level = finiteLevel (sendDb);
    const auto slotsInUse = "All " + juce::String (HostedRack::numSlots) + " hosted slots are in use";

    if (word.containsIgnoreCase ("blank") || word.containsIgnoreCase ("empty"))
    {
        // No plug-in is involved here, so the bus state can be saved straight away. The stored
        // name is "Blank" while replies say "Blank Bus".
        saveBuses();
        openHostedBus (bus, "Blank", blankBusSendDb);
        ensureTurn().changeLines.add ("Bus 'Blank Bus' added (empty, send " + oneDecimalDb (blankBusSendDb) + ")");
        return makeVarObject ({ { "bus", bus }, { "name", "Blank Bus" }, { "send_db", blankBusSendDb } });
    }

    if (word.containsIgnoreCase ("chorus"))
    {
        auto chorus = bestInstalledForKind ("chorus");
        if (! chorus)
            chorus = firstUsableOf (chorusBusCandidates());
        if (! chorus)
            return errorResult ("No chorus plugin installed");
        // The slot is looked for only once a plug-in is known, so a missing plug-in is reported
        // before a full rack.
        const int slot = firstFreeSlot();
        if (slot < 0)
            return errorResult (slotsInUse);
        juce::String error;
        if (! insertPlugin (slot, *chorus, -1, false, error))
            return errorResult (error);
        saveBuses();
        rack.setBus (slot, bus);
        // There are two mixes: the slot's own, set here, and the plug-in's control, set on the
        // next line. Both have to be fully wet for the bus to carry effect only.
        rack.setMix (slot, 1.0f);
        makeFullyWet (slot);
        const float held = heldSendDb (level.value_or (chorusBusSendDb));
        openHostedBus (bus, "Chorus Bus", held);
        ensureTurn().changeLines.add ("Bus 'Chorus Bus': " + chorus->name + " 100% wet, send " + oneDecimalDb (held));
        return makeVarObject ({ { "bus", bus }, { "name", "Chorus Bus" }, { "plugin", chorus->name }, { "slot", slot }, { "send_db", held } });
    }

    // The same choice feeds both the lookup and the list of tried names in the error.
    const auto& candidates = delay ? delayBusCandidates() : reverbBusCandidates();
    const auto effect = firstInstalledOf (candidates);
    if (! effect)
        return errorResult (juce::String ("No ") + (delay ? "delay" : "reverb") + " plugin installed (tried " + candidates.joinIntoString (", ") + ")");

    // One preset is asked first; only if it has no settings for this plug-in is the rest of the
    // library searched, where the first match wins. With no match the plug-in keeps its defaults.
    auto settings = findBusPluginSettings (*effect, presetLibrary().getProperty ("store.the-quillo-preset", {}));
    if (settings.isVoid())
        if (auto* entries = presetLibrary().getDynamicObject())
            for (const auto& entry : entries->getProperties())
                if (settings = findBusPluginSettings (*effect, entry.value); ! settings.isVoid())
                    break;

    const int slot = firstFreeSlot();
    if (slot < 0)
        return errorResult (slotsInUse);
    juce::String error;
    if (! insertPlugin (slot, *effect, -1, false, error))
        return errorResult (error);
    // Saved after the load and before the slot is routed, so the undo state holds the buses
    // without this one.
    saveBuses();
    rack.setBus (slot, bus);
    rack.setMix (slot, 1.0f);
    if (! settings.isVoid())
    {
        juce::StringArray failed;
        int attempts = 0;
        applyPluginSettings (slot, settings, true, failed, attempts);
    }
    // Has to follow the preset settings, because those may carry a mix value of their own that
    // would let dry signal back in.
    makeFullyWet (slot);

    const juce::String name = delay ? "Delay Bus" : "Verb Bus";
    const float preference = (float) (double) ui::PrefsStore::get (delay ? "defaultDelaySendDb" : "defaultVerbSendDb", delay ? -17.0 : -24.0);
    // The asked level comes first, then the stored preference, then the fixed default if the
    // preference isn't a finite number. A delay with no asked level and no preference gets -17 dB,
    // a reverb -24 dB.
    const float held = heldSendDb (level.value_or (std::isfinite (preference) ? preference : (delay ? -17.0f : -24.0f)));
    openHostedBus (bus, name, held);
    ensureTurn().changeLines.add ("Bus '" + name + "': " + effect->name + " 100% wet"
                                  + (settings.isVoid() ? juce::String (" at its defaults") : " with his " + settings.getProperty ("plugin", {}).toString() + " settings")
                                  + ", send " + oneDecimalDb (held));

    // Stays void when no chorus was asked for. The bus is already open by now, so trouble with the
    // chorus doesn't take the bus away.
    juce::var chorusResult;
    if (withChorus)
    {
        const auto chorus = firstInstalledOf (chorusAfterCandidates());
        const int chorusSlot = firstFreeSlot();
        if (! chorus || chorusSlot < 0)
        {
            chorusResult = errorResult ("No chorus plugin installed (tried " + chorusAfterCandidates().joinIntoString (", ") + ")");
        }
        else if (juce::String chorusError; insertPlugin (chorusSlot, *chorus, -1, false, chorusError))
        {
            rack.setBus (chorusSlot, bus);
            // Orders are saved before the move so that undo can put them back. Moving to -1 makes
            // the chorus last, which puts it after the reverb or delay on the bus.
            saveSlotOrders();
            rack.moveSlot (chorusSlot, -1);
            bool ownMix = false;
            for (const auto& control : dryWetControlNames())
                if (findHostedParam (chorusSlot, control) != nullptr && ! setHostedParam (chorusSlot, control, "50").hasProperty ("error"))
                {
                    ownMix = true;
                    break;
                }
            // The 50% is applied in one place only. If the plug-in's control took it, the slot
            // stays at 1.0; otherwise the slot mixes at 0.5. Using both would leave 0.5 x 0.5, a
            // quarter of the effect.
            rack.setMix (chorusSlot, ownMix ? 1.0f : 0.5f);
            ensureTurn().changeLines.add ("Bus '" + name + "': " + chorus->name + " after " + effect->name + " at 50% mix" + (ownMix ? "" : " (slot mix)"));
            chorusResult = makeVarObject ({ { "slot", chorusSlot }, { "plugin", chorus->name }, { "mix", ownMix ? "plugin Mix 50%" : "slot mix 50%" } });
        }
    }

    // "his_settings" tells whether a preset record was found for the plug-in, not how many of its
    // values were accepted.
    return makeVarObject ({ { "bus", bus },
                            { "name", name },
                            { "plugin", effect->name },
                            { "slot", slot },
                            { "send_db", held },
                            { "his_settings", ! settings.isVoid() },
                            { "chorus", chorusResult } });
}

// Opens one bus from free text. General words go to addBusOfKind; other text is looked up as an
// installed plug-in, and the bus is named after it.
juce::var RackChainHost::addPluginBus (const juce::String& wordText, std::optional<float> sendDb)
{
    auto word = wordText.trim();
    // Drops a leading "kiv " so that text with and without it gives the same key.
    auto keyOf = [] (const juce::String& text)
    {
        auto lower = text.toLowerCase();
        if (lower.startsWith ("kiv "))
            lower = lower.substring (4).trim();
        return normalisedName (lower);
    };
    auto key = keyOf (word);
    // Also accepts a plain plural, so "delays" counts as "delay".
    auto isOneOf = [&key] (std::initializer_list<const char*> words)
    {
        for (const char* w : words)
            if (key == w || key == juce::String (w) + "s")
                return true;
        return false;
    };

    // Text that leaves no key, such as an empty string, asks for an empty bus.
    if (key.isEmpty() || key == "blank" || key == "empty")
        return addBusOfKind ("blank", false, sendDb);
    if (isOneOf ({ "reverb", "verb", "room", "hall", "plate" }))
        return addBusOfKind ("reverb", false, sendDb);
    if (isOneOf ({ "delay", "echo" }))
        return addBusOfKind ("delay", false, sendDb);
    // Shimmer needs a plug-in that can do it. If one is usable, its name replaces the word and the
    // named path below takes over, with the key worked out again to match; if not, an ordinary
    // reverb bus is made.
    if (key.contains ("shimmer"))
    {
        const auto shimmer = firstUsableOf (shimmerCandidates());
        if (! shimmer)
            return addBusOfKind ("reverb", false, sendDb);
        word = shimmer->name;
        key = keyOf (word);
    }
    if (key == "chorus")
        return addBusOfKind ("chorus", false, sendDb);

    const auto found = findInstalledPlugin (word);
    // Being installed is not enough: the catalogue must also accept the plug-in as usable, or the
    // answer is the same as for a missing one.
    if (! found || ! PluginCatalog::isUsable (*found))
        return notInstalledResult (word);

    // Makes a short name for the bus: the bracket, a leading "KIV " and a closing "V2" go, so "Fox
    // Echo Chorus V2" gives "Fox Echo Chorus". A name that starts with its bracket is kept whole.
    auto cleaned = found->name.upToFirstOccurrenceOf (" (", false, false);
    if (cleaned.isEmpty())
        cleaned = found->name;
    if (cleaned.startsWithIgnoreCase ("KIV "))
        cleaned = cleaned.substring (4);
    if (cleaned.endsWith (" v2") || cleaned.endsWith (" V2"))
        cleaned = cleaned.dropLastCharacters (2).trim();

    // Bus and slot are both found before loading, so a full rack is reported without a plug-in
    // having been loaded.
    const int bus = freeHostedBus();
    if (bus < 0)
        return errorResult ("All " + juce::String (HostedRack::numBuses) + " send buses are in use; remove one first");
    const int slot = firstFreeSlot();
    if (slot < 0)
        return errorResult ("All " + juce::String (HostedRack::numSlots) + " hosted slots are in use");
    juce::String error;
    if (! insertPlugin (slot, *found, -1, false, error))
        return errorResult (error);
    // Taken once the plug-in is in: a failed load leaves no bus and nothing to undo.
    saveBuses();
    rack.setBus (slot, bus);
    rack.setMix (slot, 1.0f);
    makeFullyWet (slot);

    auto name = cleaned + " Bus";
    // Stored names of this sort begin with "=", so the candidate is compared with it in front. The
    // bus being built is left out of the comparison.
    auto takenByOther = [this, bus] (const juce::String& candidate)
    {
        for (int other = 0; other < HostedRack::numBuses; ++other)
            if (other != bus && rack.busName[(size_t) other] == "=" + candidate)
                return true;
        return false;
    };
    // The second bus of a plug-in becomes "... Bus 2", the third "... Bus 3". The loop ends
    // because there are only numBuses names to collide with.
    for (int n = 2; takenByOther (name); ++n)
        name = cleaned + " Bus " + juce::String (n);

    const float held = heldSendDb (finiteLevel (sendDb).value_or (pluginBusSendDb));
    // The "=" makes the name count as given, so applyBusAction can match it as written.
    openHostedBus (bus, "=" + name, held);
    ensureTurn().changeLines.add ("Bus '" + name + "': " + found->name + " 100% wet, send " + oneDecimalDb (held));
    return makeVarObject ({ { "bus", bus }, { "name", name }, { "plugin", found->name }, { "slot", slot }, { "send_db", held } });
}

// Works through a list of { effect, count } entries, making buses one at a time with addPluginBus,
// and gathers a single spoken reply. One entry's failure doesn't stop the entries after it, and
// buses already made are kept.
juce::var RackChainHost::addHostedBuses (const juce::var& list, std::optional<float> sendDb)
{
    juce::Array<juce::var> buses;
    juce::StringArray phrases;
    juce::String firstError;
    int asked = 0;

    if (const auto* entries = list.getArray())
        for (const auto& entry : *entries)
        {
            auto effect = entry.getProperty ("effect", {}).toString().trim();
            if (effect.isEmpty())
                effect = "blank";
            int count = 1;
            if (entry.hasProperty ("count"))
            {
                const double asked1 = entry.getProperty ("count", 1);
                // Limited while still a double, because converting a value too large for int is
                // undefined. 0 becomes 1, 2.7 becomes 2, and NaN becomes 1.
                count = std::isfinite (asked1) ? (int) juce::jlimit (1.0, (double) mostBusesPerEntry, asked1) : 1;
            }
            // Adds the limited count, so the "Only x of y" reply compares with what was really
            // attempted.
            asked += count;

            juce::String label;
            int made = 0;
            for (int i = 0; i < count; ++i)
            {
                const auto result = addPluginBus (effect, sendDb);
                if (result.hasProperty ("error"))
                {
                    // Only the first error is kept for the reply. The break gives up on this
                    // entry, since its next copy would be the same request again.
                    if (firstError.isEmpty())
                        firstError = result.getProperty ("error", {}).toString();
                    break;
                }
                buses.add (result);
                ++made;
                // The label comes from the entry's first bus and speaks for all of them, so a
                // closing number is cut: "H-Delay Bus 2" becomes "H-Delay Bus".
                if (label.isEmpty())
                {
                    const int bus = result.getProperty ("bus", -1);
                    const auto stored = isHostedBusIndex (bus) ? rack.busName[(size_t) bus] : juce::String();
                    label = stored.startsWith ("=") ? stored.substring (1).trim() : hostedBusName (bus);
                    while (label.isNotEmpty() && (juce::CharacterFunctions::isDigit (label.getLastCharacter()) || label.getLastCharacter() == ' '))
                        label = label.dropLastCharacters (1);
                }
            }
            if (made == 0)
                continue;

            // Gives "a bus" or "3 buses" for blank ones, "an" or "a" by the label's first letter
            // for a single bus, and for several "2 H-Delay Buses", where " Bus" is cut before the
            // plural is added.
            const auto comparable = normalisedName (effect);
            if (comparable == "blank" || comparable == "empty" || label == "Blank Bus" || label == "Blank")
                phrases.add (made == 1 ? juce::String ("a bus") : juce::String (made) + " buses");
            else if (made == 1)
                phrases.add ((juce::String ("AEIOaeio").containsChar (label[0]) ? "an " : "a ") + label);
            else
                phrases.add (juce::String (made) + " " + label.upToFirstOccurrenceOf (" Bus", false, false) + " Buses");
        }

    // An empty or missing list arrives here with no error text, hence the second message.
    if (buses.isEmpty())
        return errorResult (firstError.isNotEmpty() ? firstError : juce::String ("Nothing to add"));

    auto reply = "I added " + ai::joinWithAnd (phrases) + ".";
    // With 5 asked and 3 made, the reply ends in "(Only 3 of 5: ...)" and the first error.
    if (buses.size() < asked)
        reply += " (Only " + juce::String (buses.size()) + " of " + juce::String (asked) + ": " + firstError + ")";

    auto* object = new juce::DynamicObject();
    // The var takes hold of the new object at once and shares its ownership; object stays valid
    // for as long as result does.
    juce::var result (object);
    // For a single bus its own fields, such as "bus" and "slot", are also copied to the top level,
    // so a caller can read them without opening the list.
    if (buses.size() == 1)
        if (auto* only = buses.getReference (0).getDynamicObject())
            for (const auto& property : only->getProperties())
                object->setProperty (property.name, property.value);
    object->setProperty ("buses", buses);
    object->setProperty ("count", buses.size());
    object->setProperty ("asked", asked);
    object->setProperty ("reply", reply);
    return result;
}

// Wraps one effect as a list of one entry, so single and multiple requests share the same
// counting, errors and reply.
juce::var RackChainHost::addHostedBusEffect (const juce::String& effect, int count, std::optional<float> sendDb)
{
    juce::Array<juce::var> list;
    list.add (makeVarObject ({ { "effect", effect }, { "count", count } }));
    return addHostedBuses (list, sendDb);
}

//==============================================================================
juce::var RackChainHost::addBusTool (const juce::var& args)
{
    // Gives a void value when args is no object or the key is missing, which the tests below treat
    // as "not given".
    auto arg = [&args] (const char* key) { return args.isObject() ? args.getProperty (key, {}) : juce::var(); };

    const auto request = ensureTurn().request.toLowerCase();
    // "Put the reverb before the compressor" is about order, not about a new bus, so the built-in
    // reverb is moved instead. Any mention of " bus" turns this off, and an empty answer from
    // moveModule lets the normal path go on.
    if ((request.contains ("before") || request.contains ("in front")) && request.contains ("verb") && ! request.contains (" bus"))
        if (const auto moved = moveModule ("reverb", "before compressor"); moved.isNotEmpty())
        {
            // moveModule answers in words only, so whether something changed is read from its
            // phrases. Changing the wording there changes this result.
            const bool unchanged = moved.containsIgnoreCase ("can't") || moved.containsIgnoreCase ("already") || moved.containsIgnoreCase ("don't see");
            return makeVarObject ({ { "reply", moved }, { "unchanged", unchanged } });
        }

    const auto chorusArg = arg ("chorus");
    // The flag may come as text or as a real boolean; as text, only "true" in any case counts.
    const bool withChorus = chorusArg.isString() ? chorusArg.toString().equalsIgnoreCase ("true") : (bool) chorusArg;
    std::optional<float> sendDb;
    // Text is ignored and the level counts as not given. The wide limits keep a huge double within
    // float's range; heldSendDb narrows it to -90..0 later.
    if (const auto level = arg ("send_db"); ! level.isVoid() && ! level.isString())
        if (const double db = level; std::isfinite (db))
            sendDb = (float) juce::jlimit (-1000.0, 1000.0, db);
    int count = 1;
    if (const auto asked = arg ("count"); ! asked.isVoid())
    {
        const double n = asked;
        count = std::isfinite (n) ? (int) juce::jlimit (1.0, (double) mostBusesPerEntry, n) : 1;
    }

    const auto list = arg ("buses");
    const bool hasList = list.isArray() && list.size() > 0;
    const bool builtin = builtinOnly();
    // A list is an explicit request for new buses, so it skips the checks below that would change
    // an existing bus instead.
    if (hasList && ! builtin)
        return addHostedBuses (list, sendDb);

    auto effect = arg ("effect").toString().trim();
    if (effect.isEmpty())
        effect = arg ("kind").toString().trim();
    if (effect.isEmpty())
        effect = "blank";

    // Punctuation becomes spaces and a space is put at each end, so whole words can be found
    // anywhere: "more reverb!" contains " more " even though it starts the sentence.
    auto padded = request;
    for (const char* mark : { ",", ".", "!", "?" })
        padded = padded.replace (mark, " ");
    padded = " " + padded + " ";
    const auto space = spaceEffectKind (effect);

    // A request that reads as an edit, and doesn't mention a bus, changes the plug-in that is
    // already there. The edit's kind must equal the kind of the effect asked for, so an edit to
    // the delay isn't applied when the call asks for a reverb.
    if (const auto edit = parseTimeEffectEdit (ensureTurn().request); edit.isObject() && ! padded.contains (" bus"))
    {
        const auto kind = edit.getProperty ("kind", {}).toString();
        if (const int slot = hostedSlotOfKind (kind); slot >= 0 && space == kind.toLowerCase())
        {
            auto edited = applyTimeEffectEdit (slot, edit.getProperty ("what", {}).toString(), edit.getProperty ("value", {}).toString());
            if (auto* object = edited.getDynamicObject())
                object->setProperty ("note", "The " + hostedBusName (rack.slotBus (slot)) + " is already there: changed it instead of adding a bus");
            return edited;
        }
    }

    const juce::String label = space == "reverb" ? "Reverb" : space == "delay" ? "Delay" : "";
    // "More reverb" with a reverb bus present raises that bus's send rather than adding a second
    // one. The level in the result is read back after the change.
    if (label.isNotEmpty() && ! padded.contains (" bus") && (padded.contains (" more ") || padded.contains (" less ")))
        if (const int bus = hostedBusOfKind (label); bus >= 0)
        {
            const bool less = padded.contains (" less ");
            nudgeBusSend (bus, less ? -busNudgeDb : busNudgeDb);
            const auto name = hostedBusName (bus);
            return makeVarObject ({ { "bus", name }, { "send_db", rack.busSendDb (bus) }, { "reply", "I turned the " + name + (less ? " down." : " up.") } });
        }

    if (builtin)
    {
        // addSendBuses takes a list, so a single effect is wrapped into one. A list given by the
        // caller is passed on as it is.
        juce::var entries = list;
        if (! hasList)
        {
            juce::Array<juce::var> one;
            one.add (makeVarObject ({ { "effect", effect }, { "count", count } }));
            entries = juce::var (one);
        }
        return addSendBuses (entries, withChorus);
    }

    // Only addBusOfKind can put a chorus behind the effect, so a single bus with chorus goes
    // straight to it.
    if (count == 1 && withChorus)
        return addBusOfKind (effect, true, sendDb);
    return addHostedBusEffect (effect, count, sendDb);
}

// Adds a bus for an effect named in a chat request, but first looks for a bus that already does
// the job. Plain words such as "reverb" and names of particular plug-ins take different paths.
juce::var RackChainHost::addEffectBus (const juce::String& effect)
{
    const auto kind = spaceEffectKind (effect);
    if (builtinOnly() && kind.isNotEmpty())
    {
        juce::Array<juce::var> one;
        one.add (makeVarObject ({ { "effect", kind }, { "count", 1 } }));
        return addSendBuses (one, false);
    }

    const auto word = effect.toLowerCase().trim();
    const bool timeKind = kind == "reverb" || kind == "delay";
    if (timeKind && isTimeEffectWord (word))
    {
        // With a matching bus present nothing is added: "more" or "less" in the request moves its
        // send by 3 dB, and otherwise the answer is marked unchanged. With none, control goes on
        // to the last line.
        if (const int bus = hostedBusOfKind (kind == "reverb" ? "Reverb" : "Delay"); bus >= 0)
        {
            auto request = ensureTurn().request.toLowerCase();
            for (const char* mark : { ",", ".", "!", "?" })
                request = request.replace (mark, " ");
            request = " " + request + " ";
            const auto name = hostedBusName (bus);
            if (request.contains (" more ") || request.contains (" less "))
            {
                nudgeBusSend (bus, request.contains (" less ") ? -busNudgeDb : busNudgeDb);
                return makeVarObject ({ { "bus", name }, { "send_db", rack.busSendDb (bus) } });
            }
            return makeVarObject ({ { "bus", name }, { "unchanged", true }, { "note", "The " + name + " already does this: nothing added. Raise its send for more." } });
        }
    }
    else if (timeKind)
    {
        // The text has a reverb or delay kind but is more than a plain word, so it may name a
        // plug-in. An exact id is tried before the looser resolve.
        const auto* catalog = PluginCatalog::shared();
        auto found = catalog->findById (effect);
        if (! found)
            found = catalog->resolve (effect);
        const auto keep = [] (const juce::String& text) { return text.toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789/"); };
        // The found name must contain the asked text, compared without case, spaces or
        // punctuation, so a loose match isn't loaded by mistake. Names that stand for a built-in
        // unit are left to the general path below.
        if (found && keep (found->name).contains (keep (effect.upToFirstOccurrenceOf (" (", false, false))) && kivPluginUnit (found->name).isEmpty())
            return addPluginBus (found->name, std::nullopt);
    }
    return addHostedBusEffect (kind.isNotEmpty() ? kind : effect, 1, std::nullopt);
}

//==============================================================================
juce::var RackChainHost::renameBus (int bus, const juce::String& nameText)
{
    // An unnamed bus is not in use, so it can't be renamed.
    if (! isHostedBusIndex (bus) || rack.busName[(size_t) bus].isEmpty())
        return errorResult ("No bus " + juce::String (bus));

    const auto name = nameText.trim().substring (0, mostNameLength);
    saveBuses();
    if (name.isNotEmpty())
    {
        // The "=" marks the name as the user's own, which applyBusAction strips again before
        // comparing.
        rack.busName[(size_t) bus] = "=" + name;
    }
    else
    {
        // An empty name takes the user's name away: the bus is named after the kind of its
        // plug-ins again, or "Blank" if it holds none.
        juce::StringArray plugins;
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot); instance != nullptr && rack.slotBus (slot) == bus)
                plugins.add (instance->getName());
        rack.busName[(size_t) bus] = plugins.isEmpty() ? juce::String ("Blank") : busKind ({}, plugins) + " Bus";
    }
    ensureTurn().changeLines.add ("Bus renamed to '" + hostedBusName (bus) + "'");
    return makeVarObject ({ { "bus", bus }, { "name", hostedBusName (bus) } });
}

// Switches on, switches off or deletes the buses that a target word picks, or adds one. The
// selection is complete before anything changes, and an unknown action or an empty selection
// returns an error with the buses untouched.
juce::var RackChainHost::applyBusAction (const juce::String& action, const juce::String& target, const juce::String& userName)
{
    auto t = target.toLowerCase().trim();
    // Gives only names stored with "="; for the automatic ones it returns an empty string.
    auto userNameOf = [this] (int bus)
    {
        const auto& stored = rack.busName[(size_t) bus];
        return stored.startsWith ("=") ? stored.substring (1).trim() : juce::String();
    };

    // If some bus bears the given user name, that name replaces the target, so it is picked by
    // name and not by kind. An add is left out because there the target says what to create.
    if (userName.isNotEmpty() && action != "add")
        for (int bus = 0; bus < HostedRack::numBuses; ++bus)
            if (rack.busName[(size_t) bus].isNotEmpty() && busComparable (userNameOf (bus)) == busComparable (userName))
            {
                t = userName.toLowerCase();
                break;
            }

    if (action == "add")
        return addHostedBusEffect (t.isNotEmpty() ? t : juce::String ("blank"), 1, std::nullopt);

    // No target at all means every bus in use, for deleting as well as for switching.
    const bool all = t.isEmpty() || t == "all" || t == "buses" || t == "every";
    juce::String kindWord;
    if (t == "reverb" || t == "verb")
        kindWord = "Reverb";
    else if (t == "delay" || t == "echo")
        kindWord = "Delay";
    else if (t == "chorus")
        kindWord = "Chorus";
    else if (t == "blank")
        kindWord = "Blank";

    const auto wanted = busComparable (t);
    // Lets the word "Bus" be left out: the target "vocal" also matches a bus called "Vocal Bus".
    const auto wantedBus = busComparable (t + " bus");
    juce::Array<juce::var> selected;
    juce::StringArray names;
    for (int bus = 0; bus < HostedRack::numBuses; ++bus)
    {
        const auto& stored = rack.busName[(size_t) bus];
        if (stored.isEmpty())
            continue;
        const auto user = userNameOf (bus);
        juce::StringArray plugins;
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot); instance != nullptr && rack.slotBus (slot) == bus)
                plugins.add (instance->getName());
        // A user's name says nothing dependable about the effect, so for such a bus the kind is
        // worked out from the plug-ins alone.
        const auto kind = busKind (user.isEmpty() ? stored : juce::String(), plugins);
        const auto shown = hostedBusName (bus);

        bool pick = all;
        if (! pick)
        {
            // The user's name is compared first. After that a kind word such as "verb" picks all
            // buses of that kind, including ones the user has named, while other words are
            // compared with the shown name and the kind.
            if (user.isNotEmpty() && (busComparable (user) == wanted || busComparable (user) == wantedBus))
                pick = true;
            else if (kindWord.isNotEmpty())
                pick = kind == kindWord;
            else
                pick = busComparable (shown) == wanted || busComparable (shown) == wantedBus || busComparable (kind) == wanted;
        }
        if (pick)
        {
            selected.add (bus);
            names.add (user.isNotEmpty() ? user : shown);
        }
    }

    if (selected.isEmpty())
        return errorResult (all ? juce::String ("There are no buses") : "No bus called '" + target + "'");
    if (action != "delete" && action != "on" && action != "off")
        return errorResult ("Unknown bus action " + action);

    const auto object = selected.size() == 1 ? "the " + names[0] : juce::String ("the buses");
    juce::String reply;
    if (action == "delete")
    {
        // deleteBus saves the state and notes the change for each bus itself, so this branch does
        // neither.
        for (int i = selected.size(); --i >= 0;)
            deleteBus ((int) selected.getReference (i));
        reply = "I removed " + object + ".";
    }
    else
    {
        // One save before the loop covers all the switched buses, and one change line describes
        // them together.
        saveBuses();
        for (const auto& bus : selected)
            rack.setBusBypassed ((int) bus, action == "off");
        reply = (action == "off" ? "I turned off " : "I turned on ") + object + ".";
        ensureTurn().changeLines.add (reply);
    }
    return makeVarObject ({ { "action", action }, { "buses", selected }, { "names", names.joinIntoString (", ") }, { "reply", reply } });
}

// Empties a bus completely: its plug-ins are removed from their slots and its settings put back,
// after which freeHostedBus can hand it out again.
juce::var RackChainHost::deleteBus (int bus)
{
    if (! isHostedBusIndex (bus) || rack.busName[(size_t) bus].isEmpty())
        return errorResult ("No bus " + juce::String (bus));

    // Both the name and the bus state are taken before anything is cleared; the change line needs
    // the old name and undo the old state.
    const auto name = hostedBusName (bus);
    saveBuses();
    int removed = 0;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (rack.slotInstance (slot) != nullptr && rack.slotBus (slot) == bus)
        {
            // The snapshot has to come before the removal, since the slot's plug-in is gone
            // afterwards.
            snapshotSlot (slot);
            removeSlot (slot);
            ++removed;
        }

    // Clearing the name is what takes the bus out of use; by now no loaded slot should be routed
    // to it, the other condition for being free.
    rack.busName[(size_t) bus] = {};
    rack.setBusSendDb (bus, deletedBusSendDb);
    rack.setBusReturnDb (bus, 0.0f);
    rack.setBusPre (bus, false);
    rack.setBusBypassed (bus, false);
    rack.setBusMute (bus, false);
    rack.setBusSolo (bus, false);
    ensureTurn().changeLines.add ("Deleted " + name + " (" + juce::String (removed) + " plugin" + (removed == 1 ? "" : "s") + ")");
    return makeVarObject ({ { "bus", bus }, { "deleted", name }, { "plugins_removed", removed } });
}

} // namespace zarvik::host
