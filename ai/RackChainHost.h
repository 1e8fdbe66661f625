#pragma once

#include "ai/ChainHost.h"
#include "ai/UnitVocabulary.h"
#include "host/HostedRack.h"
#include "processor/ChangeHistory.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace zarvik::host
{

/** The two order callbacks the processor hands the host when it builds it. */
struct ChainHostHooks
{
    std::function<juce::StringArray()> getEffectOrder;
    std::function<bool (const juce::StringArray& keys)> setEffectOrder;
};

/** One request of the assistant and everything it changed, so that it can be undone. */
struct AiTurn
{
    /** A hosted plug-in parameter as it was and became, normalised 0..1. */
    struct HostedParamChange
    {
        int slot = 0;
        int index = 0;
        float before = 0.0f;
        float after = 0.0f;
        /** The slot was already snapshotted in the turn, so the snapshot restores it. */
        bool coveredBySnapshot = false;
    };

    /** Everything of a hosted bus that the bus tools change. */
    struct SavedBus
    {
        juce::String name;
        float sendDb = -90.0f;
        float returnDb = 0.0f;
        bool pre = false, mute = false, solo = false, bypassed = false;
    };

    struct SettingChange
    {
        juce::String key;
        juce::var before;
    };

    juce::String id, request, reply;
    juce::int64 time = 0; // wall-clock milliseconds since 1970
    std::vector<ParamChange> paramChanges;
    std::map<int, juce::var> slotSnapshots; // void: the slot held nothing
    std::vector<HostedParamChange> hostedParamChanges;
    juce::StringArray savedOrder;
    bool orderSaved = false;
    bool undone = false;
    bool busesSaved = false;
    std::array<SavedBus, HostedRack::numBuses> savedBuses {};
    std::vector<SettingChange> settingChanges;
    juce::StringArray changeLines;

    // Every slot's processing order before the turn's first hosted move.
    bool slotOrdersSaved = false;
    std::array<int, HostedRack::numSlots> savedSlotOrders {};

    // The built-in send routes, send names and removed units before the turn's first write to
    // any of them: without these a send-only turn would leave nothing to undo.
    bool sendsSaved = false;
    juce::var savedSendRoutes;
    juce::StringArray savedSendNames, savedRemoved;
};

/** One pending move of a hosted parameter towards its target, a step per timer tick. */
struct ParameterGlide
{
    int slot = 0;
    int index = 0;
    float start = 0.0f;
    float target = 0.0f;
    int step = 0;
    /** The instance the glide was queued on: a slot that got another plug-in drops the glide. */
    const juce::AudioPluginInstance* instance = nullptr;
};

/** A new object with the pairs set in order, which is the order of its keys in JSON. */
juce::var makeVarObject (std::initializer_list<std::pair<const char*, juce::var>> pairs);

/** A new object with the first object's properties and then the second's (the second wins on a
    shared name); a value that is not an object adds nothing. */
juce::var makeVarObjectJoined (const juce::var& first, const juce::var& second);

/** {"error": text}. */
juce::var errorResult (const juce::String& text);

/** The 75 effect keys in the default chain order: every modelled kind followed by its copies. */
juce::StringArray defaultEffectOrderKeys();

/** The first number in a text ("-3 dB" reads -3, ".5" 0.5, "2k" 2000, "1.2.3" 1.2). */
std::optional<double> leadingNumber (const juce::String& text);

/** +1 for an on word, -1 for an off word (off words win), 0 for neither; with `digitsCount` a
    bare "1" or "0" counts too. */
int onOffWord (const juce::String& text, bool digitsCount);

/** A note division ("1/8", "1/8d", "1/4t") that a text names, or empty. */
juce::String parseNoteValue (const juce::String& text);

/** The 0..1 knob value of a console-strip parameter from a text with units ("80 Hz", "4:1"). */
std::optional<float> parseModuleValue (const juce::String& id, const juce::String& valueText);

/** Appends one diagnosis cause; fixes naming no parameter are left out. */
void addDiagnoseFix (juce::Array<juce::var>& causes, const juce::String& unit, const juce::String& why,
                     const std::vector<std::pair<const char*, const char*>>& fix);

/** Whether a preset id names a bundle: its part before any "~" contains "bundle" (any case) or
    is the one fixed pack id. */
bool isBundlePresetId (const juce::String& presetId);

/** How much a compressor turns the loud part of a vocal down against its quiet part. */
struct CompressorMeasure
{
    bool measured = false;
    float grDb = 0.0f;
    float p90Db = -120.0f;
    float voicedS = 0.0f;
};

/** One hosted slot's compressor watch: the plug-in it is about, the newest meter pairs, how
    often in a row it measured idle, when it last hinted, whether the user said "not now", and
    its last measure. */
struct CompressorHintSlot
{
    juce::String plugin;
    std::vector<MeterPair> levels;
    int idleCount = 0;
    double lastHintMs = -1e12;
    bool notNow = false;
    CompressorMeasure measure;
    /** The instance watched: a slot refilled with a plug-in of the same name starts over. */
    const void* instance = nullptr;
};

class RackChainHost;

/** One shape_sound call: the controls it moved (each at most once), what changed and the
    change lines of the reply. */
struct ShapeCallRecord
{
    RackChainHost& host;
    int slot = 0;
    std::vector<int> moved;
    juce::Array<juce::var> changes;
    juce::StringArray lines;
};

/** Steps a control by a normalised amount, unless it moved already, offers options or is at its limit. */
void nudgeShapeParam (ShapeCallRecord& record, juce::AudioProcessorParameter* param, float step);
/** Scales the number a control shows, or nudges it by 0.1 when it shows none above 0. */
void scaleShapeParam (ShapeCallRecord& record, juce::AudioProcessorParameter* param, float factor);
/** A delay or reverb edit {"kind", "what", "value"[, "mode"]} from one utterance, or void. */
juce::var parseTimeEffectEdit (const juce::String& utterance);
/** The first control whose lower-cased name holds an include word (in word order) and no
    exclude word, skipping display-only and MIDI controls. */
juce::AudioProcessorParameter* findParamByWords (juce::AudioPluginInstance& instance, const std::vector<const char*>& include,
                                                 const std::vector<const char*>& exclude);
/** Whether the text holds any of the phrases (case-sensitive). */
bool containsAnyPhrase (const juce::String& text, const std::vector<const char*>& phrases);

/** The label of a unit on a built-in send: "Reverb", "Delay", "Chorus", or its display name
    without "KIV ". */
juce::String sendUnitLabel (const juce::String& key);
/** Sets a parameter of the tree from a plain value inside a change gesture; an unknown id does nothing. */
void setPlainParameter (juce::AudioProcessorValueTreeState& tree, const juce::String& id, float value);

/** An installed plug-in by identifier or exact name, else by the catalog's loose match. */
std::optional<juce::PluginDescription> findInstalledPlugin (const juce::String& text);
/** The find_plugins answer: up to 15 {"name", "maker", "category"} of the catalog's plug-ins
    whose text holds every word of the query. */
juce::var findPlugins (const juce::String& query);
/** {"error", "similar"} for a plug-in that is not installed. */
juce::var notInstalledResult (const juce::String& name);
/** Whether the plug-in in a slot answers to a name (one name contains the other, any case). */
bool slotNameMatches (const HostedRack& rack, const juce::String& name, int slot);
/** The record of a plug-in in a preset entry's buses that has parameters, or void. */
juce::var findBusPluginSettings (const juce::PluginDescription& description, const juce::var& presetEntry);
/** Whether a spoken text asks to move something rather than to add it. */
bool isMoveRequest (const juce::String& text);

/** Notes a change in the call record when the set worked and the shown text moved. */
void recordShapeChange (ShapeCallRecord& record, juce::AudioProcessorParameter& param, const juce::String& before, const juce::var& result);

/** The assistant's tools over the chain, the hosted rack and the sends, with the AI-turn history
    and its undo and the glides of hosted parameters. Message thread only; takes no locks. */
class RackChainHost final : public ai::ChainHost,
                            private juce::Timer
{
public:
    RackChainHost (HostedRack& rack, juce::AudioProcessorValueTreeState& paramTree, ChangeHistory& changeHistory, ChainHostHooks hooks);
    ~RackChainHost() override;

    //==============================================================================
    juce::var callTool (const juce::String& name, const juce::var& args) override;
    void beginTurn (const juce::String& request) override;
    juce::var endTurn (const juce::String& reply) override;

    //==============================================================================
    // AI-turn history.

    /** The newest turn, after opening one ("Manual AI tool call") when none is open. */
    AiTurn& ensureTurn();
    /** Keeps the slot's saved entry in the open turn, once per turn. */
    void snapshotSlot (int slot);
    /** Keeps the effect order in the open turn, once per turn. */
    void saveOrder();
    /** Keeps every hosted slot's processing order in the open turn, once per turn. */
    void saveSlotOrders();
    /** Keeps every hosted bus (name, send and return levels, tap, mute, solo, bypass) in the open
        turn, once per turn. */
    void saveBuses();
    /** The built-in send routes, send names and removed units as they stand. */
    struct SendState
    {
        juce::var routes;
        juce::StringArray names, removed;
    };
    SendState currentSends() const;
    /** Keeps the built-in send routes, send names and removed units in the open turn, once per
        turn; call it before writing through setModuleSend, setSendName or setModuleRemoved. */
    void saveSends();
    /** As saveSends, with a state read before a write that may have failed. */
    void saveSends (const SendState& before);
    /** Notes a hosted parameter change in the open turn (values normalised). */
    void recordHostedParamChange (int slot, int index, float before, float after);
    /** Notes a setting's value before a change in the open turn. */
    void recordSettingChange (const juce::String& key, const juce::var& before);

    /** Records parameter changes made outside any turn as a finished turn. */
    void recordFinishedTurn (const juce::String& request, const juce::String& reply, std::vector<ParamChange> changes);
    /** Every turn's history entry, newest first. */
    juce::var historyJson() const;
    /** Undoes the turns from the newest down to the one with this id. */
    juce::var undoTurn (const juce::String& id);
    juce::var undoLastTurn();
    bool canUndo() const;
    /** Wall-clock milliseconds of the newest turn not yet undone; 0 when there is none. */
    juce::int64 lastUndoableTime() const;
    /** Undoes the newest turn: "Undid " + its request + ".", or empty when nothing was undone. */
    juce::String undoLastTurnText();

    const std::vector<AiTurn>& getTurns() const noexcept { return turns; }
    bool isTurnOpen() const noexcept { return turnOpen; }
    int getTurnCounter() const noexcept { return turnCounter; }

    //==============================================================================
    // Reading the chain.

    /** The list_chain result: the chain in processing order, buses, sends, removed units, order,
        free slots and how to name a target. */
    juce::var listChain();
    /** The processing order as flat entries for placing a plug-in. */
    juce::Array<juce::var> chainEntries() const;
    /** The built-in sends that carry units. */
    juce::var sendsJson() const;
    /** One hosted-slot entry of list_chain. */
    juce::var slotEntry (int slot, const juce::String& role) const;
    /** Inline slots with a plug-in that pass the filter, by processing order. */
    std::vector<int> chainSlots (const std::function<bool (int slot)>& filter) const;
    void appendChainEntry (juce::Array<juce::var>& entries, int slot, const juce::String& kind, int fx) const;
    /** The slot a target names ("slot:<n>" as given, or a loaded plug-in's name), or -1. */
    static int hostedSlotForTarget (const HostedRack& rack, const juce::String& target);

    /** The unit key a word names: the copy that is on (active), one that is free, or the first. */
    juce::String resolveUnits (const juce::String& word, bool activeCopy, bool freeCopy) const;

    /** The list_params result for a built-in module or a hosted slot. */
    juce::var listParams (const juce::String& target, const juce::String& filter);

    //==============================================================================
    // Hosted buses.

    juce::String busKindOf (int bus) const;
    /** The name a bus is shown by: the user's own, or its kind with " Bus" (numbered when repeated). */
    juce::String hostedBusName (int bus) const;
    int hostedBusOfKind (const juce::String& kind) const;
    int hostedSlotOfKind (const juce::String& kind) const;
    /** Raises or lowers a bus send, recorded in the turn for undo. */
    void nudgeBusSend (int bus, float changeDb);

    //==============================================================================
    // Built-in sends.

    /** The send_module tool: a unit onto a send (void or negative: a new one) or back to the main chain (0). */
    juce::var sendModule (const juce::String& module, const juce::var& send);
    /** The add_to_bus tool: a free copy of a unit onto an existing send. */
    juce::var addUnitToBus (const juce::String& module, const juce::String& bus);
    /** New sends from free built-in copies, one per {"effect", "count"} entry and copy. */
    juce::var addSendBuses (const juce::var& entries, bool withChorus);
    /** "delete", "on", "off", "mute" or "unmute" on the sends a target names. */
    juce::var applySendAction (const juce::String& action, const juce::String& target);
    /** Puts a preset's ghost unit on a free send at a level from its mix. */
    void routeGhostToSend();
    /** The send 1..4 a word names by letter, number, name or unit; -1 when none. */
    int findBuiltinSend (const juce::String& word) const;
    /** Moves a unit right behind the units already on its send in the effect order. */
    void moveAfterSendUnits (const juce::String& key, int send);
    /** The four send names, or the fixed ones without the hook. */
    juce::StringArray currentSendNames() const;

    //==============================================================================
    // Hosted slots.

    /** Loads a plug-in into a slot at an anchor (0..74 a unit, -2 first, other negatives last),
        snapshotted in the turn; false with the reason in `error`. */
    bool insertPlugin (int slot, const juce::PluginDescription& description, int anchor, bool replace, juce::String& error);
    /** Empties a slot, snapshotted in the turn; nothing for an empty slot. */
    void removeSlot (int slot);
    /** The lowest empty slot, or -1. */
    int firstFreeSlot() const;
    juce::var removePlugin (int slot);
    /** remove_plugin with the slot corrected to the one holding the named plug-in. */
    juce::var removePluginNamed (int slot, const juce::String& name);
    juce::var replacePlugin (int slot, const juce::String& plugin);
    juce::var replaceModule (const juce::String& module, const juce::String& plugin);
    juce::var restoreModule (const juce::String& module);

    //==============================================================================
    // Built-in parameters.

    /** Writes a built-in parameter from a value text, through the history, recorded in the turn. */
    juce::var setBuiltinParam (const juce::String& id, const juce::String& valueText);
    /** As setBuiltinParam, from a plain number. */
    juce::var setBuiltinParamNumber (const juce::String& id, float number);
    /** Only built-in units may be used: the preference is on and the built-in sends exist. */
    bool builtinOnly() const;

    //==============================================================================
    // Hosted parameters.

    /** The set_param tool: a hosted slot, a hosted delay or reverb named by its kind, or a
        built-in parameter by id or display name. */
    juce::var setParam (const juce::String& target, const juce::String& param, const juce::String& value);
    /** Sets a hosted parameter from "norm:<position>" or from one of the plug-in's own texts,
        recorded in the open turn: {"slot", "param", "value": the display text after}. */
    juce::var setHostedParam (int slot, const juce::String& param, const juce::String& value);
    /** The slot's parameter a text names (exact, normalised, then contained), or null. */
    juce::AudioProcessorParameter* findHostedParam (int slot, const juce::String& name) const;
    /** The hosted "Delay" or "Reverb" slot, added on a new bus when there is none and the
        built-in unit of the kind is off; -1 when none. */
    int hostedTimeEffectSlot (const juce::String& kind, bool& added);
    /** Bypasses a slot together with the plug-in's own bypass control (not recorded in a turn). */
    void setSlotBypassed (int slot, bool bypassed);
    /** Carries out one aspect of a delay or reverb edit ("mode", "shape", "amount", "note",
        "feedback", "mix", "time", "decay", "size", "predelay") on a hosted slot:
        {"slot", "plugin", "param", "value", "bus"}. */
    juce::var applyTimeEffectEdit (int slot, const juce::String& what, const juce::String& value);
    /** setHostedParam with "norm:" and the position to six decimals. */
    juce::var setHostedParamNormalised (int slot, juce::AudioProcessorParameter& param, float position);
    /** Switches the plug-in's tempo sync on or off when it has a setting of that name. */
    void setHostedTempoSync (int slot, juce::AudioPluginInstance& instance, bool on);
    /** A plain-English delay or reverb edit in one AI turn, with its "reply"; void for a text that
        is not one, or that the built-in units take. */
    juce::var runTimeEffectRequest (const juce::String& request);
    /** Adds `count` hosted buses for an effect word or plug-in name. */
    juce::var addHostedBusEffect (const juce::String& effect, int count, std::optional<float> sendDb);
    /** Makes the buses of a list of {"effect", "count"}, with one reply for all of them. */
    juce::var addHostedBuses (const juce::var& list, std::optional<float> sendDb);
    /** One hosted bus for a kind word, or a named plug-in fully wet on a bus of its own. */
    juce::var addPluginBus (const juce::String& effect, std::optional<float> sendDb);
    /** One blank, chorus, reverb or delay bus (a reverb or delay with a chorus behind it on request). */
    juce::var addBusOfKind (const juce::String& effect, bool withChorus, std::optional<float> sendDb);
    /** The add_bus tool. */
    juce::var addBusTool (const juce::var& args);
    /** The rename_bus tool: a user's name (cut to 40 characters), or the automatic one when empty. */
    juce::var renameBus (int bus, const juce::String& name);
    /** "delete", "on", "off" or "add" on the hosted buses a target (or a user's bus name) names. */
    juce::var applyBusAction (const juce::String& action, const juce::String& target, const juce::String& userName);
    /** Deletes a hosted bus with its plug-ins. */
    juce::var deleteBus (int bus);
    /** The lowest bus with no name and no plug-in, or -1. */
    int freeHostedBus() const;

    //==============================================================================
    // Sound shaping.

    /** Moves the controls of a slot's plug-in that make the sound ideas of a text. */
    juce::var shapeSound (int slot, const juce::String& idea);
    /** Whether a built-in unit is switched on and not removed. */
    bool builtinUnitActive (const juce::String& word) const;

    //==============================================================================
    // Built-in modules.

    /** Switches a built-in unit on or off through its on parameter. */
    juce::var setModuleOn (const juce::String& word, bool on);
    /** Takes a built-in unit out of the rack (the remove_module tool). */
    juce::var removeBuiltin (const juce::String& word);
    /** Sets the order of the 75 effect keys (the reorder_builtin tool), saved once per turn. */
    juce::var reorderBuiltin (const juce::var& order);
    /** A reverb or delay asked for by word: a send in built-in mode, the bus that already does it,
        or a new hosted bus. */
    juce::var addEffectBus (const juce::String& effect);

    //==============================================================================
    // Adding plug-ins.

    /** Adds a named plug-in, or the one installed for a job, at a place in words; void when the
        text names neither. */
    juce::var addPlugin (const juce::String& what, const juce::String& where);
    /** The add_plugin tool: a named plug-in after a unit, at the start or at the end. */
    juce::var addPluginAfter (const juce::String& plugin, const juce::String& after);
    /** The add_effect tool: the plug-in for a job, in place of the job's unit where it can, or the unit itself. */
    juce::var addEffect (const juce::String& kind, const juce::String& after);
    /** The first slot placed before the chain, other than `exclude`; -1 when none. */
    int firstPreSlot (int exclude) const;
    /** The slot that runs next after `reference`, other than `exclude`; -1 when none. */
    int slotAfterInOrder (int exclude, int reference) const;

    //==============================================================================
    // Plug-in roles.

    /** The installed plug-in picked for an effect kind, or none. */
    static std::optional<juce::PluginDescription> bestInstalledForKind (const juce::String& kind);

    /** Sets the key (and scale) of the built-in Tune and of one hosted pitch corrector. */
    juce::var setKey (const juce::String& key, const juce::String& scale, const juce::String& target);
    /** Causes of a heard noise or distortion among the built-in units, with their fixes. Read-only. */
    juce::var diagnose (const juce::String& problem);
    /** Changes one setting of the settings table, recorded for undo. */
    juce::var setSetting (const juce::String& key, const juce::var& value);

    //==============================================================================
    // Glides and the re-sync after a restore.

    /** Sets a hosted parameter (normalised target) now, or glides it there in eight ticks. */
    void queueGlide (int slot, int index, bool glide, float target);
    /** Drops the pending glides of a slot whose plug-in is about to change. */
    void dropGlides (int slot);
    /** Opens the two-second window in which every tick repeats the re-sync. */
    void resyncAfterRestore();
    /** One re-sync pass: bus harmonisers from their voice mix, the maker's harmoniser formant held off. */
    void syncDemonFormant();
    void timerCallback() override;

    const std::vector<ParameterGlide>& getGlides() const noexcept { return glides; }
    bool isTicking() const noexcept { return isTimerRunning(); }
    int tickPeriodMs() const noexcept { return getTimerInterval(); }

    static constexpr int glideSteps = 8;
    static constexpr int glidePeriodMs = 10;
    static constexpr int resyncPeriodMs = 40;
    static constexpr double resyncWindowMs = 2000.0;

    /** The high-resolution millisecond counter; replaceable so that tests can move time. */
    double (*hiResClock)() = &juce::Time::getMillisecondCounterHiRes;

    //==============================================================================
    // Preset translation.

    /** Builds a whole chain in a house style (empty: "zelvo") from the embedded recipes, with
        the installed plug-ins the roles name unless `useHosted` is false; the report, or an
        "error" for an unknown style, with nothing changed. */
    juce::var buildStyleChain (const juce::String& style, bool useHosted);
    /** As above, from a recipes document of the same keys. */
    juce::var buildStyleChain (const juce::var& recipes, const juce::String& style, bool useHosted);
    /** Puts the built-in units back into the default order when they are in another. */
    void resetEffectOrder();
    /** Builds the rack of a preset's decoded source chain and buses from the preset library:
        installed plug-ins in slots and on buses, built-in units for the missing ones, the rest
        switched off; the report. Held under the load mute guard and recorded in the open turn. */
    juce::var buildDecodedPresetChain (const juce::String& presetId);
    /** As above, from a preset object of the library's keys. */
    juce::var buildDecodedPresetChain (const juce::String& presetId, const juce::var& preset);

    /** Moves the retune, speed and amount controls of every hosted pitch corrector to their
        fastest end, read from the plug-in's own texts and checked by reading back; one line per
        control in the open turn. */
    void setPitchCorrectorsToFastEnd();
    /** Switches every hosted Auto-Tune out of its graph mode, with the outcome as a turn line. */
    void setAutoTunesToAutoMode();

    //==============================================================================
    // A preset load: what the preset asks for, what is installed, and the finishing tweaks.

    /** Every built-in parameter's current plain value by id. */
    std::map<juce::String, float> builtinParamValues() const;
    /** How many of a preset's plug-ins of other makers are installed, which are missing, and
        the load mode ("full", "partial" or "kiv"), from its session document or else its
        library entry. */
    juce::var presetAvailability (const juce::String& presetId, const juce::var& document) const;
    /** Compares the plug-ins a session document asked for with what the slots now hold; the
        report. Changes nothing. */
    juce::var loadPresetSnapshot (const juce::String& presetId, const juce::var& document) const;
    /** Finishes a loaded preset: pitch buses, fast hard pitch correction, trims, face values,
        the person-keyed settings, then the re-sync; under the load mute guard. */
    void applyPresetTweaks (const juce::String& presetId);
    /** A hosted bus that only carries pitch correctors or harmonisers, or one named for pitch. */
    bool isPitchBus (int bus) const;
    /** The slot's parameter by the first of the names it answers to (also by exact name). */
    juce::AudioProcessorParameter* findHostedParamByNames (int slot, const juce::StringArray& names) const;
    /** Sets a hosted parameter from a text, once more when the read-back is off, and says what
        it reads in a turn line (or that it is missing). */
    void setHostedParamChecked (int slot, juce::AudioProcessorParameter* param, const juce::String& asked, bool isSwitch, double target);
    /** setHostedParam, once more when the parameter does not read back near the target. */
    void setHostedParamVerified (int slot, const juce::String& name, const juce::String& text, double target);
    /** Every retune, speed and amount control of every hosted pitch corrector reads its fast end. */
    bool pitchCorrectorsAtFastEnd() const;

    /** Plays a preset on the built-in units alone: the slots emptied, the buses reset, the
        preset's plug-in settings mapped, under the load mute guard with glides off; the report. */
    juce::var loadBuiltinVersion (const juce::var& availability);
    /** Switches on, with the preset's own values from the snapshot, the built-in unit of each
        missing plug-in (unless a hosted bus already plays a delay or reverb of that unit); the
        units switched on. */
    juce::StringArray enableBuiltinSubstitutes (const juce::var& availability, const std::map<juce::String, float>& snapshot);

    /** Carries a preset's chain, buses and fader over to the built-in units from the preset
        library, and lists in presetRemovedModules the units the load takes out. */
    void mapToBuiltinUnits (const juce::String& presetId);
    /** As above, from a library object keyed by preset id. */
    void mapToBuiltinUnits (const juce::String& presetId, const juce::var& library);
    /** Carries one chain plug-in's saved settings over to the built-in unit of its family, with
        the family's note; `excluded` skips the air exciter family. */
    void mapPluginFamily (const juce::String& name, const juce::var& entry, const std::vector<std::pair<juce::String, juce::String>>& params,
                          bool excluded);
    /** The built-in unit keys the last preset load takes out of the rack. */
    juce::StringArray presetRemovedModules;

    //==============================================================================
    // Plug-in settings of a decoded preset, brought onto a plug-in just loaded into a slot.

    /** The entry's stored state when it takes, else (with `applyNamedSettings`) its bands and
        named parameters; then the slot's mix. Adds 1 to `attempted` per named setting tried and
        each failed name to `failedNames`; returns the number that failed. */
    int applyPluginSettings (int slot, const juce::var& settings, bool applyNamedSettings, juce::StringArray& failedNames, int& attempted);
    /** Sets equaliser bands by their "Band N ..." parameter names and switches every other band
        in use off; counted as applyPluginSettings counts. */
    int applyEqBands (int slot, const juce::var& bands, juce::StringArray& failedNames, int& attempted);
    /** Puts a stored state into the slot's plug-in; false (with a note in the turn, except for
        an unknown key or an empty slot) when the named settings must be used instead. */
    bool loadStoredPluginState (int slot, const juce::String& key);
    /** Whether the slot's plug-in has some "Band N Used" (N 1..24) switched to used. */
    bool eqHasUsedBand (int slot) const;

    //==============================================================================
    // Spoken moves (the voice rules' hooks).

    /** Moves a hosted plug-in named by its job or name after ("after x") or in front of another
        plug-in of the main chain or a built-in unit; the reply, or empty when none matches. */
    juce::String moveModule (const juce::String& subject, const juce::String& place);
    /** Moves slot `from` (counted from 1) in front of slot `to` in the processing order, in a turn
        of its own when none is open; the reply. */
    juce::String moveSlot (int from, int to);

    //==============================================================================
    // Presets by name and the spoken bus, send-level, add, move and switch-off commands.

    /** The load_preset tool: a basic or browser preset by name, loaded as a click in the browser
        loads it; {"preset", "loaded", "from", "note"} or an error. */
    juce::var loadPreset (const juce::String& name);
    /** A spoken bus request in one AI turn (built-in sends or hosted buses) with its "reply";
        void for a text that is not one. */
    juce::var runBusRequest (const juce::String& text);
    /** A built-in send's level or a unit's mix up or down by a step, in one AI turn; void for a
        text that is not one, or outside built-in-only mode. */
    juce::var runSendLevelCommand (const juce::String& text);
    /** A spoken add or move with its "reply"; void for a text that is neither. */
    juce::var runAddRequest (const juce::String& text);
    /** Switches off and takes out every unit of the kinds ("reverb", "delay", "chorus",
        "doubling"), copies on the sends included; the number switched off or taken off a send. */
    int turnOffKinds (const juce::StringArray& kinds);

    //==============================================================================
    bool glidesEnabled = true;
    std::function<void()> onHistoryChanged;

    /** The processor's hooks. The two that return bool answer false when they changed nothing
        (an unknown id, a non-finite value, a send outside 1..4), so a tool never reports a no-op
        as done. */
    std::function<bool (const juce::String& key, int send)> setModuleSend;
    std::function<juce::var()> sendAssignments;
    std::function<void (const juce::String& key, bool removed)> setModuleRemoved;
    std::function<juce::StringArray()> removedModules;
    std::function<bool (int send, const juce::String& name)> setSendName;
    std::function<juce::StringArray()> sendNames;

    /** Called after an AI turn that changed something, and after a unit or slot move. */
    std::function<void()> onChainChanged;
    std::function<void()> onDecodedChainBuilt;

    std::function<juce::var (const juce::String& key, const juce::var& value)> chainSetting;
    std::function<void()> absorbManualEdits;
    std::function<bool (const juce::String& id, float value)> applyParameterValue;
    std::function<void()> rackCleared;

    /** Loads a browser preset as a click in the editor does; false when it did not load. */
    std::function<bool (const juce::String& presetId)> presetLoader;
    juce::String lastPresetId;
    /** The assistant's reply for the load in progress; set just before presetLoader, cleared right after. */
    juce::String loadReplyText;
    /** The label of the load in progress ("Vocal preset", an artist's name); set and cleared like loadReplyText. */
    juce::String nextPresetLabel;
    juce::String presetReplyText, presetNoteText;
    std::function<void()> afterPresetLoad;
    bool presetLoadPending = false;
    /** The built-in version of a preset is what is loaded. */
    bool builtinVersionLoaded = false;
    juce::StringArray builtinStandIns;
    /** High-resolution milliseconds of the last preset chain load; 0 before any. */
    double chainLoadedAtMs = 0.0;

    /** Each slot's watch over a hosted compressor, fed once a second from its meter. */
    std::array<CompressorHintSlot, HostedRack::numSlots> compressorHintSlots {};
    /** The one hint waiting for an answer, or void. */
    juce::var pendingCompressorHint;

    /** The once-a-second pass over every slot's meter; a copy of the pending hint afterwards. */
    juce::var checkCompressorHint (double nowMs);
    /** Answers the pending hint: "do" applies its fix as one AI turn, "notnow" silences the
        slot, anything else dismisses it. */
    juce::var applyCompressorHint (const juce::String& action);
    /** Every inline hosted compressor with its last measure, for the page. */
    juce::var compressorHintStatus() const;
    /** The control moves that would wake the slot's compressor, applied when `apply` is set;
        void for an empty slot. */
    juce::var buildCompressorFix (int slot, bool apply);

    const ChainHostHooks& getOrderHooks() const noexcept { return orderHooks; }

private:
    juce::var shapeSoundTool (const juce::String& target, const juce::String& idea);
    juce::var setModuleTool (const juce::var& args);
    juce::var sendNudgeForKind (const juce::String& kind, int bus, const juce::String& param, const juce::String& value);
    /** The built-in unit of a word has an on switch and it is above 0.5. */
    bool builtinSwitchedOn (const juce::String& word) const;
    juce::var hostedAspectEdit (const juce::String& kind, int slot, const juce::String& param, const juce::String& value);
    /** The plug-in tools' routing; void when add_effect is left for its own body. */
    juce::var routePluginTool (const juce::String& name, const juce::var& args);
    void openHostedBus (int bus, const juce::String& storedName, float sendDb);
    /** Sets the first dry/wet control the plug-in has fully wet. */
    void makeFullyWet (int slot);

    juce::StringArray currentOrder() const;
    bool unitEnabled (const juce::String& key) const;
    juce::String builtinName (const juce::String& key) const;
    juce::var builtinParamList (const juce::String& word, const juce::String& filter) const;
    juce::var historyEntry (const AiTurn& turn) const;
    void trimHistory();
    void undoOne (AiTurn& turn);
    void restoreSends (const AiTurn& turn);

    //==============================================================================
    HostedRack& rack;
    juce::AudioProcessorValueTreeState& paramTree;
    ChangeHistory& changeHistory;
    ChainHostHooks orderHooks;
    std::vector<AiTurn> turns;
    bool turnOpen = false;
    int turnCounter = 1;
    std::vector<ParameterGlide> glides;
    double resyncUntilMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE (RackChainHost)
};

} // namespace zarvik::host
