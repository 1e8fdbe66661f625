/*
 * Carries bound parameter values to the processing units at their chain positions. Each binding
 * class has a table that ties a unit kind to its run of ids and to a writer function. A push hands
 * every row to pushUnit with the matching slice and flags, and the writer reaches the unit's core
 * after a type check. Two bindings add something of their own: the chain sets the input trim of
 * the ce1 position, and the spool binding passes on the host tempo. A fresh bind of the chain
 * drops its cached trim, so the next push reads the switch again.
 */
#include "dsp/hwcore/Binders.h"

#include "dsp/hwcore/CurveModule.h"
#include "dsp/hwcore/HwUnits.h"

namespace zarvik::dsp
{
namespace
{
/** Writes a core's settings when the chain holds the real unit at that position (not a stand-in). */
template <typename Core, void (*write) (Core&, const BoundValues&) noexcept>
void writeCore (DspModule& unit, const BoundValues& values, bool) noexcept
{
    // The cast works on a pointer, so a unit of another type gives null instead of an exception,
    // which a noexcept function could not let out.
    if (auto* hw = dynamic_cast<HwModule<Core>*> (&unit))
        write (hw->core, values);
}

/** The same for a unit whose settings depend on whether its position feeds a send bus. */
template <typename Core, void (*write) (Core&, const BoundValues&, bool) noexcept>
void writeRoutedCore (DspModule& unit, const BoundValues& values, bool onSend) noexcept
{
    if (auto* hw = dynamic_cast<HwModule<Core>*> (&unit))
        write (hw->core, values, onSend);
}

// Row u of the table uses slot u of pushed, while its flag bits start at the row's firstId. In the
// chain table cl1b is row 3, so it uses pushed[3] and bits from 34 on.
template <typename Record, size_t N>
void pushAll (Record& record, BinderHost& host, const std::array<BoundUnit, N>& units, bool activeWhenOnMissing,
              bool valuesMayHaveMoved) noexcept
{
    // The row number also indexes record.pushed, so a table that is too long has to fail here, at
    // compile time.
    static_assert (N <= maxUnitsPerBinder);
    for (size_t u = 0; u < N; ++u)
        pushUnit (host, record.slice (units[u]), units[u], record.instance, activeWhenOnMissing, record.pushed[u],
                  record.pushedBits.data() + units[u].firstId, valuesMayHaveMoved);
}

// CurveModule is cast to directly instead of through HwModule, so it needs its own writer. The
// unnamed bool only keeps the signature the table expects.
void writeCurve (DspModule& unit, const BoundValues& values, bool) noexcept
{
    if (auto* curve = dynamic_cast<CurveModule*> (&unit))
        writeCurveSettings (*curve, values);
}

// The ce1 slice starts at id 44, so this is id 50 of the whole chain list.
constexpr int ce1InputHigh = 6; // index of ce1_input_high within the ce1 slice
} // namespace

//==============================================================================
const std::array<BoundUnit, 8> HwChainBinding::units { {
    { HwKind::pre1073, 0, 15, writeCore<hwcore::Pre1073, writePre1073Settings> },
    { HwKind::eqp1a, 15, 10, writeCore<hwcore::EqP1A, writeEqP1ASettings> },
    { HwKind::distress, 25, 9, writeCore<hwcore::Distress, writeDistressSettings> },
    { HwKind::cl1b, 34, 10, writeCore<hwcore::OptoCL1B, writeOptoCL1BSettings> },
    { HwKind::ce1, 44, 8, writeRoutedCore<hwcore::ChorusCE1, writeChorusCE1Settings> },
    { HwKind::echo201, 52, 10, writeRoutedCore<hwcore::TapeEcho201, writeTapeEcho201Settings> },
    { HwKind::verb224, 62, 10, writeRoutedCore<hwcore::Reverb224, writeReverb224Settings> },
    { HwKind::e4000, 72, 40, writeCore<hwcore::Console4000E, writeConsole4000ESettings> },
} };

// The id runs in the table above join without a gap, from 0 + 15 up to 72 + 40 = 112, the size of
// the record. Changing one count means shifting every later first id.
void HwChainBinding::push (BinderHost& host, bool valuesMayHaveMoved) noexcept
{
    pushAll (*this, host, units, false, valuesMayHaveMoved);

    // The ce1 input sits 10 dB down unless its high-level input is on.
    if (valuesMayHaveMoved || ! ce1InputGainKnown)
    {
        // Row 4 must stay the ce1 row, or the switch is read from another unit's slice. The factor
        // is 10^(-10/20), and a missing switch counts as off, so it gives the trimmed level.
        ce1InputGain = slice (units[4]).isOn (ce1InputHigh, false) ? 1.0f : 0.31622776601683794f;
        ce1InputGainKnown = true;
    }
    // Sent on every push, also when the trim comes from the cache.
    host.setPositionInputGain (effectIndexOf (HwKind::ce1, instance), ce1InputGain);
}

//==============================================================================
const std::array<BoundUnit, 3> DeEsserAirTapeBinding::units { {
    { HwKind::tdeess, 0, 7, writeCore<hwcore::DeEsserDS, writeDeEsserDSSettings> },
    { HwKind::tair, 7, 4, writeCore<hwcore::AirEnhancer, writeAirEnhancerSettings> },
    { HwKind::tape, 11, 8, writeCore<hwcore::TapeMachine, writeTapeMachineSettings> },
} };

void DeEsserAirTapeBinding::push (BinderHost& host, bool valuesMayHaveMoved) noexcept
{
    pushAll (*this, host, units, true, valuesMayHaveMoved);
}

//==============================================================================
const std::array<BoundUnit, 1> SpoolDelayBinding::units { {
    { HwKind::spool, 0, 19, writeRoutedCore<hwcore::SpoolDelay, writeSpoolDelaySettings> },
} };

void SpoolDelayBinding::push (BinderHost& host, double hostBpm, bool valuesMayHaveMoved) noexcept
{
    // Calls pushUnit directly because the returned unit is needed for the tempo below.
    auto* unit = pushUnit (host, slice (units[0]), units[0], instance, false, pushed[0], pushedBits.data() + units[0].firstId,
                           valuesMayHaveMoved);
    // The tempo is not a bound value, so it is refreshed even when valuesMayHaveMoved is false. A
    // null or different unit is skipped.
    if (auto* spool = dynamic_cast<SpoolDelayModule*> (unit))
        spool->core.hostTempo = spoolTempo (hostBpm, spool->core.hostTempo);
}

double SpoolDelayBinding::spoolTempo (double hostBpm, double previous) noexcept
{
    // A report of 0 keeps the previous tempo, 10 becomes 20 and 500 becomes 400. A NaN fails the
    // comparison and keeps the previous tempo too.
    return hostBpm > 1.0 ? juce::jlimit (20.0, 400.0, hostBpm) : previous;
}

//==============================================================================
const std::array<BoundUnit, 1> LumenVerbBinding::units { {
    { HwKind::lumen, 0, 18, writeRoutedCore<hwcore::LumenVerb, writeLumenVerbSettings> },
} };
void LumenVerbBinding::push (BinderHost& host, bool valuesMayHaveMoved) noexcept
{
    pushAll (*this, host, units, false, valuesMayHaveMoved);
}

const std::array<BoundUnit, 1> VoicesDoublerBinding::units { {
    { HwKind::voices, 0, 28, writeRoutedCore<hwcore::VoicesDoubler, writeVoicesDoublerSettings> },
} };
void VoicesDoublerBinding::push (BinderHost& host, bool valuesMayHaveMoved) noexcept
{
    pushAll (*this, host, units, false, valuesMayHaveMoved);
}

const std::array<BoundUnit, 1> ClipperBinding::units { {
    { HwKind::clip, 0, 7, writeCore<hwcore::ClipperTC, writeClipperTCSettings> },
} };
void ClipperBinding::push (BinderHost& host, bool valuesMayHaveMoved) noexcept
{
    pushAll (*this, host, units, false, valuesMayHaveMoved);
}

const std::array<BoundUnit, 1> KivLimiterBinding::units { {
    { HwKind::tlim, 0, 9, writeCore<hwcore::KivLimiter, writeKivLimiterSettings> },
} };
void KivLimiterBinding::push (BinderHost& host, bool valuesMayHaveMoved) noexcept
{
    pushAll (*this, host, units, false, valuesMayHaveMoved);
}

const std::array<BoundUnit, 1> CurveBinding::units { { { HwKind::curve, 0, 98, writeCurve } } };
// The single row spans ids 0 to 97, so the writer receives the whole record as one slice.
void CurveBinding::push (BinderHost& host, bool valuesMayHaveMoved) noexcept
{
    pushAll (*this, host, units, true, valuesMayHaveMoved);
}

} // namespace zarvik::dsp
