#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace zarvik::host
{

//==============================================================================
// Word tables (data in UnitVocabularyData.cpp).

/** A word of the built-in resolver and the effect key it stands for. */
struct BuiltinAlias
{
    const char* alias;
    const char* key;
};

/** The 31 aliases of builtinEffectIndex, tried in order. */
const std::vector<BuiltinAlias>& builtinAliasTable();

/** A bus kind label and the words that make a name or plug-in of that kind. */
struct BusKindRow
{
    const char* label;
    std::vector<const char*> words;
};

/** The eight bus kinds of busKind, searched in order. */
const std::vector<BusKindRow>& busKindTable();

/** A row of unitsForAlias: any contained word gives the unit keys. A row of two keys draws
    their order: they stay as listed in `keepOrderFifths` cases of five. */
struct UnitAliasRow
{
    std::vector<const char*> words;
    std::vector<const char*> keys;
    /** Chance, in fifths, that the keys keep their listed order; 5 for a row without a draw. */
    int keepOrderFifths = 5;
};

/** The 26 rows of unitsForAlias, tested in order. */
const std::vector<UnitAliasRow>& unitAliasTable();

struct UnitDisplayName
{
    const char* key;
    const char* name;
};

/** The 24 unit display names. */
const std::vector<UnitDisplayName>& unitDisplayNames();

/** A job word, what users call it and the parts of plug-in names that do it. */
struct RoleWords
{
    const char* role;
    std::vector<const char*> spoken;
    std::vector<const char*> pluginWords;
};

/** The 12 roles, in order. */
const std::vector<RoleWords>& roleWordTable();

/** The eight unit keys that are taken as they stand. */
const juce::StringArray& directUnitKeys();

/** The 17 modelled kinds that have copies "x2" to "x4". */
const juce::StringArray& modelledUnitKinds();

/** A word and what it stands for (a unit key, a kind, a preferred name, a sound idea). */
struct WordKey
{
    const char* word;
    const char* key;
};

/** A name and an ordered list of plug-in names. */
struct PluginList
{
    const char* name;
    std::vector<const char*> plugins;
};

/** The 8 (word, unit key) pairs of the maker's own KIV plug-ins, in order. */
const std::vector<WordKey>& kivUnitTable();
/** The 38 (name word, unit key) pairs of other makers' plug-ins, in order. */
const std::vector<WordKey>& pluginUnitTable();
/** The 28 (word, kind) pairs of effectKindWord, in order. */
const std::vector<WordKey>& effectKindWordTable();
/** The 20 (word, kind) aliases of bestInstalledForKind. */
const std::vector<WordKey>& kindAliasTable();
/** The 4 (name, preferred name) plug-in equivalents. */
const std::vector<WordKey>& pluginEquivalentTable();
/** The 12 kinds with their preferred plug-ins, in order. */
const std::vector<PluginList>& kindPluginTable();
/** The 10 roles with the plug-ins most used for each, in order. */
const std::vector<PluginList>& houseRoleTable();

/** The 22 unit keys that can go on a built-in send. */
const juce::StringArray& sendableUnitKeys();
/** The 64 (word, effect key) aliases of sendUnitKey, whole words, in order. */
const std::vector<WordKey>& sendWordAliases();

/** The 162 (word, sound idea) pairs, phrases before the words they contain. */
const std::vector<WordKey>& soundIdeaWords();
/** The reply phrase of each of the eight sound ideas. */
const std::vector<WordKey>& soundIdeaPhrases();

/** The control kinds that sound shaping moves. */
enum class ShapeControl { tone, highShelf, damping, mode, modulationDepth, diffusion, decay, size, feedback, lowCut, bass };

/** The words that find a control by its name, and the words that veto a name. */
struct ShapeControlWords
{
    std::vector<const char*> words;
    std::vector<const char*> excludes;
};

const ShapeControlWords& shapeControlWords (ShapeControl control);

//==============================================================================
/** The process-wide draw of the alias rows that name two units: given a count n, a number
    0..n-1. Replaceable (tests fix it); an empty function restores the system's random. */
void setUnitDrawSource (std::function<int (int count)> source);
int drawUnitOutcome (int count);

//==============================================================================
// Words to units, units to names.

/** Unit keys a text names, by the first alias row that it contains a word of; empty when none. */
juce::StringArray unitsForAlias (const juce::String& text);
/** "KIV 1176", "KIV CE-1 (3)"; a key not in the table stands for itself. */
juce::String unitDisplayName (const juce::String& key);
/** The key without an "x2".."x9" copy suffix. */
juce::String stripInstanceSuffix (const juce::String& key);
/** The built-in send (1..4) whose units include one the word names, or -1. */
int sendCarryingUnit (const juce::var& sends, const juce::String& word);
/** Lower-cased, trimmed, without leading articles and trailing " plugin", " effect", " one". */
juce::String stripArticles (const juce::String& text);
/** The job a word names ("compressors" is "comp"), or the word without its articles. */
juce::String roleOf (const juce::String& word);
/** Whether a plug-in's name says it does the job the word names. */
bool matchesRole (const juce::String& pluginName, const juce::String& word);

//==============================================================================
// Words to effect indices and modules.

/** Effect index 0..74 that a word names (a key, an alias, a module name), or -1. */
int builtinEffectIndex (const juce::String& word);
/** The enable-parameter id of the module a word names, or null. */
const char* moduleEnableParam (const juce::String& word);
/** The effect key of index 0..74; empty for any other index. */
juce::String effectKey (int index);

/** The kind label of a bus from its stored name and the names of its plug-ins. */
juce::String busKind (const juce::String& name, const juce::StringArray& pluginNames);

//==============================================================================
// Plug-in roles and effect kinds.

/** Lower-cased, keeping only a-z, 0-9 and "/" ("Dry/Wet Mix" is "dry/wetmix"). */
juce::String normalisedName (const juce::String& text);

/** True when text contains any of the words, as plain substrings. */
bool containsAny (const juce::String& text, std::initializer_list<const char*> words);
/** The built-in unit one of the maker's own KIV plug-ins stands for (by id or name), or empty. */
juce::String kivPluginUnit (const juce::String& idOrName);
/** The built-in unit whose job a plug-in does, by its name, or empty. */
juce::String unitForPlugin (const juce::String& name);
/** "shimmer", "delay", "reverb" or empty for a text naming a time or space effect. */
juce::String spaceEffectKind (const juce::String& text);
/** The effect kind a whole word names (a plural "s" allowed), or empty. */
juce::String effectKindWord (const juce::String& text);
/** The position a text names ("third", "3rd", "#3", "3"); 0 when none. */
int parseOrdinal (const juce::String& text);
/** The house list of plug-ins for a role, in order; empty for an unknown role. */
juce::StringArray knownPluginsForRole (const juce::String& role);
/** The first installed plug-in whose name starts like one of the names, in list order. */
std::optional<juce::PluginDescription> firstInstalledOf (const juce::StringArray& names);

//==============================================================================
// Sound shaping words.

/** The sound ideas a text asks for, in table order, each once. */
juce::StringArray extractSoundIdeas (const juce::String& text);
/** The first control whose lower-cased name holds one of the words (in word order) and none of
    the excludes, skipping display-only controls, MIDI controls and "bypass". */
juce::AudioProcessorParameter* findShapeParam (juce::AudioPluginInstance& instance, const ShapeControlWords& words);

//==============================================================================
// Reading a hosted plug-in's controls.

/** Controls that only show something: meters, displays, skins, tabs, numbered internal names. */
bool isDisplayOnlyControl (const juce::String& name);
/** Whether a control is a set of named options. */
bool isOptionControl (juce::AudioProcessorParameter& control);
/** Up to `maximum` (position, text) pairs in rising position order, each text once. */
std::vector<std::pair<float, juce::String>> optionValues (juce::AudioProcessorParameter& control, int maximum);
/** The control's text at a position, with its label. */
juce::String positionText (juce::AudioProcessorParameter& control, float position);
/** The text the control shows when set to the position; the control keeps its value. */
juce::String textAtValue (juce::AudioProcessorParameter& control, float position);
/** The position that switches an on/off control on (+1) or off (-1), or none. */
std::optional<float> switchChoiceValue (juce::AudioProcessorParameter& control, int direction);

/** The length in beats of a note text ("1/4" 1, "1/8." 0.75, "1/8 t" 0.3333), or none. */
std::optional<float> noteFractionBeats (const juce::String& text);
/** The effect key of a unit that can go on a built-in send, as typed or (with `aliases`) by
    one of its words; empty when none. */
juce::String sendUnitKey (const juce::String& word, bool aliases);

} // namespace zarvik::host
