#pragma once

#include "dsp/DspMath.h"
#include "processor/DspModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

namespace zarvik::dsp
{

/** Id of a parameter for instance 0..3 of a modelled kind: instance k >= 1 inserts "x" and
    k + 1 before the first underscore ("ce1_on" -> "ce1x2_on"). Ids without an underscore
    and instance 0 (or less) are returned unchanged. */
juce::String instanceParamId (const juce::String& id, int instance);

/** Finds the live value of a parameter by id; nullptr when there is no such parameter. */
using RawValueLookup = std::function<std::atomic<float>* (const juce::String& id)>;

/** Lookup into a processor's parameter tree. The tree must outlive every binder bound to it. */
RawValueLookup treeLookup (juce::AudioProcessorValueTreeState& tree);

//==============================================================================
/** Ordinals of the 17 modelled kinds in the chain's effect table. */
enum class HwKind : int
{
    pre1073 = 0, eqp1a, distress, cl1b, ce1, echo201, verb224, curve, tdeess, tair, tape, spool, lumen, tlim, clip, voices, e4000
};

/** Effect position of instance 0..3 of a modelled kind: 7 + ordinal + 17 * instance. */
constexpr int effectIndexOf (HwKind kind, int instance) noexcept
{
    return 7 + (int) kind + 17 * instance;
}

/** What a binder push needs from the chain engine. */
class BinderHost
{
public:
    virtual ~BinderHost() = default;

    /** The module at an effect position (0..74), or nullptr when there is none. */
    virtual DspModule* moduleAt (int effectIndex) noexcept = 0;

    /** Route of an effect position: 0 main chain, 1..4 built-in send bus. */
    virtual std::int32_t routeAt (int effectIndex) const noexcept = 0;

    /** Target of the ramped input gain applied just before the module at an effect position. */
    virtual void setPositionInputGain (int effectIndex, float gain) noexcept = 0;
};

//==============================================================================
/** The range a parameter's value is held to on its way to a unit: the parameter table's own,
    looked up once when a binder binds. A parameter the tree does not have has none. */
struct BoundRange
{
    float lo = 0.0f, hi = 0.0f;
    bool known = false;
};

/** The table's range of a parameter id, for any instance's id. */
BoundRange boundRangeOf (const juce::String& paramId);

/** A unit's slice of a binder record: reads its live values with the binders' common rules.
    Values are held to the parameter table's range; `missing` stands in for a parameter the
    tree does not have (and for a value that is not a number). */
class BoundValues
{
public:
    BoundValues (std::atomic<float>* const* firstValue, const BoundRange* firstRange, int count) noexcept
        : values (firstValue), ranges (firstRange), size (count) {}

    bool has (int i) const noexcept { return i < size && values[i] != nullptr; }

    int count() const noexcept { return size; }

    /** The raw bits of value i, or a pattern no float load gives when the parameter is missing. */
    std::uint32_t bits (int i) const noexcept
    {
        if (! has (i))
            return 0x7fc0dead; // a NaN that no parameter holds
        const float v = values[i]->load (std::memory_order_relaxed);
        std::uint32_t b;
        std::memcpy (&b, &v, sizeof (b));
        return b;
    }

    /** The raw value, or `missing` when the parameter does not exist. */
    float raw (int i, float missing) const noexcept
    {
        return has (i) ? values[i]->load (std::memory_order_relaxed) : missing;
    }

    /** On at 0.5 and above. */
    bool isOn (int i, bool missing) const noexcept
    {
        return has (i) ? raw (i, 0.0f) >= 0.5f : missing;
    }

    /** The value within the parameter's range. */
    float clamped (int i, float missing) const noexcept
    {
        const float v = raw (i, missing);
        return has (i) && std::isfinite (v) ? juce::jlimit (ranges[i].lo, ranges[i].hi, v) : missing;
    }

    /** True when the value sits at the bottom of its range. */
    bool atBottom (int i) const noexcept
    {
        return has (i) && raw (i, 0.0f) <= ranges[i].lo;
    }

