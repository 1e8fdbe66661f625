/*
 * Watches the meters of hosted compressors, notices one that barely reduces the loud parts of the
 * vocal, and offers a hint with a ready adjustment. A repeated check collects level pairs per
 * slot, measures them and, after two idle results, stores a single pending hint for the whole
 * rack. Answering the hint applies or dismisses it and clears the collected levels, so the next
 * measurement uses new audio. The fix is computed from the slot's last measurement, both for the
 * preview and when it is applied.
 */
#include "presets/CompressorHint.h"

#include <algorithm>
#include <cmath>

namespace zarvik
{
namespace
{
constexpr int compHintScratchPairs = 1024;
// At the 0.05 s per pair used by the measurement, 240 pairs are the latest 12 s, and the 160
// voiced pairs it requires are 8 s.
constexpr size_t compHintKeptPairs = 240;
constexpr size_t compHintLeastVoiced = 160;
constexpr float compHintEngagedDb = 1.0f;
constexpr float compHintQuietVocalDb = -26.0f;
constexpr double compHintQuietAfterLoadMs = 5000.0;
constexpr double compHintMemoryMs = 600000.0;

/** The name cut before its first " (": "CLA-76 (Waves)" is shown as "CLA-76". */
juce::String compHintShortName (const juce::String& name)
{
    return name.upToFirstOccurrenceOf (" (", false, false);
}

/** The plug-in's first control whose name, lower-cased, holds the word. */
juce::AudioProcessorParameter* compHintControl (juce::AudioPluginInstance& instance, const char* word)
{
    for (auto* param : instance.getParameters())
        if (param->getName (64).toLowerCase().contains (word))
            return param;
    return nullptr;
}

// The trim removes the trailing blank left when a control has no unit label.
juce::String compHintValueText (const juce::AudioProcessorParameter& param)
{
    return (param.getCurrentValueAsText() + " " + param.getLabel()).trim();
}

/** Meter pairs read from a slot, kept per thread so that the check never allocates again. */
std::vector<host::MeterPair>& compHintScratch()
{
    thread_local std::vector<host::MeterPair> scratch (compHintScratchPairs, { -120.0f, -120.0f });
    return scratch;
}
} // namespace

// Compares the average gain (second minus first level) of the quietest 40 % of voiced pairs with
// that of the loudest 20 %. A fixed make-up gain appears in both and cancels out: +3 dB on quiet
// parts and -1 dB on loud ones gives 4 dB of reduction. With too few voiced pairs only the voiced
// time is filled in and the measured flag isn't raised here.
host::CompressorMeasure measureCompressorEngagement (const host::MeterPair* pairs, size_t count)
{
    // Kept per thread so its storage is reused from call to call; it must be cleared before each
    // use.
    thread_local std::vector<host::MeterPair> voiced;
    voiced.clear();
    // The range test also rejects a first level that is not a number, which would break the
    // ordering the sort relies on. The second level needs its own finite test, or one bad value
    // would spoil the sums.
    for (size_t i = 0; i < count; ++i)
        if (const auto& pair = pairs[i]; pair.first > -45.0f && pair.first < 6.0f && std::isfinite (pair.second))
            voiced.push_back (pair);

    host::CompressorMeasure measure;
    const size_t n = voiced.size();
    measure.voicedS = (float) n * 0.05f;
    if (n < compHintLeastVoiced)
        return measure;

    std::sort (voiced.begin(), voiced.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });
    // With 200 voiced pairs, low is 80 and high is 40, and the 90th percentile below is read at
    // index 180 of the sorted levels.
    const size_t low = 2 * n / 5, high = n / 5;
    double lowSum = 0.0, highSum = 0.0;
    for (size_t i = 0; i < low; ++i)
        lowSum += (double) voiced[i].second - (double) voiced[i].first;
    for (size_t i = n - high; i < n; ++i)
        highSum += (double) voiced[i].second - (double) voiced[i].first;

    measure.measured = true;
    measure.grDb = (float) (lowSum / (double) std::max<size_t> (low, 1) - highSum / (double) std::max<size_t> (high, 1));
    measure.p90Db = voiced[n * 9 / 10].first;
    return measure;
}

host::CompressorMeasure measureCompressorEngagement (const std::vector<host::MeterPair>& history)
{
    return measureCompressorEngagement (history.data(), history.size());
}

// Returns 1 or 2 for the two families whose controls need their own fix, 0 for compressors with a
// threshold, and -1 for everything else. Callers treat a negative result as not a compressor.
int compressorKind (const juce::String& pluginName)
{
    juce::String reduced;
    // Blanks, hyphens and brackets are dropped so that spelling variants meet the same prefix:
    // "CLA-76 (Waves)" becomes "cla76waves" and gives kind 1. Only the start of the name is
    // matched.
    for (auto c : pluginName.toLowerCase())
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/')
            reduced += c;

    struct Family
    {
        int kind;
        std::initializer_list<const char*> prefixes;
    };
    static const Family families[] {
        { 1, { "cla76", "1176" } },
        { 2, { "cla2a", "la2a" } },
        { 0, { "rcompressor", "rcomp", "proc2", "proc3", "proc", "sslcomp", "renaissancecompressor", "bnocomp", "c1comp", "vcomp", "kivcomp" } },
    };
    for (const auto& family : families)
        for (const char* prefix : family.prefixes)
            if (reduced.startsWith (prefix))
                return family.kind;
    return -1;
}

