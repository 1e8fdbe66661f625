/*
 * Checks how stored settings reach a plug-in in a rack slot. The parser tests work on raw bytes:
 * locateEqChunk finds the EQ block inside a stored state, and parseEqChunkBands reads bands from
 * such a block. The fixture tests go through the host, with scripted plug-ins and some real ones.
 * applyPluginSettings tries the stored state first, falls back to bands and named parameters when
 * that fails, and sets the slot mix in either case. The tests read the outcome from the shown
 * parameter texts, the failure list, the running count of attempts and the change lines of the
 * turn.
 */
#include "ai/ChainHostEnv.h"
#include "host/HostedTestPlugins.h"

#include "host/AudioUnitRegistrar.h"
#include "presets/PluginMatching.h"
#include "presets/PluginSettings.h"
#include "presets/PresetLibrary.h"
#include "presets/StoredPluginStates.h"

namespace
{
using namespace zarvik;
using test::ChunkEqInstance;

// The result of the load is not looked at: a file that cannot be read leaves the block empty, and
// the size check of 2420 bytes in the first parser test shows it.
juce::MemoryBlock eqChunkFixture()
{
    juce::MemoryBlock block;
    juce::File (ZURI_SOURCE_DIR).getChildFile ("tests/presets/fixtures/eq-chunk.bin").loadFileAsData (block);
    return block;
}

/** The first number a shown text holds; NaN, which no comparison passes, when it holds none. */
double settingsNumberIn (const juce::String& text)
{
    return host::leadingNumber (text).value_or (std::numeric_limits<double>::quiet_NaN());
}

/** A plug-in that describes itself in the format of the platform's registrar (LV2 here, where
    Audio Units would be on macOS). */
class RegistrarInstance final : public test::ScriptedInstance
{
public:
    using ScriptedInstance::ScriptedInstance;

    void fillInPluginDescription (juce::PluginDescription& d) const override
    {
        ScriptedInstance::fillInPluginDescription (d);
        // Set after the base class has filled the description, so that the base cannot write its
        // own format name over this one.
        d.pluginFormatName = host::registrarFormatName();
    }
};

class PluginSettings : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        // The tests read parameters right after setting them, so values must not still be on their
        // way.
        host->glidesEnabled = false;
        // lines() reads the change lines of the current turn, so a turn is begun before a test
        // acts.
        host->beginTurn ("settings");
    }

    void insert (int slot, const juce::PluginDescription& d)
    {
        // ASSERT_TRUE returns from this helper but not from the test that called it; a failed
        // insertion is recorded and the test runs on.
        juce::String error;
        ASSERT_TRUE (host->insertPlugin (slot, d, -3, false, error)) << error;
    }

    // The cast is to a reference, so a slot holding another kind of scripted plug-in throws
    // std::bad_cast.
    ChunkEqInstance& eq (int slot) { return dynamic_cast<ChunkEqInstance&> (scripted (slot)); }

    juce::String shownText (int slot, const juce::String& name)
    {
        // Joins value and unit as in "-2.50 dB"; trim() removes the blank left when there is no
        // unit. A parameter that is not found gives "(none)", which differs from an empty text.
        auto* param = host->findHostedParam (slot, name);
        return param != nullptr ? (param->getCurrentValueAsText() + " " + param->getLabel()).trim() : juce::String ("(none)");
    }

    // Parameter 0 of a band is its Used switch, and bands are counted from 1.
    bool bandUsed (int slot, int n) { return eq (slot).band (n, 0).getValue() > 0.5f; }

    // A reference to the live list: it grows with later calls, so a test that compares lengths
    // copies the size first.
    const juce::StringArray& lines() { return host->ensureTurn().changeLines; }

    int lineIndex (const juce::String& part)
    {
        // Gives the first line with the text, or -1. Callers compare these indices to check the
        // order in which steps were done.
        for (int i = 0; i < lines().size(); ++i)
            if (lines()[i].contains (part))
                return i;
        return -1;
    }

    float slotMix (int slot) { return rack.getSlot (slot).mix.load(); }
};

