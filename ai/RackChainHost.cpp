#include "ai/RackChainHost.h"

#include "params/ParamSpec.h"
#include "processor/EffectKeys.h"
#include "ui/PrefsStore.h"

namespace zarvik::host
{
namespace
{
juce::String argText (const juce::var& args, const char* key)
{
    return args.isObject() ? args.getProperty (key, {}).toString() : juce::String();
}

int argInt (const juce::var& args, const char* key)
{
    return args.isObject() ? (int) args.getProperty (key, {}) : 0;
}

bool argBool (const juce::var& args, const char* key)
{
    return args.isObject() && (bool) args.getProperty (key, {});
}

bool hasArg (const juce::var& args, const char* key)
{
    return args.isObject() && args.hasProperty (key);
}
} // namespace

//==============================================================================
juce::var makeVarObject (std::initializer_list<std::pair<const char*, juce::var>> pairs)
{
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
    for (const int index : defaultEffectOrder())
        keys.add (effectKeys()[index]);
    return keys;
}

bool isBundlePresetId (const juce::String& presetId)
{
    const auto head = presetId.upToFirstOccurrenceOf ("~", false, false);
    return head.containsIgnoreCase ("bundle") || head == "store.the-zelvo-pack";
}

//==============================================================================
RackChainHost::RackChainHost (HostedRack& rackToUse, juce::AudioProcessorValueTreeState& tree, ChangeHistory& history, ChainHostHooks hooks)
    : rack (rackToUse), paramTree (tree), changeHistory (history), orderHooks (std::move (hooks))
{
}

RackChainHost::~RackChainHost()
{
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
    if (name == "send_module")
        return sendModule (argText (args, "module"), args.isObject() ? args.getProperty ("send", {}) : juce::var());
    if (name == "shape_sound")
        return shapeSoundTool (argText (args, "target"), argText (args, "idea"));
    if (name == "set_module")
        return setModuleTool (args);
    if (name == "rename_bus")
        return pendingTool ("rename_bus");

    // Every tool after rename_bus reads the preference, as the bus tools need it.
    const bool builtin = builtinOnly();

    if (name == "delete_bus")
    {
        if (builtin)
            return applySendAction ("delete", argText (args, "target"));
        if (hasArg (args, "target"))
            return applyBusAction ("delete", argText (args, "target"), {});
        return deleteBus (argInt (args, "bus"));
    }
    if (name == "bus_power")
    {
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
    if (name == "find_plugins")
        return findPlugins (argText (args, "query"));
    if (name == "add_plugin")
        return pendingTool (name);
    if (name == "replace_module")
        return replaceModule (argText (args, "module"), argText (args, "plugin"));
    if (name == "restore_module")
        return restoreModule (argText (args, "module"));
    if (name == "replace_plugin")
        return replacePlugin (argInt (args, "slot"), argText (args, "plugin"));
    if (name == "remove_plugin")
        return removePluginNamed (argInt (args, "slot"), argText (args, "name"));
    if (name == "reorder_builtin")
        return reorderBuiltin (args.isObject() ? args.getProperty ("order", {}) : juce::var());
    if (name == "set_key")
        return setKey (argText (args, "key"), argText (args, "scale"), argText (args, "target"));
    if (name == "add_bus")
        return pendingTool ("add_bus");
    if (name == "set_setting")
        return setSetting (argText (args, "key"), args.isObject() ? args.getProperty ("value", {}) : juce::var());
    if (name == "load_preset")
        return pendingTool ("load_preset");
    if (name == "add_effect")
        return pendingTool ("add_effect");
    if (name == "build_style_chain")
        return buildStyleChain (argText (args, "style"), hasArg (args, "use_hosted") ? argBool (args, "use_hosted") : true);

    return errorResult ("Unknown tool " + name);
}

juce::var RackChainHost::pendingTool (const juce::String& what) const
{
    return errorResult ("The tool " + what + " is not available yet");
}


juce::var RackChainHost::applyBusAction (const juce::String& action, const juce::String& target, const juce::String&)
{
    return pendingTool ("hosted bus action " + action + " on " + target.quoted());
}

juce::var RackChainHost::deleteBus (int bus)
{
    return pendingTool ("delete of hosted bus " + juce::String (bus));
}

//==============================================================================
juce::var RackChainHost::buildStyleChain (const juce::String& style, bool useHosted)
{
    return errorResult ("Building the style chain " + style.quoted() + (useHosted ? " with hosted plug-ins" : " with built-in units only")
                        + " is not available yet");
}

juce::var RackChainHost::buildDecodedPresetChain (const juce::String& presetId)
{
    return errorResult ("Building the decoded chain of " + presetId.quoted() + " is not available yet");
}

} // namespace zarvik::host
