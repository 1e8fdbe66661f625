#pragma once

#include <juce_core/juce_core.h>

#include <functional>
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