    /** The value within its range, times `scale` (percent to a factor, say); `missing` is
        already scaled. */
    float scaled (int i, float scale, float missing) const noexcept
    {
        const float v = raw (i, 0.0f);
        return has (i) && std::isfinite (v) ? juce::jlimit (ranges[i].lo, ranges[i].hi, v) * scale : missing;
    }

    /** A level in dB within its range, as a linear gain; `missingDb` stands in as above. */
    float gainFromDb (int i, float missingDb) const noexcept
    {
        return dbToGain (clamped (i, missingDb));
    }

    /** Nearest whole value (halves away from zero) within the range. */
    std::int32_t choice (int i, std::int32_t missing) const noexcept
    {
        const float v = raw (i, (float) missing);
        if (! has (i) || ! std::isfinite (v))
            return missing;
        return (std::int32_t) std::round (juce::jlimit (ranges[i].lo, ranges[i].hi, v));
    }

private:
    std::atomic<float>* const* values;
    const BoundRange* ranges;
    int size;
};

//==============================================================================
/** Settings of one unit written by a push; `onSend` is true while the unit's position feeds a send bus. */
using UnitSettingsWriter = void (*) (DspModule& unit, const BoundValues& values, bool onSend) noexcept;

/** One unit of a binder: its kind, where its ids start in the binder's list and how many there are.
    `writeSettings` is null for a unit whose settings are not bound yet; its bypass flag still is. */
struct BoundUnit
{
    HwKind kind;
    int firstId;
    int numIds;
    UnitSettingsWriter writeSettings;
};

/** What a unit's settings were last written from: the unit, its settings epoch, its route and
    the raw bits of its values. A push that finds all of them unchanged leaves the unit alone,
    so coefficients are worked out again only when a setting moves. The bypass flag last read
    from the unit's switch is kept too, for pushes that know no value has moved. */
struct PushedSettings
{
    const DspModule* module = nullptr;
    std::uint32_t epoch = 0;
    bool onSend = false;
    bool valid = false;
    bool bypassKnown = false;
    bool bypass = false;
};

/** The most units one binder record serves. */
constexpr int maxUnitsPerBinder = 8;

/** One binder record over N ids: the live value pointers of one instance. */
template <size_t N>
class BinderRecord
{
public:
    static constexpr size_t numIds = N;

    /** Resolves every id for `instance` once, with its range; runs on the message thread. */
    void bindIds (const std::array<const char*, N>& ids, const RawValueLookup& lookup, int newInstance)
    {
        instance = newInstance;
        for (size_t i = 0; i < N; ++i)
        {
            const auto id = instanceParamId (ids[i], instance);
            values[i] = lookup ? lookup (id) : nullptr;
            ranges[i] = values[i] != nullptr ? boundRangeOf (id) : BoundRange {};
            if (! ranges[i].known)
                values[i] = nullptr; // a value without a range in the table is not bound
        }
        pushed = {}; // the next push reads and writes everything afresh
    }

    BoundValues slice (const BoundUnit& unit) const noexcept
    {
        return { values.data() + unit.firstId, ranges.data() + unit.firstId, unit.numIds };
    }

    std::array<std::atomic<float>*, N> values {};
    std::array<BoundRange, N> ranges {};
    std::int32_t instance = 0;

    // Audio thread only: what each unit's settings were last written from.
    std::array<PushedSettings, maxUnitsPerBinder> pushed {};
    std::array<std::uint32_t, N> pushedBits {};
};

/** Writes one unit's bypass flag and settings; returns the unit, or nullptr when the chain has none. */
DspModule* pushUnit (BinderHost& host, const BoundValues& values, const BoundUnit& unit, int instance, bool activeWhenOnMissing) noexcept;

/** The same, but the settings are written only when the unit, its epoch, its route or one of its
    values differs from what `memo` and `bits` (the unit's part of the record's bits) remember.
    `valuesMayHaveMoved` false promises that no bound value has changed since the last push
    through this memo: the values are then not read at all unless the unit itself changed. */
DspModule* pushUnit (BinderHost& host, const BoundValues& values, const BoundUnit& unit, int instance, bool activeWhenOnMissing,
                     PushedSettings& memo, std::uint32_t* bits, bool valuesMayHaveMoved = true) noexcept;

} // namespace zarvik::dsp
