/*
 * Switches a hosted plug-in into low latency mode and out of Graph mode. Low latency is tried
 * through a named parameter first, then as a text patch of equal length in the state chunk, and
 * last through the XML nested in the component state. Both entry points describe their outcome in
 * `message`. Once they have written state, they fetch it again from the plug-in and return true
 * only if the copy that comes back shows the wanted setting.
 */
#include "host/HostedRack.h"
#include "host/StateLayers.h"

#include <cstring>

namespace zarvik::host
{
namespace
{
constexpr char lowLatencyOff[] = "LowLatency_ID=\"0\"";
constexpr char lowLatencyOnText[] = "LowLatency_ID=\"1\"";
// Length of either text without its terminating zero: 13 for the attribute name, 1 for the equals
// sign and 3 for the quoted digit. Both texts must keep this one length, because one is copied
// over the other in place.
constexpr std::size_t patternBytes = 17;

const char* const lowLatencyNames[] { "Low Latency", "Low Latency Mode", "Use Low Latency Mode" };

bool isLowLatencyName (const juce::String& name)
{
    for (const auto* candidate : lowLatencyNames)
        if (name.equalsIgnoreCase (candidate))
            return true;
    return false;
}

/** Whether a block reads back as low latency on: in its text, or in its layered component state. */
bool readsBackOn (const juce::MemoryBlock& block)
{
    if (blockText (block).contains (lowLatencyOnText))
        return true;
    // The component state sits encoded inside the outer chunk, so its text does not show in the
    // search above; it has to be decoded and searched on its own.
    if (auto outer = parseVc2 (block))
        if (auto* component = findComponentElement (*outer))
        {
            juce::MemoryBlock state;
            return decodeComponentElement (*component, state) && hasLowLatencyOn (state);
        }
    return false;
}

bool graphModeOn (juce::XmlElement& element)
{
    if (element.hasAttribute ("InGraphMode_ID") && element.getIntAttribute ("InGraphMode_ID") != 0)
        return true;
    for (auto* child : element.getChildIterator())
        if (graphModeOn (*child))
            return true;
    return false;
}
} // namespace

bool hasLowLatencyOn (const juce::MemoryBlock& block)
{
    return blockText (block).contains (lowLatencyOnText);
}

// Returns whether at least one element was switched off, so false covers both "already off" and
// "attribute absent".
bool clearGraphMode (juce::XmlElement& element)
{
    bool changed = false;
    if (element.hasAttribute ("InGraphMode_ID") && element.getIntAttribute ("InGraphMode_ID") != 0)
    {
        element.setAttribute ("InGraphMode_ID", 0);
        changed = true;
    }
    // The recursive call stands left of `||` so that it runs for each child. With the operands
    // swapped, the first change would short-circuit the rest and leave later siblings on.
    for (auto* child : element.getChildIterator())
        changed = clearGraphMode (*child) || changed;
    return changed;
}

bool HostedRack::forceAutoTuneLowLatency (juce::AudioPluginInstance& plugin, juce::String& message, const juce::CriticalSection* slotLock)
{
    for (auto* param : plugin.getParameters())
    {
        if (! isLowLatencyName (param->getName (64)))
            continue;
        // The first parameter with a matching name decides the result: the function returns from
        // here either way and leaves the state chunk alone.
        param->setValueNotifyingHost (1.0f);
        if (param->getValue() > 0.5f)
        {
            message = "Low Latency parameter ON (read back: " + param->getCurrentValueAsText() + ")";
            return true;
        }
        message = "Low Latency parameter did not stick";
        return false;
    }

    juce::MemoryBlock block;
    plugin.getStateInformation (block);

    int replaced = 0;
    if (block.getSize() >= patternBytes)
    {
        auto* bytes = static_cast<char*> (block.getData());
        // The bound keeps each comparison inside the block: a block of 20 bytes is tested at
        // offsets 0 to 3. The loop does not stop at a hit, so repeated settings are all patched.
        for (std::size_t p = 0; p + patternBytes <= block.getSize(); ++p)
            if (std::memcmp (bytes + p, lowLatencyOff, patternBytes) == 0)
            {
                std::memcpy (bytes + p, lowLatencyOnText, patternBytes);
                ++replaced;
            }
    }

    bool layered = false;
    if (replaced == 0)
    {
        const auto notFound = [&message]
        {
            message = "Low latency setting not found in this Auto-Tune's state";
            return false;
        };

        auto outer = parseVc2 (block);
        auto* component = outer != nullptr ? findComponentElement (*outer) : nullptr;
        juce::MemoryBlock componentState;
        if (component == nullptr || ! decodeComponentElement (*component, componentState))
            return notFound();

        // Nothing is written when the component already has the setting on, which spares the
        // plug-in a state reload.
        if (hasLowLatencyOn (componentState))
        {
            message = "Low latency mode already ON (state)";
            return true;
        }

        auto inner = parseVc2 (componentState);
        auto* target = inner != nullptr ? findFirstWithAttribute (*inner, "LowLatency_ID") : nullptr;
        if (target == nullptr)
            return notFound();

        // `target` points into `inner`, so the edit has to come before the rebuild, which packs
        // the changed tree into a new outer block. That block replaces the one read above, and the
        // write and check below then serve both routes.
        target->setAttribute ("LowLatency_ID", 1);
        block = rebuildOuterState (*outer, *component, *inner);
        layered = true;
    }

    giveState (plugin, block, slotLock);
    juce::MemoryBlock after;
    plugin.getStateInformation (after);
    if (readsBackOn (after))
    {
        message = juce::String ("Low latency mode ON (set in state") + (layered ? ", VST3 component" : "") + ", verified by reading it back)";
        return true;
    }
    message = "Low latency mode written but did not read back ON";
    return false;
}

bool HostedRack::forceAutoTuneAutoMode (juce::AudioPluginInstance& plugin, juce::String& message, const juce::CriticalSection* slotLock)
{
    const auto name = plugin.getName();
    for (auto* param : plugin.getParameters())
    {
        const auto paramName = param->getName (64);
        if (paramName.containsIgnoreCase ("Graph") && paramName.containsIgnoreCase ("Mode"))
            param->setValueNotifyingHost (0.0f);
    }

    AtState state;
    if (! loadComponentState (plugin, state.outer, state.component, state.inner))
    {
        message = name + ": Auto/Classic (no Graph-mode state on this Auto-Tune)";
        return true;
    }

    // No change means there is nothing to store, so the plug-in's state is not written and the
    // call still counts as a success.
    if (! clearGraphMode (*state.inner))
    {
        message = name + ": Auto/Classic (InGraphMode_ID is off or this Auto-Tune has no Graph mode)";
        return true;
    }

    storeComponentState (plugin, *state.outer, *state.component, *state.inner, slotLock);

    // The check uses freshly loaded trees. The ones in `state` carry the edit already and would
    // read as off whatever the plug-in did with it.
    AtState reread;
    if (! loadComponentState (plugin, reread.outer, reread.component, reread.inner))
    {
        // What cannot be read back is not verified, whatever was written.
        message = name + ": Graph mode written off but the state did not read back";
        return false;
    }
    if (graphModeOn (*reread.inner))
    {
        message = name + ": Graph mode was written off but read back on";
        return false;
    }
    message = name + ": Auto/Classic (InGraphMode_ID off, verified)";
    return true;
}

} // namespace zarvik::host
