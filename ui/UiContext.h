#pragma once

#include "ai/AgentTexts.h"
#include "ai/TextPipeline.h"
#include "processor/ChangeHistory.h"
#include "ui/UiContextUnits.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zarvik
{
class ZarvikProcessor;
}

namespace zarvik::ai
{
class LocalModel;
}

namespace zarvik::ui
{

/** The 48 verbs a clause of a longer utterance starts with. */
const juce::StringArray& clauseCommandVerbs();

/** The 35 unit words that "it" in a later clause may stand for, in tie-break order. */
const juce::StringArray& clauseUnitWords();

//==============================================================================
// Clause handling: the words it reads.

/** Lower-case letters and digits as words between single blanks, with a blank at each end:
    apostrophes vanish, "$" reads "s", the lead byte of UTF-8 Latin letters is dropped. */
juce::String wordKey (const juce::String& text);

/** The text after a leading wake phrase ("yo rack, ..."), possibly empty; `found` says whether
    there was one. Text without one comes back unchanged. */
juce::String stripWakePhrase (const juce::String& text, bool& found);

/** A name with the first letter of each word (after a blank or "-") upper-cased. */
juce::String titleCase (const juce::String& text);

/** One artist the assistant knows by name, with the style of its presets. */
struct ArtistAlias
{
    juce::String alias; // wordKey form without the outer blanks
    juce::String displayName;
    juce::String styleId;
};

/** One row of the generated artist table (ui/ArtistAliasRows.cpp). */
struct ArtistAliasRow
{
    const char* alias;
    const char* displayName;
    const char* styleId;
};

namespace artistaliasrows
{
extern const ArtistAliasRow rows[303];
} // namespace artistaliasrows

/** The recording artists the assistant knows by name, with the vocal style of each; built once. */
const std::vector<ArtistAlias>& artistAliasTable();

/** The artist a clause asks to sound like, as lower-case words; empty when it names none. */
juce::String extractArtistName (const juce::String& text);

/** The known artist a name stands for, or nullptr. */
const ArtistAlias* findArtistEntry (const juce::String& name);

/** One vocal style an artist preset can be built in: the catalogue presets that suit it as a base,
    in order of preference, and the settings written on top ("unit|parameter id", value text). */
struct ArtistStyle
{
    juce::String styleId;
    juce::StringArray candidates;
    std::vector<std::pair<juce::String, juce::String>> settings;
};

/** The fifteen styles, in the order the classification prompt lists them. */
const std::vector<ArtistStyle>& artistStyleTable();

/** The base preset when none of a style's candidates is in the preset browser. */
extern const char* const defaultArtistBasePreset;

/** The instructions that ask the local model for an artist's style in one word. */
juce::String artistStylePrompt();

/** The style id the model's reply names first as a whole word (the longer id on a tie), or empty. */
juce::String parseArtistStyleReply (const juce::String& reply);

/** A kind of artist a clause may ask to sound like ("a rapper", "something dark"), with its presets. */
struct StyleWordClass
{
    juce::String displayName;
    std::vector<const char*> triggers;
    juce::StringArray candidates;
};

/** The fourteen kinds in matching order. */
const std::vector<StyleWordClass>& styleWordClasses();

/** The phrases a style request needs, and the phrases and effect words that rule one out. */
struct StyleRequestWords
{
    std::vector<const char*> requests, excludedPhrases, excludedEffects;
};

const StyleRequestWords& styleRequestWords();

/** The presets of the kind of artist the clause asks to sound like, with the kind's name in
    `className`; empty when the clause asks for none. */
juce::StringArray matchStyleWordClass (const juce::String& clause, juce::String& className);

/** The names the conversation uses beyond the artist table: the crew of the ghost genre, the
    artist the autotune kind is named for, and the vocal effect named after a person. */
struct ConversationNames
{
    const char* genreCrew;
    const char* autotuneArtist;
    const char* personEffect;
};

const ConversationNames& conversationNames();

/** One genre of the recommendation answer: its words and the basic preset offered for it. */
struct GenreRecommendation
{
    juce::StringArray words;
    juce::String presetId;
};

/** The 21 genres in the order they are tried. */
const std::vector<GenreRecommendation>& genreRecommendations();

/** What an artist preset build carries to its end, possibly through a model thread. */
struct ArtistStyleRequest
{
    juce::String clause, displayName, followUp;
    std::uint32_t turnId = 0;
};

/** The editor's conversation context, one per editor window: takes typed or spoken utterances,
    splits them into clauses, keeps one turn per clause, and reads and writes the built-in
    parameters for the editor as undoable changes. Message thread only. */
class UiContext : public juce::ChangeBroadcaster,
                  public juce::Timer
{
public:
    /** Makes the context for an editor and installs its preset-load hook in the voice rules. */
    static std::unique_ptr<UiContext> create (ZarvikProcessor& processor);
    ~UiContext() override;

    /** How long a turn may stay open before it is abandoned. */
    static constexpr double turnLimitMs = 90000.0;

    /** How often the timer looks at the turn and the parameters. */
    static constexpr int timerHz = 20;

    //==============================================================================
    // Utterances, clauses and turns.

    /** Takes one utterance: the key phrase comes off a preset request, the rest is cut into
        clauses, and each clause runs in its own turn. Blank text is ignored. */
    void submit (const juce::String& text);

    /** Opens a turn for one clause and hands the clause on; a completion ends the turn. */
    void sayOne (const juce::String& clause);

    /** Runs queued clauses until one leaves its turn open; once the queue is done, writes the
        combined reply of a multi-part utterance and sets its key. */
    void runNextClause();

    /** Ends the open turn when `turnId` is its id; false (nothing changed) for any other id. */
    bool finishAssistant (std::uint32_t turnId);

    /** Abandons the open turn; a completion arriving later for it does nothing. */
    void cancelTurn();

    /** Abandons the open turn when it has been open for turnLimitMs at `nowMs`
        (juce::Time::getMillisecondCounterHiRes time); true when it did. */
    bool expireStaleTurn (double nowMs);

    /** Whether a turn was abandoned since the last call; lowers the flag. */
    bool takeChanged();

    /** Asks the page to show a unit (view code 5 for "comp", 2 for "pitch", 6 otherwise). */
    void showUnit (const juce::String& unitKey);

    /** Appends a conversation turn of this controller's own to the pipeline's history; `followsReply`
        is false only after a successful preset load. */
    static void logTurn (ai::TextPipeline& pipeline, const juce::String& utterance, const juce::String& reply, bool followsReply);

    /** Keeps every parameter's value, the clause and the chain host's turn counter, so that the
        turn's own edits can be recorded when it ends. */
    void snapshotTurnStart (const juce::String& clause);

    /** Records what changed since the snapshot as one assistant-history entry, unless the chain
        host recorded a turn of its own meanwhile. */
    void recordTurnChanges();

    /** Takes "in F sharp minor" and the like off a preset request: true with the rest of the
        utterance (lower case, without punctuation), the root ("F#") and the scale ("minor"). */
    static bool splitPresetKey (const juce::String& text, juce::String& rest, juce::String& root, juce::String& scale);

    /** Cuts an utterance into clauses that each start with a command verb; "it" in a clause
        becomes the unit an earlier clause named. */
    static juce::StringArray splitClauses (const juce::String& text);

    //==============================================================================
    // Parameters, undo and the tuner.

    /** A parameter's real value (dB, ms, choice index ...), not snapped to its steps; 0 for an
        id the parameter tree does not have. */
    double paramValue (const juce::String& id) const;

    /** Re-reads every cached value; one change message when any moved by more than 1e-6. */
    void refreshParamCache();

    /** One labelled, undoable change; unknown ids and non-finite values are refused. */
    void setParameter (const juce::String& id, float value);

    /** One undoable change for the whole list, under `label`; pairs with unknown ids or
        non-finite values are left out. */
    void setParameters (const std::vector<ParamValue>& values, const juce::String& label);

    /** Brackets several changes into one undo step; pairs nest. */
    void beginUndoGroup (const juce::String& label);
    void endUndoGroup();

    /** Steps back the newest change (a whole group at once). */
    void undo();

    /** Applies a catalogue style by id or alias as one undoable change; false for an unknown style. */
    bool applyStyle (const juce::String& styleId);

    /** The parameters as they stand become the chain intent's own. */
    void absorbManualEdits();

    /** The id of the preset the chain intent was last loaded from. */
    juce::String currentPresetId() const;

    /** The reply of the newest conversation turn; empty before the first. */
    juce::String lastReply() const;

    float tunerInputHz() const noexcept;
    int tunerTargetMidi() const noexcept;
    float tunerCents() const noexcept;
    bool tunerTracking() const noexcept;

    //==============================================================================
    // What the editor reads.

    ZarvikProcessor& getProcessor() const noexcept { return processor; }
    bool isBusy() const noexcept { return busy; }
    bool isTurnOpen() const noexcept { return turnOpen; }
    std::uint32_t getTurnId() const noexcept { return turnId; }
    const juce::StringArray& getClauseQueue() const noexcept { return clauseQueue; }
    int getViewCode() const noexcept { return viewCode; }
    const juce::String& getViewUnit() const noexcept { return viewUnit; }

    /** The cached real values, one per parameter-table row in table order. */
    const std::vector<float>& getParamCache() const noexcept { return paramCache; }

    /** A clause that found the chain agent busy, run when the agent is free. */
    juce::String queuedAgentRequest;

    /** A clause answered with a proposal, waiting for a yes. */
    juce::String pendingProposal;

    /** The clock turns are timed with; replaceable so that tests can move time. */
    double (*clock)() noexcept = &juce::Time::getMillisecondCounterHiRes;

    //==============================================================================
    // Unit commands: the fixed phrases for the built-in units (word lists and the shared
    // recognisers in ui/UiContextUnits.h).

    /** Tries the unit command families on one clause. True when one handled it (the turn `turnId`
        is then finished); false when the clause is none of them (nothing changed, nothing said). */
    bool parseUnitCommand (const juce::String& clause, std::uint32_t turnId);

    /** Loads a randomly drawn catalogue preset and answers the turn; false when none was loaded. */
    bool loadRandomPreset (const juce::String& utterance, bool adlib, std::uint32_t turnId, const std::vector<ParamValue>& overrides,
                           const juce::String& withText, const juce::StringArray& kindsOff);

    /** A new preset described by flavour words ("dark", "wide", "no reverb"): a random preset with
        the flavours' settings on top and the excluded effects switched off. Always ends the turn. */
    void buildFlavouredPreset (const juce::String& clause, std::uint32_t turnId);

    /** The ids drawn lately, oldest first, so that a random draw does not come back soon. */
    juce::StringArray recentRandomPresets;

    /** The ids a random draw picks from (adlib variants or lead presets); the built-in catalogues
        unless a test puts a list of its own in place. */
    std::function<juce::StringArray (bool adlib)> randomPresetSource = &builtinRandomPresetCandidates;

    /** This turn loaded a random preset; the same for the previous turn; that preset was an adlib one. */
    struct RandomTurnFlags
    {
        bool thisTurn = false;
        bool previousTurn = false;
        bool adlib = false;
    };
    RandomTurnFlags lastTurnWasRandom;

    /** The distortion recipe picked last, so that the next one differs; -1 before the first. */
    int lastDistortionRecipe = -1;

    /** The rack guide whose unit sections explain the units; replaceable so that tests can edit it. */
    const juce::String& (*unitGuideText)() = &host::assistantGuideText;

    //==============================================================================
    // Clause handling: answers, offers, the local handlers and the hand-off.

    /** 1 for a yes, -1 for a no, 0 for neither (a question, a long sentence, a hedge). */
    static int classifyReply (const juce::String& text);

    /** Dry, fix and preset-advice phrases; true when it answered and finished turn `turn`. */
    bool handleDryAndFixPhrases (const juce::String& clause, std::uint32_t turn);

    /** "Sound like a rapper" and the other kinds of artist; true when it finished turn `turn`. */
    bool handleArtistPhrase (const juce::String& clause, std::uint32_t turn);

    /** Builds a preset for an artist no catalogue preset is named after; ends the open turn. */
    void buildArtistPreset (const juce::String& utterance, const juce::String& displayName, const juce::String& styleId,
                            const juce::String& followUp);

    /** Builds the artist preset in a style: the base preset loaded, the style's settings as one AI
        turn, the reply, and the rest of the utterance a moment later. */
    void applyArtistStyle (const ArtistStyleRequest& request, const juce::String& styleId);

    /** The model that classifies artists; the processor's unless a test puts another in place. */
    std::shared_ptr<ai::LocalModel> styleModel;

    /** Offers the last answer made, taken or dropped by the next clause. */
    juce::String offeredPresetId, offeredPresetName;
    juce::String deferredUtterance;
    juce::String fixName;
    std::vector<std::pair<juce::String, juce::String>> fixSettings; // parameter id, value text

    /** Hands a request to the chain agent: the processor's askChainAgent unless a test puts a
        fake in its place. False while a run is in progress. */
    std::function<bool (const juce::String& request, std::function<void (juce::var)> onDone)> chainAgentCall;

    /** How long after a preset load the rest of its clause runs. */
    int followUpDelayMs = 600;

private:
    explicit UiContext (ZarvikProcessor& processor);

    void timerCallback() override;
    void abandonTurn();
    bool loadPresetForVoiceRules (const juce::String& id);

    /** What a random load leaves to do once the preset is in: the overrides written (their units
        back in the rack) and the kinds switched off as one turn of their own. */
    static void applyAfterPresetLoad (ZarvikProcessor& owner, const std::vector<ParamValue>& overrides, const juce::StringArray& kindsOff,
                                      const juce::String& utterance, const juce::String& withText);

    void finishWith (const juce::String& clause, const juce::String& reply, bool followsReply, std::uint32_t turn);
    bool loadPresetForClause (const juce::String& id);
    void emptyOffers();
    bool answerOffer (const juce::String& clause, bool yes, int answer, std::uint32_t turn);
    bool runLocalHandlers (const juce::String& clause, std::uint32_t turn);
    bool runArtistPreset (const juce::String& clause, std::uint32_t turn);
    bool runPresetRequest (const juce::String& clause, std::uint32_t turn);
    void submitLater (const juce::String& followUp, std::uint32_t turn);
    void submitToPipeline (const juce::String& text, std::uint32_t turn);
    void chainAgentDone (const juce::var& result, const juce::String& request, std::uint32_t turn);

    ZarvikProcessor& processor;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    // One cached value per table row, with the row's parameter found once.
    std::vector<float> paramCache;
    std::vector<juce::RangedAudioParameter*> cachedParameters;
    int viewCode = 0;
    juce::String viewUnit;

    bool busy = false;
    std::uint32_t turnId = 0;
    bool turnOpen = false;
    double turnStartMs = 0.0;
    bool changed = false;

    std::map<juce::String, float> turnSnapshot;
    juce::String turnUtterance;
    int assistantTurnMark = -1;

    juce::StringArray clauseQueue;
    juce::String keyRoot, keyScale;
    // Counted over every turn the pipeline ever recorded, so that the mark survives old turns
    // falling off the front of its history.
    std::uint64_t historyMark = 0;
    bool multiPart = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UiContext)
};

} // namespace zarvik::ui
