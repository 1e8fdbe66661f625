#pragma once

#include "ai/Request.h"

#include <optional>
#include <utility>
#include <vector>

namespace zarvik::ai
{

/** What reading one clause gave: one request and the rule that made it, or why nothing matched. */
struct PhraseMatch
{
    bool matched = false;
    Request request;
    juce::String kind;   // the rule's name, recorded by the text pipeline as the turn's rule
    juce::String reason; // for logs only; empty on a match

    PhraseMatch() = default;
    PhraseMatch (const PhraseMatch&) = default;
    PhraseMatch (PhraseMatch&&) = default;
    PhraseMatch& operator= (const PhraseMatch&) = default;
    PhraseMatch& operator= (PhraseMatch&&) = default;
    ~PhraseMatch();
};

/** One request of a parsed sentence; always matched. */
using PhraseRequest = PhraseMatch;

//==============================================================================
/** A whole cleaned sentence and the canonical phrase it becomes. */
struct QuickPhrase
{
    const char* sentence;
    const char* phrase;
};

/** A word that names a concept and the module behind it. */
struct PhraseTrigger
{
    const char* trigger;
    const char* conceptWord;
    const char* module;
};

/** A comparative word and the canonical phrase it stands for. */
struct ComparativePhrase
{
    const char* word;
    const char* phrase;
};

/** A whole clause that is a fixed command. */
struct CommandPhrase
{
    const char* phrase;
    RequestOp op;
    const char* kind;
};

/** A leading word that resets or restores the module named after it. */
struct ModulePrefix
{
    const char* prefix;
    RequestOp op;
    const char* kind;
};

/** A switching phrase: a prefix, an optional suffix (nullptr for none) and the state it asks for. */
struct SwitchPhrase
{
    const char* prefix;
    const char* suffix;
    bool on;
};

/** A word after "too" and the concept that moves to mend it. */
struct ComplaintWord
{
    const char* word;
    const char* conceptWord;
    int direction;
};

/** A whole phrase that turns the output up or down. */
struct VolumePhrase
{
    const char* phrase;
    int direction;
};

/** A direction word that goes with a control name; time words ask for the module's time control. */
struct ControlDirectionWord
{
    const char* word;
    int direction;
    bool timeWord;
};

/** A built-in effect by one of its names: the parameter moved, its switch and the step. */
struct NamedEffect
{
    const char* alias;
    const char* mainParam;
    const char* switchParam;
    double step;
    bool reversed; // the switch is 1 while the effect is out of circuit
};

/** A whole-word rewrite of the named-effect rule. */
struct WordRewrite
{
    const char* from;
    const char* to;
};

//==============================================================================
/** The word the output limiter answers to; "output limiter" is rewritten to it. */
extern const char* const outputLimiterBrandWord;

const std::vector<QuickPhrase>& quickPhrases();
const std::vector<PhraseTrigger>& phraseTriggers();
const std::vector<ComparativePhrase>& normaliseComparatives();
const std::vector<const char*>& classifierFillers();
const std::vector<const char*>& classifierTrailingFillers();
const std::vector<CommandPhrase>& commandPhrases();
const std::vector<const char*>& explainPrefixes();
const std::vector<const char*>& savePrefixes();
const std::vector<ModulePrefix>& modulePrefixes();
const std::vector<SwitchPhrase>& switchPhrases();
const std::vector<const char*>& keyPrefixes();
const std::vector<const char*>& intensityWords();
const std::vector<ComplaintWord>& complaintWords();
const std::vector<const char*>& reversedConceptWords();
const std::vector<VolumePhrase>& volumePhrases();
const std::vector<ControlDirectionWord>& controlDirectionWords();
const std::vector<const char*>& stylePrefixes();
const std::vector<const char*>& styleSuffixWords();
const std::vector<const char*>& articleWords();
const std::vector<const char*>& keyFillerWords();
const std::vector<NamedEffect>& namedEffects();
const std::vector<WordRewrite>& namedEffectRewrites();
const std::vector<const char*>& namedEffectControlWords();

struct StyleEntry;

//==============================================================================
/** Reads typed or spoken sentences into engineering requests without a model. Stateless;
    message thread. Sentences longer than maxSentenceLength characters are not read at all. */
class PhraseParser
{
public:
    /** Longer input (a pasted text) is refused at once so it cannot stall the message thread. */
    static constexpr int maxSentenceLength = 2000;

    /** The sentence's canonical phrase, or the cleaned sentence when no rewrite applies. */
    static juce::String normalise (const juce::String& sentence);

    /** The canned rules, a style plus tweak, or two to four clauses that all classify; empty when none applies. */
    static std::vector<PhraseRequest> parse (const juce::String& sentence);

    /** The clauses of a sentence, split at commas, semicolons and joining words. */
    static juce::StringArray splitPhraseClauses (const juce::String& sentence);

    /** Punctuation as spaces, single spaces, trimmed; "." and "/" survive between two digits. */
    static juce::String cleanCharacters (const juce::String& text);

    /** True when the padded text holds " " + word + " ". */
    static bool hasWord (const juce::String& paddedText, const juce::String& word);

    /** One clause read into one request by the ordered cascade of rules. */
    static PhraseMatch classify (const juce::String& clause);

    /** A short sentence naming one built-in effect and what to do with it. */
    static PhraseMatch classifyNamedEffect (const juce::String& sentence);

    //==============================================================================
    static bool startsWithPhrase (const juce::String& text, const juce::String& phrase);
    static juce::String stripArticles (const juce::String& text);
    static juce::String stripKeyWords (const juce::String& text);
    static juce::String moduleFromWords (const juce::String& text);
    static std::optional<int> conceptFromWords (const juce::String& text);
    static juce::String parseKeyRoot (const juce::String& word);
    static juce::String parseScaleWords (const juce::String& text);

    /** (intensity, rest); the intensity is empty when the text has none. */
    static std::pair<juce::String, juce::String> splitIntensity (const juce::String& text);

    static juce::String amountText (float direction, const juce::String& intensity);
    static const ComplaintWord* findComplaint (const juce::String& word);
    static bool isReversedConceptWord (const juce::String& text);

    /** The first control alias (word, parameter id) the text names; nullopt for none. */
    static std::optional<std::pair<juce::String, juce::String>> findControlAlias (const juce::String& text);

    static bool isTimeUnit (const juce::String& unit);
    static juce::String findTimeControl (const juce::String& moduleId);
    static juce::String controlWordForParam (const juce::String& paramId);

    /** The catalogue style the words name, or nullptr; `suffixRemoved` tells whether a word such as "preset" was dropped. */
    static const StyleEntry* matchStyleWords (const juce::String& text, bool& suffixRemoved);
};

} // namespace zarvik::ai
