#include "presets/ArtistBase.h"

#include "BinaryData.h"
#include "params/ParamSpec.h"
#include "presets/SecondCurve.h"
#include "processor/PresetDocument.h"
#include "processor/ZarvikProcessor.h"

#include <atomic>

namespace zarvik
{
namespace
{
// The rack keys a layout may carry, in the order they are laid over the document. A layout's
// own hosted plug-ins are never taken: a base rack always starts without any.
const char* const layoutKeys[] { "effect_order", "removed_modules", "preset_chain", "send_groups", "send_layout", "hw_units" };

std::atomic<int> stateBuilds { 0 };

ArtistBaseStates buildArtistBaseStates()
{
    const auto documents = artistBaseDocuments();
    ArtistBaseStates states;
    for (size_t i = 0; i < states.size(); ++i)
        states[i] = makeArtistBaseState (documents[i], artistBaseLayouts[i]);
    stateBuilds.fetch_add (1);
    return states;
}
} // namespace

ArtistBaseStates artistBaseDocuments()
{
    const auto text = [] (const char* data, int size) { return juce::String::fromUTF8 (data, size); };
    return { text (BinaryData::artistbase0_json, BinaryData::artistbase0_jsonSize),
             text (BinaryData::artistbase1_json, BinaryData::artistbase1_jsonSize),
             text (BinaryData::artistbase2_json, BinaryData::artistbase2_jsonSize),
             text (BinaryData::artistbase3_json, BinaryData::artistbase3_jsonSize) };
}

juce::String makeArtistBaseState (const juce::String& document, const juce::String& layout)
{
    const auto read = PresetDocument::fromJsonText (document);
    if (! read)
        return {};

    // Through the document model first, so the processor gets what the current writer writes.
    const auto state = PresetDocument::parseJson (read->toPresetText());
    auto* object = state.getDynamicObject();
    if (object == nullptr)
        return {};

    const auto rack = PresetDocument::parseJson (layout);
    if (const auto* keys = rack.getDynamicObject())
        for (const auto* key : layoutKeys)
            if (keys->hasProperty (key))
                object->setProperty (key, keys->getProperty (key));

    object->setProperty ("hosted_slots", juce::Array<juce::var>());
    return juce::JSON::toString (state, true, 15);
}

const ArtistBaseStates& artistBaseStates()
{
    // A build that throws leaves the static uninitialised, so the next call builds again.
    static const ArtistBaseStates states = buildArtistBaseStates();
    return states;
}

int artistBaseStateBuilds() noexcept
{
    return stateBuilds.load();
}

bool applyArtistPreset (ZarvikProcessor& processor, const juce::String& id)
{
    const auto* row = findArtistPreset (id);
    if (row == nullptr)
        return false;
    return applyArtistRow (processor, *row, artistBaseStates());
}

bool applyArtistRow (ZarvikProcessor& processor, const ArtistPreset& row, const ArtistBaseStates& states)
{
    const auto& state = states[(size_t) juce::jlimit (0, artistBaseCount - 1, (int) row.baseIndex)];
    if (state.isEmpty())
        return false;

    processor.setStateInformation (state.toRawUTF8(), (int) state.getNumBytesAsUTF8());

    // A row that pans itself overrides the centred start, as the later entry wins.
    std::vector<ParamValue> values;
    values.reserve (row.overrides.size() + 1);
    values.push_back ({ "out_pan", 0.0f });
    for (const auto& entry : row.overrides)
    {
        if (entry.id == nullptr)
            continue;
        const juce::String id (entry.id);
        if (findParamSpec (id) == nullptr)
            continue;
        values.push_back ({ id, entry.value });

        // Switching a module on brings it back into the chain; a band switch names no module
        // and takes nothing out of the list. The host's thread may be saving meanwhile, so the
        // list is changed only through the processor's locked operation.
        if (id.endsWith ("_on") && entry.value >= 0.5f)
            processor.setModuleRemoved (id.dropLastCharacters (3), false);
    }
    processor.getIntent().applyParameterValues (values);

    if (row.secondCurve)
        placeSecondInstance (processor, "curvex2");

    processor.getIntent().setCurrentPreset (juce::String (row.id), artistPresetName (row));
    return true;
}

} // namespace zarvik
