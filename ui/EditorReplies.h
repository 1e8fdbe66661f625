#pragma once

#include "ai/TextPipeline.h"
#include "processor/ChangeHistory.h"

#include <juce_core/juce_core.h>

namespace zarvik::ui
{

/** The phrase-cache key of a spoken reply: a prefix that names which text rules shaped the
    spoken form, then the decimal 64-bit hash of the written reply. Spoken forms made by older
    rules stay under their own keys and are never played for a reply the rules now say otherwise. */
juce::String replyCacheKey (const juce::String& text);

/** The lower-case artist word whose presence gives a reply its own cache generation; a name of
    the spoken-pronunciation table. */
extern const char* const replyCacheArtistWord;

/** Which part of the rack a finished turn is about, for the page: ("global", "pitch") for a
    reset of everything or of the preset, ("module", module id) for a reset of one unit whose
    change set is given, else both empty. */
struct TurnFocus
{
    juce::String scope, focus;
};

TurnFocus turnFocus (const ai::TextPipeline::Turn& turn, const ChangeSet* changeSet);

/** What a finished turn changed, for the page (`voiceChange`), or void: the edits of the newest
    change set when it is the turn's own (never for a preset load), or a focus-only record of a
    reset of everything. `turnNumber` and `nowMs` (milliseconds since 1970) make the id of a
    focus-only record. */
juce::var voiceChangeFor (const ai::TextPipeline::Turn& turn, const ChangeSet* newest, int turnNumber, juce::int64 nowMs);

} // namespace zarvik::ui