//==============================================================================
TEST (EqChunkParser, ReadsTheCommittedFixtureAndStopsAtTheEndOfTheData)
{
    const auto chunk = eqChunkFixture();
    ASSERT_EQ (chunk.getSize(), 2420u);
    // The existing remark counts records from 0. Twelve records less the four not in use and the
    // two at 8 Hz and 31 kHz leave the six expected bands.
    const auto bands = parseEqChunkBands (chunk.getData(), (int) chunk.getSize());

    // Records 2, 5, 8 and 11 are not in use; record 4 sits at 8 Hz and record 7 at 31 kHz.
    const struct { float hz, db, q; } expected[] = {
        { 3101.30f, 2.03f, 2.40f }, { 1262.50f, 5.90f, 1.41f }, { 224.70f, -1.76f, 2.05f },
        { 248.80f, -4.99f, 2.79f }, { 15155.50f, -5.16f, 1.78f }, { 857.90f, 1.70f, 0.88f },
    };
    // Has to stop the test on a mismatch, because the loop uses the band count to index expected.
    ASSERT_EQ (bands.size(), std::size (expected));
    for (size_t i = 0; i < bands.size(); ++i)
    {
        // Bands are numbered without gaps, whatever record they came from: record 3 becomes band 3
        // and record 6 becomes band 4.
        EXPECT_EQ (bands[i].index, (int) i + 1);
        EXPECT_TRUE (bands[i].enabled);
        EXPECT_EQ (bands[i].shape, 0);
        EXPECT_NEAR (bands[i].frequency, expected[i].hz, 0.05f) << i;
        EXPECT_NEAR (bands[i].gain, expected[i].db, 1e-4f) << i;
        EXPECT_NEAR (bands[i].q, expected[i].q, 1e-4f) << i;
    }

    // A head of 32 bytes is followed by records of 92, so the first record is whole at 124 bytes
    // and the second at 216; 215 still gives one band. At 400 bytes records 0 to 3 are whole, and
    // record 2 is not in use, which leaves three. Zero and negative sizes give none.
    const std::pair<int, size_t> cut[] = { { 123, 0 }, { 124, 1 }, { 215, 1 }, { 400, 3 }, { 0, 0 }, { -5, 0 } };
    for (const auto& [size, count] : cut)
        EXPECT_EQ (parseEqChunkBands (chunk.getData(), size).size(), count) << size;
    EXPECT_TRUE (parseEqChunkBands (nullptr, 2420).empty());
}

