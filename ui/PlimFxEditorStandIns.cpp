// Least stand-ins, under their real names, for the editor's own preset loading: a load goes the
// way the chain host takes alone, with no overlay, switch snapshot or undo of a switch yet.

#include "ai/RackChainHost.h"
#include "presets/ApplyBasicPreset.h"
#include "presets/PresetLibrary.h"
#include "processor/ZarvikProcessor.h"
#include "ui/PlimFxEditor.h"
#include "ui/PresetIndex.h"
#include "ui/UiContext.h"

namespace zarvik::ui
{
//==============================================================================
bool PlimFxEditor::loadPreset (const juce::String& id, const juce::String&)
{
    // Until the editor loads presets itself, a load goes the way the chain host takes alone.
    if (id.startsWith ("basics."))
        return applyBasicPreset (processor, id);
    // A preset neither the catalogue nor the library knows fails before the rack is touched:
    // the chain builder would clear every slot to load a built-in version that does not exist.
    if (findPresetIndexEntry (id) == nullptr && presetLibrary()[id.toRawUTF8()].isVoid())
        return false;
    return ! processor.getChainHost()->buildDecodedPresetChain (id).hasProperty ("error");
}

void PlimFxEditor::queuePresetLoad (const juce::String& id)
{
    loadPreset (id, {});
}

bool PlimFxEditor::switchToPreset (const juce::String& id)
{
    return loadPreset (id, {});
}

void PlimFxEditor::restorePresetSnapshot (int, bool) {}
} // namespace zarvik::ui
