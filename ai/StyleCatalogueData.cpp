/*
 * Supplies the genre rows that open the style catalogue and a fallback row that stands apart from
 * it. buildStyleCatalogue copies the genre rows, lets store variations start from them by id, and
 * only then replaces the macros of rows named in the replacement list. Changed amounts here
 * therefore reach store rows based on them, but not the genre row itself when its id has a
 * replacement. Ids must keep matching those references: a variation without its base adds no row,
 * and a replacement without a match does nothing.
 */
#include "ai/StyleCatalogue.h"

namespace zarvik::ai
{

// The function-local static is filled on the first call, so the rows do not depend on the order in
// which globals elsewhere are initialised. Each macro pair holds a concept index and its
// percentage at full intensity: { 10, 35.0f } in clean_vocal is clarity 35, which
// styleConceptAmounts turns into 17.5 at intensity 0.5.
const std::vector<StyleEntry>& genreStyleRows()
{
    // Row order settles shared aliases when no id or name matches: "rage" leads to trap before
    // aggressive_rap, and "melodic" to melodic_rap before dark_melodic. Write aliases in lower
    // case, because findStyleByWord lower-cases only the word. An amount's sign picks the side of
    // the concept: at index 18 the hard-tuned trap row has -60, while dark_melodic, with its
    // natural tuning, has 25. A new row should also raise genreStyleCount, which goes into the
    // space reserved for the catalogue.
    static const std::vector<StyleEntry> rows {
        { "clean_vocal", "Clean Vocal",
          "Transparent engineering pass: mud removed, dynamics controlled, nothing coloured. The starting point every other style deviates from.",
          { "clean", "natural", "transparent", "untuned", "acoustic", "singer" },
          { { 10, 35.0f }, { 4, 20.0f }, { 3, 18.0f }, { 16, 8.0f }, { 15, 12.0f } } },
        { "modern_pop", "Modern Pop",
          "Bright, tuned, wide and polished - contemporary radio-pop posture with controlled ambience.",
          { "pop", "radio", "polished", "bright", "tuned", "commercial" },
          { { 11, 45.0f }, { 0, 25.0f }, { 4, 25.0f }, { 5, 20.0f }, { 7, 25.0f }, { 6, 20.0f }, { 3, 20.0f }, { 10, 20.0f }, { 18, -20.0f } } },
        { "trap", "Trap",
          "Hard-tuned, aggressive and bright with a tight room - the rage/trap vocal posture.",
          { "trap", "rage", "hard-tune", "autotune", "hype", "hyperpop", "atlanta" },
          { { 2, 40.0f }, { 18, -60.0f }, { 0, 20.0f }, { 3, 25.0f }, { 7, 18.0f }, { 6, 15.0f }, { 10, 15.0f } } },
        { "melodic_rap", "Melodic Rap",
          "Sung-rap balance: tuned but breathing, warm, roomy and wide without losing the front of the vocal.",
          { "melodic", "sung rap", "emo rap", "atmospheric", melodicRapPersonAlias(), "rnb" },
          { { 18, 15.0f }, { 1, 20.0f }, { 7, 30.0f }, { 6, 25.0f }, { 0, 12.0f }, { 15, 15.0f }, { 13, 20.0f } } },
        { "dark_melodic", "Dark Melodic",
          "Dark and melodic: warm low mids, top rolled off, light natural tuning rather than hard-tune, and a wet, roomy plate under a sung delivery.",
          { "dark", "melodic", "moody", "somber", "sombre", "haunting" },
          { { 18, 25.0f }, { 1, 30.0f }, { 0, -25.0f }, { 5, -20.0f }, { 7, 28.0f }, { 13, 22.0f }, { 15, 22.0f }, { 16, 15.0f } } },
        { "aggressive_rap", "Aggressive Rap",
          "Maximum front-of-speaker energy: clamped, saturated, hard-tuned and dry.",
          { "aggressive", "hard", "loud", "drill", "rage", "shouty", "punch-in" },
          { { 2, 70.0f }, { 9, 55.0f }, { 18, -80.0f }, { 4, 35.0f }, { 3, 35.0f }, { 10, 25.0f }, { 0, 18.0f }, { 7, 8.0f } } },
        { "wide_adlibs", "Wide Adlibs",
          "Support-vocal treatment: pushed to the sides, thick, wet and set back behind the lead.",
          { "adlib", "adlibs", "backing", "stack", "wide", "double", "support", "adlib stack", "background vocals" },
          { { 6, 85.0f }, { 7, 45.0f }, { 13, 40.0f }, { 8, 35.0f }, { 0, 25.0f }, { 18, -50.0f }, { 14, -25.0f } } },
        { "telephone", "Telephone",
          "Band-limited lo-fi effect: body and air stripped away, midrange pushed hard, image collapsed toward mono.",
          { "telephone", "phone", "lofi", "radio effect", "megaphone", "intro", "filtered" },
          { { 16, -85.0f }, { 5, -100.0f }, { 4, 70.0f }, { 1, -45.0f }, { 10, 35.0f }, { 6, -60.0f }, { 8, -40.0f } } },
        { "radio", "Radio",
          "Broadcast polish: dense, even, present and consistently loud without sounding effected.",
          { "radio", "broadcast", "loud", "even", "commercial", "podcast", "clean" },
          { { 9, 35.0f }, { 3, 30.0f }, { 4, 30.0f }, { 10, 30.0f }, { 15, 20.0f }, { 0, 15.0f }, { 7, 12.0f }, { 6, 12.0f }, { 16, 10.0f } } },
        { "vintage", "Vintage",
          "Tube colour, rolled extremes, mid-forward and narrow - an older record's vocal chain.",
          { "vintage", "retro", "analog", "tape", "tube", "soul", "motown", "warm" },
          { { 12, 70.0f }, { 1, 45.0f }, { 16, 25.0f }, { 15, 25.0f }, { 7, 20.0f }, { 5, -30.0f }, { 6, -20.0f } } },
        { "dry", "Dry",
          "No ambience at all: close, immediate and completely in front of the beat.",
          { "dry", "no reverb", "close", "intimate", "podcast", "upfront" },
          { { 13, -70.0f }, { 7, -60.0f }, { 14, 45.0f }, { 10, 20.0f }, { 6, -15.0f } } },
        { "large_space", "Large Space",
          "Big hall/cathedral placement: long tail, wide, set back, with the delay ducking under the phrase.",
          { "big", "hall", "cathedral", "huge", "ambient", "washy", "far" },
          { { 7, 80.0f }, { 13, 55.0f }, { 6, 30.0f }, { 5, 15.0f }, { 14, -40.0f } } },
        { "small_space", "Small Space",
          "Tight room: short ambience that glues the vocal without moving it back.",
          { "small", "room", "tight", "booth", "plate", "subtle" },
          { { 7, 25.0f }, { 14, 25.0f }, { 13, 18.0f }, { 6, 12.0f } } },
    };
    return rows;
}

// Having no macros, this row gives all-zero amounts in styleConceptAmounts at any intensity, which
// conceptsNeutral reports as neutral. The look-ups search only the catalogue, so a caller that
// wants this fallback has to ask for it here.
const StyleEntry& defaultStyle()
{
    static const StyleEntry row { "default", "Default", "Initialized vocal chain", {}, {} };
    return row;
}

} // namespace zarvik::ai