TEST (EqChunkParser, LocatesTheChunkByItsMarksAndALengthWordThatFits)
{
    // Filled with 0x55, so there is no zero byte unless a case writes one. The marks are copied
    // without their terminating zero and have to fit into the size, which is not checked.
    auto make = [] (int size, std::initializer_list<std::pair<int, const char*>> marks)
    {
        std::vector<unsigned char> bytes ((size_t) size, 0x55);
        for (const auto& [at, text] : marks)
            std::memcpy (bytes.data() + at, text, std::strlen (text));
        return bytes;
    };
    // Writes a 32-bit word, lowest byte first, then four bytes that are all 0 or all 1. Placed at
    // 16, the eight bytes end right before a block at 24. The vector is taken by value, so the
    // caller's bytes stay as they were.
    auto withWord = [] (std::vector<unsigned char> bytes, int at, std::uint32_t word, bool zeros)
    {
        for (int b = 0; b < 4; ++b)
            bytes[(size_t) (at + b)] = (unsigned char) (word >> (8 * b));
        for (int b = 4; b < 8; ++b)
            bytes[(size_t) (at + b)] = zeros ? 0 : 1;
        return bytes;
    };

    struct Case
    {
        const char* why;
        std::vector<unsigned char> bytes;
        // Offset and length of the block; no value when no usable block is found.
        std::optional<std::pair<juce::int64, juce::int64>> expected;
    };
    // An end mark counts with eight bytes, so one at 200 gives a length of 208. The length word is
    // four more than the block: 104 gives 100. A word of 400 would need 396 bytes where 300 - 24 =
    // 276 are left, so the block runs to the end instead; the largest 32-bit word must come out
    // the same and not wrap round. A word of 12 leaves 8 bytes, and a block at 290 of 300 has 10,
    // both under the minimum of 16.
    const Case cases[] = {
        { "starts the state, to its end mark", make (400, { { 0, "FFBS" }, { 200, "FFpr" } }), std::pair<juce::int64, juce::int64> { 0, 208 } },
        { "an end mark before byte 64 is not one", make (400, { { 0, "FFBS" }, { 40, "FFpr" } }), std::pair<juce::int64, juce::int64> { 0, 400 } },
        { "an end mark too near the end", make (400, { { 0, "FFBS" }, { 392, "FFpr" } }), std::pair<juce::int64, juce::int64> { 0, 400 } },
        { "short state: no end mark looked for", make (72, { { 0, "FFBS" }, { 64, "FFpr" } }), std::pair<juce::int64, juce::int64> { 0, 72 } },
        { "near the start", make (100, { { 5, "FFBS" } }), std::pair<juce::int64, juce::int64> { 5, 95 } },
        { "wrapped, length word fits", withWord (make (300, { { 24, "FFBS" } }), 16, 104, true), std::pair<juce::int64, juce::int64> { 24, 100 } },
        { "wrapped, length word past the end", withWord (make (300, { { 24, "FFBS" } }), 16, 400, true), std::pair<juce::int64, juce::int64> { 24, 276 } },
        { "wrapped, length word that overflows", withWord (make (300, { { 24, "FFBS" } }), 16, 0xFFFFFFFFu, true),
          std::pair<juce::int64, juce::int64> { 24, 276 } },
        { "wrapped, no zeros before the block", withWord (make (300, { { 24, "FFBS" } }), 16, 104, false), std::pair<juce::int64, juce::int64> { 24, 276 } },
        { "wrapped, block shorter than 16 bytes", withWord (make (300, { { 24, "FFBS" } }), 16, 12, true), std::nullopt },
        { "block shorter than 16 bytes at the end", make (300, { { 290, "FFBS" } }), std::nullopt },
        { "no marker", make (300, {}), std::nullopt },
        { "JUCE binary XML", make (300, { { 0, "VC2!" }, { 20, "FFBS" } }), std::nullopt },
        { "15 bytes", make (15, { { 0, "FFBS" } }), std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ (locateEqChunk (c.bytes.data(), (juce::int64) c.bytes.size()), c.expected) << c.why;
    // A null pointer is refused even when the size given is positive.
    EXPECT_EQ (locateEqChunk (nullptr, 300), std::nullopt);
}

//==============================================================================
TEST_F (PluginSettings, AnEqChunkIsSetAsTheComponentState)
{
    insert (0, chunkEq ("Pro-Q 3"));
    ASSERT_TRUE (host->loadStoredPluginState (0, "insert4-slot2"));
    // The component gets the bare EQ block of 2420 bytes, while the change line below reports the
    // 5716 bytes of the whole stored state.
    EXPECT_EQ (eq (0).lastComponent(), eqChunkFixture());
    // One write is enough here, because a band is in use after it.
    EXPECT_EQ (eq (0).stateWrites, 1);
    EXPECT_TRUE (host->eqHasUsedBand (0));
    EXPECT_TRUE (bandUsed (0, 1));
    // When the block itself is loaded, band n is record n - 1. Band 3 is record 2, which is not in
    // use.
    EXPECT_FALSE (bandUsed (0, 3));
    EXPECT_EQ (lines()[lines().size() - 1], "Pro-Q 3: loaded saved plugin state (5716 bytes)");
}

TEST_F (PluginSettings, AChunkThatDidNotTakeIsSetASecondTime)
{
    // The scripted EQ ignores its first state write and takes the second, so no band is in use
    // after the first try.
    insert (0, chunkEq ("Pro-Q 3", [] (ChunkEqInstance& i) { i.takesStateFrom = 1; }));
    ASSERT_TRUE (host->loadStoredPluginState (0, "insert4-slot2"));
    EXPECT_EQ (eq (0).stateWrites, 2);
    EXPECT_TRUE (bandUsed (0, 2));
    EXPECT_EQ (lines()[lines().size() - 1], "Pro-Q 3: loaded saved plugin state (5716 bytes)");
}

TEST_F (PluginSettings, ARefusedChunkHasItsBandsSetDirectly)
{
    insert (0, chunkEq ("Pro-Q 3", [] (ChunkEqInstance& i) { i.refusesState = true; }));
    // Still reports success although the state was refused: the bands were carried over another
    // way, and a caller need not go on to the named settings.
    ASSERT_TRUE (host->loadStoredPluginState (0, "insert4-slot2"));
    EXPECT_EQ (eq (0).stateWrites, 0);
    EXPECT_EQ (lines()[lines().size() - 1], "Pro-Q 3: its saved state was not accepted; the EQ bands were set directly");
    // The parsed bands are numbered without gaps, so they fill bands 1 to 6. Band 3 is in use
    // here, unlike after a load of the block itself.
    for (int n = 1; n <= 6; ++n)
        EXPECT_TRUE (bandUsed (0, n)) << n;
    EXPECT_FALSE (bandUsed (0, 7));
    // Shape 0 of the parser is the one shown as "Bell".
    EXPECT_EQ (shownText (0, "Band 1 Shape"), "Bell");
    EXPECT_NEAR (settingsNumberIn (shownText (0, "Band 1 Frequency")), 3101.3, 1.0);
    EXPECT_NEAR (settingsNumberIn (shownText (0, "Band 4 Gain")), -4.99, 0.01);
    EXPECT_NEAR (settingsNumberIn (shownText (0, "Band 6 Q")), 0.88, 0.002);
}

TEST_F (PluginSettings, AWrappedChunkIsCutByItsLengthWord)
{
    // Key and size are taken from the table's first row, so the test holds no copy of them.
    const auto& person = detail::personStoredStateRows().front();
    insert (0, chunkEq ("Pro-Q 3"));
    ASSERT_TRUE (host->loadStoredPluginState (0, person.key));
    const auto component = eq (0).lastComponent();
    EXPECT_EQ (component.getSize(), 2240u); // a head of 32 bytes and 24 records of 92
    // What stood before the block has been cut off, so the component state begins with the mark.
    EXPECT_EQ (std::memcmp (component.getData(), "FFBS", 4), 0);
    EXPECT_TRUE (host->eqHasUsedBand (0));
    EXPECT_EQ (lines()[lines().size() - 1], "Pro-Q 3: loaded saved plugin state (" + juce::String (person.size) + " bytes)");
}

TEST_F (PluginSettings, OtherStatesAreSetAsTheyAreAndCheckedByReadingBack)
{
    insert (0, compressor ("CLA-76"));
    const auto* xml = findStoredPluginState ("insert4-slot0");
    const auto* vendor = findStoredPluginState ("insert4-slot1");
    // Both pointers are dereferenced below, so the test must stop if a key is not in the table.
    ASSERT_TRUE (xml != nullptr && vendor != nullptr);

    ASSERT_TRUE (host->loadStoredPluginState (0, "insert4-slot1"));
    // For a plug-in without an EQ block the stored bytes are passed on whole, with nothing cut
    // off.
    EXPECT_EQ (scripted (0).plain, juce::MemoryBlock (vendor->bytes, (size_t) vendor->size));
    EXPECT_EQ (lines()[lines().size() - 1], "CLA-76: loaded saved plugin state (4576 bytes)");

    // The same state again reads back unchanged: nothing shows that it took.
    EXPECT_FALSE (host->loadStoredPluginState (0, "insert4-slot1"));
    EXPECT_EQ (lines()[lines().size() - 1], "CLA-76: saved state did not read back; named settings are used instead");

    // From here a state that is set leaves no trace in the one read back. The first call below
    // fails for that reason; the XML state is accepted all the same, as it is not checked this
    // way.
    scripted (0).stateSticks = false;
    EXPECT_FALSE (host->loadStoredPluginState (0, "insert4-slot6"));
    EXPECT_EQ (lines()[lines().size() - 1], "CLA-76: saved state did not read back; named settings are used instead");
    // JUCE binary XML is taken at its word: plug-ins rewrite such states on reading.
    EXPECT_TRUE (host->loadStoredPluginState (0, "insert4-slot0"));
    EXPECT_EQ (lines()[lines().size() - 1], "CLA-76: loaded saved plugin state (" + juce::String (xml->size) + " bytes)");

    // An unknown key and an empty slot both return false without adding a change line.
    const int count = lines().size();
    EXPECT_FALSE (host->loadStoredPluginState (0, "no-such-state"));
    EXPECT_FALSE (host->loadStoredPluginState (5, "insert4-slot0"));
    EXPECT_EQ (lines().size(), count);
}

//==============================================================================
TEST_F (PluginSettings, StoredStateFirstThenBandsAndParametersThenTheMix)
{
    insert (0, chunkEq ("Pro-Q 3"));
    // The state named here is not an EQ block and does not take in this EQ, so the call has to go
    // on to bands, parameters and mix. Each of the two groups holds one setting that cannot be
    // applied.
    const auto record = juce::JSON::parse (R"({"state_key": "insert4-slot1",
        "bands": [{"band": 2, "Gain": "3 dB", "Q": 1.5}, {"band": 1, "Shape": "Zigzag"}],
        "params": {"Band 4 Gain": "-4 dB", "Drive": "3", "Band 4 Shape": "Notch"},
        "slot_mix": 0.4})");
    // Starting values that are not empty show that the call adds to both and does not reset them.
    juce::StringArray failed { "earlier" };
    int attempted = 3;
    // The return value counts the failures of this call alone, so the earlier one in the list is
    // not part of it.
    EXPECT_EQ (host->applyPluginSettings (0, record, true, failed, attempted), 2);
    // The bands make five attempts: a Used switch for each of the two, then Gain, Q and Shape. The
    // parameters make three, so the count goes from 3 to 11.
    EXPECT_EQ (attempted, 3 + 5 + 3);
    EXPECT_EQ (failed, juce::StringArray ({ "earlier", "Band 1 Shape", "Drive" }));

    const int refused = lineIndex ("Pro-Q 3: saved state did not read back");
    const int band = lineIndex ("Band 2 Gain: ");
    const int param = lineIndex ("Band 4 Gain: ");
    // With -1 for a line that is not there, the next comparison could pass without it; the test
    // has to stop here.
    ASSERT_GE (refused, 0);
    EXPECT_GT (band, refused);
    EXPECT_GT (param, band);
    EXPECT_TRUE (lines()[band].endsWith ("-> 3.00 dB")) << lines()[band];
    // This setting was a JSON number and the gain a text with its unit; both forms are accepted.
    EXPECT_EQ (shownText (0, "Band 2 Q"), "1.500");
    EXPECT_EQ (shownText (0, "Band 4 Shape"), "Notch");
    EXPECT_FLOAT_EQ (slotMix (0), 0.4f);
}

TEST_F (PluginSettings, AStoredStateThatLoadsLeavesOnlyTheMix)
{
    insert (0, chunkEq ("Pro-Q 3"));
    // Bands and parameters name band 9, which the stored state leaves unused, so any trace of it
    // would show that they were applied after a successful load.
    const auto record = juce::JSON::parse (R"({"state_key": "insert4-slot2", "bands": [{"band": 9, "Gain": "6 dB"}],
        "params": {"Band 9 Q": "2"}, "slot_mix": 3})");
    juce::StringArray failed;
    int attempted = 7;
    EXPECT_EQ (host->applyPluginSettings (0, record, true, failed, attempted), 0);
    // Loading a stored state does not count as an attempt.
    EXPECT_EQ (attempted, 7);
    EXPECT_TRUE (failed.isEmpty());
    EXPECT_FALSE (bandUsed (0, 9));
    EXPECT_EQ (lineIndex ("Band 9"), -1);
    // A mix of 3 is limited to 1.
    EXPECT_FLOAT_EQ (slotMix (0), 1.0f);
}

