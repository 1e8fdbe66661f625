/*
 * Brings a hosted plug-in to the settings a preset saved for it, by its stored binary state where
 * possible and by named parameters otherwise. applyPluginSettings tries loadStoredPluginState
 * first, and a false result from there opens the way to bands and parameters. For equaliser states
 * the chunk is located, wrapped again for the plug-in and, if no band comes into use, decoded and
 * written band by band through applyEqBands. The parsing helpers only read the bytes they are
 * given; the host methods change the rack slot and add notes to the current turn.
 */
#include "presets/PluginSettings.h"

#include "ai/RackChainHost.h"
#include "host/AudioUnitRegistrar.h"
#include "presets/StoredPluginStates.h"

#include <array>
#include <cmath>
#include <cstring>

namespace zarvik
{
namespace
{
constexpr int eqChunkRecords = 24;
constexpr int eqChunkRecordBytes = 92;
// Records are addressed by their end: the first covers bytes 32 to 123 and the last of the 24 ends
// at byte 2240.
constexpr int eqChunkFirstRecordEnd = 124;
constexpr int mostEqBands = 24;

// Built up by shifts, so the result does not depend on the machine's byte order or on how p is
// aligned. The bytes 01 00 00 00 give 1.
std::int32_t readLittleInt32 (const unsigned char* p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    std::int32_t signedValue;
    std::memcpy (&signedValue, &v, sizeof v);
    return signedValue;
}

float readLittleFloat32 (const unsigned char* p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | p[i];
    float f;
    // Copies the bit pattern; reading through a cast pointer would break the language's aliasing
    // rules.
    std::memcpy (&f, &v, sizeof f);
    return f;
}

/** The first position of `marker` at `from` .. `last` (inclusive), or -1. */
juce::int64 findStateMarker (const unsigned char* data, juce::int64 size, const char* marker, juce::int64 from, juce::int64 last)
{
    const auto length = (juce::int64) std::strlen (marker);
    // The second condition keeps memcmp inside the data even when `last` is too large, and a
    // negative `last` simply finds nothing.
    for (auto i = std::max<juce::int64> (from, 0); i <= last && i + length <= size; ++i)
        if (std::memcmp (data + i, marker, (size_t) length) == 0)
            return i;
    return -1;
}
} // namespace

//==============================================================================
std::vector<EqChunkBand> parseEqChunkBands (const void* bytes, int size)
{
    std::vector<EqChunkBand> bands;
    if (bytes == nullptr || size < eqChunkFirstRecordEnd)
        return bands;
    const auto* data = static_cast<const unsigned char*> (bytes);
    for (int k = 0; k < eqChunkRecords; ++k)
    {
        const int end = eqChunkFirstRecordEnd + eqChunkRecordBytes * k;
        // A record cut off by the end of the data is dropped whole, and so is everything after it.
        if (end > size)
            break;
        // Fields lie at fixed distances before the record's end: the in-use flag at 20, the
        // frequency at 12, the gain at 8 and Q at 4.
        if (readLittleInt32 (data + end - 20) == 0)
            continue;
        // The frequency is stored as a power of two, so a stored 10 means 1024 Hz.
        const float frequency = std::pow (2.0f, readLittleFloat32 (data + end - 12));
        // Also drops a NaN frequency, which fails both comparisons.
        if (! (frequency > 10.0f && frequency < 30000.0f))
            continue;
        EqChunkBand band;
        // Numbers follow the kept bands, not the records: if records 0 and 2 are in use, they
        // become bands 1 and 2. Shape and enabled are not read and keep their defaults.
        band.index = (int) bands.size() + 1;
        band.frequency = frequency;
        band.gain = readLittleFloat32 (data + end - 8);
        band.q = readLittleFloat32 (data + end - 4);
        bands.push_back (band);
    }
    return bands;
}

std::optional<std::pair<juce::int64, juce::int64>> locateEqChunk (const unsigned char* data, juce::int64 n)
{
    // The length test has to come before memcmp, which needs four readable bytes.
    if (data == nullptr || n <= 15 || std::memcmp (data, "VC2!", 4) == 0)
        return std::nullopt;
    const auto i = findStateMarker (data, n, "FFBS", 0, n - 4);
    if (i < 0)
        return std::nullopt;
    juce::int64 length = n - i;
    // The wrapper's length word starts 8 bytes before the block, so an earlier block has no room
    // for one. Of these, only a block at offset 0 is searched for its end mark; one at 1 to 7 runs
    // to the end of the data.
    if (i < 8)
    {
        // From 73 bytes on, the search range 64 to n - 9 holds at least one position. The chunk
        // takes in the mark and the four bytes after it, and p + 8 stays below n.
        if (i == 0 && n >= 73)
            if (const auto p = findStateMarker (data, n, "FFpr", 64, n - 9); p >= 0)
                length = p + 8;
    }
    else
    {
        // The wrapper's length word counts four bytes more than the block; it comes from the
        // data, so the end it gives is checked in 64 bits against the data's end.
        const auto wrapped = (juce::int64) (std::uint32_t) readLittleInt32 (data + i - 8);
        const bool zeros = data[i - 4] == 0 && data[i - 3] == 0 && data[i - 2] == 0 && data[i - 1] == 0;
        // A word of 504 before a block at byte 60 gives a length of 500, accepted only if the
        // state has at least 560 bytes. A word that fails leaves the length reaching to the end.
        if (zeros && wrapped >= 5 && i + wrapped - 4 <= n)
            length = wrapped - 4;
    }
    if (length < 16 || i + length > n)
        return std::nullopt;
    return std::pair { i, length };
}

namespace host
{
//==============================================================================
int RackChainHost::applyPluginSettings (int slot, const juce::var& settings, bool applyNamedSettings, juce::StringArray& failedNames,
                                        int& attempted)
{
    int failures = 0;
    // A state that loads takes the place of bands and parameters, so named values are never
    // written over it. The slot mix further down is applied either way.
    const bool stateTook = settings.hasProperty ("state_key") && loadStoredPluginState (slot, settings.getProperty ("state_key", {}).toString());
    if (! stateTook && applyNamedSettings)
    {
        if (const auto bands = settings.getProperty ("bands", {}); bands.isArray())
            failures = applyEqBands (slot, bands, failedNames, attempted);
        if (auto* values = settings.getProperty ("params", {}).getDynamicObject())
            for (const auto& property : values->getProperties())
            {
                ++attempted;
                const auto name = property.name.toString();
                if (setHostedParam (slot, name, property.value.toString()).hasProperty ("error"))
                {
                    failedNames.add (name);
                    ++failures;
                }
            }
    }
    if (settings.hasProperty ("slot_mix"))
    {
        const double mix = settings.getProperty ("slot_mix", 1.0);
        // A NaN or infinite mix leaves the slot as it is, and other values are clamped: 1.7
        // becomes 1.0.
        if (std::isfinite (mix))
            rack.setMix (slot, (float) juce::jlimit (0.0, 1.0, mix));
    }
    return failures;
}

int RackChainHost::applyEqBands (int slot, const juce::var& bands, juce::StringArray& failedNames, int& attempted)
{
    auto* instance = rack.slotInstance (slot);
    if (instance == nullptr || ! bands.isArray())
        return 0;

    // setNamed asks for an exact name before it calls setHostedParam, so a band parameter the
    // plug-in lacks is counted as a failure and nothing is sent.
    auto hasExactParam = [instance] (const juce::String& name)
    {
        for (auto* param : instance->getParameters())
            if (param->getName (64) == name)
                return true;
        return false;
    };

    int failures = 0;
    auto setNamed = [&] (const juce::String& name, const juce::String& value)
    {
        ++attempted;
        if (! hasExactParam (name) || setHostedParam (slot, name, value).hasProperty ("error"))
        {
            failedNames.add (name);
            ++failures;
        }
    };

    // One element more than the bands, so that band n sits at index n and index 0 stays unused.
    std::array<bool, mostEqBands + 1> used {};
    for (const auto& band : *bands.getArray())
    {
        // A band number from the data may be any number; only whole ones from 1 are bands.
        const double number = band.getProperty ("band", 0);
        // Written as a negation so that NaN is rejected as well; the upper limit keeps the
        // conversion to int in range.
        if (! (number >= 1.0 && number < 1.0e6))
            continue;
        const int n = (int) number;
        // Guards the array: a band above 24 is still written but cannot be marked here.
        if (n <= mostEqBands)
            used[(size_t) n] = true;
        const auto prefix = "Band " + juce::String (n) + " ";
        setNamed (prefix + "Used", "Used");
        for (const char* key : { "Shape", "Slope", "Frequency", "Gain", "Q", "Enabled" })
            if (band.hasProperty (key))
                setNamed (prefix + key, band.getProperty (key, {}).toString());
    }

    // Bands the source did not list were not in use there.
    for (int n = 1; n <= mostEqBands; ++n)
    {
        if (used[(size_t) n])
            continue;
        const auto name = "Band " + juce::String (n) + " Used";
        for (auto* param : instance->getParameters())
            if (param->getName (64) == name)
            {
                // Only bands now in use are switched off. These writes count neither as attempts
                // nor as failures, since the preset did not ask for them by name.
                if (param->getValue() > 0.5f)
                    setHostedParam (slot, name, "Unused");
                break;
            }
    }
    return failures;
}

bool RackChainHost::eqHasUsedBand (int slot) const
{
    if (rack.slotInstance (slot) == nullptr)
        return false;
    for (int n = 1; n <= mostEqBands; ++n)
        if (auto* param = findHostedParam (slot, "Band " + juce::String (n) + " Used"); param != nullptr && param->getValue() > 0.5f)
            return true;
    return false;
}

// Returns true when the state was taken or its bands were written directly. False tells
// applyPluginSettings to use the named settings, so each failing path must leave that choice open.
bool RackChainHost::loadStoredPluginState (int slot, const juce::String& key)
{
    const auto* row = findStoredPluginState (key);
    auto* instance = rack.slotInstance (slot);
    if (row == nullptr || row->bytes == nullptr || row->size < 1 || instance == nullptr)
        return false;

    const auto description = instance->getPluginDescription();
    const auto name = instance->getName();
    auto note = [this, &name] (const juce::String& text) { ensureTurn().changeLines.add (name + text); };

    const auto* data = row->bytes;
    const juce::int64 n = row->size;
    const bool binaryXml = n >= 4 && std::memcmp (data, "VC2!", 4) == 0;
    const bool vendorChunk = n >= 4 && ! binaryXml
                             && (findStateMarker (data, n, "XPst", 0, n - 4) >= 0
                                 || (n >= 18 && findStateMarker (data, n, "PresetChunkXMLTree", 0, n - 18) >= 0));

    // The registrar's own format (Audio Units; LV2 in their place on Linux) does not read the
    // other host's chunk, and its builds of that maker's plug-ins keep state their own way.
    if (description.pluginFormatName == registrarFormatName() && (vendorChunk || description.manufacturerName.containsIgnoreCase ("Waves")))
    {
        note (": Audio Unit, so the FL VST3 chunk was not loaded; named settings are used instead");
        return false;
    }

    juce::MemoryBlock toSet (data, (size_t) n);
    juce::MemoryBlock chunk;
    if (const auto range = locateEqChunk (data, n))
    {
        chunk.replaceAll (data + range->first, (size_t) range->second);
        // JUCE's VST3 host reads its state as this XML element in binary form, with the
        // component's bytes as text in IComponent. toBase64Encoding writes JUCE's own
        // size-prefixed form, so standard Base64 would not fit here.
        juce::XmlElement outer ("VST3PluginState");
        outer.createNewChildElement ("IComponent")->addTextElement (chunk.toBase64Encoding());
        toSet.reset();
        juce::AudioProcessor::copyXmlToBinary (outer, toSet);
    }

    // toSet is held by reference, so the retry below sends the same bytes again.
    auto setState = [this, slot, instance, &toSet]
    {
        const juce::ScopedLock sl (rack.getSlot (slot).lock);
        instance->setStateInformation (toSet.getData(), (int) toSet.getSize());
    };

    // Must be read before the first setState, because the comparison at the end needs the
    // untouched state.
    juce::MemoryBlock before;
    instance->getStateInformation (before);
    setState();

    if (! chunk.isEmpty())
    {
        // No band in use after loading is taken as a refusal; the state is sent once more before
        // the bands are written by hand.
        if (! eqHasUsedBand (slot))
            setState();
        if (! eqHasUsedBand (slot))
        {
            juce::Array<juce::var> bands;
            // The chunk reader supplies no shape, so each band is written as a Bell. A band 1 at
            // 1000 Hz goes out as "1000.00 Hz" under the "Band 1" names.
            for (const auto& band : parseEqChunkBands (chunk.getData(), (int) chunk.getSize()))
                bands.add (makeVarObject ({ { "band", band.index },
                                            { "Shape", "Bell" },
                                            { "Frequency", juce::String (band.frequency, 2) + " Hz" },
                                            { "Gain", juce::String (band.gain, 2) + " dB" },
                                            { "Q", juce::String (band.q, 3) },
                                            { "Enabled", "On" } }));
            juce::StringArray failed;
            int tried = 0;
            applyEqBands (slot, bands, failed, tried);
            // One attempt is required, so a chunk without usable bands is not reported as set and
            // falls through to the comparison below.
            if (failed.isEmpty() && tried >= 1)
            {
                note (": its saved state was not accepted; the EQ bands were set directly");
                return true;
            }
        }
    }

    juce::MemoryBlock after;
    instance->getStateInformation (after);
    const bool beginsWithChunk = n >= 4 && std::memcmp (data, "FFBS", 4) == 0;
    // An unchanged state normally means the plug-in ignored the data. Binary XML and states that
    // begin with the chunk are exempt and count as loaded; a chunk found deeper inside a wrapper
    // is not.
    if (after == before && ! binaryXml && ! beginsWithChunk)
    {
        note (": saved state did not read back; named settings are used instead");
        return false;
    }
    note (": loaded saved plugin state (" + juce::String (n) + " bytes)");
    return true;
}

} // namespace host
} // namespace zarvik
