/*
 * Supplies the fixed table that pairs a word or phrase with the sentence explaining why the chain
 * cannot do it.
 */
#include "ai/RequestValidation.h"

namespace zarvik::ai
{

const std::vector<ImpossibleRequest>& impossibleRequests()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference. Spelling variants such as "de-reverb" and "dereverb" have a row each, so a new
    // wording has to go into both.
    static const std::vector<ImpossibleRequest> rows {
        { "harmony", "PLIM processes one voice. Generating harmony parts is not part of the chain." },
        { "harmonies", "PLIM processes one voice. Generating harmony parts is not part of the chain." },
        { "polyphonic", "The pitch engine tracks a single voice; polyphonic correction is not supported." },
        { "chords", "The pitch engine tracks a single voice; it cannot tune a chord." },
        { "de-reverb", "PLIM cannot remove reverb that is already in the recording." },
        { "dereverb", "PLIM cannot remove reverb that is already in the recording." },
        { "unmix", "PLIM processes the audio it is given; it cannot separate a mix." },
        { "stem", "PLIM processes the audio it is given; it cannot separate a mix." },
        { "master", "PLIM is a vocal chain, not a mastering chain." },
        { "vocoder", "There is no vocoder in the chain." },
        { "autotune the beat", "PLIM only processes the track it is inserted on." },
    };
    return rows;
}

} // namespace zarvik::ai