TEST_F (PluginSettings, WithoutNamedSettingsOnlyTheMixChanges)
{
    insert (0, compressor ("CLA-76"));
    const int count = lines().size();
    juce::StringArray failed;
    int attempted = 0;
    // The first pair shows the lower limit, -0.5 becoming 0, and the second a value taken as it
    // is.
    for (const auto& [mix, expected] : { std::pair { -0.5, 0.0f }, std::pair { 0.25, 0.25f } })
    {
        const auto record = host::makeVarObject ({ { "params", juce::JSON::parse (R"({"Input": "6"})") }, { "slot_mix", mix } });
        // The false says that the plug-in is not the same product as in the record. Its parameters
        // are then passed over without being counted as attempts or failures.
        EXPECT_EQ (host->applyPluginSettings (0, record, false, failed, attempted), 0);
        EXPECT_FLOAT_EQ (slotMix (0), expected);
    }
    EXPECT_EQ (attempted, 0);
    // A change of the mix writes no change line.
    EXPECT_EQ (lines().size(), count);
    EXPECT_EQ (shownText (0, "Input"), "0.0 dB");
}

TEST_F (PluginSettings, ListedBandsAreUsedAndEveryOtherBandInUseIsSwitchedOff)
{
    insert (0, chunkEq ("Pro-Q 3", [] (ChunkEqInstance& i)
    {
        // Switches on a low, a middle and a high band beforehand, so that the clearing has to
        // cover the whole range.
        for (const int n : { 2, 5, 24 })
            i.band (n, 0).setValue (1.0f);
    }));
    // One item is usable. Band 0, a negative band, one too large for an int, a text, an item
    // without a band and a bare number are passed over, not counted as failures.
    const auto bands = juce::JSON::parse (R"([{"band": 3, "Gain": "-2.5 dB"}, {"band": 0, "Gain": "1 dB"}, {"Gain": "1 dB"}, {"band": -2}, {"band": 1e300}, {"band": "zero"}, 7])");
    juce::StringArray failed;
    int attempted = 0;
    EXPECT_EQ (host->applyEqBands (0, bands, failed, attempted), 0);
    // Used and Gain of band 3. Switching off the other bands is not counted.
    EXPECT_EQ (attempted, 2);
    EXPECT_TRUE (bandUsed (0, 3));
    EXPECT_EQ (shownText (0, "Band 3 Gain"), "-2.50 dB");
    for (const int n : { 1, 2, 5, 24 })
        EXPECT_FALSE (bandUsed (0, n)) << n;

    // A listed band stays in use.
    EXPECT_EQ (host->applyEqBands (0, juce::JSON::parse (R"([{"band": 3}])"), failed, attempted), 0);
    EXPECT_TRUE (bandUsed (0, 3));
    // The count runs on from 2: a band listed without settings makes one attempt, its Used switch.
    EXPECT_EQ (attempted, 3);
    EXPECT_TRUE (host->eqHasUsedBand (0));
}

