/*
 * Rebuilds the hosted plug-in rack from a decoded preset and reports how close the result comes.
 * Chain and bus entries are matched to plug-ins first; inserts are then placed in chain order,
 * followed by priority bus entries and then plain ones, so that order decides who gets the limited
 * slots. An insert that can't be hosted falls back to a built-in unit if no hosted plug-in has
 * replaced it. Built-in switches, effect order, bus levels and the lead fader wait until placement
 * is finished. Items, outcomes, buses and labels refer to each other by index, so those lists must
 * keep their order during a build.
 */
#include "presets/DecodedPresetChain.h"

#include "ai/RackChainHost.h"
#include "params/ParamSpec.h"
#include "params/Rounding.h"
#include "presets/PluginMatching.h"
#include "presets/PresetLibrary.h"
#include "processor/EffectKeys.h"

#include <cmath>
#include <optional>
#include <set>

namespace zarvik
{

double decodedSendDb (double raw, double scale)
{
    // The negated comparisons send NaN down the silent path together with zero and negative
    // values.
    if (! (scale > 0.0) || ! (raw > 0.0))
        return -90.0;
    // With a scale of 12800, raw 6400 is a gain of 0.5, about -6.0 dB, while raw 20000 is held at
    // unity, 0 dB.
    const double gain = std::min (raw / scale, 1.0);
    return gain <= 1.0e-8 ? -90.0 : 20.0 * std::log10 (gain);
}

double decodedFaderDb (double raw, double scale)
{
    // Zero and negative raw values pass this test, unlike in decodedSendDb; they give a gain of 0
    // or less, which the return line turns into -90 dB.
    if (! (scale > 0.0) || ! std::isfinite (raw))
        return -90.0;
    // With a scale of 12800, raw 12800 gives (11 - 1) / 10 = 1, or 0 dB; raw 6400 gives about
    // 0.232, or -12.7 dB; raw 16000 gives about 1.90, or +5.6 dB.
    const double gain = (std::pow (11.0, raw / scale) - 1.0) / 10.0;
    // A very large ratio overflows the power to infinity, and the second test turns that into -90
    // dB instead of an infinite level.
    return ! (gain > 1.0e-8) || ! std::isfinite (gain) ? -90.0 : 20.0 * std::log10 (gain);
}

const juce::StringArray& twoPitchBusPresets()
{
    static const juce::StringArray ids { "store.zelvo-rage-mode", "store.zelvo-melodic-nights", "store.the-quillo-preset" };
    return ids;
}

int decodedSlotBudget (const juce::String& presetId)
{
    // These two ids give up one slot and those in twoPitchBusPresets give up two; any other id, an
    // unknown one included, keeps all 16.
    if (presetId == "store.hyperpop" || presetId == "store.hyperpop-vocal-preset-stock-waves")
        return 15;
    return twoPitchBusPresets().contains (presetId) ? 14 : 16;
}

namespace
{
constexpr int decodedMostSlots = 16;
constexpr int decodedMostBuses = 8;
constexpr double decodedDefaultScale = 12800.0;

bool decodedFlag (const juce::var& entry, const char* key)
{
    // Only a real boolean counts: the number 1, the text "true" and a missing key all read as
    // false.
    const auto v = entry[key];
    return v.isBool() && (bool) v;
}

/** A number of the library, or none when the key is missing; a key of another type reads 0. */
std::optional<double> decodedNumber (const juce::var& object, const char* key)
{
    if (object.getDynamicObject() == nullptr || ! object.hasProperty (key))
        return std::nullopt;
    const auto v = object[key];
    if (v.isInt() || v.isInt64() || v.isDouble())
        if (const double d = v; std::isfinite (d))
            return d;
    // A caller's value_or default covers only a missing key. A gain scale stored as text therefore
    // reads 0, not 12800, and the send or fader computed from it becomes -90 dB.
    return 0.0;
}

juce::String decodedText (const juce::var& value)
{
    return value.isString() ? value.toString() : juce::String();
}

/** The source host's own plug-ins, which never exist here. */
bool isStockEntry (const juce::var& entry)
{
    return decodedText (entry["vendor"]).startsWith ("Image-Line");
}

int decodedPercent (double score)
{
    return (int) roundHalfEven (score * 100.0);
}

juce::var decodedTextList (const juce::StringArray& texts)
{
    juce::Array<juce::var> list;
    for (const auto& t : texts)
        list.add (t);
    return list;
}

/** What the build leaves on one matched item beside the match itself. */
struct DecodedItemOutcome
{
    // An item that gets neither a slot nor a built-in unit keeps "skipped" and an empty place in
    // the report.
    juce::String used { "skipped" }, where;
    juce::StringArray failedNames;
    /** The score the report shows; the item's own score is the one the closeness takes. */
    std::optional<double> shownScore;
};
} // namespace

} // namespace zarvik

