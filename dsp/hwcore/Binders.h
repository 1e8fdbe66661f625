#pragma once

#include "dsp/hwcore/ParamBinder.h"

namespace zarvik::dsp
{

namespace hwcore
{
class Pre1073;
class EqP1A;
class AirEnhancer;
class Distress;
class OptoCL1B;
class Reverb224;
class ChorusCE1;
class TapeEcho201;
class TapeMachine;
class SpoolDelay;
class LumenVerb;
class VoicesDoubler;
class ClipperTC;
class KivLimiter;
class Console4000E;
} // namespace hwcore

class CurveModule;

//==============================================================================
// Id lists of the eight binder kinds, written for instance 0 (data in BinderIds.cpp).
extern const std::array<const char*, 112> hwChainBindingIds;
extern const std::array<const char*, 19> deEsserAirTapeBindingIds;
extern const std::array<const char*, 19> spoolDelayBindingIds;
extern const std::array<const char*, 18> lumenVerbBindingIds;
extern const std::array<const char*, 28> voicesDoublerBindingIds;
extern const std::array<const char*, 7> clipperBindingIds;
extern const std::array<const char*, 9> kivLimiterBindingIds;
extern const std::array<const char*, 98> curveBindingIds;

//==============================================================================
// Settings slices of the units, each written beside its unit.
void writePre1073Settings (hwcore::Pre1073& core, const BoundValues& values) noexcept;
void writeEqP1ASettings (hwcore::EqP1A& core, const BoundValues& values) noexcept;
void writeAirEnhancerSettings (hwcore::AirEnhancer& core, const BoundValues& values) noexcept;
void writeDistressSettings (hwcore::Distress& core, const BoundValues& values) noexcept;
void writeOptoCL1BSettings (hwcore::OptoCL1B& core, const BoundValues& values) noexcept;
/** On a send bus the reverb runs fully wet. */
void writeReverb224Settings (hwcore::Reverb224& core, const BoundValues& values, bool onSend) noexcept;
void writeCurveSettings (CurveModule& curve, const BoundValues& values) noexcept;
/** On a send bus the chorus runs fully wet without its dry path. */
void writeChorusCE1Settings (hwcore::ChorusCE1& core, const BoundValues& values, bool onSend) noexcept;
/** On a send bus the echo runs fully wet with its dry signal off. */
void writeTapeEcho201Settings (hwcore::TapeEcho201& core, const BoundValues& values, bool onSend) noexcept;
void writeTapeMachineSettings (hwcore::TapeMachine& core, const BoundValues& values) noexcept;
/** On a send bus the delay runs fully wet. The host tempo is not part of the slice. */
void writeSpoolDelaySettings (hwcore::SpoolDelay& core, const BoundValues& values, bool onSend) noexcept;
/** On a send bus the reverb runs fully wet. Changed settings other than mix mark the core dirty. */
void writeLumenVerbSettings (hwcore::LumenVerb& core, const BoundValues& values, bool onSend) noexcept;
/** On a send bus the direct voice is off. */
void writeVoicesDoublerSettings (hwcore::VoicesDoubler& core, const BoundValues& values, bool onSend) noexcept;
void writeClipperTCSettings (hwcore::ClipperTC& core, const BoundValues& values) noexcept;
/** Also recomputes the limiter's derived gains and release coefficient. */
void writeKivLimiterSettings (hwcore::KivLimiter& core, const BoundValues& values) noexcept;
void writeConsole4000ESettings (hwcore::Console4000E& core, const BoundValues& values) noexcept;

//==============================================================================
/** pre1073, eqp1a, distress, cl1b, ce1, echo201, verb224 and e4000 of one instance. */
class HwChainBinding : public BinderRecord<112>
{
public:
    static const std::array<BoundUnit, 8> units;

    void bind (juce::AudioProcessorValueTreeState& tree, int instance) { bind (treeLookup (tree), instance); }
    void bind (const RawValueLookup& lookup, int instance)
    {
        bindIds (hwChainBindingIds, lookup, instance);
        ce1InputGainKnown = false;
    }

