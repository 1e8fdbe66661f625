#pragma once

#include "dsp/DemonModule.h"
#include "host/HostedSlot.h"
#include "host/RackBus.h"
#include "host/StateLayers.h"
#include "processor/DspModule.h"
#include "processor/MuteGuard.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zarvik::host
{

/** Runs plug-ins of other makers in 16 slots and 8 send buses: before the built-in chain,
    at an effect (in its place or right after it, through the insert hook), after the chain,
    or on a bus. The audio thread only ever tries a slot's lock and skips a busy slot. */
class HostedRack final : public dsp::InsertHook
{
public:
    static constexpr int numSlots = 16;
    static constexpr int numBuses = 8;
    /** Buffers are never shorter than this, whatever the prepared block size. */
    static constexpr int minimumFrames = 4096;
    /** Longest plug-in latency, in seconds, that a delay or reverb return can be aligned for. */
    static constexpr double busAlignSeconds = 1.0;

    /** Alive record that every message the rack posts checks before touching the rack. */
    struct Life
    {
        std::atomic<bool> alive { true };
        std::atomic<HostedRack*> rack { nullptr };
    };

    /** Instances waiting to be deleted by a later message on the message thread. */
    struct Grave
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> doomed;
        bool pending = false;
    };

    HostedRack();
    ~HostedRack() override;

    //==============================================================================
    /** Sizes every buffer for the block size (at least 4096 frames) and channel count,
        prepares the hosted plug-ins and the bus units, then recomputes the latency. */
    void prepare (double sampleRate, int blockSize, int channels);

    /** Sizes a slot's dry delay line for its plug-in's latency and silences it. */
    void prepareSlot (HostedSlot& slot);

    /** Recomputes `totalLatency`; calls `onLatencyChanged` when it changed. */
    void updateLatency();

    /** Re-sizes the dry delay of every slot whose plug-in reports a new latency, then updates the
        total. Message thread; a slot's lock is taken only when its latency changed. A timer of
        the rack calls it every `latencyPollMs` and when a hosted plug-in announces a new latency,
        since many plug-ins learn their latency only once they run. */
    void refreshSlotLatencies();
    static constexpr int latencyPollMs = 250;

    /** Array of {"name", "samples"} for every inline slot whose plug-in reports latency. */
    juce::var latencyReport() const;

    /** Takes an instance that left the rack and deletes it: on the message thread by a later
        message, on any other thread (or with no message manager) at once. */
    void doom (std::unique_ptr<juce::AudioPluginInstance> instance);

    /** Re-sorts the processing order from the slots' `order` values and publishes it. */
    void rebuildOrder();

    //==============================================================================
    // Loading plug-ins into slots, message thread.

    /** Puts a plug-in into a slot: a parked instance of the same plug-in or a new one, main
        buses only, the saved state (when not empty), prepared, Auto-Tune modes set, then
        installed. On failure `error` says why and the slot keeps what it had. A VST3
        description is taken only when the catalog lists it or the scanner child just did. */
    bool loadSlot (int slot, const juce::PluginDescription& description, juce::String& error,
                   const juce::MemoryBlock& savedState = {});

    /** Loads a catalog entry by id, or the first type that a format lists for a plug-in file or
        identifier the catalog does not know (VST3 files are listed by the scanner child). */
    bool loadById (int slot, const juce::String& id, juce::String& error);

    /** Creates the slot's plug-in again with its current state, keeping its mix. */
    bool reloadSlot (int slot, juce::String& error);

    /** The slot's plug-in, or null. */
    juce::AudioPluginInstance* slotInstance (int slot) const;

    /** The last step of a load: listeners told, window closed, a new order for a slot that was
        empty, the instance swapped in under the slot's lock, the old one doomed, the dry delay
        sized, the rack told. Does not prepare or check the instance. */
    bool installInstance (int slot, std::unique_ptr<juce::AudioPluginInstance> instance,
                          const juce::PluginDescription& description, const juce::String& note = {});

    /** Parks every loaded plug-in so that a rebuild of the whole rack re-uses those that stay. */
    void beginInstanceReuse();
    /** Disposes of the plug-ins no load took and ends the reuse window. */
    void endInstanceReuse();

    struct ParkedInstance
    {
        juce::String identifier;
        std::unique_ptr<juce::AudioPluginInstance> instance;
    };
    std::vector<ParkedInstance> reusePool;
    bool reuseActive = false;
    /** Instances taken from the pool since the last `beginInstanceReuse`. */
    int reusedCount = 0;

    //==============================================================================
    // Auto-Tune modes. `message` receives a text for the user. `slotLock`, when given, is held
    // around each state change of a plug-in that is installed and running.

    /** Low latency on, through its parameter or its state; true when it reads back on. */
    static bool forceAutoTuneLowLatency (juce::AudioPluginInstance& plugin, juce::String& message,
                                         const juce::CriticalSection* slotLock = nullptr);
    /** Graph mode off, through its parameters and its layered state; false when it reads back on
        or cannot be read back after the write. */
    static bool forceAutoTuneAutoMode (juce::AudioPluginInstance& plugin, juce::String& message,
                                       const juce::CriticalSection* slotLock = nullptr);

    //==============================================================================
    // Slot edits, message thread. Out-of-range slot numbers do nothing.

    /** Takes the plug-in out of a slot and dooms it; the slot keeps its order, bypass and position. */
    void clearSlot (int slot);
    void setBypassed (int slot, bool shouldBeBypassed);
    /** 0 = before the built-in chain, 1 = after it; other values are ignored. */
    void setPosition (int slot, int position);
    /** Attaches the slot to an effect index 0..74 (-1 detaches; other values are ignored).
        Attaching takes it off its bus, so one instance never runs at a module and on a bus. */
    void setAnchor (int slot, int anchor, bool replaceModule);
    /** Wet share limited to 0..1; a value that is not finite is ignored. */
    void setMix (int slot, float wetShare);
    /** Puts the slot on bus 0..7 (any other number: on no bus); joining a bus drops its anchor. */
    void setBus (int slot, int bus);
    /** Puts the slot just before `target` in the processing order (at the end for no slot). */
    void moveSlot (int slot, int target);
    /** Shows the slot's editor in a window of its own (brought forward when it exists). */
    void showSlotWindow (int slot);

    /** The lowest slot not in use, or -1. */
    int firstFreeSlot() const;
    int slotOrder (int slot) const;
    int slotAnchor (int slot) const;
    int slotBus (int slot) const;
    bool slotReplaces (int slot) const;
    /** The lowest loaded slot that runs in place of this module, or -1. */
    int replacingSlotFor (int module) const;

    /** Effect indices a slot can be anchored at. */
    static constexpr int numEffectPositions = 75;

    HostedSlot& getSlot (int index) noexcept { return *slots[(size_t) index]; }
    const HostedSlot& getSlot (int index) const noexcept { return *slots[(size_t) index]; }

    //==============================================================================
    // Audio thread.

    /** Slot 0 to 15 is ready, replacing, and anchored at this effect (and on no bus). */
    bool isReplaced (int effectIndex) noexcept override;
    /** Runs, in processing order, the slots anchored at this effect with this replace flag. */
    void processAt (juce::AudioBuffer<float>& buffer, int effectIndex, bool replace) noexcept override;
    /** Some slot is ready and anchored at an effect (and on no bus). */
    bool hostsAnyInsert() noexcept override;

    /** Runs, in processing order, the slots with no anchor and no bus at position 0 (before) or 1 (after the chain). */
    void processUnanchored (juce::AudioBuffer<float>& buffer, int position) noexcept;

    /** Runs one slot on the buffer in place: channel adaptation, the plug-in, the latency-aligned
        wet/dry mix and the meters. Returns whether the plug-in ran. */
    bool processSlot (HostedSlot& slot, juce::AudioBuffer<float>& buffer) noexcept;
    /** As above; when the plug-in ran, `latencyOut` receives the latency it ran with. */
    bool processSlot (HostedSlot& slot, juce::AudioBuffer<float>& buffer, int& latencyOut) noexcept;

    /** Keeps the block for buses tapped before the chain; first thing in the block. */
    void captureSends (const juce::AudioBuffer<float>& buffer) noexcept;
    /** Runs the send buses and adds their returns; last thing of the rack in the block. */
    void processBuses (juce::AudioBuffer<float>& buffer) noexcept;

    void pushMeterPair (HostedSlot& slot, MeterPair pair) noexcept;
    /** Message thread: moves up to `maximum` of the oldest meter pairs out; returns how many. */
    int popMeterPairs (int slot, MeterPair* destination, int maximum);

    //==============================================================================
    // Bus settings, message thread. Out-of-range bus numbers do nothing.

    void setBusSendDb (int bus, float db);
    void setBusReturnDb (int bus, float db);
    float busSendDb (int bus) const;
    /** Return level in dB; -60 for a bus above 7. */
    float busReturnDb (int bus) const;
    void setBusPre (int bus, bool pre);
    void setBusMute (int bus, bool mute);
    void setBusSolo (int bus, bool solo);
    void setBusBypassed (int bus, bool bypass);
    /** Every bus back to its construction values; the harmoniser units are reset. */
    void resetBuses();
    void clearBusUnit (int bus);
    void clearBusUnits();
    /** Makes the bus run harmoniser unit 0 or 1 as a pure lower (or upper) octave voice. */
    void setBusDemon (int bus, int unit, bool upper);
    /** Re-derives each bus unit's formant shift from its lower-voice mix. */
    void resyncBusDemons();
    /** Writes "returnDb", "busPre", "busTap", "busMute", "busSolo", "busBypassed". */
    void busToJson (int bus, juce::DynamicObject& target) const;
    /** Reads the bus keys; absent keys give the defaults. */
    void busFromJson (int bus, const juce::var& entry);

    //==============================================================================
    // Slot notifications and the face hold, message thread.

    /** A subscriber told just before a slot's plug-in is replaced, removed, parked or given a window. */
    struct SlotListener
    {
        const void* owner = nullptr;
        std::function<void (int slot)> callback;
    };

    void addSlotListener (const void* owner, std::function<void (int slot)> callback);
    /** Removes every listener of `owner`. */
    void removeSlotListener (const void* owner);
    /** Calls the listeners of the moment (a copy), so that a callback may add or remove listeners. */
    void notifySlotListeners (int slot);

    /** Announces a (re)configured slot through `onSlotConfigured`: held back during a face hold,
        one message later for an Auto-Tune plug-in on the message thread. */
    void slotConfigured (int slot);
    static void postSlotConfigured (std::shared_ptr<Life> life, int slot);

    /** Holds announcements back while many slots load; holds nest. */
    void beginFaceHold();
    /** Ends one hold; the last one replays every loaded slot and then calls `onHoldEnded`. */
    void endFaceHold();
    static void finishFaceHold (std::shared_ptr<Life> life, bool pending);

    std::vector<SlotListener> slotListeners;
    int faceHoldCount = 0;
    bool faceRefreshPending = false;

    //==============================================================================
    // A slot's plug-in: parameters, editor. Message thread; invalid or empty slots give nothing.

    /** 0 before the built-in chain, 1 after it (also for an invalid slot). */
    int slotPosition (int slot) const;
    bool slotBypassed (int slot) const;

    /** The hosted parameter whose id is `id`, or the decimal form of its hash (JUCE's VST3
        hosting names parameters that way). */
    juce::AudioProcessorParameter* findSlotParameter (int slot, const juce::String& id) const;

    /** The slot's parameters whose names contain `filter` (ignoring case), each with its index in
        the full list, its id, texts and range. */
    juce::var paramsToJson (int slot, const juce::String& filter) const;

    /** {"slot", "plugin", "params"} for every slot with a plug-in. */
    juce::var allParamsToJson() const;

    /** Sets a parameter (an index, an id or a name) inside one gesture from a number limited to
        0..1 or a {"text"} object; its new text, or void when nothing was set (also for a value
        that is not a finite number). */
    juce::var setSlotParameter (int slot, const juce::var& ref, const juce::var& value);

    /** The plug-in's own editor (none while another of its editors is open) or a generic one;
        closes the slot's window first. The caller owns the editor. */
    std::unique_ptr<juce::AudioProcessorEditor> createSlotEditor (int slot);

    //==============================================================================
    /** The "hosted_slots" state: an entry per slot that holds a plug-in (description, state,
        placement, and its bus's settings), then one per named bus that carries none. From a
        thread other than the message thread it reads under the message manager's lock. */
    juce::var saveState() const;

    /** Empties the rack under a face hold, then loads the slots of a "hosted_slots" array,
        falling back to the catalog by id, by file and by name. Entries it cannot use are skipped.
        Message thread. */
    void restoreState (const juce::var& slots);

    /** The entry that `saveState` writes for a slot, or void. */
    juce::var slotStateEntry (int slot) const;

    /** Loads one saved entry into a slot, whatever slot it names; an entry without a readable
        description empties the slot, a load that fails leaves it as it was. */
    void restoreSlot (int slot, const juce::var& entry);

    /** Copies a slot's plug-in, state and settings into the first free slot; its number, or -1. */
    int duplicateSlot (int slot);

    /** The rack for the page: 16 slot entries, then a pseudo-slot per named bus without a plug-in. */
    juce::var toJson() const;

    /** Sets key (any integer, taken modulo 12) and scale ("major", "minor", "chromatic"; other
        words leave the scale) on a pitch corrector, through its parameters and its layered state.
        `slotLock`, when given, is held around each state change of an installed plug-in. */
    static bool setKeyAndScale (juce::AudioPluginInstance& plugin, int key, const juce::String& scale, juce::String& message,
                                const juce::CriticalSection* slotLock = nullptr);

    //==============================================================================
    std::function<void()> onLatencyChanged, onRackChanged;
    std::function<void (int slot)> onSlotConfigured;
    std::function<void()> onHoldEnded;

    /** Sum of the latencies of the active inline slots, in samples. */
    std::atomic<int> totalLatency { 0 };

    /** Silences the plug-in's output while a state, preset or rack is being loaded;
        kept here for the processor, never read by the rack. */
    MuteGuard stateLoadGuard;

    //==============================================================================
    std::array<std::atomic<float>, numBuses> sendGain;
    std::array<float, numBuses> sendSmoothed {};
    std::array<float, numBuses> returnSmoothed {};
    std::array<juce::String, numBuses> busName;
    std::array<std::atomic<float>, numBuses> returnGain;
    std::array<std::atomic<bool>, numBuses> busPre, busMute, busSolo, busBypassed;
    std::array<std::atomic<int>, numBuses> busUnitKind, busUnitIndex;
    std::array<dsp::DemonModule, 2> busDemons;

    //==============================================================================
    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }
    int getChannels() const noexcept { return numChannels; }
    /** Widest plug-in (inputs or outputs) that a slot can run. */
    int slotChannelLimit() const noexcept { return pluginScratch.getNumChannels(); }
    std::shared_ptr<Life> getLife() const noexcept { return life; }
    const juce::AudioBuffer<float>& getPluginScratch() const noexcept { return pluginScratch; }
    const juce::AudioBuffer<float>& getPostCapture() const noexcept { return postCapture; }
    const juce::AudioBuffer<float>& getPreCapture() const noexcept { return preCapture; }