TEST_F (PluginSettings, MissingBandParametersAreCountedAndTheRestStillTried)
{
    // Band 3 has a gain but no switch, and the switch of band 4 is spelled in lower case, which
    // does not match the name asked for.
    insert (0, plugin ("Small EQ", { { "g3", "Band 3 Gain", "dB", {}, 0.0f }, { "u4", "band 4 used", "", { "Unused", "Used" }, 0.0f } }));
    juce::StringArray failed;
    int attempted = 0;
    const auto bands = juce::JSON::parse (R"([{"band": 3, "Gain": "0.5"}, {"band": 4}, {"band": 30, "Q": "1"}])");
    // Two attempts for band 3, one for band 4 and two for band 30 make five. The gain of band 3
    // succeeds although its switch failed before it, which leaves four failures.
    EXPECT_EQ (host->applyEqBands (0, bands, failed, attempted), 4);
    EXPECT_EQ (attempted, 5);
    EXPECT_EQ (failed, juce::StringArray ({ "Band 3 Used", "Band 4 Used", "Band 30 Used", "Band 30 Q" }));
    EXPECT_EQ (shownText (0, "Band 3 Gain"), "0.500 dB");
    EXPECT_FALSE (host->eqHasUsedBand (0));

    host->removeSlot (0);
    // An empty slot returns before trying anything, so the count stays at 5.
    EXPECT_EQ (host->applyEqBands (0, bands, failed, attempted), 0);
    EXPECT_EQ (attempted, 5);
}

