#pragma once

#include "presets/ArtistPresets.h"

#include <juce_core/juce_core.h>

#include <array>

namespace zarvik
{

class ZarvikProcessor;

/** Number of base rack states that artist and store presets start from. */
constexpr int artistBaseCount = 4;

/** The four base rack states: whole plug-in state texts on one line of JSON, or empty where the
    document could not be read. */
using ArtistBaseStates = std::array<juce::String, artistBaseCount>;

/** The preset documents of the four base racks, as embedded in the plug-in (UTF-8 JSON). */
ArtistBaseStates artistBaseDocuments();

/** The rack layouts (JSON objects) laid over the documents: layout i goes with document i. */
extern const char* const artistBaseLayouts[artistBaseCount];

/** One base state: the document as the document writer writes it, with the layout's rack keys
    laid over it and an empty hosted rack, on one line. Empty when the document cannot be read;
    a layout that does not parse adds no keys. */
juce::String makeArtistBaseState (const juce::String& document, const juce::String& layout);

/** The four base states, built from the embedded texts on the first call and kept for the life of
    the process. A build that throws leaves nothing behind and is tried again on the next call. */
const ArtistBaseStates& artistBaseStates();

/** How many times this process has built the base states: 0 before the first call, then 1. */
int artistBaseStateBuilds() noexcept;

/** Applies the artist or store preset with exactly this id (case-sensitive) as applyArtistRow
    does, over the embedded base states; false, with nothing changed, for an id no row has.
    Message thread. */
bool applyArtistPreset (ZarvikProcessor& processor, const juce::String& id);

/** Loads the row's base state (its index held within 0..3) through the processor's own state
    loading, writes "out_pan" 0 and the row's values (ids that name no parameter dropped) over
    it, brings each module whose switch the row turns on back into the chain, places the second
    curve EQ for a row that uses it and records the row as the current preset. False, with
    nothing changed, when that base state is empty. Message thread. */
bool applyArtistRow (ZarvikProcessor& processor, const ArtistPreset& row, const ArtistBaseStates& states);

} // namespace zarvik
