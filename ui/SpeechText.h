#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

namespace zarvik::ui
{

/** The names a recogniser mishears and how spoken replies say names; generated from the artist
    register (tools/make_artist_presets.py). Every misheard form is in `normalizeSpeechText` form. */
struct SpeechArtistRows
{
    /** A two-word name heard as other pairs of words, or run together as one word. */
    const char* phraseArtist;
    std::vector<const char*> phraseMisheard;

    /** A one-word name heard as another word, as a word after "kid", or split in two halves. */
    const char* wordArtist;
    std::vector<const char*> wordMisheard;
    std::vector<const char*> wordAfterKid;
    std::vector<const char*> wordFirstHalves;
    std::vector<const char*> wordSecondHalves;

    /** A short name heard as another word. */
    const char* shortArtist;
    std::vector<const char*> shortMisheard;

    /** Written name and how the voice should say it. */
    std::vector<std::pair<const char*, const char*>> spoken;
};

const SpeechArtistRows& speechArtistRows();

//==============================================================================
// The text rules at the speech boundary. All pure: no state, any thread.

/** False for noise and lone filler words that a recogniser makes of silence; `level` is the rise
    of the input level while listening, 0 to 1. */
bool isMeaningfulTranscript (const std::string& text, float level);

/** The transcript with the rack's commonly misheard words repaired. */
juce::String correctTranscript (const juce::String& text);

/** The reply without asides in parentheses, cut to its first sentence (and a closing question),
    with "lead" spelled so the voice says the word for a singer's part. */
juce::String trimReplyForSpeech (const juce::String& reply);

/** Dashes, artist names and unit model numbers as the voice should say them. */
juce::String applySpokenPronunciations (const juce::String& text);

/** Note names and the units dB, Hz and ms after numbers spelled out for the voice. */
juce::String spellUnitsAndNotes (const juce::String& text);

/** What the voice says for a written reply: trimmed, pronounced, then spelled. */
juce::String speechTextForReply (const juce::String& reply);

} // namespace zarvik::ui