//==============================================================================
TEST_F (PluginSettings, TheRegistrarFormatRefusesVendorChunksAndThatMakersStates)
{
    // The first maker may still load JUCE binary XML in this format; the second, matched whatever
    // its case, may load no state at all.
    for (const auto* maker : { "Damien Zammit", "wAVES Audio" })
    {
        auto instance = std::make_unique<RegistrarInstance> ("Shell Comp", 2, 2, maker);
        instance->form = test::ScriptedInstance::StateForm::plain;
        instance->addScripted ("thr", "Threshold", { "-30", "-24", "-18", "-12" });
        // The rack takes ownership below. This pointer reads the write counter afterwards and is
        // good until clearSlot.
        auto* raw = instance.get();
        test::prepareForRack (rack, *instance);
        juce::PluginDescription d;
        // Has to come before the move, while the instance is still held here.
        instance->fillInPluginDescription (d);
        ASSERT_TRUE (rack.installInstance (1, std::move (instance), d));

        const bool waves = juce::String (maker).containsIgnoreCase ("waves");
        EXPECT_EQ (host->loadStoredPluginState (1, "insert4-slot0"), ! waves) << maker; // JUCE binary XML
        EXPECT_FALSE (host->loadStoredPluginState (1, "insert4-slot3")) << maker;       // a vendor chunk
        EXPECT_EQ (lines()[lines().size() - 1], "Shell Comp: Audio Unit, so the FL VST3 chunk was not loaded; named settings are used instead");
        // The one write is the XML state of the first maker; refused states do not reach the
        // plug-in.
        EXPECT_EQ (raw->stateWrites, waves ? 0 : 1) << maker;

        juce::StringArray failed;
        int attempted = 0;
        // This state is refused as well, so the threshold is set by name.
        const auto record = juce::JSON::parse (R"({"state_key": "insert4-slot4", "params": {"Threshold": "-18"}})");
        EXPECT_EQ (host->applyPluginSettings (1, record, true, failed, attempted), 0);
        EXPECT_EQ (shownText (1, "Threshold"), "-18");
        // Frees the slot for the next maker and ends the life of the instance behind raw.
        rack.clearSlot (1);
    }
}

