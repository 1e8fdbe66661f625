// Writes the page's preset sheet from the native preset tables, so that the editor page's preset
// browser lists exactly the presets the editor loads, in the editor's order, without a copy:
//   zuri_preset_sheet <out.json>
// The sheet is packed into the asset pack as data/presets.json. Each row is an array
// [id, display name, section, parent id]: first the basic presets (section "Basics"), then the
// browser table with its artist presets, studio styles, templates and their variants.
#include "ai/PresetRequests.h"
#include "presets/BasicPresets.h"

#include <juce_core/juce_core.h>

#include <iostream>
#include <iterator>

namespace
{
juce::var presetSheetRow (const juce::String& id, const juce::String& name, const juce::String& section, const juce::String& parentId)
{
    juce::Array<juce::var> row;
    row.add (id);
    row.add (name);
    row.add (section);
    row.add (parentId);
    return row;
}

juce::var presetSheet()
{
    juce::Array<juce::var> rows;
    for (const auto& basic : zarvik::basicPresetCatalog())
        rows.add (presetSheetRow (basic.id, juce::String::fromUTF8 (basic.name), "Basics", {}));

    // The browser rows hold no bundle ids (bundles are ids of the main list only), so every row
    // is a browser entry.
    for (const auto& row : zarvik::host::presetrows::browserRows)
        rows.add (presetSheetRow (row.id, juce::String::fromUTF8 (row.name), row.section, row.parentId));

    auto* sheet = new juce::DynamicObject();
    sheet->setProperty ("presets", rows);
    return juce::var (sheet);
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::cerr << "usage: zuri_preset_sheet <out.json>" << std::endl;
        return 2;
    }
    const juce::File out (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    out.getParentDirectory().createDirectory();
    if (! out.replaceWithText (juce::JSON::toString (presetSheet(), true) + "\n"))
    {
        std::cerr << "zuri_preset_sheet: could not write " << argv[1] << std::endl;
        return 1;
    }
    return 0;
}
