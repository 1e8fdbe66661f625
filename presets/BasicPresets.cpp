/*
 * Builds the basic preset catalog once, looks rows up by id, and supplies the helpers that
 * assemble a row's module and override lists. Override lists only grow: an id may occur several
 * times and the last entry wins, so the order of the insertions in basicOverrides decides which
 * layer takes effect. The output makeup is derived from the row's inputs and goes in last.
 */
#include "presets/BasicPresets.h"

#include "presets/ParameterDefaults.h"

#include <cmath>
#include <cstring>

namespace zarvik
{

const BasicPresetCatalog& basicPresetCatalog()
{
    // A function-local static is initialised once even when threads race, and it lives until
    // program exit, so pointers handed out by findBasicPreset stay valid.
    static const BasicPresetCatalog catalog = buildBasicPresetCatalog();
    return catalog;
}

const BasicPreset* findBasicPreset (const juce::String& id)
{
    for (const auto& row : basicPresetCatalog())
        if (id == row.id)
            return &row;
    return nullptr;
}

//==============================================================================
std::vector<const char*> basicModules (bool width, bool ghost, bool voices)
{
    auto modules = BasicDefaultModules;
    if (width)
        modules.push_back ("width");
    if (voices)
        modules.push_back ("voices");
    if (ghost)
        modules.push_back ("ghost");
    return modules;
}

// Stores the id pointers, not their text, so the strings must outlive the result.
std::vector<const char*> basicModulesPlus (const char* const* ids, int count)
{
    auto modules = BasicDefaultModules;
    for (int i = 0; i < count; ++i)
        modules.push_back (ids[i]);
    return modules;
}

namespace
{
bool sameId (const char* a, const char* b) { return std::strcmp (a, b) == 0; }

float lastValueOf (const std::vector<PresetValue>& list, const char* id, float fallback)
{
    // Searches from the back because the last entry for an id is the one in force.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (sameId (it->id, id))
            return it->value;
    return fallback;
}
} // namespace

std::vector<PresetValue> basicOverrides (const PresetValue* values, int count)
{
    auto list = ParameterDefaults;

    // Every basic preset shares one de-esser setting, whatever the defaults above hold.
    list.insert (list.end(), {
        { "tdeess_threshold", 0.5f },
        { "tdeess_range", 21.0f },  // dB
        { "tdeess_freq", 6500.0f }, // Hz
        { "tdeess_wide", 0.0f },
        { "tdeess_listen", 0.0f },
    });

    // Read before the row is appended, so the push below is measured against the value the row
    // replaces.
    const float distressInputBefore = lastValueOf (list, "distress_input", 5.0f);
    const float distressOutputBefore = lastValueOf (list, "distress_output", 6.2f);

    // Starts at zero, so a tape_input that only the defaults hold gets no makeup.
    float tapeInput = 0.0f;
    float distressInput = distressInputBefore;
    bool ownTapeOutput = false, ownDistressOutput = false;
    for (int i = 0; i < count; ++i)
    {
        const auto& v = values[i];
        list.push_back (v);
        if (sameId (v.id, "tape_input"))
            tapeInput = v.value;
        else if (sameId (v.id, "distress_input"))
            distressInput = v.value;
        ownTapeOutput = ownTapeOutput || sameId (v.id, "tape_output");
        ownDistressOutput = ownDistressOutput || sameId (v.id, "distress_output");
    }

    // Appended after the row's values, so these win over a row that sets the same ids.
    list.insert (list.end(), {
        { "comp_threshold_db", -40.5f },
        { "cl1b_threshold", 0.288f },
        { "cl1b_output_db", 11.1f },
        { "tlim_release", 0.01f },
        { "tlim_ceiling", 0.0f },
        { "tlim_auto", 0.0f },
        { "pitch_retune_ms", 0.0f },
        { "pitch_humanize", 0.0f },
    });

    // Driving the tape or the distress harder is made up at their outputs, so a preset that
    // pushes an input does not also jump in level.
    if (! ownTapeOutput && std::abs (tapeInput) > 0.01f)
        list.push_back ({ "tape_output", tapeInput > 24.0f ? -24.0f : juce::jlimit (-24.0f, 12.0f, juce::jmin (12.0f, -tapeInput)) });

    // Only a raised input is made up, at half the push: going from 5.0 to 7.0 takes the output
    // from 6.2 to 5.2.
    if (const float push = distressInput - distressInputBefore; ! ownDistressOutput && push > 0.05f)
        list.push_back ({ "distress_output", juce::jlimit (0.0f, 10.0f, distressOutputBefore - 0.5f * push) });

    return list;
}

} // namespace zarvik