private:
    class LatencyWatch;

    /** Where each input channel of the plug-in takes its signal from (side-chain inputs: silence). */
    static std::array<std::int8_t, HostedSlot::routedInputs> inputRouteFor (juce::AudioPluginInstance& instance,
                                                                           const juce::PluginDescription& description);
    /** Hears the instance's latency announcements and starts the latency poll. */
    void watchLatencyOf (juce::AudioPluginInstance& instance);

    void processBusChunk (juce::AudioBuffer<float>& buffer) noexcept;
    void alignBusInput (int bus, int latency, int numChannelsToUse, int numSamples) noexcept;
    void notifyRackChanged();
    void closeSlotWindow (HostedSlot& slot);
    bool busCarriesPlugin (int bus) const;
    void applyBusEntry (int bus, const juce::var& entry);
    void applySlotSettings (int slot, const juce::var& entry);
    bool validSlot (int slot) const noexcept { return (unsigned) slot < (unsigned) numSlots; }
    static bool validBus (int bus) noexcept { return (unsigned) bus < (unsigned) numBuses; }

    std::shared_ptr<Life> life;
    std::shared_ptr<Grave> grave;
    std::unique_ptr<LatencyWatch> latencyWatch;

    juce::AudioBuffer<float> dryCopy, postCapture, busWork, preCapture, busInputCopy;
    std::atomic<bool> preCaptured { false };

    /** Bus input delayed by the latency of the bus's plug-ins, for the dry subtraction. */
    std::array<juce::AudioBuffer<float>, numBuses> busAlignDelay;
    std::array<int, numBuses> busAlignWritePos {};

    std::array<std::unique_ptr<HostedSlot>, numSlots> slots;
    std::array<std::array<std::atomic<int>, numSlots>, 2> orderTable;
    std::atomic<int> orderIndex { 0 };

    juce::AudioBuffer<float> pluginScratch;
    juce::MidiBuffer emptyMidi;

    double sampleRate = 48000.0;
    int blockSize = 512;
    int numChannels = 2;


    JUCE_DECLARE_NON_COPYABLE (HostedRack)
};