namespace zarvik::host
{

juce::var RackChainHost::buildDecodedPresetChain (const juce::String& presetId)
{
    return buildDecodedPresetChain (presetId, presetLibrary()[presetId.toRawUTF8()]);
}

juce::var RackChainHost::buildDecodedPresetChain (const juce::String& presetId, const juce::var& preset)
{
    builtinVersionLoaded = false;

    // The output stays silent while the rack is rebuilt, however the build ends.
    struct MuteHold
    {
        explicit MuteHold (MuteGuard& g) : guard (g) { guard.raise(); }
        ~MuteHold() { guard.lower(); }
        MuteGuard& guard;
    } mute (rack.stateLoadGuard);

    // Without an object there is nothing to build: the slots are emptied and the buses reset, and
    // "decoded" being false tells the caller so.
    if (preset.getDynamicObject() == nullptr)
    {
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            removeSlot (slot);
        saveBuses();
        rack.resetBuses();
        return makeVarObject ({ { "preset", presetId },
                                { "decoded", false },
                                { "message", "This preset has no plugin chain yet, so Zuri loaded its built-in version (no hosted plugins)." } });
    }

    const double startMs = hiResClock();
    chainLoadedAtMs = startMs;

    // This runs before beginInstanceReuse, while the slots still give the plug-ins of the old rack
    // to snapshot and name.
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (auto* instance = rack.slotInstance (slot))
        {
            snapshotSlot (slot);
            ensureTurn().changeLines.add ("Slot " + juce::String (slot + 1) + ": removed " + instance->getName());
        }

    glides.clear();
    rack.beginInstanceReuse();
    // Glides and the reuse pool are put back on every way out, a throwing plug-in included.
    struct BuildScope
    {
        // The setting is copied in the initialiser list before the body turns glides off, so a
        // build begun with glides off also leaves them off. This scope is declared after the mute,
        // so it is destroyed first: the reuse pool is closed while the output is still silent.
        BuildScope (RackChainHost& h, HostedRack& r) : host (h), rack (r), gliding (h.glidesEnabled) { host.glidesEnabled = false; }
        ~BuildScope()
        {
            host.glidesEnabled = gliding;
            rack.endInstanceReuse();
        }
        RackChainHost& host;
        HostedRack& rack;
        const bool gliding;
    } scope (*this, rack);

    saveBuses();
    rack.resetBuses();
    rack.clearBusUnits();
    if (rackCleared)
        rackCleared();
    resetEffectOrder();

    std::vector<MatchItem> items;
    if (const auto* chainEntries = preset["chain"].getArray())
        for (const auto& entry : *chainEntries)
            matchPlugin (items, entry, false);

    std::vector<DecodedBus> buses;
    if (const auto* busList = preset["bus_list"].getArray())
        for (const auto& busObject : *busList)
        {
            // The cap counts accepted buses. An entry that is not an object is skipped without
            // taking a number, so an index in this list is also the bus number used in the rack.
            if (buses.size() >= (size_t) decodedMostBuses)
                break;
            if (busObject.getDynamicObject() == nullptr)
                continue;
            DecodedBus bus;
            bus.name = decodedText (busObject["name"]);
            const bool delayBus = decodedText (busObject["kind"]).containsIgnoreCase ("delay");
            // A raw send from the source host wins over the decibel fields, and only on this path
            // can a bus carry a return level of its own.
            if (const auto sendRaw = decodedNumber (busObject, "source_send_raw"))
            {
                const double scale = decodedNumber (busObject, "source_gain_scale").value_or (decodedDefaultScale);
                bus.sendDb = (float) decodedSendDb (*sendRaw, scale);
                if (const auto returnRaw = decodedNumber (busObject, "source_return_raw"))
                {
                    bus.returnDb = (float) decodedFaderDb (*returnRaw, scale);
                    bus.hasReturn = true;
                }
            }
            else
            {
                // Here the return is folded into the send: a delay bus with no send_db and a
                // return_db of -3 gets -17 - 3 = -20 dB.
                bus.sendDb = (float) (decodedNumber (busObject, "send_db").value_or (delayBus ? -17.0 : -24.0)
                                      + decodedNumber (busObject, "return_db").value_or (0.0));
            }
            bus.note = decodedText (busObject["send_note"]);
            buses.push_back (std::move (bus));
            if (const auto* plugins = busObject["plugins"].getArray())
                for (const auto& entry : *plugins)
                {
                    // The index is taken before matchPlugin appends the item. Both this and the
                    // items.back() below rely on each call adding exactly one item; otherwise the
                    // bus would point at the wrong entry.
                    buses.back().items.push_back (items.size());
                    matchPlugin (items, entry, true);
                    items.back().bus = (int) buses.size() - 1;
                }
        }

    // Labels: the kind, numbered when kinds repeat.
    juce::StringArray kinds, labels;
    for (const auto& bus : buses)
    {
        juce::StringArray names;
        for (auto i : bus.items)
            names.add (decodedText (items[i].entry["plugin"]));
        kinds.add (busKind (bus.name, names));
    }
    // Kinds of Delay, Reverb, Delay become "Delay Bus 1", "Reverb Bus" and "Delay Bus 2"; the
    // number appears only when a kind occurs more than once.
    for (int b = 0; b < kinds.size(); ++b)
    {
        int count = 0, rank = 0;
        for (int other = 0; other < kinds.size(); ++other)
            if (kinds[other] == kinds[b])
            {
                ++count;
                if (other <= b)
                    ++rank;
            }
        labels.add (kinds[b] + " Bus" + (count > 1 ? " " + juce::String (rank) : juce::String()));
    }

    // Placement works through this list of indices, leaving the items where they are, because the
    // buses and outcomes find them by position.
    std::vector<size_t> order;
    for (size_t i = 0; i < items.size(); ++i)
        if (! items[i].onBus)
            order.push_back (i);
    // The first pass takes the bus entries flagged load_priority and the second the others, each
    // pass in preset order, so priority entries get their slots first.
    for (const bool priority : { true, false })
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i].onBus && decodedFlag (items[i].entry, "load_priority") == priority)
                order.push_back (i);

    const int budget = decodedSlotBudget (presetId);
    int placed = 0, attempted = 0, failed = 0;
    // replacedUnits holds built-in units whose place a hosted plug-in took, builtinUnits those
    // that stand in for an entry, and usedOrder the order in which either kind was called on. The
    // later steps derive the enables and the effect order from the last two.
    std::set<int> replacedUnits;
    juce::StringArray builtinUnits, usedOrder, missingBusRoles, notes;
    int lastAnchor = -1;
    std::vector<DecodedItemOutcome> outcomes (items.size());
    const int pitchIndex = effectKeyIndex ("pitch");

    auto substituteNote = [&notes] (const MatchItem& item, const juce::String& used)
    {
        if (item.match == "substitute")
            notes.add (decodedText (item.entry["plugin"]) + " isn't installed: using " + used + (item.sameProduct ? " with the same settings." : " at its defaults."));
    };

    // Gives the index of the built-in unit that does an item's job, or -1 for none. A function
    // missing from the role table is treated as "other".
    auto roleUnit = [&] (const MatchItem& item)
    {
        const auto& roles = presetRoleTable();
        auto row = roles.find (item.func);
        if (row == roles.end())
            row = roles.find ("other");
        if (item.func == "comp")
        {
            // The 1176 takes what names a 76; the LA-2A stage takes the other levellers.
            const bool seventySix = decodedText (item.entry["plugin"]).containsIgnoreCase ("76");
            const int first = effectKeyIndex (seventySix ? "comp" : "comp2"), second = effectKeyIndex (seventySix ? "comp2" : "comp");
            auto unitFree = [&] (int unit) { return replacedUnits.count (unit) == 0 && ! builtinUnits.contains (effectKey (unit)); };
            if (unitFree (first))
                return first;
            if (unitFree (second))
                return second;
            if (replacedUnits.count (first) == 0)
                return first;
            return replacedUnits.count (second) == 0 ? second : -1;
        }
        return row == roles.end() || row->second.unitKey.isEmpty() ? -1 : effectKeyIndex (row->second.unitKey);
    };

    for (const auto index : order)
    {
        auto& item = items[index];
        auto& outcome = outcomes[index];
        const auto pluginName = decodedText (item.entry["plugin"]);

        if (! item.onBus)
        {
            const int unit = roleUnit (item);
            bool done = false;
            if (item.found && placed < decodedMostSlots)
            {
                // Only the first hosted plug-in for a unit takes its place. A later one with the
                // same role goes after the last anchor, so the chain order of the preset is kept.
                const bool replace = unit >= 0 && replacedUnits.count (unit) == 0;
                const int anchor = replace ? unit : lastAnchor >= 0 ? lastAnchor : unit >= 0 ? unit : pitchIndex;
                const int slot = firstFreeSlot();
                juce::String message;
                if (slot >= 0 && insertPlugin (slot, *item.found, anchor, replace, message))
                {
                    if (replace)
                        replacedUnits.insert (anchor);
                    usedOrder.addIfNotAlreadyThere (effectKey (anchor));
                    outcome.used = item.found->name;
                    outcome.where = (replace ? "in place of built-in " : "after ") + effectKey (anchor);
                    // Settings and bypass are applied before slotConfigured is called, here and in
                    // the bus branch; keep that order. The call returns the number of failures and
                    // adds to attempted by reference.
                    failed += applyPluginSettings (slot, item.entry, item.sameProduct, outcome.failedNames, attempted);
                    if (decodedFlag (item.entry, "bypassed"))
                    {
                        rack.setBypassed (slot, true);
                        notes.add (pluginName + " is bypassed in the FL project.");
                    }
                    rack.slotConfigured (slot);
                    if (item.func == "tune")
                        notes.add ("Set the key and scale in " + outcome.used + " (Auto-Tune's state is encoded in the preset, so Zuri can't read it).");
                    ++placed;
                    substituteNote (item, outcome.used);
                    lastAnchor = anchor;
                    done = true;
                }
                else
                {
                    // A failed load does not end the item's turn: done is still false, so the
                    // built-in fallback below gets its chance.
                    notes.add (item.found->name + " failed to load: " + (slot < 0 ? juce::String ("no free slot") : message));
                    item.found.reset();
                }
            }
            if (! done)
            {
                // A unit already standing in for an earlier entry may serve again. Two missing
                // plug-ins with the same role both score 0.5, while the unit is listed once.
                if (unit >= 0 && replacedUnits.count (unit) == 0)
                {
                    const auto key = effectKey (unit);
                    item.match = "builtin";
                    item.score = 0.5;
                    outcome.used = "built-in " + key;
                    outcome.where = key;
                    builtinUnits.addIfNotAlreadyThere (key);
                    usedOrder.addIfNotAlreadyThere (key);
                    // The next plug-in without a place of its own is then put after this unit, as
                    // it would be after a hosted one.
                    lastAnchor = unit;
                    const auto* info = findModuleInfo (key);
                    notes.add (pluginName + (isStockEntry (item.entry) ? " is an FL Studio stock plugin" : " isn't installed") + ": using Zuri's built-in "
                               + (info != nullptr ? juce::String (info->longName) : key) + " (set by the Zuri preset).");
                }
                else
                {
                    item.match = "none";
                    item.score = 0.0;
                    notes.add ("No home for " + pluginName + " (nothing installed does its job).");
                }
            }
            continue;
        }

        const auto& label = labels[item.bus];
        // With a budget of 14 and 14 plug-ins placed, a plain bus entry is left off, while a
        // priority entry may still use slots up to the limit of 16.
        if (! decodedFlag (item.entry, "load_priority") && placed >= budget)
        {
            item.match = "none";
            // The report shows 0, but item.score keeps the value from matching, so leaving an
            // entry off for the budget does not lower the closeness.
            outcome.shownScore = 0.0;
            notes.add (pluginName + " (on the '" + label + "' bus) left off so the pitch buses still fit.");
            continue;
        }

        juce::String message;
        const int slot = item.found && placed < decodedMostSlots ? firstFreeSlot() : -1;
        if (slot >= 0 && insertPlugin (slot, *item.found, -3, false, message))
        {
            rack.setBus (slot, item.bus);
            rack.setMix (slot, 1.0f);
            outcome.used = item.found->name;
            outcome.where = "bus '" + label + "'";
            failed += applyPluginSettings (slot, item.entry, item.sameProduct, outcome.failedNames, attempted);
            if (decodedFlag (item.entry, "bypassed"))
                rack.setBypassed (slot, true);
            rack.slotConfigured (slot);

            bool wet = false;
            // The names are tried in order until one exists and accepts full wet; one that returns
            // an error does not stop the search. A bus sits beside the dry signal, so dry sound
            // left in the plug-in would be heard twice.
            if (! decodedFlag (item.entry, "keep_plugin_mix"))
                for (const char* name : { "Mix", "Dry/Wet", "Wet/Dry", "DryWet", "Dry / Wet", "Wet" })
                    if (findHostedParam (slot, name) != nullptr && ! setHostedParam (slot, name, "norm:1").hasProperty ("error"))
                    {
                        wet = true;
                        break;
                    }
            if (! wet && (item.func == "delay" || item.func == "verb"))
                notes.add (outcome.used + " on the '" + label + "' bus: couldn't set it to 100% wet, set its mix by hand.");
            ++placed;
            substituteNote (item, outcome.used);
            continue;
        }

        // Unlike an insert, a failed bus entry claims no built-in unit. It only records a missing
        // delay or reverb role, which the loop after placement may clear again.
        const bool stock = isStockEntry (item.entry);
        item.match = "none";
        item.score = stock ? 0.5 : 0.0;
        if (item.func == "delay" || item.func == "verb")
            missingBusRoles.addIfNotAlreadyThere (item.func);
        notes.add (pluginName + " (on the '" + label + "' bus) "
                   + (stock ? juce::String ("is an FL Studio stock plugin: left off the bus.") : ! item.found ? juce::String ("isn't installed.") : "failed to load: " + message));
    }

    // Bus plug-ins that did not make it: the bus may still do the job through another plug-in.
    for (int b = 0; b < (int) buses.size(); ++b)
    {
        // The kind is worked out again from the plug-ins really on the bus, not from the preset's
        // names. One bus of the right kind clears the role for the whole preset.
        juce::StringArray names;
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot); instance != nullptr && rack.slotBus (slot) == b)
                names.add (instance->getName());
        const auto kind = busKind (buses[(size_t) b].name, names);
        if (kind == "Delay")
            missingBusRoles.removeString ("delay");
        if (kind == "Reverb")
            missingBusRoles.removeString ("verb");
    }
    for (const auto* role : { "delay", "verb" })
        if (missingBusRoles.contains (role))
            notes.add (juce::String (juce::String (role) == "delay" ? "Delay" : "Reverb") + " bus plugin isn't installed: using Zuri's built-in "
                       + (juce::String (role) == "delay" ? "delay" : "reverb") + " (set by the Zuri preset).");

    // Brings each built-in enable in line with builtinUnits. Units no entry fell back on are
    // switched off, even if the preset never mentions them, and a parameter is written only when
    // its state differs.
    for (const auto& info : moduleInfos())
    {
        if (info.enableParam == nullptr)
            continue;
        const auto* raw = paramTree.getRawParameterValue (info.enableParam);
        const auto* spec = findParamSpec (info.enableParam);
        const bool wanted = builtinUnits.contains (info.id);
        if (raw != nullptr && spec != nullptr && (raw->load() > 0.5f) != wanted)
            // An enable that is a 0/1 number rather than a switch reads no on or off word.
            setBuiltinParam (info.enableParam, spec->type == paramBool ? (wanted ? "on" : "off") : (wanted ? "1" : "0"));
    }

    // Used units come first, in chain order, and the remaining default keys follow. If comp2 and
    // then comp were used, a default of pitch, comp, comp2 becomes comp2, comp, pitch.
    auto newOrder = usedOrder;
    for (const auto& key : defaultEffectOrderKeys())
        newOrder.addIfNotAlreadyThere (key);
    if (orderHooks.getEffectOrder && orderHooks.setEffectOrder && orderHooks.getEffectOrder() != newOrder)
        reorderBuiltin (decodedTextList (newOrder));

    juce::Array<juce::var> busReports;
    for (int b = 0; b < (int) buses.size(); ++b)
    {
        const auto& bus = buses[(size_t) b];
        rack.busName[(size_t) b] = bus.name;
        rack.setBusSendDb (b, bus.sendDb);
        // Without a raw return the bus keeps the level that resetBuses left, since its return is
        // already part of the send.
        if (bus.hasReturn)
            rack.setBusReturnDb (b, bus.returnDb);
        juce::StringArray names;
        for (int slot = 0; slot < HostedRack::numSlots; ++slot)
            if (auto* instance = rack.slotInstance (slot); instance != nullptr && rack.slotBus (slot) == b)
                names.add (instance->getName());
        busReports.add (makeVarObject ({ { "bus", labels[b] }, { "send_db", bus.sendDb }, { "plugins", names.joinIntoString (" > ") } }));
        notes.add (labels[b] + ": " + (names.isEmpty() ? juce::String ("nothing installed to put on it") : names.joinIntoString (" > ")) + " at 100% wet, send "
                   + juce::String (bus.sendDb, 1) + " dB" + (bus.note.isNotEmpty() ? " (" + bus.note + ")." : juce::String (".")));
    }

    // A missing key leaves the output gain alone. With a scale of 12800, raw 10240 gives (11^0.8 -
    // 1) / 10, about 0.581, so the gain is set to about -4.7 dB.
    if (const auto raw = decodedNumber (preset, "source_lead_fader_raw"))
    {
        const double scale = decodedNumber (preset, "source_gain_scale").value_or (decodedDefaultScale);
        const double db = decodedFaderDb (*raw, scale);
        setBuiltinParam ("out_gain_db", juce::String (db, 3));
        notes.add ("Lead fader " + juce::String (db, 2) + " dB (FL raw " + juce::String ((juce::int64) std::llround (*raw)) + ").");
    }

    // The mean item score is cut by up to half for settings that failed. Scores of 1, 1, 0.5 and 0
    // average 0.625; with 10 of 40 settings failed the factor is 0.875, which gives 0.547, or 55%.
    // An empty preset scores 0.
    double closeness = 0.0;
    for (const auto& item : items)
        closeness += item.score;
    closeness = items.empty() ? 0.0 : closeness / (double) items.size();
    if (attempted > 0)
        closeness *= 1.0 - 0.5 * (double) failed / (double) attempted;
    const int percent = decodedPercent (closeness);
    ensureTurn().changeLines.add ("Built " + preset["name"].toString() + " chain (closeness " + juce::String (percent) + "%)");

    juce::Array<juce::var> itemReports;
    // The report follows the order of the preset, not the order of placement, and an insert has
    // false in place of a bus label.
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto& item = items[i];
        const auto& outcome = outcomes[i];
        itemReports.add (makeVarObject ({ { "plugin", decodedText (item.entry["plugin"]) },
                                          { "used", outcome.used },
                                          { "match", item.match },
                                          { "score", decodedPercent (outcome.shownScore.value_or (item.score)) },
                                          { "where", outcome.where },
                                          { "bus", item.onBus ? juce::var (labels[item.bus]) : juce::var (false) },
                                          { "params_failed", decodedTextList (outcome.failedNames) } }));
    }

    return makeVarObject ({ { "preset", presetId },
                            { "name", preset["name"] },
                            { "decoded", true },
                            { "source_track", preset["lead_track"] },
                            { "closeness", percent },
                            { "items", itemReports },
                            { "buses", busReports },
                            { "reused_instances", rack.reusedCount },
                            { "build_ms", juce::roundToInt (hiResClock() - startMs) },
                            { "params_set", attempted - failed },
                            { "params_failed", failed },
                            { "notes", decodedTextList (notes) } });
}

} // namespace zarvik::host
