/*
 * Turns a tool name and its arguments into one call on the host's chain, bus, send or parameter
 * methods, and hands back the answer as a var. callTool compares names from top to bottom; the
 * plug-in tools detour through routePluginTool, which may swap a hosted plug-in for a built-in
 * unit and re-enter callTool under another tool name. Void from that detour means "not decided
 * here", so a finished answer has to be something other than void. The argument readers turn
 * missing values into plain defaults, so branches where absence matters ask hasArg first.
 */
#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"
#include "ui/PrefsStore.h"

namespace zarvik::host
{
namespace
{
// A missing key and an empty text both read as empty; hasArg tells them apart.
juce::String argText (const juce::var& args, const char* key)
{
    return args.isObject() ? args.getProperty (key, {}).toString() : juce::String();
}

// A missing number reads as 0, the same as an explicit 0.
int argInt (const juce::var& args, const char* key)
{
    return args.isObject() ? (int) args.getProperty (key, {}) : 0;
}

bool argBool (const juce::var& args, const char* key)
{
    return args.isObject() && (bool) args.getProperty (key, {});
}

// True for a key that is present even when its value is empty, so an empty "target" still counts
// as given.
bool hasArg (const juce::var& args, const char* key)
{
    return args.isObject() && args.hasProperty (key);
}
} // namespace

//==============================================================================
juce::var makeVarObject (std::initializer_list<std::pair<const char*, juce::var>> pairs)
{
    // The var made at the end holds the object by reference count, so nothing here deletes it.
    auto* object = new juce::DynamicObject();
    for (const auto& [key, value] : pairs)
        object->setProperty (key, value);
    return juce::var (object);
}

juce::var errorResult (const juce::String& text)
{
    return makeVarObject ({ { "error", text } });
}

juce::StringArray defaultEffectOrderKeys()
{
    juce::StringArray keys;
    // The default order is a list of indices into effectKeys(), so the two tables must stay in
    // step.
    for (const int index : defaultEffectOrder())
        keys.add (effectKeys()[index]);
    return keys;
}

bool isBundlePresetId (const juce::String& presetId)
{
    // Without a "~" the whole id is the head. "My-Bundle~2" is tested as "my-bundle" and matches,
    // while "solo~bundle" is tested as "solo" and does not.
    const auto head = presetId.upToFirstOccurrenceOf ("~", false, false).toLowerCase();
    return head.contains ("bundle") || head == "store.the-zelvo-pack";
}

//==============================================================================
RackChainHost::RackChainHost (HostedRack& rackToUse, juce::AudioProcessorValueTreeState& tree, ChangeHistory& history, ChainHostHooks hooks)
    : rack (rackToUse), paramTree (tree), changeHistory (history), orderHooks (std::move (hooks))
{
}

RackChainHost::~RackChainHost()
{
    // Ticks end here while the members still exist; the Timer base is destroyed only after them.
    stopTimer();
}

//==============================================================================
juce::var RackChainHost::callTool (const juce::String& name, const juce::var& args)
{
    if (name == "list_chain")
        return listChain();
    if (name == "list_params")
        return listParams (argText (args, "target"), argText (args, "filter"));
    if (name == "set_param")
        return setParam (argText (args, "target"), argText (args, "param"), argText (args, "value"));
    // The send goes on as a raw var because argInt would turn a missing one (a new send) into 0
    // (back to the main chain).
    if (name == "send_module")
        return sendModule (argText (args, "module"), args.isObject() ? args.getProperty ("send", {}) : juce::var());
    if (name == "shape_sound")
        return shapeSoundTool (argText (args, "target"), argText (args, "idea"));
    if (name == "set_module")
        return setModuleTool (args);
    if (name == "rename_bus")
        return renameBus (argInt (args, "bus"), argText (args, "name"));

    // Every tool after rename_bus reads the preference, as the bus tools need it.
    const bool builtin = builtinOnly();

    if (name == "delete_bus")
    {
        // Built-in mode works on the sends by target. Otherwise a given target picks hosted buses
        // by word, and only without one does the bus number count.
        if (builtin)
            return applySendAction ("delete", argText (args, "target"));
        if (hasArg (args, "target"))
            return applyBusAction ("delete", argText (args, "target"), {});
        return deleteBus (argInt (args, "bus"));
    }
    if (name == "bus_power")
    {
        // A missing "on" switches off, and a missing target means all buses or sends.
        const juce::String action = argBool (args, "on") ? "on" : "off";
        const auto target = hasArg (args, "target") ? argText (args, "target") : juce::String ("all");
        return builtin ? applySendAction (action, target) : applyBusAction (action, target, {});
    }
    if (name == "add_to_bus")
        return addUnitToBus (argText (args, "module"), argText (args, "bus"));
    if (name == "remove_module")
        return removeBuiltin (argText (args, "module"));
    if (name == "diagnose")
        return diagnose (argText (args, "problem"));
    // Only a non-void answer ends the call. For add_effect, void lets the comparisons run on to
    // its own branch further down.
    for (const char* tool : { "find_plugins", "add_plugin", "add_effect", "replace_module", "replace_plugin", "restore_module", "remove_plugin" })
        if (name == tool)
            if (auto routed = routePluginTool (name, args); ! routed.isVoid())
                return routed;
    if (name == "reorder_builtin")
        return reorderBuiltin (args.isObject() ? args.getProperty ("order", {}) : juce::var());
    if (name == "set_key")
        return setKey (argText (args, "key"), argText (args, "scale"), argText (args, "target"));
    if (name == "add_bus")
        return addBusTool (args);
    if (name == "set_setting")
        return setSetting (argText (args, "key"), args.isObject() ? args.getProperty ("value", {}) : juce::var());
    if (name == "load_preset")
        return loadPreset (argText (args, "name"));
    if (name == "add_effect")
        return addEffect (argText (args, "kind"), argText (args, "after"));
    // Hosted plug-ins are used unless the caller says otherwise, so absence must be tested before
    // argBool, which would read it as false.
    if (name == "build_style_chain")
        return buildStyleChain (argText (args, "style"), hasArg (args, "use_hosted") ? argBool (args, "use_hosted") : true);

    return errorResult ("Unknown tool " + name);
}

juce::var RackChainHost::routePluginTool (const juce::String& name, const juce::var& args)
{
    if (name == "find_plugins")
        return findPlugins (argText (args, "query"));

    const auto plugin = argText (args, "plugin");
    // These are the tools that name a plug-in to load. With the preference on, a name that already
    // means a built-in passes this gate; another name is swapped for the unit standing in for it,
    // or refused when there is none.
    const bool takesPlugin = name == "add_plugin" || name == "replace_module" || name == "replace_plugin";
    if (takesPlugin && (bool) ui::PrefsStore::get ("builtinOnly", false) && plugin.isNotEmpty() && ! normalisedName (plugin).startsWith ("kiv")
        && kivPluginUnit (plugin).isEmpty() && ! plugin.startsWithIgnoreCase ("builtin") && ! plugin.startsWithIgnoreCase ("built-in"))
    {
        const auto unit = unitForPlugin (plugin);
        if (unit.isEmpty())
            return errorResult ("Use built-in KIV plugins is on (Settings > Plugins), so only KIV's built-in plugins are used. " + plugin + " was not added.");
        return callTool ("set_module", makeVarObject ({ { "module", unit }, { "on", true } }));
    }

    const bool adds = name == "add_plugin" || name == "add_effect";
    const auto what = name == "add_plugin" ? plugin : argText (args, "kind");
    if (adds)
    {
        // Comes before any placement is read, so "before", "after" and "position" have no effect
        // on a reverb or delay that goes to a bus.
        if (spaceEffectKind (what).isNotEmpty())
            return addEffectBus (what);

        // With no place given, the plug-in is tried at the end of the chain. An answer that is no
        // object falls through to the steps below.
        const auto after = argText (args, "after");
        const auto position = argText (args, "position");
        if (! hasArg (args, "before") && after.isEmpty() && position.isEmpty() && ! what.containsIgnoreCase ("demon") && kivPluginUnit (what).isEmpty())
            if (auto added = addPlugin (what, "end"); added.isObject())
                return added;

        // "before" wins over "after", and "after" over "position". An "after" of "Foo" that is no
        // built-in unit becomes "after Foo", while "start", "end" and texts already beginning with
        // "after " or "before " stay as they are.
        auto place = hasArg (args, "before") ? "before " + argText (args, "before") : hasArg (args, "after") ? after : position;
        if (hasArg (args, "after") && ! place.startsWithIgnoreCase ("after ") && ! place.startsWithIgnoreCase ("before ") && builtinEffectIndex (place) < 0
            && ! place.equalsIgnoreCase ("start") && ! place.equalsIgnoreCase ("end"))
            place = "after " + place;
        // For add_plugin, a place that is a built-in unit is left to addPluginAfter below.
        // add_effect handles it here, with "after " put in front of the unit.
        if (place.isNotEmpty() && ! place.equalsIgnoreCase ("end") && ! place.equalsIgnoreCase ("post")
            && (name == "add_effect" || builtinEffectIndex (place) < 0))
            if (auto added = addPlugin (what, (builtinEffectIndex (place) >= 0 ? "after " : "") + place); added.isObject())
                return added;
    }

    if (takesPlugin)
        if (const auto unit = kivPluginUnit (plugin); unit.isNotEmpty())
        {
            // Asking to replace a module with the rack's own plug-in means restoring the built-in;
            // without a module named, the plug-in's own unit is restored.
            if (name == "replace_module")
            {
                const auto module = argText (args, "module");
                return callTool ("restore_module", makeVarObject ({ { "module", module.isNotEmpty() ? module : unit } }));
            }
            // The slot is emptied first, so the hosted plug-in does not stay in the chain beside
            // the unit switched on next.
            if (name == "replace_plugin")
                removePlugin (argInt (args, "slot"));
            const auto result = setModuleOn (unit, true);
            return makeVarObject ({ { "module", unit },
                                    { "plugin", plugin },
                                    { "note", plugin + " is Zuri's own " + unit + " module: switched the built-in on instead of loading the plugin" },
                                    { "result", result } });
        }

    if (name == "replace_module")
    {
        const auto p = plugin.toLowerCase();
        bool restore = p.startsWith ("builtin") || p.startsWith ("built-in") || p.startsWith ("kiv built") || p == "rack built-in";
        // Looks at the installed plug-in's full name too, since a loosely typed text may only then
        // turn out to be one of the rack's own.
        if (! restore)
            if (const auto found = findInstalledPlugin (plugin))
                restore = kivPluginUnit (found->name).isNotEmpty();
        // Re-entry ends at the restore_module branch below, because that tool is not among those
        // that take a plug-in.
        if (restore)
            return callTool ("restore_module", makeVarObject ({ { "module", argText (args, "module") } }));
        return replaceModule (argText (args, "module"), plugin);
    }
    if (name == "restore_module")
        return restoreModule (argText (args, "module"));
    if (name == "add_plugin")
        return addPluginAfter (plugin, hasArg (args, "after") ? argText (args, "after") : argText (args, "position"));
    if (name == "replace_plugin")
        return replacePlugin (argInt (args, "slot"), plugin);
    if (name == "remove_plugin")
        return removePluginNamed (argInt (args, "slot"), argText (args, "name"));
    // Of the tools callTool sends here, only add_effect gets this far.
    return {};
}



//==============================================================================

} // namespace zarvik::host
