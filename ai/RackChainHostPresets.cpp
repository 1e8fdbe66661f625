#include "ai/RackChainHost.h"

#include "ai/PresetRequests.h"
#include "presets/BasicPresets.h"

namespace zarvik::host
{

juce::var RackChainHost::loadPreset (const juce::String& name)
{
    juce::String id;

    // "Clean Lead Vocal preset" names the basic preset: the word preset is no part of any name.
    const auto key = normalisedName (name).replace ("preset", "");
    if (key.isNotEmpty())
        for (const auto& basic : basicPresetCatalog())
            if (const auto basicKey = normalisedName (basic.name); basicKey == key || key.contains (basicKey))
                id = basic.id;

    if (id.isEmpty())
        id = parsePresetRequest ("load " + name + " preset").presetId;
    if (id.isEmpty())
        id = presetIdForName (name);
    if (id.isEmpty())
        return errorResult ("No preset called '" + name + "' in the Zuri browser");

    if (presetLoader)
    {
        if (! presetLoader (id))
            return errorResult ("The Zuri browser did not load the preset " + id);
    }
    else
    {
        // Without the editor's loader the chain is built here; its failure is the answer, since
        // reporting a preset as loaded that is not would send the assistant on with a wrong chain.
        const auto report = buildDecodedPresetChain (id);
        if (report.hasProperty ("error"))
            return errorResult (report.getProperty ("error", {}).toString());
    }

    lastPresetId = id;
    return makeVarObject ({ { "preset", id },
                            { "loaded", true },
                            { "from", "Zuri browser" },
                            { "note", "Loaded exactly as a click in the browser loads it. Done: don't change anything else unless the user asked for more." } });
}

} // namespace zarvik::host
