/*
 * Checks the report on how much of a preset's chain is installed, and the comparison of a session
 * document with the rack. The helpers build session documents whose hosted_slots hold a plug-in
 * description as XML, an identifier and a bus. presetAvailability compares those names with the
 * catalogue, while loadPresetSnapshot compares them with the plug-ins already in the slots.
 * Without a document the names come from the preset library. Two further tests cover the embedded
 * document and the snapshot of the built-in parameter values.
 */
#include "ai/ChainHostEnv.h"

#include "params/ParamSpec.h"
#include "presets/PresetAvailability.h"
#include "presets/PresetLibrary.h"

namespace
{
using namespace zarvik;

/** A hosted_slots entry of a session document for a plug-in of a name and maker. */
juce::var slotEntry (const juce::String& name, const juce::String& maker = "Maker", int bus = -1)
{
    juce::PluginDescription d;
    d.name = name;
    d.manufacturerName = maker;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/usr/lib/vst3/" + name + ".vst3";
    // The description is stored as XML on one line, the form the code under test parses back. A
    // bus of -1 means the main chain; zero or more is a bus.
    return host::makeVarObject ({ { "desc", d.createXml()->toString (juce::XmlElement::TextFormat().singleLine()) },
                                  { "id", d.createIdentifierString() },
                                  { "bus", bus } });
}

juce::var sessionOf (const juce::Array<juce::var>& entries, const juce::String& name = "Session")
{
    // An empty array is a valid session and counts as complete.
    return host::makeVarObject ({ { "schema_version", 7 }, { "name", name }, { "hosted_slots", entries } });
}

juce::StringArray pluginsOf (const juce::var& list)
{
    // The list has to be an array, as the pointer is not checked. Repeats and order are kept.
    juce::StringArray out;
    for (const auto& item : *list.getArray())
        out.add (item["plugin"].toString());
    return out;
}

class PresetAvailability : public test::ChainHostEnv
{
protected:
    juce::var availability (const juce::Array<juce::var>& entries) { return host->presetAvailability ("test.preset", sessionOf (entries)); }
};

TEST_F (PresetAvailability, ModeFollowsHowManyNamesAreInstalled)
{
    // Half of the names is enough for "partial": 5 of 10 is, 4 of 10 is not. The preference for
    // built-in processing gives "kiv" even with all ten installed.
    const struct { int installed; bool builtinOnly; const char* mode; } cases[] = {
        { 10, false, "full" }, { 5, false, "partial" }, { 4, false, "kiv" }, { 0, false, "kiv" }, { 10, true, "kiv" },
    };
    for (const auto& c : cases)
    {
        // Removes the names of the row before, which would otherwise still count as installed.
        catalog->list.clear();
        ui::PrefsStore::set ("builtinOnly", c.builtinOnly);
        juce::Array<juce::var> entries;
        for (int i = 0; i < 10; ++i)
        {
            const auto name = "Plug " + juce::String::charToString ((juce::juce_wchar) ('A' + i));
            entries.add (slotEntry (name));
            if (i < c.installed)
                listed (name);
        }
        const auto a = availability (entries);
        EXPECT_EQ (a["mode"].toString(), c.mode) << c.installed << " " << c.builtinOnly;
        EXPECT_EQ ((int) a["total"], 10);
        EXPECT_EQ ((int) a["installed"], c.installed);
        EXPECT_EQ (a["missing"].size(), 10 - c.installed);
        EXPECT_EQ ((bool) a["builtinOnly"], c.builtinOnly);
        // Opening by itself depends on the number missing, five or more, and not on the mode: the
        // last row has the mode "kiv" but nothing missing.
        EXPECT_EQ ((bool) a["autoOpen"], 10 - c.installed >= 5);
    }
    // The stored preference would otherwise still force "kiv" in the check below.
    ui::PrefsStore::set ("builtinOnly", false);
    // With no names there is nothing missing, so the result is "full" and not a division by zero.
    EXPECT_EQ (availability ({})["mode"].toString(), "full");
}

TEST_F (PresetAvailability, NamesCountOnceAndStockAndOwnPlugInsAreLeftOut)
{
    listed ("Auto-Tune Pro");
    listed ("Pro-Q 4");
    // Four of the thirteen entries are left out, two by the first word of their name in any case
    // and two by their maker, which leaves nine items.
    const auto a = availability ({ slotEntry ("Auto-Tune", "Antares"), slotEntry ("Pro-Q 3", "FabFilter"), slotEntry ("Lost Verb (Stereo)", "X", 2),
                                   slotEntry ("Lost Verb", "X"), slotEntry ("Fruity Delay 3", "Other"), slotEntry ("FRUITY limiter", "Other"),
                                   slotEntry ("Parametric EQ", "Image-Line Software"), slotEntry ("KIV Tune", "KIV"), slotEntry ("Odd Box", "Y"),
                                   slotEntry ("Odd Box (Mono)", "Y"), slotEntry ("Odd Box", "Y"), slotEntry ("Gone 1", "Z"), slotEntry ("Gone 2", "Z") });

    EXPECT_EQ (pluginsOf (a["items"]).joinIntoString ("|"), "Auto-Tune|Pro-Q 3|Lost Verb|Lost Verb|Odd Box|Odd Box|Odd Box|Gone 1|Gone 2");
    // Repeats stay in the items but count once here. A suffix in brackets is removed first, so the
    // nine items come down to six names.
    EXPECT_EQ ((int) a["total"], 6);
    // The second name counts as installed although a newer version is what the catalogue holds.
    EXPECT_EQ ((int) a["installed"], 2);
    // Missing names appear once, in the order in which they first occur.
    EXPECT_EQ (pluginsOf (a["missing"]).joinIntoString ("|"), "Lost Verb|Odd Box|Gone 1|Gone 2");
    EXPECT_FALSE ((bool) a["autoOpen"]); // four missing
    EXPECT_EQ (a["mode"].toString(), "kiv"); // 2 of 6
    EXPECT_EQ (juce::JSON::toString (a["items"][0], true),
               R"({"plugin": "Auto-Tune", "maker": "Antares", "module": "pitch", "bus": false, "installed": true})");
    EXPECT_TRUE ((bool) a["items"][1]["installed"]);
    EXPECT_TRUE ((bool) a["items"][2]["bus"]);
    EXPECT_EQ (a["missing"][0]["maker"].toString(), "X");
}

TEST_F (PresetAvailability, BadEntriesAndTheLibraryFallBack)
{
    // Not XML: the name comes from "id" and the maker is empty; no name at all is not counted.
    const auto a = availability ({ host::makeVarObject ({ { "desc", "<<not xml" }, { "id", "Stray Plug" }, { "bus", 1 } }),
                                   host::makeVarObject ({ { "desc", "" }, { "id", "" } }),
                                   host::makeVarObject ({ { "blankBus", 3 }, { "busName", "Blank" } }) });
    // Of the three entries, one has a name to go by; the other two add nothing to the list or the
    // counts.
    ASSERT_EQ (a["items"].size(), 1);
    EXPECT_EQ (a["items"][0]["plugin"].toString(), "Stray Plug");
    EXPECT_EQ (a["items"][0]["maker"].toString(), "");
    EXPECT_TRUE ((bool) a["items"][0]["bus"]);

    // No document: the library record of the id before its "~", chain first, then the buses.
    const auto base = host->presetAvailability ("store.the-quillo-preset", {});
    const auto variant = host->presetAvailability ("store.the-quillo-preset~Lead Dry", {});
    EXPECT_EQ (juce::JSON::toString (base["items"]), juce::JSON::toString (variant["items"]));
    const auto record = presetLibrary()["store.the-quillo-preset"];
    juce::StringArray expected;
    for (const auto& entry : *record["chain"].getArray())
        if (! entry["plugin"].toString().startsWith ("Fruity"))
            expected.add (entry["plugin"].toString());
    // Cuts the joined list after the last name of the chain, so that the bus plug-ins behind it do
    // not count. This works as long as that name does not also stand earlier in the list.
    EXPECT_EQ (pluginsOf (base["items"]).joinIntoString ("|").upToFirstOccurrenceOf (expected[expected.size() - 1], true, false), expected.joinIntoString ("|"));
    EXPECT_EQ (base["items"][0]["module"].toString(), "pitch");

    // An unknown id is not an error: it gives an empty list, which again counts as complete.
    const auto nowhere = host->presetAvailability ("no.such.preset", {});
    EXPECT_EQ (nowhere["items"].size(), 0);
    EXPECT_EQ (nowhere["mode"].toString(), "full");
}

TEST_F (PresetAvailability, SnapshotComparesTheDocumentWithTheSlots)
{
    // Loaded in slot 4 although its entry is the first: the comparison goes by name and not by
    // position. With case and punctuation ignored both entries fit this plug-in, but a slot
    // answers for one entry, so the second is missing and the closeness is 1 of 2.
    ASSERT_TRUE (load (4, listed ("Twin Comp")));
    const auto report = host->loadPresetSnapshot ("test.preset", sessionOf ({ slotEntry ("Twin Comp", "T"), slotEntry ("twin-comp", "T"),
                                                                               host::makeVarObject ({ { "blankBus", 0 } }) }, "Twins"));
    EXPECT_EQ (juce::JSON::toString (report, true),
               R"({"preset": "test.preset", "decoded": true, "snapshot": true, "name": "Twins", "closeness": 50, "items": [{"plugin": "Twin Comp", "used": "Twin Comp", "match": "exact", "score": 100, "vendor": "T"}, {"plugin": "twin-comp", "used": "missing", "match": "none", "score": 0, "vendor": "T"}], "missing": [{"plugin": "twin-comp", "maker": "T"}], "notes": ["twin-comp isn't installed: that part of the chain is skipped."], "message": "Loaded 1 of 2 plugins; the rest aren't installed."})");

    const auto empty = host->loadPresetSnapshot ("test.preset", sessionOf ({}));
    // Nothing asked for counts as a full match, which also avoids dividing 0 by 0.
    EXPECT_EQ ((int) empty["closeness"], 100);
    EXPECT_EQ (empty["message"].toString(), "Loaded the exact chain (0 plugins).");
    EXPECT_EQ (loadedSlots(), 1); // nothing in the rack changed
}

TEST_F (PresetAvailability, ClosenessRoundsHalvesToEven)
{
    // 1 of 8 is 12.5 %: 12; 3 of 8 is 37.5 %: 38.
    for (const auto& [found, closeness] : { std::pair { 1, 12 }, std::pair { 3, 38 } })
    {
        // Plug-ins left from the round before would be found again and raise the result.
        for (int slot = 0; slot < 16; ++slot)
            rack.clearSlot (slot);
        juce::Array<juce::var> entries;
        for (int i = 0; i < 8; ++i)
        {
            const auto name = "Round " + juce::String (i);
            entries.add (slotEntry (name));
            if (i < found)
            {
                ASSERT_TRUE (load (i, listed (name)));
            }
        }
        // Rounding halves up would give 13 for the first pair, and cutting off the fraction would
        // give 37 for the second; together the pairs leave rounding to even.
        EXPECT_EQ ((int) host->loadPresetSnapshot ("p", sessionOf (entries))["closeness"], closeness) << found;
    }
}

TEST_F (PresetAvailability, TheEmbeddedDocumentNamesZamPluginsAndIsTheOnlyOne)
{
    const auto document = embeddedPresetJson (embeddedPresetId);
    ASSERT_TRUE (document.isObject());
    EXPECT_EQ ((int) document["schema_version"], 7);
    // Other ids, the empty one included, give a void value, which callers can tell from a
    // document.
    EXPECT_TRUE (embeddedPresetJson ("store.hyperpop").isVoid());
    EXPECT_TRUE (embeddedPresetJson ("").isVoid());

    // The document is passed in, so the names come from it and not from the library.
    const auto a = host->presetAvailability (embeddedPresetId, document);
    EXPECT_EQ (pluginsOf (a["items"]).joinIntoString ("|"), "ZamEQ2|ZamComp|ZamGEQ31|ZamVerb|ZamDelay");
    EXPECT_EQ (a["items"][0]["maker"].toString(), "Damien Zammit");
    EXPECT_TRUE ((bool) a["items"][3]["bus"]);
    EXPECT_FALSE ((bool) a["items"][1]["bus"]);

    // Its id is one of the register's presets, and the library has no decoded chain for it.
    const auto artistRegister = juce::JSON::parse (juce::File (ZURI_SOURCE_DIR).getChildFile ("tools/artist_register.json"));
    juce::StringArray registered;
    for (const auto& p : *artistRegister["presets"].getArray())
        registered.add (p["id"].toString());
    EXPECT_TRUE (registered.contains (embeddedPresetId));
    EXPECT_EQ (document["name"].toString(), "Ozzo Grae Template");
}

TEST_F (PresetAvailability, ValueSnapshotHoldsEveryBuiltInParameter)
{
    // The setter takes a position between 0 and 1, so the ratio is converted first. The snapshot
    // below holds the value in its own unit, 7, and not the position.
    params.tree.getParameter ("comp_ratio")->setValueNotifyingHost (params.tree.getParameter ("comp_ratio")->convertTo0to1 (7.0f));
    const auto values = host->builtinParamValues();
    EXPECT_EQ (values.size(), paramSpecs().size());
    EXPECT_NEAR (values.at ("comp_ratio"), 7.0f, 0.01f);
    // count() is used because at() would throw for a name that is not in the map.
    EXPECT_EQ (values.count ("no_such_param"), 0u);
}

} // namespace
