#pragma once

#include "ai/RequestEngine.h"
#include "params/ParamSpec.h"

#include <juce_core/juce_core.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace zarvik::ai
{

class VoiceRules;

//==============================================================================
/** A number read from words or digits, with its canonical unit ("%", "db", "ms", "s", "hz", "st",
    "ct" or empty). `afterBy` marks a relative step ("by 3 db"). */
struct SpokenNumber
{
    bool found = false;
    float value = 0.0f;
    juce::String unit;
    bool afterBy = false;
};

/** A from-to pair of whole-word replacements. */
struct WordPair
{
    const char* from;
    const char* to;
};

/** A word with a number or unit it stands for. */
struct NumberWord
{
    const char* word;
    int value;
};

struct UnitWords
{
    const char* unit;
    std::vector<const char*> words;
};

//==============================================================================
// Vocabulary of utterance normalisation, in the order the normaliser applies it. Built once.

/** The 72 spoken forms joined into the words the rules know ("auto tune" -> "autotune"). */
const std::vector<WordPair>& spokenFormPairs();

/** The 25 request phrasings turned into "add", "more" and "less". */
const std::vector<WordPair>& phraseVerbPairs();

/** The 47 greetings, wake words and politeness cut from the front of an utterance. */
const std::vector<const char*>& leadingFillers();

/** The 14 fillers cut from the end of an utterance. */
const std::vector<const char*>& trailingFillers();

/** The 56 words `stripFillerWords` removes. */
const std::vector<const char*>& fillerWords();

/** The 30 number words, zero to ninety. */
const std::vector<NumberWord>& numberWords();

/** The eight canonical units with their words, in lookup order. */
const std::vector<UnitWords>& unitWords();

/** Phrases that double a step ("a lot") and that halve it ("a little"). */
const std::vector<const char*>& bigAmountPhrases();
const std::vector<const char*>& smallAmountPhrases();

//==============================================================================
/** Lower-cased, punctuation folded, spoken forms joined, requests reduced to plain verbs and
    fillers cut at both ends; trimmed and single-spaced. Empty for text with nothing to act on,
    and for text longer than `maxUtteranceLength`. */
juce::String normaliseUtterance (const juce::String& utterance);

/** Longest utterance the rules read; anything longer is no request a person would say. */
constexpr int maxUtteranceLength = 2000;

/** Runs of spaces made single, then trimmed. */
juce::String collapseSpaces (const juce::String& text);

/** True when the padded text holds " " + phrase + " ". */
bool containsPhrase (const juce::String& padded, const char* phrase);
bool containsPhrase (const juce::String& padded, const juce::String& phrase);

/** Where the padded text holds " " + phrase + " " at or after a byte offset, as the byte offset
    of that leading space; npos when it does not. */
size_t findSpacedPhrase (std::string_view padded, std::string_view phrase, size_t from) noexcept;

/** True at the first phrase of the list that the padded text holds. */
bool containsAnyPhrase (const juce::String& padded, const char* const* phrases, size_t count);
bool containsAnyPhrase (const juce::String& padded, const std::vector<const char*>& phrases);

/** The first number of a text, in digits or words, with the unit after it. */
SpokenNumber parseNumber (const juce::String& text);

/** The value of one exact number word, or -1. */
int numberWordValue (const juce::String& word);

/** The canonical unit of one exact unit word ("khz" for kilohertz words), or empty. */
juce::String canonicalUnit (const juce::String& word);

/** 2 for a big amount phrase in the padded text, else 0.5 for a small one, else 1. */
float amountScale (const juce::String& padded);

/** The text without its filler words, trimmed. */
juce::String stripFillerWords (const juce::String& text);

/** A number for replies: fixed decimals with trailing zeros cut, or six significant digits. */
juce::String formatNumber (float value, int decimals);

/** A parameter value as a reply says it, with its unit ("25 percent", "2.5k", "4.3 ms"). */
juce::String unitSuffix (const ParamSpec& spec, float value);

//==============================================================================
/** One spoken control of a module row. Kinds: 'a' amount, 'v' retune speed, 't' time moved by
    factors, 'b' switch, 'c' choice. */
struct VoiceControl
{
    const char* param;
    const char* aliases; // separated by '|'
    float step;
    char kind;
    const char* label;
};

/** A control a step moves on to once the row's main parameter is at its limit. */
struct IntensityStep
{
    const char* param;
    float step;
    char kind;
    const char* label;
};

/** One module the voice rules speak about. */
struct VoiceModule
{
    const char* id;
    const char* chainModuleId; // effect key; empty for rows that stand for no single module
    const char* displayName;
    const char* aliases;         // separated by '|'
    const char* misheardAliases; // count only beside a command word
    const char* onSwitch;        // nullptr when the row has none
    bool inverted;               // the switch is a bypass: 1 means off
    const char* mainParam;       // nullptr when the row has none
    float mainStep;              // one "more"; negative when "more" lowers the value
    bool mixStyle;
    std::vector<VoiceControl> controls;
    std::vector<IntensityStep> intensity;
    const char* helpText;
    const char* description;
};

/** Row indices of `moduleTable`. */
enum VoiceModuleRow : int
{
    rowTune = 0,
    rowFet = 1,
    rowOpto = 2,
    rowLimiter = 3,
    rowDemon = 4,
    rowDouble = 5,
    rowCompression = 6,
    rowOutput = 7,
    rowInput = 8,
    rowRackMix = 9
};

/** One module mention: row, position of the match's leading space in the padded text, length
    of the match with both spaces, and whether only a misheard alias gave it. */
struct Found
{
    int row = -1;
    int position = 0;
    int length = 0;
    bool misheard = false;
};

/** One scale: aliases, the "pitch_scale" value, the "pitch_scale_mask" value (-1 for the plain
    scale) and the name replies use. */
struct ScaleEntry
{
    const char* aliases; // separated by '|'
    int scaleValue;
    int mask;
    const char* name;
};

/** A spoken note: pitch class 0 (C) to 11 (B), -1 for none. */
struct NoteName
{
    int pitchClass = -1;
    bool flat = false;
    bool sharp = false;
};

/** The ten module rows, built once. */
const std::vector<VoiceModule>& moduleTable();

/** The row with that id, or -1. */
int moduleRowIndex (const juce::String& id);

/** A row's aliases, its misheard aliases and each control's aliases, split once. */
const juce::StringArray& moduleAliasList (int row);
const juce::StringArray& moduleMisheardList (int row);
const juce::StringArray& controlAliasList (int row, int control);

/** The 26 words beside which a misheard alias counts. */
const std::vector<const char*>& commandWords();

/** The module mentions of a padded text, by position, one per row. */
std::vector<Found> findModules (const juce::String& padded);

/** The row's name in replies ("tune", "1176", "LA-2A", "rack mix"); empty for no row. */
juce::String moduleDisplayName (int row);

/** The thirteen scales, built once; a longer name comes before a shorter one inside it. */
const std::vector<ScaleEntry>& scaleTable();

/** A scale row's aliases, split once. */
const juce::StringArray& scaleAliasList (int row);

/** The row of the scale a padded text names, or -1. */
int parseScale (const juce::String& padded);

/** The first note spoken in a text. */
NoteName parseNoteName (const juce::String& text);

/** Note names by pitch class, with sharps and with flats ("C sharp", "D flat"). */
const std::array<const char*, 12>& sharpNoteNames();
const std::array<const char*, 12>& flatNoteNames();

/** "B flat minor": the note of the pitch class (wrapped into 0..11), then the scale's name
    ("minor" for no row). */
juce::String keyName (int pitchClass, int scaleRow, bool flats);

/** Every module mention replaced by " ~ ", then single-spaced; give it a padded text. */
juce::String markModules (const juce::String& padded);

/** `markModules` of the padded text; empty when no module is mentioned. */
juce::String moduleMarkedText (const juce::String& text);

//==============================================================================
/** The text trimmed, its first character upper-cased and a full stop added unless it ends in
    ".", "?" or "!". */
juce::String sentenceCase (const juce::String& text);

/** The text with its first character upper-cased. */
juce::String capitalise (const juce::String& text);

/** The spoken confirmation of loading a preset or style. */
juce::String loadedSentence (const juce::String& id);

/** The ordered rule set that answers an utterance without a model: `plan` reads it into
    actions, `run` carries them out as one undoable step and composes the reply. The hooks are
    how the rules reach the editor, the conversation controller and the processor; each is empty
    at construction and tested before every call. Message thread. */
class VoiceRules
{
public:
    /** The result of a run. */
    struct Outcome
    {
        bool applied = false;
        bool changed = false;
        bool quiet = false;
        int changeCount = 0;
        juce::String reply;
        juce::String changeSetId;
        juce::String notes;
        juce::StringArray limits;
        std::vector<Request> requests;
    };

    struct Exec;
    using Action = std::function<void (Exec&)>;

    /** A rule id and its actions; `undoGroup` puts the plan's writes and requests into one undo
        group named by the utterance. Shared between the planner and the caller. */
    struct Plan
    {
        juce::String id;
        std::vector<Action> actions;
        bool undoGroup = true;
    };

    using PlanPtr = std::shared_ptr<Plan>;

    VoiceRules (RequestEngine& engine, ChainIntent& intent) noexcept;

    /** The plan of the first rule that takes the utterance: answers, history, resets, bypass,
        order and presets, then the clauses. Null when the utterance is refused or understood by
        no rule; the pending questions it answers are updated at once. Message thread. */
    PlanPtr plan (const juce::String& utterance);

    /** What the clauses of a normalised text ask for; null when no clause is understood. */
    PlanPtr planClauses (const juce::String& text);

    /** Runs every action with one execution context, applies their writes and replies. */
    Outcome run (Plan& plan, const juce::String& utterance);

    RequestEngine& getEngine() const noexcept { return engine; }
    ChainIntent& getIntent() const noexcept { return intent; }

    //==============================================================================
    // Hooks, installed after construction by the editor, the conversation controller and the
    // processor; any may be empty.
    std::function<juce::StringArray()> getChainOrder;
    std::function<bool (const juce::StringArray& order)> setChainOrder;
    std::function<juce::StringArray()> listPresetIds;
    std::function<void()> onHelpShown;
    std::function<void()> stopTalking;
    std::function<void (const juce::String& id)> onPresetLoaded;
    std::function<bool (const juce::String& id)> loadPresetById;
    std::function<bool (const juce::String& name)> savePresetAs;
    std::function<void()> resetRack;
    std::function<juce::String (const juce::String& unit, const juce::String& placement)> moveModule;
    std::function<juce::String (int from, int to)> moveSlot;
    std::function<juce::String()> undoAgentTurn;
    std::function<bool()> hasUnsavedChanges;
    std::function<juce::String()> selectedEffectId;
    std::function<juce::String()> fallbackEffectId;
    std::function<void()> markChainChanged;

    //==============================================================================
    // Context carried from one utterance to the next.
    int lastModule = -1;
    int lastControl = -1;
    int lastDirection = 0;
    float lastAmount = 1.0f;
    std::vector<Request> lastRequests;
    bool lastStepWasRequest = false;
    bool awaitingSaveName = false;
    bool awaitingKey = false;
    bool preferFlats = false;
    std::map<juce::String, float> switchSnapshot;
    juce::String snapshotKind;
    juce::StringArray previousOrder;
    bool orderUndoPending = false;
    int helpIndex = 0;
    juce::String lastTemplate;
    juce::String pendingPresetId;
    bool presetReplaceConfirmed = false;

    /** Parameter reads and writes the actions have made since construction; the benchmark
        divides it by the utterances it ran, so a scan per parameter shows at once. */
    int64_t parameterLookups = 0;

private:
    RequestEngine& engine;
    ChainIntent& intent;

    JUCE_DECLARE_NON_COPYABLE (VoiceRules)
};

/** The context of one run: every action of a plan reads and writes parameters through it, so
    writes see each other at once while the plug-in changes only when they are flushed. Lives on
    the stack of `VoiceRules::run`; actions never keep it. */
struct VoiceRules::Exec
{
    VoiceRules* owner = nullptr;
    juce::String utterance;
    Outcome* outcome = nullptr;
    bool undoGroup = true;
    bool groupOpen = false;
    std::vector<ParamValue> pendingWrites;
    juce::StringArray fragments;
    juce::StringArray sentences;
    juce::String fixedReply;

    /** The value the parameter will have once the pending writes are applied. */
    float get (const juce::String& id) const;

    /** Records a write, clamped to the parameter's range and whole for switches and choices;
        unknown ids and non-finite values are dropped. */
    void set (const juce::String& id, float value);

    /** The `scaleTable` row the current scale parameters describe. */
    int scaleIndex() const;

    /** Adds a reply fragment and its sentence (made from the fragment when empty). */
    void say (const juce::String& fragment, const juce::String& sentence = {});

    /** Applies the pending writes now, as one logged request. */
    void flush();

    /** Executes one engineering request inside the run, after the pending writes. */
    RequestOutcome executeRequest (Request request);

    /** Opens the plan's undo group, once, when the plan has one. */
    void openGroup();

    /** Counts an engine result's changes, notes and limits into the outcome. */
    void merge (const RequestOutcome& result);
};

//==============================================================================
/** What a clause parser returns: kind 0 no match, 1 matched, 2 a module was named but the
    request is unclear (`text` holds the question). */
struct ClauseResult
{
    int kind = 0;
    std::vector<VoiceRules::Action> actions;
    juce::String text;
};

//==============================================================================
// The module step engine: clauses that name modules, and the steps every clause action shares.

/** What an utterance asks a module to do. */
enum VoiceDirection : int
{
    directionNone = 0,
    directionOn = 1,
    directionOff = 2,
    directionUp = 3,
    directionDown = 4,
    directionSet = 5,
    directionMax = 6,
    directionMin = 7,
    directionHalf = 8,
    directionLeave = 9,
    directionAdd = 10
};

/** A direction code with the amount scale of the same text. */
struct DirectionRead
{
    int direction = directionNone;
    float amount = 1.0f;
};

/** The word lists `parseDirection` tests, in its order. */
struct DirectionWords
{
    std::vector<const char*> unwanted, keep, down, off, maximum, minimum, half, halfStep, up, on, add, set;
};

const DirectionWords& directionWords();

/** Words that make a module clause about speed ("faster", "slow down"). */
const std::vector<const char*>& fasterWords();
const std::vector<const char*>& slowerWords();

/** The 98 words removed from a module clause before looking for words it cannot place. */
const std::vector<const char*>& residueWords();

/** The direction and amount scale of a padded text. */
DirectionRead parseDirection (const juce::String& padded);

/** A clause naming modules as one module-clause action, or the first module's help question. */
ClauseResult moduleClause (const juce::String& clause, const std::vector<Found>& mentions, juce::String& runningTemplate);

/** One module step: switch, step, set a value or ask; says the reply. */
void moduleClauseAction (VoiceRules::Exec& exec, int row, int direction, int control, const SpokenNumber& number,
                         bool fromClause, float amount);

/** The row's control whose alias the padded text holds, longest alias first; -1 for none. */
int findControl (int row, const juce::String& padded);

bool isModuleOn (const VoiceRules::Exec& exec, int row);
void setModuleOn (VoiceRules::Exec& exec, int row, bool on);

/** A write that keeps a compressor's coupled parameters with its compress amount. */
void writeModuleParam (VoiceRules::Exec& exec, int row, const juce::String& paramId, float value);

/** A compressor's amount (0 to 100) with its threshold, output and, on the 1176, attack,
    release and ratio moved along. */
void setCompressAmount (VoiceRules::Exec& exec, int row, float amount);

void setControlValue (VoiceRules::Exec& exec, int row, int control, float value);
void setModuleLevel (VoiceRules::Exec& exec, int row, bool announceLimit, float value);
void stepModule (VoiceRules::Exec& exec, int row, int sign, float amount);
void nudgeControl (VoiceRules::Exec& exec, int row, int control, int sign, float amount);

/** Replaces the last fragment and sentence, or says them when nothing was said yet. */
void replaceLastReply (VoiceRules::Exec& exec, const juce::String& fragment, const juce::String& sentence);

/** A spoken value in the parameter's own unit (seconds to ms, percent to the range). */
float spokenValueFor (const ParamSpec& spec, float value, const juce::String& unit);

//==============================================================================
// The small clauses: tune character, key, adjectives, level and vibe.

/** The word lists of `tuneClause`, in its order. */
struct TuneWords
{
    std::vector<const char*> formant, formantBlockers, formantDown, formantDirection, octaveUp, octaveDown, removal,
        noOctave, hard, natural, robot, naturalClauses, softening, lessRobotic;
};

const TuneWords& tuneWords();

/** A clause about the pitch corrector's character: formant, octaves, hard or natural tune. */
ClauseResult tuneClause (const juce::String& clause, const std::vector<Found>& mentions);

VoiceRules::Action formantQuestionAction();
VoiceRules::Action formantAction (int sign, const SpokenNumber& number);
VoiceRules::Action octaveAction (bool up, bool off);
VoiceRules::Action octavesOffAction();
VoiceRules::Action hardOrNaturalAction (bool hard);
VoiceRules::Action slowerRetuneAction();

VoiceRules::Action transposeAction (int sign, int semitones);
VoiceRules::Action relativeKeyAction (bool minor);
VoiceRules::Action keyAction (const NoteName& note, int scaleRow);

VoiceRules::Action deeperAction (int sign, float amount);
VoiceRules::Action lighterAction (float amount);
VoiceRules::Action widerAction (int sign, float amount);
VoiceRules::Action narrowerAction (float amount);
VoiceRules::Action tighterAction (float amount);
VoiceRules::Action doubledVocalAction();
VoiceRules::Action aggressiveAction (int sign, float amount);

VoiceRules::Action clippingAction();
VoiceRules::Action signedLevelAction (float value, int sign);
VoiceRules::Action levelStepAction (float value, int sign);

VoiceRules::Action evilAction();
VoiceRules::Action gritAction (int row, int sign, float amount);

//==============================================================================
// Assistant texts the whole-utterance rules answer with.

/** The fixed advice for a question about where a unit belongs in the chain ("where should I
    put the reverb"); empty for any other text. */
juce::String placementAnswer (const juce::String& utterance);

/** A reply line: trimmed, capitalised, ended with a full stop, and cut near 60 characters. */
juce::String tidyReplyLine (const juce::String& text);

/** The concept's more or less word for a move from one amount to another; empty when the
    concept is unknown or the amount did not move. */
juce::String conceptDirectionWord (const juce::String& conceptId, float before, float after);

/** The text up to its first line feed, trimmed. */
juce::String firstLineOf (const juce::String& text);

/** The lines of the trimmed text (split at "\n", "\r" or "\r\n"); none for an empty text. */
int lineCount (const juce::String& text);

/** The reply line of a validation's first error, or of the whole validation when it has none. */
juce::String firstErrorText (const ValidationResult& validation);

/** The reply line of the first question; empty for none. */
juce::String firstQuestionText (const std::vector<Resolution::Ask>& questions);

/** The one-line reply for a request that was run, worded from its operation and outcome. */
juce::String formatReplyLine (const Request& request, const RequestOutcome& outcome);

//==============================================================================
// The whole-utterance rules.

/** A plan without undo group whose one action runs `action` (when set) and then answers `reply`. */
VoiceRules::PlanPtr replyPlan (const juce::String& id, const juce::String& reply, VoiceRules::Action action = {});

/** True when the text, trimmed, opens like a question ("whats ", "is ", "how ", ...). */
bool isQuestion (const juce::String& text);

/** The module row of an effect the editor names ("pitch", "demon", "slot:3"); -1 for a hosted
    plug-in, an empty text or an effect without row. */
int moduleRowForEffect (const juce::String& effect);

/** Loads a preset or style by id through the request engine's unsaved-changes check, the load
    hook or the engine, and says so; a failure answers with its message, sentence-cased when
    asked for. */
VoiceRules::Action presetLoadAction (const juce::String& id, bool sentenceCaseFailure);

/** Saves the chain as a user preset under the name, through the save hook or the engine. */
VoiceRules::Action saveUnderNameAction (const juce::String& name);

/** The effect order an order reset puts back. */
const juce::StringArray& voiceDefaultEffectOrder();

//==============================================================================
// The clause stage: loose artist loads, clauses, borrowed templates, follow-ups.

/** A load suffix and the number of characters it cuts. */
struct LoadSuffix
{
    const char* text;
    int cut;
};

/** The word lists of the clause stage, each in the order its rule tests it. */
struct ClauseWords
{
    std::vector<const char*> loadPrefixes;
    std::vector<LoadSuffix> loadSuffixes;
    std::vector<const char*> separators, same, again, leadIns, valueLeadIns, transposition, pitchEffect, down, wholeStep, rooms, keys,
        keyContext, scaleWords, keyChangeStarts, minorPhrase, lessening, darker, brighter, wider, narrower, tighter, doublePhrases,
        aggression, clipping, notClipping, louder, louderClauses, quieter, quieterClauses, bareTurns, tooMuch, evil, grit, followUps,
        controlStopWords;
};

const ClauseWords& clauseWords();

/** Each control word of the first six module rows with the rows whose controls use it. */
const std::map<juce::String, std::vector<int>>& controlWordIndex();

/** The clauses of a normalised text, split at the joining words and commas; never empty ones. */
juce::StringArray splitClauses (const juce::String& text);

/** The row's first alias ("autotune", "la2a"), the name a borrowed template puts in. */
juce::String moduleSpokenName (int row);

/** Every whole-word occurrence of the phrase in a padded text replaced. */
juce::String replaceWholeWord (const juce::String& text, const juce::String& phrase, const juce::String& replacement);

/** The clause with its modules marked "~", when it also asks something of them ("turn the ~
    up"); empty otherwise. */
juce::String actionTemplate (const juce::String& clause);

/** True for a clause that can only continue an earlier step ("more", "no wait more", "to 5"). */
bool isFollowUpClause (const juce::String& clause);

/** The name after a load verb ("load the big vocals preset" gives "big"); empty when there is
    no load verb, or the name is a module, a catalogued name or a style. */
juce::String loadPhraseName (const juce::String& text);

/** The edit distance of two texts, in characters. */
int editDistance (const juce::String& a, const juce::String& b);

/** Clauses about the key, adjectives of one module, the output level and the vibe. */
ClauseResult keyClause (const juce::String& clause, const std::vector<Found>& mentions);
ClauseResult adjectiveClause (const juce::String& clause, const std::vector<Found>& mentions);
ClauseResult levelClause (const juce::String& clause, const std::vector<Found>& mentions);
ClauseResult vibeClause (const juce::String& clause, const std::vector<Found>& mentions);

} // namespace zarvik::ai