TEST_F (PluginSettings, AnLv2PluginInASlotIsRefusedAVendorChunk)
{
    host::setAudioComponentSource ({});
    const auto folder = root.getChildFile ("lv2");
    folder.createDirectory();
    // A link in a folder of its own gives the search path a single plug-in, so the record count
    // below is exactly 1 whatever else the machine has.
    ASSERT_TRUE (juce::File ("/usr/lib/lv2/ZamComp.lv2").createSymbolicLink (folder.getChildFile ("ZamComp.lv2"), true));
    host::setLv2SearchPath (juce::FileSearchPath (folder.getFullPathName()));
    juce::AudioPluginFormat* lv2 = nullptr;
    // The pointer belongs to the catalogue's formats and stays null when there is no LV2 support,
    // which the assertion below catches.
    for (auto* format : catalog->formats.getFormats())
        if (format->getName() == "LV2")
            lv2 = format;
    ASSERT_NE (lv2, nullptr);
    const auto records = host::registeredAudioComponents (lv2);
    ASSERT_EQ (records.size(), 1u);
    catalog->list.addType (records.front().description);
    insert (2, records.front().description);

    juce::StringArray failed;
    int attempted = 0;
    const auto record = juce::JSON::parse (R"({"state_key": "insert4-slot1", "params": {"Threshold": "-18", "Ratio": "4"}})");
    EXPECT_EQ (host->applyPluginSettings (2, record, true, failed, attempted), 0);
    EXPECT_EQ (attempted, 2);
    // Third from the end: the refusal is written first and one line for each of the two parameters
    // follows it.
    EXPECT_EQ (lineIndex ("ZamComp: Audio Unit, so the FL VST3 chunk was not loaded; named settings are used instead"), lines().size() - 3);
    EXPECT_NEAR (settingsNumberIn (shownText (2, "Threshold")), -18.0, 0.1);
    EXPECT_NEAR (settingsNumberIn (shownText (2, "Ratio")), 4.0, 0.05);
    rack.clearSlot (2);
    // The search path is not a member of the fixture, so the test resets it itself.
    host::setLv2SearchPath ({});
}

