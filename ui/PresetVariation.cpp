/*
 * Turns a preset id into a repeatable list of parameter writes and sends them to the plug-in. The
 * id's hash picks the values, while the current levels decide only whether some mixes move. The
 * whole list is built from the levels as loaded before the first write changes one. Ids the
 * parameter table lacks may appear in the list and are dropped when it is applied.
 */
#include "ui/PresetVariation.h"

#include "params/ParamSpec.h"
#include "ui/UiContext.h"

namespace zarvik::ui
{
namespace presetvariation
{
/** Writes a value when the parameter table holds the id. */
void writeIfKnown (UiContext& context, const juce::String& id, double value)
{
    if (findParamSpec (id) != nullptr)
        context.setParameter (id, (float) value);
}

/** Whether a parameter runs 0..1 rather than in percent. */
bool isUnitScaled (const juce::String& id)
{
    // A maximum of 1 counts as unit scale and a maximum of 100 as percent. An unknown id counts as
    // percent, which has no effect later because its write is skipped.
    const auto* spec = findParamSpec (id);
    return spec != nullptr && spec->maxValue <= 1.5f;
}

/** 0..1 or percent, by the parameter's own scale. */
double byScale (const juce::String& id, double unit)
{
    return isUnitScaled (id) ? unit : unit * 100.0;
}

PresetVariationWrites eqBandWrites (int band, double gainDb, double frequencyHz)
{
    const auto prefix = "vq_b" + juce::String (band).paddedLeft ('0', 2);
    return { { prefix + "_on", 1.0 }, { prefix + "_gain", gainDb }, { prefix + "_freq", frequencyHz } };
}
} // namespace presetvariation

const juce::StringArray& neverVariedPresetIds()
{
    static const juce::StringArray ids { "artist.zelvo.modern_aggressive", "store.the-mainstream-preset",
                                         "artist.nyra_solenne.wide_ambient", "artist.kade_marlo.polished_wide",
                                         "artist.brixen_vale.dark_saturated", "artist.oru.clean_intimate",
                                         "artist.lumi_varga.smooth_melodic", "artist.tavi_renko.bright_energetic",
                                         "artist.sorel_ashby.bright_thin", "artist.grimlo.distorted_wide" };
    return ids;
}

const juce::StringArray& ghostPresetIds()
{
    static const juce::StringArray ids { "store.the-quillo-preset", "store.the-quillo-preset-bundle", "store.quillo-static-prayer" };
    return ids;
}

const juce::StringArray& demonPresetWords()
{
    static const juce::StringArray words { "zelvo", "mainstream", "rage-mode", "melodic-nights" };
    return words;
}

void setVariationEqBand (UiContext& context, int band, double gainDb, double frequencyHz)
{
    for (const auto& [id, value] : presetvariation::eqBandWrites (band, gainDb, frequencyHz))
        presetvariation::writeIfKnown (context, id, value);
}

PresetVariationWrites presetVariationWrites (const juce::String& presetId, const std::function<double (const juce::String&)>& currentValue)
{
    using namespace presetvariation;

    PresetVariationWrites writes;
    if (neverVariedPresetIds().contains (presetId))
        return writes;

    const auto write = [&writes] (const juce::String& id, double value) { writes.push_back ({ id, value }); };
    const auto band = [&writes] (int number, double gainDb, double frequencyHz)
    {
        for (auto& w : eqBandWrites (number, gainDb, frequencyHz))
            writes.push_back (std::move (w));
    };
    // A mix moves only while it still sits at the preset's usual level.
    const auto nudge = [&] (const juce::String& id, double referenceUnit, double percent)
    {
        // The window is 1.5 points either side of the reference, in the parameter's own scale: for
        // a reference of 0.2, 18.5 to 21.5 percent or 0.185 to 0.215. The target does not depend
        // on the current value, so a repeated run does not drift.
        if (std::abs (currentValue (id) - byScale (id, referenceUnit)) <= byScale (id, 0.015))
            write (id, isUnitScaled (id) ? percent * 0.01 : percent);
    };

    // Unsigned, so that the shifts bring in zeros, the remainders below cannot be negative and the
    // multiplication wraps. c and d are remixed from h, so choices made from them do not simply
    // follow its low bits.
    const auto h = (juce::uint32) presetId.hashCode();
    const juce::uint32 c = h ^ (h >> 9);
    const juce::uint32 d = h * 2654435761u;

    for (const char* id : { "chorus_mix", "fx_width_mix", "width_doubler_mix" })
        if (currentValue (id) > byScale (id, 0.2))
            write (id, byScale (id, 0.2));

    // The remainder runs 0 to 12, so the reverb lands between 10 and 30 percent and the delay
    // below between 13 and 37. The cast comes before the subtraction, which would wrap in unsigned
    // arithmetic for remainders under 6.
    nudge ("verb_mix", 0.2, 20.0 + ((double) (h % 13) - 6.0) * 1.6666666);
    nudge ("delay_mix", 0.25, 25.0 + ((double) ((h >> 4) % 13) - 6.0) * 2.0);
    write ("delay_sync_on", 1.0);
    write ("fx_delay_division", c % 3 == 0 ? 7.0 : c % 3 == 1 ? 10.0 : 13.0);
    write ("verb_character", 2.0);
    // Size falls in 0.75 to 1.15 and decay in 1.4 to 4.9.
    write ("verb_size", 0.75 + 0.05 * (double) ((c >> 3) % 9));
    write ("verb_decay_s", 1.4 + 0.35 * (double) ((d >> 5) % 11));

    double airOn = 0.0, airAmount = 0.0;
    bool airMix = false;
    // Two of the five recipes leave the air at zero. With c = 7, c % 5 is 2: band 21 gets 2.0 +
    // 0.5 * 3 = 3.5 dB and the air amount is 28 + 7 = 35.
    switch (c % 5)
    {
        case 0:
            band (21, -1.5 - 0.5 * (double) (d % 3), 7000.0);
            break;
        case 1:
            band (20, 1.0 + 0.4 * (double) (c % 3), 5200.0);
            airOn = 1.0, airAmount = 18.0 + (double) (d % 7), airMix = true;
            break;
        case 2:
            band (21, 2.0 + 0.5 * (double) (c & 3), 7500.0);
            band (23, 1.2 + 0.4 * (double) (d % 3), 12000.0);
            airOn = 1.0, airAmount = 28.0 + (double) (c % 9), airMix = true;
            break;
        case 3:
            band (19, 1.5 + 0.5 * (double) (d % 3), 4000.0);
            band (22, 2.5, 9000.0);
            airOn = 1.0, airAmount = 35.0 + (double) (d & 7), airMix = true;
            break;
        default:
            band (20, -2.0 - 0.4 * (double) (c % 3), 5500.0);
            band (23, -1.0, 12500.0);
            break;
    }
    // Written even when zero, so that a recipe without air switches off what the preset had on.
    write ("air_on", airOn);
    write ("air_amount", airAmount);
    if (airMix)
        write ("air_mix", 100.0);

    if (ghostPresetIds().contains (presetId))
    {
        write ("ghost_on", 1.0);
        write ("ghost_mix", byScale ("ghost_mix", 0.18));
    }
    else
    {
        write ("ghost_on", 0.0);
    }

    const auto lower = presetId.toLowerCase();
    // Stops at the first match, so an id holding two of the words still gets one set of demon
    // writes.
    for (const auto& word : demonPresetWords())
        if (lower.contains (word))
        {
            for (const char* id : { "fx_demon_mix", "demon_lower_mix", "demon_upper_mix" })
                write (id, byScale (id, 0.2));
            break;
        }
    return writes;
}

void applyPresetVariation (UiContext& context, const juce::String& presetId)
{
    const auto current = [&context] (const juce::String& id)
    {
        // Zero for an unknown id keeps it below the caps and outside the nudge windows.
        return findParamSpec (id) != nullptr ? context.paramValue (id) : 0.0;
    };
    for (const auto& [id, value] : presetVariationWrites (presetId, current))
        presetvariation::writeIfKnown (context, id, value);
}

} // namespace zarvik::ui