/** Process-wide: the state a fresh instance of each plug-in (by identifier string) reported,
    for resetting a re-used instance. Message thread. */
std::map<juce::String, juce::MemoryBlock>& defaultStateCache();

/** The first plug-in type that a format of the catalog lists for a file or identifier; VST3
    files are examined by the scanner child, never in this process. */
std::optional<juce::PluginDescription> listFirstType (const juce::String& fileOrIdentifier);

/** Whether a plug-in name is that of a pitch corrector of another maker. */
bool isPitchCorrector (const juce::String& name);

/** Moves the parameter to the first of its values whose text is a candidate (ignoring case);
    whether its text then reads as one. */
bool setParamToOneOf (juce::AudioProcessorParameter& param, const juce::StringArray& candidates);

/** Reads the layered state and points `state.target` at the element carrying "ScaleGivenKey". */
bool loadAtState (juce::AudioPluginInstance& plugin, AtState& state);

/** Turns every "InGraphMode_ID" in the tree off; true when anything changed. */
bool clearGraphMode (juce::XmlElement& element);

/** Whether the block's text holds LowLatency_ID="1". */
bool hasLowLatencyOn (const juce::MemoryBlock& block);

/** A parameter of `plugin` by index (a number) or by text: a hosted parameter id first, then
    a name (at most 128 characters) ignoring case. */
juce::AudioProcessorParameter* findParamByRef (juce::AudioProcessor& plugin, const juce::var& ref);

} // namespace zarvik::host
