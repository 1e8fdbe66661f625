#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

namespace zarvik
{

/** One band read from an equaliser chunk; only bands in use with a frequency inside
    10..30000 Hz are kept, numbered from 1 in the order kept. */
struct EqChunkBand
{
    int index = 0;
    bool enabled = true;
    int shape = 0;
    float frequency = 0.0f; // Hz
    float gain = 0.0f;      // dB
    float q = 0.0f;
};

/** The bands of an equaliser chunk ("FFBS" first): up to 24 records of 92 bytes, the record k
    ending at byte 124 + 92k; records past the end of the data are not read. */
std::vector<EqChunkBand> parseEqChunkBands (const void* bytes, int size);

/** Where the equaliser chunk of a stored state lies, as (offset, length): the first "FFBS"
    block, up to its "FFpr" end mark when it starts the state, or as long as the wrapper's length
    word before it says when that word fits the data; otherwise to the end. None for JUCE binary
    XML, states of 15 bytes or fewer, and blocks shorter than 16 bytes. */
std::optional<std::pair<juce::int64, juce::int64>> locateEqChunk (const unsigned char* data, juce::int64 size);

} // namespace zarvik
