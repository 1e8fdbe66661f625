/*
 * Reports how much of a preset's plug-in chain this machine can play, before loading and after.
 * presetAvailability gathers the entries from a session document or, failing that, from the preset
 * library, passes each through addAvailabilityItem and sums them up by distinct name into a mode.
 * loadPresetSnapshot instead compares a document with the plug-ins now in the rack and gives a
 * closeness in percent. Both return plain objects and leave the rack as it is.
 */
#include "presets/PresetAvailability.h"

#include "ai/RackChainHost.h"
#include "params/ParamSpec.h"
#include "presets/PluginMatching.h"
#include "presets/PresetLibrary.h"
#include "ui/PrefsStore.h"

#include <cmath>

namespace zarvik
{
namespace
{
/** The name a plug-in is shown by: up to its first " (", trimmed. */
juce::String availabilityDisplayName (const juce::String& name)
{
    return name.upToFirstOccurrenceOf (" (", false, false).trim();
}

/** A plug-in description from a session entry's "desc" XML; empty when it does not parse. */
juce::PluginDescription availabilityDescription (const juce::var& desc)
{
    juce::PluginDescription d;
    if (desc.isString())
        if (auto xml = juce::parseXML (desc.toString()))
            if (! d.loadFromXml (*xml))
                d = {};
    return d;
}

/** The plug-in name of a session entry: its description's, else its identifier text. */
juce::String availabilityEntryName (const juce::var& entry, const juce::PluginDescription& d)
{
    if (d.name.isNotEmpty())
        return d.name;
    // The identifier keeps an entry in the count when its description is unusable; without either,
    // the name is empty and callers pass the entry over.
    return entry["id"].isString() ? entry["id"].toString() : juce::String();
}

// Used by both reports, so they agree on which session entries stand for a plug-in.
bool availabilityIsPluginEntry (const juce::var& entry)
{
    return entry.getDynamicObject() != nullptr && ! entry.hasProperty ("blankBus");
}
} // namespace

const char* const embeddedPresetId = "store.ozzo-grae-vocal-template";

juce::var embeddedPresetJson (const juce::String& presetId)
{
    if (presetId != embeddedPresetId)
        return {};
    // Parsed at the first request and kept. Copies of a juce::var share the object behind them, so
    // a caller that changes the result changes it for later callers too.
    static const juce::var document = juce::JSON::parse (juce::String::fromUTF8 (reinterpret_cast<const char*> (detail::embeddedPresetText), detail::embeddedPresetTextSize));
    return document;
}

void addAvailabilityItem (juce::Array<juce::var>& items, const juce::String& name, const juce::String& maker, const juce::String& func, bool onBus)
{
    // Names served by built-in units and the source host's own plug-ins are left out, so they
    // count neither as installed nor as missing. "Fruity" is matched in any case, the maker's name
    // only as spelled.
    if (name.isEmpty() || pluginCatalogueForm (name).startsWith ("kiv") || host::kivPluginUnit (name).isNotEmpty() || maker.startsWith ("Image-Line")
        || name.startsWithIgnoreCase ("Fruity"))
        return;

    // A unit tied to the plug-in itself wins over the one for its role. Session entries come with
    // an empty func, so for them the module stays empty when the first lookup finds none.
    auto module = host::unitForPlugin (name);
    if (module.isEmpty() && func.isNotEmpty())
        if (const auto role = presetRoleTable().find (func); role != presetRoleTable().end())
            module = role->second.unitKey;

    const auto display = availabilityDisplayName (name);
    // The search uses the canonical name while the item shows the preset's own: "RComp" is listed,
    // "RCompressor" is looked for.
    auto canonical = display;
    if (const auto it = pluginEquivalents().find (display); it != pluginEquivalents().end())
        canonical = it->second;

    bool installed = false;
    // One installed candidate is enough, so a preset naming "Pro-Q 2" counts as installed where
    // Pro-Q 4 is present. Substitutes by role, which matchPlugin would accept, are not considered
    // here.
    for (const auto& candidate : candidatePluginNames (canonical))
        if (findInstalledPlugin (candidate).has_value())
        {
            installed = true;
            break;
        }

    items.add (host::makeVarObject ({ { "plugin", display }, { "maker", maker }, { "module", module }, { "bus", onBus }, { "installed", installed } }));
}

namespace host
{

std::map<juce::String, float> RackChainHost::builtinParamValues() const
{
    std::map<juce::String, float> values;
    for (const auto& spec : paramSpecs())
        if (const auto* value = paramTree.getRawParameterValue (spec.id))
            values[spec.id] = value->load();
    return values;
}

juce::var RackChainHost::presetAvailability (const juce::String& presetId, const juce::var& document) const
{
    juce::Array<juce::var> items;
    if (document.getDynamicObject() != nullptr)
    {
        if (const auto* slots = document["hosted_slots"].getArray())
            for (const auto& entry : *slots)
                if (availabilityIsPluginEntry (entry))
                {
                    const auto d = availabilityDescription (entry["desc"]);
                    const auto bus = entry["bus"];
                    // Only a number from 0 up puts the entry on a bus; a missing, textual or
                    // negative value means the main chain.
                    const bool onBus = (bus.isInt() || bus.isInt64() || bus.isDouble()) && (int) bus >= 0;
                    addAvailabilityItem (items, availabilityEntryName (entry, d), d.manufacturerName, {}, onBus);
                }
    }
    else
    {
        // Anything from "~" on is cut before the lookup, so "abc~2" reads the record of "abc". An
        // id without a record gives no items.
        const auto record = presetLibrary()[presetId.upToFirstOccurrenceOf ("~", false, false).toRawUTF8()];
        if (record.getDynamicObject() != nullptr)
        {
            auto add = [&items] (const juce::var& entry, bool onBus)
            { addAvailabilityItem (items, entry["plugin"].toString(), entry["vendor"].toString(), entry["func"].toString(), onBus); };
            if (const auto* chain = record["chain"].getArray())
                for (const auto& entry : *chain)
                    add (entry, false);
            if (const auto* buses = record["bus_list"].getArray())
                for (const auto& bus : *buses)
                    if (const auto* plugins = bus["plugins"].getArray())
                        for (const auto& entry : *plugins)
                            add (entry, true);
        }
    }

    // Totals count distinct names, while items keeps every entry: RComp twice and Pro-Q 3 once
    // make three items and a total of 2. The installed names must be complete before the missing
    // ones are collected below.
    juce::StringArray seen, installedNames;
    for (const auto& item : items)
    {
        const auto name = item["plugin"].toString();
        seen.addIfNotAlreadyThere (name);
        if ((bool) item["installed"])
            installedNames.addIfNotAlreadyThere (name);
    }
    juce::Array<juce::var> missing;
    juce::StringArray missingNames;
    for (const auto& item : items)
    {
        const auto name = item["plugin"].toString();
        if ((bool) item["installed"] || installedNames.contains (name) || missingNames.contains (name))
            continue;
        missingNames.add (name);
        missing.add (makeVarObject ({ { "plugin", name }, { "maker", item["maker"] } }));
    }

    const bool onlyBuiltin = (bool) ui::PrefsStore::get ("builtinOnly", false);
    const int total = seen.size(), installed = installedNames.size();
    // With 5 names, 5 installed give "full", 3 give "partial" and 2 give "kiv", since 4 is less
    // than 5. Exactly half is still "partial", and a preset without outside plug-ins is "full".
    // The built-in-only preference overrides them all.
    const char* mode = onlyBuiltin ? "kiv" : (total == 0 || installed == total) ? "full" : installed * 2 < total ? "kiv" : "partial";
    return makeVarObject ({ { "preset", presetId },
                            { "items", items },
                            { "total", total },
                            { "installed", installed },
                            { "missing", missing },
                            { "mode", mode },
                            { "builtinOnly", onlyBuiltin },
                            { "autoOpen", missing.size() >= 5 } });
}

juce::var RackChainHost::loadPresetSnapshot (const juce::String& presetId, const juce::var& document) const
{
    // Catalogue forms of the plug-ins now in the rack, in slot order; empty slots add nothing.
    juce::StringArray loaded;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        if (auto* instance = rack.slotInstance (slot))
            loaded.add (pluginCatalogueForm (instance->getName()));

    juce::Array<juce::var> items, missing, notes;
    int total = 0, found = 0;
    if (const auto* slots = document["hosted_slots"].getArray())
        for (const auto& entry : *slots)
        {
            if (! availabilityIsPluginEntry (entry))
                continue;
            const auto d = availabilityDescription (entry["desc"]);
            const auto name = availabilityEntryName (entry, d);
            // Left out before the total is raised, so a nameless entry does not lower the
            // closeness.
            if (name.isEmpty())
                continue;
            // The whole form must be equal here, so a loaded "Pro-Q 4" does not satisfy an entry
            // for "Pro-Q 3".
            const int at = loaded.indexOf (pluginCatalogueForm (name));
            ++total;
            if (at >= 0)
            {
                // Each loaded instance answers for one entry, so a chain that lists a plug-in
                // twice needs two of them. The mark contains "~", which a catalogue form cannot
                // hold, so it never matches again.
                loaded.set (at, "~used~");
                ++found;
            }
            else
            {
                missing.add (makeVarObject ({ { "plugin", name }, { "maker", d.manufacturerName } }));
                notes.add (name + " isn't installed: that part of the chain is skipped.");
            }
            items.add (makeVarObject ({ { "plugin", name },
                                        { "used", at >= 0 ? name : juce::String ("missing") },
                                        { "match", at >= 0 ? "exact" : "none" },
                                        { "score", at >= 0 ? 100 : 0 },
                                        { "vendor", d.manufacturerName } }));
        }

    // An empty chain counts as 100, which also avoids dividing by zero. Two of three found give
    // 66.67, rounded to 67.
    const int closeness = total == 0 ? 100 : (int) std::nearbyint ((double) found * 100.0 / (double) total);
    const auto message = found == total ? "Loaded the exact chain (" + juce::String (total) + " plugins)."
                                        : "Loaded " + juce::String (found) + " of " + juce::String (total) + " plugins; the rest aren't installed.";
    return makeVarObject ({ { "preset", presetId },
                            { "decoded", true },
                            { "snapshot", true },
                            { "name", document["name"] },
                            { "closeness", closeness },
                            { "items", items },
                            { "missing", missing },
                            { "notes", notes },
                            { "message", message } });
}

} // namespace host
} // namespace zarvik