namespace host
{

// Each call advances every slot by one step and returns the pending hint, which may come from an
// earlier call. The steps are ordered: a slot must hold the same compressor as last time, be past
// the quiet period after a load, and have enough voiced audio before it is judged.
juce::var RackChainHost::checkCompressorHint (double nowMs)
{
    auto& scratch = compHintScratch();
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
    {
        auto& r = compressorHintSlots[(size_t) slot];
        // Taken before the slot is checked, so pairs from a slot that is then passed over are
        // discarded rather than counted later.
        const int read = rack.popMeterPairs (slot, scratch.data(), compHintScratchPairs);

        auto* instance = rack.slotInstance (slot);
        if (instance == nullptr || compressorKind (instance->getName()) < 0 || rack.slotBus (slot) >= 0 || rack.slotBypassed (slot))
        {
            r = CompressorHintSlot();
            continue;
        }

        // Both name and instance are compared, so reloading the same plug-in also starts a new
        // record.
        if (r.plugin != instance->getName() || r.instance != instance)
        {
            // The pairs just read may still come from the plug-in the slot held before.
            r = CompressorHintSlot();
            r.plugin = instance->getName();
            r.instance = instance;
            // At most 240 pairs are kept between calls and up to 1024 can be added, so this room
            // lets the insert below run without reallocating.
            r.levels.reserve (compHintKeptPairs + compHintScratchPairs);
            continue;
        }

        if (nowMs - chainLoadedAtMs < compHintQuietAfterLoadMs)
        {
            r.levels.clear();
            continue;
        }

        r.levels.insert (r.levels.end(), scratch.begin(), scratch.begin() + read);
        // Only the newest pairs stay: 230 kept plus 20 new makes 250, and the oldest 10 go.
        if (r.levels.size() > compHintKeptPairs)
            r.levels.erase (r.levels.begin(), r.levels.end() - (std::ptrdiff_t) compHintKeptPairs);

        r.measure = measureCompressorEngagement (r.levels);
        if (! r.measure.measured)
            continue;

        if (r.measure.grDb >= compHintEngagedDb)
        {
            r.idleCount = 0;
            // A compressor that has started working withdraws its own hint, but never one that
            // belongs to another slot.
            if (pendingCompressorHint.isObject() && (int) pendingCompressorHint["slot"] == slot)
                pendingCompressorHint = juce::var();
            continue;
        }

        // The first idle result only counts. Dropping the older half of 240 pairs leaves 120, so
        // at least 40 new ones, about 2 s, must arrive before the 160 needed for a second result
        // are there.
        if (r.idleCount++ <= 0)
        {
            // Measure again on newer audio before saying anything.
            r.levels.erase (r.levels.begin(), r.levels.begin() + (std::ptrdiff_t) (r.levels.size() / 2));
            continue;
        }
        // A slot stays silent once declined, for ten minutes after its last hint, and while any
        // hint is still waiting for an answer.
        if (r.notNow || nowMs - r.lastHintMs < compHintMemoryMs || pendingCompressorHint.isObject())
            continue;

        r.lastHintMs = nowMs;
        // Starting the count again means a later hint also needs two idle results.
        r.idleCount = 0;

        const auto name = compHintShortName (instance->getName());
        const int kind = compressorKind (instance->getName());
        const float p = r.measure.p90Db;
        const auto level = juce::String ((int) std::nearbyint (p)) + " dB";
        const auto action = kind == 1   ? "push the " + name + " input"
                            : kind == 2 ? "turn up the " + name + " peak reduction"
                                        : "drop the " + name + " threshold";
        // Below -26 dB the message puts the interface gain first, yet the attached fix still
        // adjusts the compressor.
        const bool quietVocal = p < compHintQuietVocalDb;
        const auto message = quietVocal ? "Your mic's coming in quiet (about " + level + "), so " + name
                                              + " isn't grabbing. Turn your interface gain up a bit (watch for clipping), or want me to " + action + "?"
                                        : name + " isn't touching your vocal: its "
                                              + (kind == 1 ? "input is" : kind == 2 ? "peak reduction is" : "threshold is")
                                              + " set past your loudest parts (about " + level + "). Want me to " + action + "?";
        pendingCompressorHint = makeVarObject ({ { "slot", slot },
                                                 { "plugin", name },
                                                 { "kind", quietVocal ? "gain" : "threshold" },
                                                 { "message", message },
                                                 { "gr_db", r.measure.grDb },
                                                 { "p90_db", p },
                                                 { "fix", buildCompressorFix (slot, false) } });
    }
    // A deep copy, so that changes made by the caller don't reach the stored hint.
    return pendingCompressorHint.clone();
}

// With apply false, nothing is set and "to" is the wished value; with apply true, each control is
// set and "to" is what it reports afterwards. A control that can't be found by its word is left
// out, so the list of changes may be empty.
juce::var RackChainHost::buildCompressorFix (int slot, bool apply)
{
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr)
        return {};