    /** Writes the units' settings and bypass flags, and the ce1 position's input trim.
        `valuesMayHaveMoved` false promises that no bound value changed since the last push. */
    void push (BinderHost& host, bool valuesMayHaveMoved = true) noexcept;

private:
    // Audio thread only: the ce1 position's input trim as last read from its switch.
    float ce1InputGain = 1.0f;
    bool ce1InputGainKnown = false;
};

/** tdeess, tair and tape of one instance; a missing "_on" leaves these units active. */
class DeEsserAirTapeBinding : public BinderRecord<19>
{
public:
    static const std::array<BoundUnit, 3> units;

    void bind (juce::AudioProcessorValueTreeState& tree, int instance) { bind (treeLookup (tree), instance); }
    void bind (const RawValueLookup& lookup, int instance) { bindIds (deEsserAirTapeBindingIds, lookup, instance); }
    void push (BinderHost& host, bool valuesMayHaveMoved = true) noexcept;
};

/** spool of one instance. */
class SpoolDelayBinding : public BinderRecord<19>
{
public:
    static const std::array<BoundUnit, 1> units;

    void bind (juce::AudioProcessorValueTreeState& tree, int instance) { bind (treeLookup (tree), instance); }
    void bind (const RawValueLookup& lookup, int instance) { bindIds (spoolDelayBindingIds, lookup, instance); }

    /** `hostBpm` is the host tempo, or 0 when the host reports none; see spoolTempo. */
    void push (BinderHost& host, double hostBpm, bool valuesMayHaveMoved = true) noexcept;

    /** Tempo the spool core is given: the host tempo clamped to 20..400, or `previous` when it is 1 or less. */
    static double spoolTempo (double hostBpm, double previous) noexcept;
};

/** lumen of one instance. */
class LumenVerbBinding : public BinderRecord<18>
{
public:
    static const std::array<BoundUnit, 1> units;

    void bind (juce::AudioProcessorValueTreeState& tree, int instance) { bind (treeLookup (tree), instance); }
    void bind (const RawValueLookup& lookup, int instance) { bindIds (lumenVerbBindingIds, lookup, instance); }
    void push (BinderHost& host, bool valuesMayHaveMoved = true) noexcept;
};

/** voices of one instance. */
class VoicesDoublerBinding : public BinderRecord<28>
{
public:
    static const std::array<BoundUnit, 1> units;

    void bind (juce::AudioProcessorValueTreeState& tree, int instance) { bind (treeLookup (tree), instance); }
    void bind (const RawValueLookup& lookup, int instance) { bindIds (voicesDoublerBindingIds, lookup, instance); }
    void push (BinderHost& host, bool valuesMayHaveMoved = true) noexcept;
};

/** clip of one instance. */
class ClipperBinding : public BinderRecord<7>
{
public:
    static const std::array<BoundUnit, 1> units;

    void bind (juce::AudioProcessorValueTreeState& tree, int instance) { bind (treeLookup (tree), instance); }
    void bind (const RawValueLookup& lookup, int instance) { bindIds (clipperBindingIds, lookup, instance); }
    void push (BinderHost& host, bool valuesMayHaveMoved = true) noexcept;
};

/** tlim of one instance. */
class KivLimiterBinding : public BinderRecord<9>
{
public:
    static const std::array<BoundUnit, 1> units;

    void bind (juce::AudioProcessorValueTreeState& tree, int instance) { bind (treeLookup (tree), instance); }
    void bind (const RawValueLookup& lookup, int instance) { bindIds (kivLimiterBindingIds, lookup, instance); }
    void push (BinderHost& host, bool valuesMayHaveMoved = true) noexcept;
};

/** curve of one instance; a missing "curve_on" leaves the equaliser active. */
class CurveBinding : public BinderRecord<98>
{
public:
    static const std::array<BoundUnit, 1> units;

    void bind (juce::AudioProcessorValueTreeState& tree, int instance) { bind (treeLookup (tree), instance); }
    void bind (const RawValueLookup& lookup, int instance) { bindIds (curveBindingIds, lookup, instance); }
    void push (BinderHost& host, bool valuesMayHaveMoved = true) noexcept;
};

} // namespace zarvik::dsp