TEST_F (PluginSettings, ALibraryEntryNamingAZamPluginsVst3LoadsItAndSetsItsParameters)
{
    // Needs the real plug-in on the machine; the test fails here when it is not installed and does
    // not skip.
    ASSERT_TRUE (test::zamPluginsInstalled ({ test::zamPlugin ("ZamDelay") }));
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> types;
    vst3.findAllTypesForFile (types, test::zamPlugin ("ZamDelay"));
    ASSERT_EQ (types.size(), 1);
    catalog->list.addType (*types[0]);

    const auto entry = presetLibrary()["store.hyperpop"]["bus_list"][1]["plugins"][0];
    // The entry is addressed by its position in the library, so a change of order there stops the
    // test here.
    ASSERT_EQ (entry["plugin"].toString(), "ZamDelay");
    std::vector<MatchItem> items;
    matchPlugin (items, entry, true);
    ASSERT_EQ (items.size(), 1u);
    ASSERT_TRUE (items[0].found.has_value());
    EXPECT_EQ (items[0].match, "exact");

    insert (3, *items[0].found);
    juce::StringArray failed;
    int attempted = 0;
    EXPECT_EQ (host->applyPluginSettings (3, entry, items[0].sameProduct, failed, attempted), 0);
    // The entry has no bands, so the attempts are exactly its named parameters.
    EXPECT_EQ (attempted, entry["params"].getDynamicObject()->getProperties().size());
    EXPECT_TRUE (failed.isEmpty());
    // The expected values are read from the entry itself, so a change in the library needs none
    // here.
    for (const auto& property : entry["params"].getDynamicObject()->getProperties())
        EXPECT_NEAR (settingsNumberIn (shownText (3, property.name.toString())), property.value.toString().getDoubleValue(), 0.01)
            << property.name.toString();
    EXPECT_FLOAT_EQ (slotMix (3), (float) (double) entry["slot_mix"]);
}

TEST_F (PluginSettings, AnotherPitchCorrectorEditionKeepsItsOwnSettings)
{
    const auto entry = juce::JSON::parse (R"({"plugin": "Auto-Tune Pro", "vendor": "Antares", "func": "tune",
        "params": {"Retune Speed": "0.05", "Key": "F", "Scale": "Minor"}, "slot_mix": 0.9})");
    for (const auto* installed : { "Auto-Tune Artist", "Auto-Tune Pro" })
    {
        // With the list emptied, the edition of this round is the one that can be found.
        catalog->list.clear();
        pitchCorrector (installed);
        std::vector<MatchItem> items;
        matchPlugin (items, entry, false);
        ASSERT_TRUE (items.front().found.has_value()) << installed;
        insert (6, *items.front().found);

        const bool same = juce::String (installed) == "Auto-Tune Pro";
        EXPECT_EQ (items.front().sameProduct, same);
        juce::StringArray failed;
        int attempted = 0;
        EXPECT_EQ (host->applyPluginSettings (6, entry, items.front().sameProduct, failed, attempted), 0);
        // The same edition gets all three parameters. Another edition counts as a different
        // product, so none is tried and it keeps its key of C and its major scale; the mix is set
        // for both.
        EXPECT_EQ (attempted, same ? 3 : 0) << installed;
        EXPECT_EQ (shownText (6, "Key"), same ? "F" : "C") << installed;
        EXPECT_EQ (shownText (6, "Scale"), same ? "Minor" : "Major") << installed;
        EXPECT_FLOAT_EQ (slotMix (6), 0.9f);
        // Empties the slot for the second edition.
        host->removeSlot (6);
    }
}

TEST_F (PluginSettings, TheStateCapturedFromZamCompLoadsIntoIt)
{
    ASSERT_TRUE (test::zamPluginsInstalled ({ test::zamPlugin ("ZamComp") }));
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> types;
    vst3.findAllTypesForFile (types, test::zamPlugin ("ZamComp"));
    ASSERT_EQ (types.size(), 1);
    catalog->list.addType (*types[0]);
    insert (4, *types[0]);
    // Shows the starting value, so that the -18 further down can be put down to the loaded state.
    EXPECT_NEAR (settingsNumberIn (shownText (4, "Threshold")), 0.0, 0.01);

    juce::StringArray failed;
    int attempted = 0;
    // The -30 contradicts the stored state on purpose: it would show up if named settings were
    // applied after a successful load.
    const auto record = juce::JSON::parse (R"({"state_key": "insert5-slot2", "params": {"Threshold": "-30"}})");
    EXPECT_EQ (host->applyPluginSettings (4, record, true, failed, attempted), 0);
    EXPECT_EQ (attempted, 0);
    const struct { const char* name; double value; } captured[] = { { "Threshold", -18.0 }, { "Ratio", 4.0 }, { "Attack", 12.0 }, { "Release", 150.0 }, { "Makeup", 3.0 } };
    for (const auto& c : captured)
        EXPECT_NEAR (settingsNumberIn (shownText (4, c.name)), c.value, 0.01) << c.name;
    EXPECT_EQ (lines()[lines().size() - 1], "ZamComp: loaded saved plugin state (292 bytes)");
}

} // namespace