    const float p = compressorHintSlots[(size_t) slot].measure.p90Db;
    juce::Array<juce::var> changes;
    auto addFixChange = [&] (juce::AudioProcessorParameter& control, double target)
    {
        // Read before the control is set, as the old text is gone afterwards.
        const auto from = compHintValueText (control);
        const auto targetText = juce::String (target, 1);
        juce::String to = targetText;
        if (apply)
        {
            const auto result = setHostedParam (slot, control.getName (64), targetText);
            to = result.hasProperty ("value") ? result["value"].toString() : compHintValueText (control);
        }
        changes.add (makeVarObject ({ { "param", control.getName (64) }, { "from", from }, { "to", to } }));
    };
    // A value text without a leading number counts as 0.
    auto current = [] (const juce::AudioProcessorParameter& control) { return leadingNumber (control.getCurrentValueAsText()).value_or (0.0); };

    switch (compressorKind (instance->getName()))
    {
        case 2:
            // Adds 15 but stops at 100, so 70 becomes 85 and 90 becomes 100.
            if (auto* peak = compHintControl (*instance, "peak"))
                addFixChange (*peak, std::min (current (*peak) + 15.0, 100.0));
            break;
        case 1:
        {
            // The push aims to lift the loud level towards -18 dB, within 3 to 12: a level of -26
            // gives 8, -10 gives 3 and -35 gives 12. The output is lowered by the same amount to
            // offset the louder input.
            const double push = juce::jlimit (3.0, 12.0, std::round (-18.0 - (double) p));
            if (auto* input = compHintControl (*instance, "input"))
                addFixChange (*input, current (*input) + push);
            if (auto* output = compHintControl (*instance, "output"))
                addFixChange (*output, current (*output) - push);
            break;
        }
        case 0:
            // Sets the threshold at least 4 dB under the loud level, in whole decibels: -17.3
            // gives -21.3, rounded down to -22.
            if (auto* threshold = compHintControl (*instance, "thresh"))
                addFixChange (*threshold, juce::jlimit (-60.0, 0.0, std::floor ((double) p - 4.0)));
            break;
        default:
            break;
    }
    return makeVarObject ({ { "slot", slot }, { "plugin", instance->getName() }, { "changes", changes } });
}

// Without a pending hint for a valid slot this fails and changes nothing. An action other than
// "do" or "notnow" simply dismisses the hint.
juce::var RackChainHost::applyCompressorHint (const juce::String& action)
{
    // This copy keeps the hint's data reachable independently of the pending member, which is
    // reset below.
    const auto hint = pendingCompressorHint;
    const int slot = hint.isObject() ? (int) hint["slot"] : -1;
    if (slot < 0 || slot >= HostedRack::numSlots)
        return makeVarObject ({ { "ok", false }, { "error", "No compressor hint" } });

    auto result = makeVarObject ({ { "ok", true }, { "action", action } });
    auto& r = compressorHintSlots[(size_t) slot];
    if (action == "do")
    {
        const auto plugin = hint["plugin"].toString();
        beginTurn ("Wake up " + plugin);
        // The fix is rebuilt rather than taken from the hint, so it starts from the controls'
        // present values. It runs between the begin and end of a turn, so the changes belong to
        // one turn.
        const auto fix = buildCompressorFix (slot, true);
        endTurn ("Adjusted " + plugin + " so it compresses");
        result.getDynamicObject()->setProperty ("fix", fix);
    }
    else if (action == "notnow")
    {
        r.notNow = true;
    }
    // Levels from before the answer would distort the next measurement; the last measurement
    // itself is kept.
    r.levels.clear();
    pendingCompressorHint = juce::var();
    return result;
}

// Reports the stored measurements without reading meters or changing any state. Bypassed
// compressors are listed as well, with their flag, although the check above doesn't measure them.
juce::var RackChainHost::compressorHintStatus() const
{
    juce::Array<juce::var> entries;
    for (int slot = 0; slot < HostedRack::numSlots; ++slot)
    {
        auto* instance = rack.slotInstance (slot);
        if (instance == nullptr || compressorKind (instance->getName()) < 0 || rack.slotBus (slot) >= 0)
            continue;
        const auto& m = compressorHintSlots[(size_t) slot].measure;
        entries.add (makeVarObject ({ { "slot", slot },
                                      { "plugin", compHintShortName (instance->getName()) },
                                      { "measured", m.measured },
                                      { "gr_db", m.grDb },
                                      { "p90_db", m.p90Db },
                                      { "voiced_s", m.voicedS },
                                      { "engaged", m.measured && m.grDb >= compHintEngagedDb },
                                      { "bypassed", rack.slotBypassed (slot) } }));
    }
    return entries;
}

} // namespace host
} // namespace zarvik
