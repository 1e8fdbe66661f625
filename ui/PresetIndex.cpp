/*
 * Pairs style ids with the sentence the assistant says after loading them. A fixed table supplies
 * the written sentences, the style catalogue supplies the names and the store entries, and the
 * joined list is kept for the life of the process for lookups by id. The catalogue must be
 * complete before the first lookup, because the list is built then and later additions would not
 * appear.
 */
#include "ui/PresetIndex.h"

#include "ai/StyleCatalogue.h"

namespace zarvik::ui
{

const std::vector<PresetIndexRow>& presetIndexRows()
{
    // Accented letters and dashes are spelled as UTF-8 bytes in hex. Such an escape swallows any
    // hex digit that follows it, so a letter a to f directly after one would need the literal
    // split; here a space ends each sequence.
    static const std::vector<PresetIndexRow> rows {
        { "artist.zelvo.modern_aggressive", "Zelvo mode: hard-tuned, clamped and bright, right on top of the beat." },
        { "artist.nyra_solenne.wide_ambient", "Nyra Solenne's float: wide and airy, inside a long ambient tail." },
        { "artist.kade_marlo.polished_wide", "Kade Marlo gloss: polished, wide and radio clean." },
        { "artist.brixen_vale.dark_saturated", "Brixen Vale grit: dark, thick and driven, with the top rolled off." },
        { "artist.oru.clean_intimate", "Close and clean like Oru, with almost no room around you." },
        { "artist.lumi_varga.smooth_melodic", "Lumi Varga smooth: soft esses, a warm body and a roomy plate." },
        { "artist.tavi_renko.bright_energetic", "Tavi Renko energy: bright, loud and bouncing with presence." },
        { "artist.sorel_ashby.bright_thin", "Sorel Ashby crisp: thin and bright, the body pulled out and the air lifted." },
        { "artist.grimlo.distorted_wide", "Grimlo chaos: distorted, wide and hard-tuned, with an excited top." },
        { "artist.hazel_quorn.hazy_wide", "Hazel Quorn haze: wide doubles washed in a soft reverb." },
        { "artist.zoe_amberline.warm_melodic", "Zo\xc3\xab Amberline warmth: sweet, melodic and full, with a gentle tune." },
        { "artist.quillo.dark_melodic", "Quillo's mood: dark and melodic, warm underneath with a wet, roomy tail." },
        { "modern_pop", "You are on a bright, polished modern pop chain." },
        { "radio", "Broadcast polish: dense, even and consistently loud." },
        { "clean_vocal", "Back to a clean vocal \xe2\x80\x94 controlled, but not coloured." },
        { "trap", "Hard-tuned and bright, with a tight room behind it." },
        { "aggressive_rap", "Maximum front-of-speaker energy: clamped, saturated and dry." },
        { "melodic_rap", "Sung-rap balance: tuned but still breathing." },
        { "large_space", "The vocal is in a big room now, set back with a long tail." },
        { "small_space", "A tight room, just enough to glue the vocal down." },
        { "wide_adlibs", "Adlib treatment: pushed wide and tucked behind the lead." },
        { "vintage", "Tube colour, rolled extremes, mid-forward \xe2\x80\x94 an older record's chain." },
        { "telephone", "Band-limited and collapsed toward mono, like a phone line." },
        { "dry", "No ambience at all: close and immediate." },
        { "dark_melodic", "Dark and melodic now: warmer, rolled off on top, with a longer plate underneath." },
    };
    return rows;
}

std::vector<PresetIndexEntry> buildPresetIndex()
{
    std::vector<PresetIndexEntry> index;
    // A row whose id the catalogue does not hold is left out, so the index can be shorter than the
    // table. Id and name come from the catalogue, the sentence from the row.
    for (const auto& row : presetIndexRows())
        if (const auto* style = ai::findStyle (row.styleId))
            index.push_back ({ style->id, style->name, juce::String::fromUTF8 (row.text) });

    // Store entries have no sentence of their own: one named Velvet gets "Velvet loaded."
    for (const auto& style : ai::styleCatalogue())
        if (style.id.startsWith ("store."))
            index.push_back ({ style.id, style.name, style.name + " loaded." });
    return index;
}

const PresetIndexEntry* findPresetIndexEntry (const juce::String& presetId)
{
    // Callers receive pointers into this vector, so it must stay unchanged once built.
    static const std::vector<PresetIndexEntry> index = buildPresetIndex();
    for (const auto& entry : index)
        if (entry.id == presetId)
            return &entry;
    return nullptr;
}

} // namespace zarvik::ui
