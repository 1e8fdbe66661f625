/*
 * Checks the generated preset data against what it depends on: the script that writes it, the
 * register that names the presets, and the stored plug-in states that library entries point to.
 * The library is a JSON object keyed by preset id, and `forEachPluginEntry` walks its chains and
 * buses so that tests can collect keys, names and state references. The walk relies on the array
 * shape that the unpacking test checks, so read that test's result first when several fail. The
 * last tests work on raw bytes: the contents of the first state table, and unpacking from damaged
 * input.
 */
#include "presets/PresetLibrary.h"
#include "presets/StoredPluginStates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace
{
using namespace zarvik;

// An absent or malformed file yields a void var here, not an exception, so it shows up only in the
// checks made on the values read from it.
juce::var artistRegister()
{
    return juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
}

std::map<juce::String, juce::String> registerPresetNames()
{
    std::map<juce::String, juce::String> names;
    // Kept in a local because `getArray` points into this value, which has to outlive the loop. If
    // the register could not be read, the pointer is null and the map comes back empty; a repeated
    // id would keep its last name.
    const auto loaded = artistRegister();
    if (const auto* presets = loaded["presets"].getArray())
        for (const auto& p : *presets)
            names[p["id"].toString()] = p["name"].toString();
    return names;
}

/** Calls `visit` for every plug-in entry of the library: chain entries, then bus entries. */
void forEachPluginEntry (const std::function<void (const juce::String& presetId, const juce::var& entry, bool onBus)>& visit)
{
    // The arrays are dereferenced without a null check, so a preset needs `chain` and `bus_list`,
    // and a bus needs `plugins`, even if they are empty. The entries passed to `visit` are
    // references into the library itself.
    for (const auto& preset : presetLibrary().getDynamicObject()->getProperties())
    {
        for (const auto& entry : *preset.value["chain"].getArray())
            visit (preset.name.toString(), entry, false);
        for (const auto& bus : *preset.value["bus_list"].getArray())
            for (const auto& entry : *bus["plugins"].getArray())
                visit (preset.name.toString(), entry, true);
    }
}

// The library, the stored states, the embedded session document and the chunk fixture are generated: the committed files must be
// exactly what the seeded generator writes, so that nobody edits them by hand.
TEST (PresetLibrary, GeneratorReproducesTheCommittedOutput)
{
    const juce::File source (ZURI_SOURCE_DIR);
    // Used for its unique path: the generator needs a directory, so one is created under that
    // name.
    const juce::TemporaryFile scratch;
    const auto out = scratch.getFile();
    ASSERT_TRUE (out.createDirectory());

    juce::ChildProcess generator;
    ASSERT_TRUE (generator.start (juce::StringArray { "python3", source.getChildFile ("tools/make_preset_library.py").getFullPathName(), "--out",
                                                      out.getFullPathName() }));
    // Read before waiting: this call drains the pipe until the generator closes it, whereas a
    // generator with a full pipe could stall while the test waits for its exit. The text also
    // becomes the message if the exit code is not 0.
    const auto output = generator.readAllProcessOutput();
    ASSERT_TRUE (generator.waitForProcessToFinish (60000));
    ASSERT_EQ (generator.getExitCode(), 0u) << output;

    // The generator writes the same relative paths under its output directory as the source tree
    // uses, so one name finds both copies. The comparison is byte for byte, so even a changed line
    // ending fails.
    for (const char* name : { "presets/PresetLibraryData.cpp", "presets/StoredPluginStatesData.cpp", "presets/EmbeddedPresetData.cpp",
                              "tests/presets/fixtures/eq-chunk.bin" })
    {
        juce::MemoryBlock made, committed;
        ASSERT_TRUE (out.getChildFile (name).loadFileAsData (made)) << name;
        ASSERT_TRUE (source.getChildFile (name).loadFileAsData (committed)) << name;
        EXPECT_TRUE (made == committed) << name;
    }
    // The directory now holds files, so it has to be removed recursively before the
    // `TemporaryFile` destructor deletes the path.
    out.deleteRecursively();
}

TEST (PresetLibrary, UnpacksOnceToAnObjectOfRegisteredPresets)
{
    // Comparing addresses, not contents, shows that the second call returns the same cached text;
    // the parsed library gets the same check below.
    EXPECT_EQ (&presetLibraryJson(), &presetLibraryJson());
    ASSERT_TRUE (presetLibraryJson().startsWith ("{"));
    const auto& library = presetLibrary();
    ASSERT_TRUE (library.isObject());
    EXPECT_EQ (&library, &presetLibrary());

    const auto names = registerPresetNames();
    // Catches an unreadable register here, before its empty map makes the lookups below fail one
    // by one.
    ASSERT_GT (names.size(), 100u);
    const auto& presets = library.getDynamicObject()->getProperties();
    EXPECT_GE (presets.size(), 40);
    for (const auto& preset : presets)
    {
        const auto id = preset.name.toString();
        // Has to be an ASSERT: `names.at (id)` on the next line throws for an id that is not in
        // the map.
        ASSERT_EQ (names.count (id), 1u) << id << " is not a preset of the register";
        EXPECT_EQ (preset.value["name"].toString(), names.at (id)) << id;
        EXPECT_TRUE (preset.value["chain"].isArray()) << id;
        EXPECT_TRUE (preset.value["bus_list"].isArray()) << id;
    }
    for (const auto* fixed : { "store.hyperpop", "store.hyperpop-vocal-preset-stock-waves", "store.the-quillo-preset" })
        EXPECT_TRUE (library[fixed].isObject()) << fixed;
    int parts = 0;
    // An id with a tilde is a part of another preset: for "store.x~adlib-1" the text before the
    // first tilde, "store.x", must be in the library too. The count afterwards keeps this loop
    // from passing without having met a part.
    for (const auto& preset : presets)
        if (const auto id = preset.name.toString(); id.containsChar ('~'))
        {
            ++parts;
            EXPECT_TRUE (library[id.upToFirstOccurrenceOf ("~", false, false).toRawUTF8()].isObject()) << id;
        }
    EXPECT_GT (parts, 0);
}

TEST (PresetLibrary, CarriesEveryKeyThePresetTranslationReads)
{
    // These sets are unions over the whole library, so a key passes if a single preset, bus or
    // entry carries it. Keys beyond the expected ones are accepted.
    std::set<juce::String> presetKeys, busKeys, entryKeys;
    for (const auto& preset : presetLibrary().getDynamicObject()->getProperties())
    {
        for (const auto& key : preset.value.getDynamicObject()->getProperties())
            presetKeys.insert (key.name.toString());
        for (const auto& bus : *preset.value["bus_list"].getArray())
            for (const auto& key : bus.getDynamicObject()->getProperties())
                busKeys.insert (key.name.toString());
    }
    forEachPluginEntry ([&] (const juce::String& id, const juce::var& entry, bool)
    {
        for (const auto& key : entry.getDynamicObject()->getProperties())
            entryKeys.insert (key.name.toString());
        EXPECT_TRUE (entry["plugin"].isString() && entry["vendor"].isString() && entry["func"].isString()) << id;
    });

    for (const auto* key : { "name", "chain", "bus_list", "lead_track", "source_lead_fader_raw", "source_gain_scale", "lead_fader_db" })
        EXPECT_EQ (presetKeys.count (key), 1u) << key;
    for (const auto* key : { "name", "kind", "plugins", "source_send_raw", "source_gain_scale", "source_return_raw", "send_db", "return_db", "send_note" })
        EXPECT_EQ (busKeys.count (key), 1u) << key;
    for (const auto* key : { "plugin", "vendor", "func", "calibrated", "state_key", "bands", "params", "slot_mix", "bypassed", "load_priority",
                             "keep_plugin_mix" })
        EXPECT_EQ (entryKeys.count (key), 1u) << key;
}

TEST (PresetLibrary, NamesRolePlugInsStockPlugInsAndZamPlugins)
{
    std::set<juce::String> plugins;
    int stock = 0;
    forEachPluginEntry ([&] (const juce::String&, const juce::var& entry, bool)
    {
        plugins.insert (entry["plugin"].toString());
        stock += entry["vendor"].toString().startsWith ("Image-Line") ? 1 : 0;
    });
    for (const auto* name : { "Auto-Tune", "Auto-Tune Pro", "Pro-Q 3", "Pro-Q 2", "CLA-76", "RComp", "L1", "ValhallaVintageVerb", "H-Delay",
                              "ZamComp", "ZamEQ2", "ZamDelay", "ZamVerb" })
        EXPECT_EQ (plugins.count (name), 1u) << name;
    EXPECT_GT (stock, 0);
}

TEST (PresetLibrary, StateKeysNameStoredStatesAndPersonKeysNameRegisteredPresets)
{
    const auto names = registerPresetNames();
    // Entries without a `state_key` are skipped, so this counter proves that the lookup was
    // exercised.
    int keyed = 0;
    forEachPluginEntry ([&] (const juce::String& id, const juce::var& entry, bool)
    {
        if (! entry.hasProperty ("state_key"))
            return;
        ++keyed;
        EXPECT_NE (findStoredPluginState (entry["state_key"].toString()), nullptr) << id << " " << entry["state_key"].toString();
    });
    EXPECT_GE (keyed, 5);

    const auto& people = detail::personStoredStateRows();
    ASSERT_EQ (people.size(), 17u);
    for (const auto& row : people)
    {
        const auto key = juce::String (row.key);
        // The part before "#" is the preset id, so a key "store.x#2" is looked up in the register
        // as "store.x".
        EXPECT_EQ (names.count (key.upToFirstOccurrenceOf ("#", false, false)), 1u) << key;
        // Comparing with the row's own address also rules out a duplicate key that the lookup
        // would find in another row.
        EXPECT_EQ (findStoredPluginState (key), &row);
        EXPECT_GT (row.size, 0);
    }
}

TEST (PresetLibrary, FirstStoredStateTableKeepsItsKeysAndKinds)
{
    const auto& rows = detail::firstStoredStateRows();
    ASSERT_EQ (rows.size(), 8u);
    const char* keys[] = { "insert4-slot0", "insert4-slot1", "insert4-slot2", "insert4-slot3", "insert4-slot4", "insert4-slot5", "insert4-slot6", "insert5-slot2" };
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_STREQ (rows[i].key, keys[i]);

    // Returns the offset of the first match, or -1. A marker longer than the row never enters the
    // loop, so nothing is read past `row.size`. An offset of 0 means that the state begins with
    // the marker.
    auto holds = [] (const StoredPluginState& row, const char* marker)
    {
        const auto length = (int) std::strlen (marker);
        for (int i = 0; i + length <= row.size; ++i)
            if (std::memcmp (row.bytes + i, marker, (size_t) length) == 0)
                return i;
        return -1;
    };
    EXPECT_EQ (holds (rows[0], "VC2!"), 0);
    EXPECT_EQ (holds (rows[7], "VC2!"), 0);
    for (const size_t waves : { 1u, 3u, 4u, 5u })
        EXPECT_GE (holds (rows[waves], "XPst"), 0) << rows[waves].key;
    EXPECT_EQ (rows[2].size, 5716);
    EXPECT_EQ (holds (rows[2], "FFBS"), 0);
    EXPECT_EQ (holds (rows[2], "FFpr"), 2412);
    for (const auto* marker : { "FFBS", "XPst", "VC2!", "PresetChunkXMLTree" })
        EXPECT_EQ (holds (rows[6], marker), -1) << marker;

    EXPECT_EQ (findStoredPluginState ("insert4-slot2"), &rows[2]);
    EXPECT_EQ (findStoredPluginState ("Insert4-slot2"), nullptr);
    EXPECT_EQ (findStoredPluginState ({}), nullptr);
}

TEST (PresetLibrary, DamagedDataDoesNotParse)
{
    const auto seed = detail::presetLibrarySeed;
    // Four kinds of damage: a seed off by one, half of the packed bytes, a null pointer with a
    // non-zero size, and a size of zero. Unpacking has to return some text for each of them, and
    // that text must not parse to an object.
    for (const auto& text : { detail::unpackPresetLibrary (detail::presetLibraryPacked, detail::presetLibraryPackedSize, seed + 1),
                              detail::unpackPresetLibrary (detail::presetLibraryPacked, detail::presetLibraryPackedSize / 2, seed),
                              detail::unpackPresetLibrary (nullptr, 10, seed), detail::unpackPresetLibrary (detail::presetLibraryPacked, 0, seed) })
        EXPECT_FALSE (juce::JSON::parse (text).isObject());
}

} // namespace
