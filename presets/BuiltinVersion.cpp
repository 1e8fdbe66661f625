/*
 * Lets built-in modules stand in for a preset's plug-ins that aren't installed, and reports what
 * was done. One path empties the rack and buses under a mute and then maps the whole preset onto
 * built-in units. The other leaves the rack as it is and switches on single modules in place of
 * missing plug-ins. Both work from an availability object with a list of "items", and both add
 * lines to the current turn. A free function joins a load report with that availability for the
 * page.
 */
#include "presets/BuiltinVersion.h"

#include "ai/RackChainHost.h"
#include "ai/UnitVocabulary.h"
#include "params/ParamSpec.h"

#include <cmath>

namespace zarvik
{

// The report's properties are copied first and the availability is written over them, so on a
// shared name such as "missing" the availability wins; "fallback" is the exception. A report that
// is not an object adds nothing, and the status then holds only the availability fields and the
// time.
juce::var presetLoadStatus (const juce::var& report, const juce::var& availability)
{
    auto* status = new juce::DynamicObject();
    if (auto* source = report.getDynamicObject())
        for (const auto& property : source->getProperties())
            status->setProperty (property.name, property.value);
    status->setProperty ("missing", availability["missing"]);
    status->setProperty ("needs_total", availability["total"]);
    status->setProperty ("needs_installed", availability["installed"]);
    if (! status->hasProperty ("fallback"))
        status->setProperty ("fallback", availability["mode"]);
    status->setProperty ("autoOpen", availability["autoOpen"]);
    status->setProperty ("loadedAt", (double) juce::Time::currentTimeMillis());
    return juce::var (status);
}

namespace host
{

// Rebuilds the chain from empty: slots, buses and effect order are cleared before the mapping
// runs, so nothing of the previous chain is left beneath the new one. The returned report is built
// while the output is still muted.
juce::var RackChainHost::loadBuiltinVersion (const juce::var& availability)
{
    builtinVersionLoaded = true;
    // The output stays silent and glides stay off while the rack is rebuilt, however the load ends.
    struct BuiltinLoadScope
    {
        // The glide setting is captured in the initialiser list, before the body switches it off,
        // so the destructor restores the value found here, even if that was already off.
        BuiltinLoadScope (RackChainHost& h, MuteGuard& g) : host (h), guard (g), gliding (h.glidesEnabled)
        {
            host.glidesEnabled = false;
            guard.raise();
        }
        ~BuiltinLoadScope()
        {
            guard.lower();
            host.glidesEnabled = gliding;
        }
        RackChainHost& host;
        MuteGuard& guard;
        const bool gliding;
    } scope (*this, rack.stateLoadGuard);

    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
        removeSlot (slot);

    // Saving has to come before the reset, or the state saved would be the emptied one.
    saveBuses();
    rack.resetBuses();
    if (rackCleared)
        rackCleared();
    resetEffectOrder();

    juce::Array<juce::var> items;
    if (const auto* list = availability["items"].getArray())
        for (const auto& item : *list)
        {
            const auto plugin = item["plugin"].toString(), module = item["module"].toString();
            // An installed plug-in is listed too, marked as not used, because this path plays the
            // built-in units whatever is installed. An item with neither an installed plug-in nor
            // a module counts as skipped.
            const auto used = (bool) item["installed"] ? plugin + " (not used: KIV version loaded)"
                              : module.isNotEmpty()    ? "built-in " + module
                                                       : juce::String ("skipped");
            items.add (makeVarObject ({ { "plugin", plugin },
                                        { "used", used },
                                        { "match", module.isNotEmpty() ? "builtin" : "none" },
                                        { "score", 50 },
                                        { "vendor", item["maker"] },
                                        { "bus", item["bus"] } }));
        }

    const int installed = (int) availability["installed"], total = (int) availability["total"];
    ensureTurn().changeLines.add ("Loaded the KIV version of the preset (" + juce::String (installed) + " of " + juce::String (total)
                                  + " of its plugins installed)");

    mapToBuiltinUnits (availability["preset"].toString());

    // A preset that needs no plug-ins is a full match, 100. Otherwise it is the rounded share
    // installed: 2 of 3 gives 66.67, so 67. The lower bound of 1 keeps a missing total from
    // dividing by zero.
    const int closeness = availability["total"].toString() == "0" ? 100 : (int) std::nearbyint ((double) installed * 100.0 / (double) std::max (total, 1));
    return makeVarObject ({ { "preset", availability["preset"] },
                            { "decoded", false },
                            { "fallback", "kiv" },
                            { "items", items },
                            { "closeness", closeness },
                            { "message", "Loaded the KIV version of this preset: most of its plugins aren't installed, so Zuri's built-in modules play it." } });
}

// Returns the modules switched on, each once even when several missing plug-ins share it. The
// snapshot supplies the parameter values a module is set back to before it plays.
juce::StringArray RackChainHost::enableBuiltinSubstitutes (const juce::var& availability, const std::map<juce::String, float>& snapshot)
{
    juce::StringArray switchedOn;
    const auto* list = availability["items"].getArray();
    if (list == nullptr)
        return switchedOn;

    for (const auto& item : *list)
    {
        if ((bool) item["installed"])
            continue;
        const auto module = item["module"].toString();
        const auto* info = findModuleInfo (module);
        if (info == nullptr || info->enableParam == nullptr || switchedOn.contains (module))
            continue;

        // These two can also be played by a hosted plug-in on a bus. If one there already maps to
        // the same unit, the built-in module stays off so the effect isn't heard twice.
        if (module == "echo201" || module == "verb224")
        {
            bool playedOnBus = false;
            for (int slot = 0; slot < HostedRack::numSlots && ! playedOnBus; ++slot)
                if (auto* instance = rack.slotInstance (slot); instance != nullptr && rack.slotBus (slot) >= 0)
                    playedOnBus = unitForPlugin (instance->getName()) == module;
            if (playedOnBus)
                continue;
        }

        std::vector<ParamValue> changes;
        for (const auto& spec : paramSpecs())
        {
            // The enable switch is left out here because it is added last with a fixed value of 1,
            // whatever the snapshot holds for it.
            if (spec.module == nullptr || module != spec.module || juce::String (spec.id) == info->enableParam)
                continue;
            const auto known = snapshot.find (spec.id);
            const auto* current = paramTree.getRawParameterValue (spec.id);
            // Only values that have moved since the snapshot are written back: 0.5 now against 0.2
            // then restores 0.2, while equal values add no change. A parameter absent from the
            // snapshot keeps its current value.
            if (known != snapshot.end() && current != nullptr && std::abs (current->load() - known->second) > 1.0e-6f)
                changes.push_back ({ spec.id, known->second });
        }
        changes.push_back ({ info->enableParam, 1.0f });

        auto& turn = ensureTurn();
        if (const auto* set = changeHistory.commit (changes, 1, turn.request))
            for (const auto& change : set->changes)
            {
                // A parameter already changed in this turn keeps its entry and only the end value
                // moves on, so 0.2 to 0.5 followed by 0.5 to 0.8 stays one change, from 0.2 to
                // 0.8.
                auto known = std::find_if (turn.paramChanges.begin(), turn.paramChanges.end(), [&] (const ParamChange& c) { return c.id == change.id; });
                if (known != turn.paramChanges.end())
                    known->after = change.after;
                else
                    turn.paramChanges.push_back (change);
            }
        switchedOn.add (module);
        turn.changeLines.add (item["plugin"].toString() + " isn't installed: built-in " + module + " on with the preset's settings");
    }
    return switchedOn;
}

} // namespace host
} // namespace zarvik
