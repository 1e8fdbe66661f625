#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <utility>
#include <vector>

namespace zarvik::ui
{

/** A clause folded for word matching: lower case, apostrophes dropped, hyphens and the marks
    , . ! ? ; : " as blanks, and one blank added at each end. */
juce::String normalizeWords (const juce::String& text);

/** Whether a clause asks for a randomly picked preset ("surprise me", "give me a new preset");
    `adlib` is always written: whether the clause names adlibs. */
bool isRandomPresetRequest (const juce::String& clause, bool& adlib);

/** Whether a clause asks for another one of what came last ("another one", "try again"). */
bool isAnotherOneRequest (const juce::String& clause);

/** Whether a clause asks for something different ("something else", "you pick"). */
bool isSomethingElseRequest (const juce::String& clause);

/** One of the phrases at random, never at the index picked last (whatever the list). */
juce::String pickPhrase (const juce::StringArray& phrases);

/** The random draws of the conversation's own choices (reply phrases, distortion recipes, random
    presets) come from the system random generator unless a source is set; empty restores it. */
void setConversationDrawSource (std::function<int (int count)> source);

/** A draw in 0..count-1 from the conversation's source. */
int drawConversationOutcome (int count);

/** Back to the system random generator, and pickPhrase forgets the index it picked last, as in a
    new process; for tests, which would otherwise depend on the order they run in. */
void resetConversationDraws();

using UnitWordList = std::vector<const char*>;

/** The word lists the unit commands are recognised by. Every entry is matched as a plain substring
    of a clause folded with `normalizeWords`, so a leading or trailing blank ties it to a word edge.
    The speech-to-text grammar is made from the same lists. */
struct UnitCommandWords
{
    UnitWordList remove, why, explain, notExplain, channelStrip;
    UnitWordList tune, notTune, tuneHarder, tuneSofter, tuneStabilise, tuneDoubler, tuneMore, tuneLess, tuneHardest;
    UnitWordList reverb, preDelay, delay, notEffectEdit, addEffectUnit, intense, longer, shorter, darker, brighter;
    UnitWordList bouncy, notBouncy, delayFaster, delaySlower, moreRepeats, fewerRepeats;
    UnitWordList phone, radioReady, phoneAdd;
    UnitWordList pan, panNotVocal, notRight, centre, aLittle, halfway;
    UnitWordList quieter, notVocalLevel;
    UnitWordList distortion, giveDistortion, notDistortion;
};

/** The lists, built on first use. */
const UnitCommandWords& unitCommandWords();

/** The words the random preset requests are recognised by: the adlib words and the another-one
    and something-else phrases as substrings of the folded clause, the action and filler words as
    whole words. */
struct RandomPresetWords
{
    UnitWordList adlib, action, filler;
    UnitWordList anotherOne, anotherOneExclusions, somethingElse, somethingElseExclusions;
};

const RandomPresetWords& randomPresetWords();

/** The catalogue ids a random draw may pick from, in catalogue order: the artist and store ids
    (never a template; with `adlib` only the adlib variants, otherwise no variant), then the basic
    ids whose adlib-ness matches and that are no doubles. */
juce::StringArray randomPresetCandidates (const juce::StringArray& catalogueIds, const juce::StringArray& basicIds, bool adlib);

/** The same over the built-in catalogues. */
juce::StringArray builtinRandomPresetCandidates (bool adlib);

/** One flavour a new preset may be asked for ("a dark preset"), with what it sets. */
struct FlavourRecipe
{
    juce::String label;
    UnitWordList triggers;
    std::vector<std::pair<juce::String, float>> overrides; // parameter id, plain value
};

/** The eight flavours in the order they are tested. */
std::vector<FlavourRecipe> flavourRecipes();

/** The phrases that leave an effect out of a new preset, and the phrases that ask for it dry. */
struct FlavourExclusionWords
{
    UnitWordList reverb, delay, chorus, dry;
};

const FlavourExclusionWords& flavourExclusionWords();

/** Takes every phrase of `phrases` that `text` holds out of it (each occurrence becomes one blank)
    and adds `effect` to `exclusions` once when any was there. */
void addExclusionPhrases (juce::String& text, juce::StringArray& exclusions, const UnitWordList& phrases, const juce::String& effect);

/** One control of the console channel strip and the words that pick it. */
struct ChannelStripControlWords
{
    int control;
    UnitWordList words;
};

/** The channel strip's own lists: the intent words and the eighteen controls in test order. */
struct ChannelStripWords
{
    UnitWordList another, remove, off, on, up, down, open;
    std::vector<ChannelStripControlWords> controls;
};

/** The strip's lists, built on first use. */
const ChannelStripWords& channelStripWords();

} // namespace zarvik::ui
