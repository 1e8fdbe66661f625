/*
 * Saves, lists, renames, covers, removes and reloads user presets against a real processor,
 * checking the files on disk as well as the returned values. A preset is a document plus a rack
 * part and an optional cover, all sharing the stem that follows "user." in the id. The tests work
 * through that id, and the helpers below turn it into paths or list entries. Two tests host a real
 * VST3 plug-in, so they need ZamComp installed and have to deliver posted messages before they
 * look at an emptied slot.
 */
#include "host/HostedTestPlugins.h"
#include "host/PluginCatalog.h"
#include "processor/PresetDocument.h"
#include "processor/ZarvikProcessor.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/UserPresets.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

namespace zarvik::test
{
namespace
{
namespace UserPresets = ui::UserPresets;

/** A processor in a throw-away home; the message thread deletes the plug-in instances a rack
    lets go of, so each test ends by delivering what is still posted. */
struct UserPresetsTest : ::testing::Test
{
    // Declared before the processor so that the temporary home is in place when the processor is
    // built, and is still there while it is destroyed.
    TempHome home;
    ZarvikProcessor processor;

    UserPresetsTest() { processor.prepareToPlay (48000.0, 512); }
    // The body runs before the members are destroyed, so the processor and its home still exist
    // while the pending messages are handled.
    ~UserPresetsTest() override { EXPECT_TRUE (drainMessages()); }

    // Uses EXPECT because the ASSERT macros return without a value and cannot be used in a
    // function that returns one. A failed save is therefore reported and the test goes on with
    // whatever id was left.
    juce::String save (const juce::String& name)
    {
        juce::String id;
        EXPECT_TRUE (UserPresets::save (processor, name, id)) << name;
        return id;
    }

    // Takes the state the way a plug-in host would, through getStateInformation, and reads the
    // block as JSON text so that single keys can be compared.
    juce::var stateJson()
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return juce::JSON::parse (block.toString());
    }

    // Swaps the preset's extension for another, such as ".rack.json" or ".png". The extension is
    // passed with its dot.
    juce::File sibling (const juce::String& id, const char* extension) const
    {
        const auto file = UserPresets::pathFor (id);
        return file.getSiblingFile (file.getFileNameWithoutExtension() + extension);
    }

    // Looks only at files directly in the folder, whatever their extension, so leftovers of any
    // kind show up.
    juce::Array<juce::File> presetFiles() const
    {
        return UserPresets::folder().findChildFiles (juce::File::findFiles, false);
    }

    /** The desktop Trash of the temporary home, where removal must put files. */
    juce::File trash() const { return home.folder().getChildFile (".local/share/Trash/files"); }
};

// One flat colour is enough, because the tests look at size and bytes and never at the picture's
// content.
juce::MemoryBlock pngOf (int width, int height)
{
    juce::Image picture (juce::Image::RGB, width, height, true);
    picture.clear (picture.getBounds(), juce::Colours::orange);
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (picture, out);
    return out.getMemoryBlock();
}

// MemoryBlock writes the byte count, a dot and then JUCE's own alphabet, which differs from
// standard Base64. The covers are expected in this form, both when set and when listed.
juce::String juceDataUrl (const juce::MemoryBlock& bytes)
{
    return "data:image/png;base64," + bytes.toBase64Encoding();
}

// Returns a void var when the id is not listed, so callers can test isObject or read a property
// without crashing. The list is held in a local because getArray points into it.
juce::var entryFor (const juce::String& id)
{
    const auto entries = UserPresets::list();
    for (const auto& entry : *entries.getArray())
        if (entry["id"].toString() == id)
            return entry;
    return {};
}
} // namespace

// Changes every part of the rack away from its default, saves, resets and loads, then compares the
// state key by key. The changes matter: a value still at its default would match even if loading
// did nothing.
TEST_F (UserPresetsTest, ARackWithARealPluginSendsAndRemovedModulesLoadsBackExactly)
{
    ASSERT_TRUE (zamPluginsInstalled ({ zamPlugin ("ZamComp") }));
    // The rack restores only plug-ins the catalogue lists.
    juce::OwnedArray<juce::PluginDescription> types;
    juce::VST3PluginFormat().findAllTypesForFile (types, zamPlugin ("ZamComp"));
    // The file must describe exactly one plug-in, since only the first description goes into the
    // catalogue.
    ASSERT_EQ (types.size(), 1);
    host::PluginCatalog::shared()->list.addType (*types[0]);
    auto& rack = processor.getHostedRack();
    ASSERT_TRUE (installVst3 (rack, 2, zamPlugin ("ZamComp")));
    auto order = processor.getEffectOrder();
    order.move (order.indexOf ("lumen"), 1);
    ASSERT_TRUE (processor.setEffectOrder (order));
    ASSERT_TRUE (processor.setSendRoute ("comp2", 3));
    processor.setModuleRemoved ("tape", true);
    processor.setSendLayout (juce::JSON::parse (R"({"names": ["Dly", "Verb", "Three", "Four"], "order": [2, 1, 3, 4]})"));
    processor.getState().getParameter ("out_pan")->setValueNotifyingHost (0.25f);
    // Armed on purpose, so that the check for speech_monitor further down has something that could
    // have leaked into the document.
    processor.getSpeechEngine().setMonitorArmed (true);

    const auto id = save ("  My Lead  ");
    ASSERT_TRUE (id.startsWith ("user."));
    // The five characters of "user." and 32 lower-case hex digits.
    EXPECT_EQ (id.length(), 5 + 32);
    EXPECT_TRUE (id.substring (5).containsOnly ("0123456789abcdef"));
    // Saving also makes the new preset the current one, under its trimmed name.
    EXPECT_EQ (processor.getIntent().presetId, id);
    EXPECT_EQ (processor.getIntent().presetName, "My Lead");

    // The document: the trimmed name, the id as its style, a created time with its UTC offset
    // and no speech-monitor flags.
    const auto documentText = UserPresets::pathFor (id).loadFileAsString();
    EXPECT_TRUE (documentText.contains ("\r\n"));
    EXPECT_FALSE (documentText.contains ("speech_monitor"));
    const auto document = PresetDocument::readFromFile (UserPresets::pathFor (id));
    ASSERT_TRUE (document.has_value());
    EXPECT_EQ (document->name, "My Lead");
    EXPECT_EQ (document->styleName, "My Lead");
    EXPECT_EQ (document->styleId, id);
    // fromISO8601 gives time zero for text it cannot parse, so any other value shows that the
    // stamp is readable.
    EXPECT_NE (juce::Time::fromISO8601 (document->created).toMilliseconds(), 0);
    EXPECT_TRUE (document->created.containsAnyOf ("+-Z"));

    // The rack part: one line, the rack keys in their order and nothing else of the state.
    const auto partText = sibling (id, ".rack.json").loadFileAsString();
    EXPECT_FALSE (partText.containsAnyOf ("\r\n"));
    const auto part = juce::JSON::parse (partText);
    // DynamicObject keeps its properties in the order they were read, so this compares the order
    // of the keys in the file as well as their names.
    juce::StringArray keys;
    for (const auto& property : part.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    EXPECT_EQ (keys, juce::StringArray ({ "hosted_slots", "effect_order", "removed_modules", "send_groups", "send_layout", "hw_units" }));

    // The reference has to be taken before the reset. The checks after it prove that the slot and
    // the order really changed, so that only the load can bring them back.
    const auto saved = stateJson();
    processor.resetRackToDefaults();
    ASSERT_TRUE (drainMessages());
    ASSERT_EQ (rack.slotInstance (2), nullptr);
    ASSERT_NE (processor.getEffectOrder(), order);

    ASSERT_TRUE (UserPresets::load (processor, id));
    const auto loaded = stateJson();
    // The first six keys are the ones held in the rack part; "values" is not among them and has to
    // come back from the document.
    for (const auto* key : { "hosted_slots", "effect_order", "removed_modules", "send_groups", "send_layout", "hw_units", "values" })
        EXPECT_EQ (juce::JSON::toString (loaded[key]), juce::JSON::toString (saved[key])) << key;
    ASSERT_NE (rack.slotInstance (2), nullptr);
    EXPECT_TRUE (rack.slotInstance (2)->getName().contains ("ZamComp"));
    EXPECT_EQ (processor.getEffectOrder(), order);
    EXPECT_TRUE (processor.getRemovedModules().contains ("tape"));
    EXPECT_EQ (processor.getSendNames(), juce::StringArray ({ "Dly", "Verb", "Three", "Four" }));
    EXPECT_EQ (processor.getIntent().presetId, id);
    EXPECT_EQ (processor.getIntent().presetName, "My Lead");
}

TEST_F (UserPresetsTest, NamesAreTrimmedAndRefusedWhenBlankTooLongOrControlCharacters)
{
    // The limit of 80 applies to the name as given: 78 letters and three spaces make 81 and are
    // refused, although they would fit once trimmed. The control character's literal is split in
    // two because a hex escape would otherwise swallow the letters "ad" as further digits.
    const struct { juce::String name; bool accepted; } cases[] = {
        { "Lead", true },
        { juce::String::repeatedString ("a", 80), true },
        { "", false },
        { "   \t ", false },
        { juce::String::repeatedString ("a", 78) + "   ", false }, // 81 before trimming
        { "Le\x01" "ad", false },
        { "Line\nbreak", false },
    };
    for (const auto& c : cases)
    {
        // A fresh id for each row, so that a refused name can be seen to leave it empty.
        juce::String id;
        EXPECT_EQ (UserPresets::save (processor, c.name, id), c.accepted) << c.name.quoted();
        EXPECT_EQ (id.isNotEmpty(), c.accepted);
    }
    EXPECT_EQ (UserPresets::list().size(), 2);
}

TEST_F (UserPresetsTest, IdsOutsideTheFolderOrOfOtherFamiliesGiveNoFile)
{
    // Upper-case hex digits and dashes are allowed in the stem, but the "user." prefix must match
    // in case. The refused ids try parent folders, separators, extra dots, letters beyond hex and
    // the prefixes of other families.
    EXPECT_EQ (UserPresets::pathFor ("user.ABCDEF-0123"), UserPresets::folder().getChildFile ("ABCDEF-0123.plimpreset"));
    for (const auto* id : { "user.../x", "user.", "user./etc/passwd", "user.ab\\cd", "user.ab.cd", "user.xyz", "basics.clean-lead-vocal",
                            "USER.abcdef", "store.abc", "" })
    {
        // An empty juce::File stands for no path. Loading, renaming and removing must each refuse
        // the id too, so that none of them works on a path built from it.
        EXPECT_EQ (UserPresets::pathFor (id), juce::File()) << id;
        EXPECT_FALSE (UserPresets::load (processor, id)) << id;
        EXPECT_FALSE (UserPresets::rename (id, "Name")) << id;
        EXPECT_FALSE (UserPresets::remove (id)) << id;
    }
    // This id is well formed, so it gets past the pattern and fails only because no such preset
    // was saved.
    EXPECT_FALSE (UserPresets::load (processor, "user.0123456789abcdef0123456789abcdef"));
}

TEST_F (UserPresetsTest, TheListHasOneEntryPerReadablePresetAndSkipsTheRest)
{
    // Names need not be unique: two presets called "Same" get different ids and are both listed.
    const auto first = save ("Same");
    const auto second = save ("Same");
    EXPECT_NE (first, second);
    // The first two stems are valid hex, so these files are skipped for their content. The copy
    // after them is a good document under a bad stem, and is skipped for its name.
    UserPresets::folder().getChildFile ("abc123.plimpreset").replaceWithText ("{ not json");
    UserPresets::folder().getChildFile ("0badc0de.plimpreset").replaceWithText ("[1, 2]");
    UserPresets::pathFor (first).copyFileTo (UserPresets::folder().getChildFile ("not_a_stem.plimpreset"));
    UserPresets::folder().getChildFile ("sub.plimpreset").createDirectory();

    const auto entries = UserPresets::list();
    ASSERT_EQ (entries.size(), 2);
    for (const auto& id : { first, second })
    {
        const auto entry = entryFor (id);
        ASSERT_TRUE (entry.isObject()) << id;
        EXPECT_EQ (entry["display"].toString(), "Same");
        // A preset without a picture has no cover property at all, not an empty one.
        EXPECT_FALSE (entry.hasProperty ("cover"));
    }
}

TEST_F (UserPresetsTest, RenameKeepsTheIdTimeAndFiles)
{
    const auto id = save ("Old");
    const auto before = PresetDocument::readFromFile (UserPresets::pathFor (id));
    // The rack part is kept as text, so the comparison after renaming covers every byte and not
    // just the parsed content.
    const auto part = sibling (id, ".rack.json").loadFileAsString();

    EXPECT_TRUE (UserPresets::rename (id, " New Name "));
    const auto after = PresetDocument::readFromFile (UserPresets::pathFor (id));
    ASSERT_TRUE (after.has_value());
    EXPECT_EQ (after->name, "New Name");
    EXPECT_EQ (after->styleName, "New Name");
    EXPECT_EQ (after->styleId, id);
    EXPECT_EQ (after->created, before->created);
    EXPECT_EQ (sibling (id, ".rack.json").loadFileAsString(), part);
    EXPECT_EQ (entryFor (id)["display"].toString(), "New Name");

    // A refused rename must leave the earlier name in place, which the last check confirms.
    EXPECT_FALSE (UserPresets::rename (id, "  "));
    EXPECT_FALSE (UserPresets::rename (id, juce::String::repeatedString ("b", 81)));
    EXPECT_EQ (entryFor (id)["display"].toString(), "New Name");
}

TEST_F (UserPresetsTest, ACoverIsScaledTo128AndListedInJucesTextForm)
{
    // The source is wider than it is high, so a result of 128 by 128 shows that the cover is
    // always made square and does not keep the picture's proportions.
    const auto id = save ("Covered");
    ASSERT_TRUE (UserPresets::setIcon (id, juceDataUrl (pngOf (300, 100))));

    const auto coverFile = sibling (id, ".png");
    const auto cover = juce::ImageFileFormat::loadFrom (coverFile);
    ASSERT_TRUE (cover.isValid());
    EXPECT_EQ (cover.getWidth(), 128);
    EXPECT_EQ (cover.getHeight(), 128);

    const auto listed = entryFor (id)["cover"].toString();
    ASSERT_TRUE (listed.startsWith ("data:image/png;base64,"));
    juce::MemoryBlock decoded, onDisk;
    ASSERT_TRUE (decoded.fromBase64Encoding (listed.fromFirstOccurrenceOf (",", false, false)));
    ASSERT_TRUE (coverFile.loadFileAsData (onDisk));
    // The list sends the stored file's bytes unchanged, and the number before the dot is their
    // exact count.
    EXPECT_EQ (decoded, onDisk);
    EXPECT_TRUE (listed.fromFirstOccurrenceOf (",", false, false).startsWith (juce::String ((int) onDisk.getSize()) + "."));

    // A cover too large for the list stays on disk but is not sent.
    juce::MemoryBlock big (200000, true);
    ASSERT_TRUE (coverFile.replaceWithData (big.getData(), big.getSize()));
    EXPECT_FALSE (entryFor (id).hasProperty ("cover"));
}

TEST_F (UserPresetsTest, CoversThatAreNotJucesFormOrNotReasonablePicturesAreRefused)
{
    const auto id = save ("Plain");
    const auto png = pngOf (16, 16);
    const auto juceForm = png.toBase64Encoding();

    // A PNG header declaring 100000 x 100000 pixels, which decoding would have to allocate.
    auto huge = pngOf (16, 16);
    auto* h = static_cast<juce::uint8*> (huge.getData());
    // In a PNG the width starts at byte 16 and the height at byte 20, after the signature, the
    // chunk length and the chunk type. Both are big-endian: 0x000186a0 is 65536 + 34464 = 100000.
    for (const int at : { 16, 20 })
    {
        h[at] = 0x00; h[at + 1] = 0x01; h[at + 2] = 0x86; h[at + 3] = 0xa0;
    }

    // The first five rows break the encoding: no byte count, a huge one, a negative one, one more
    // than the data holds, and data cut short. The next two decode to something that must not be
    // accepted as a cover, and the last three have a wrong type, a missing scheme and an excessive
    // length.
    const juce::String refused[] = {
        "data:image/png;base64," + juce::Base64::toBase64 (png.getData(), png.getSize()), // RFC 4648
        "data:image/png;base64,9999999999." + juceForm.fromFirstOccurrenceOf (".", false, false),
        "data:image/png;base64,-5." + juceForm.fromFirstOccurrenceOf (".", false, false),
        "data:image/png;base64," + juce::String ((int) png.getSize() + 1) + "." + juceForm.fromFirstOccurrenceOf (".", false, false),
        "data:image/png;base64," + juceForm.dropLastCharacters (3),
        "data:image/png;base64," + juce::MemoryBlock ("not a picture at all", 20).toBase64Encoding(),
        "data:image/png;base64," + huge.toBase64Encoding(),
        "data:text/plain;base64," + juceForm,
        "image/png;base64," + juceForm,
        "data:image/png;base64," + juceForm + juce::String::repeatedString ("A", 3000000),
    };
    // Only the start of the URL is printed, because the last one runs to more than three million
    // characters.
    for (const auto& url : refused)
        EXPECT_FALSE (UserPresets::setIcon (id, url)) << url.substring (0, 60);
    EXPECT_FALSE (sibling (id, ".png").exists());

    // The same good picture is refused for a preset that does not exist and accepted for one that
    // does, so the refusals above come from the input and not from the preset.
    EXPECT_FALSE (UserPresets::setIcon ("user.0123456789abcdef0123456789abcdef", "data:image/png;base64," + juceForm));
    EXPECT_TRUE (UserPresets::setIcon (id, "data:image/png;base64," + juceForm));
}

TEST_F (UserPresetsTest, RemovalMovesThePresetsFilesToTheHomesTrash)
{
    const auto covered = save ("Covered");
    const auto plain = save ("Plain");
    ASSERT_TRUE (UserPresets::setIcon (covered, juceDataUrl (pngOf (32, 32))));

    EXPECT_TRUE (UserPresets::remove (plain));
    // A preset without a cover has two files, the document and the rack part; the covered one adds
    // a third.
    EXPECT_EQ (trash().findChildFiles (juce::File::findFiles, false).size(), 2);
    EXPECT_TRUE (UserPresets::remove (covered));
    EXPECT_TRUE (presetFiles().isEmpty());
    EXPECT_EQ (UserPresets::list().size(), 0);

    juce::StringArray trashed;
    for (const auto& file : trash().findChildFiles (juce::File::findFiles, false))
        trashed.add (file.getFileName());
    // Both lists are sorted the same way because a folder search promises no order.
    trashed.sort (false);
    juce::StringArray expected;
    for (const auto* extension : { ".plimpreset", ".rack.json", ".png" })
        expected.add (covered.substring (5) + extension);
    for (const auto* extension : { ".plimpreset", ".rack.json" })
        expected.add (plain.substring (5) + extension);
    expected.sort (false);
    EXPECT_EQ (trashed, expected);

    // Removing the same preset again finds nothing and reports failure.
    EXPECT_FALSE (UserPresets::remove (plain));
}

TEST_F (UserPresetsTest, AFailingRackPartWriteFailsTheSaveAndLeavesNothing)
{
    // The writer is a replaceable function shared by the whole process, reached by reference. The
    // real one is copied first and put back straight after the save, before any check, so later
    // tests do not inherit the failing one.
    auto& writer = UserPresets::rackPartWriter();
    const auto realWriter = writer;
    writer = [] (const juce::File&, const juce::String&) { return false; };
    // Gives the processor a known current preset, so that the last check can show a failed save
    // does not change it.
    processor.getIntent().setCurrentPreset ("basics.clean-lead-vocal", "Clean Lead Vocal");

    juce::String id;
    const bool saved = UserPresets::save (processor, "Half", id);
    writer = realWriter;

    EXPECT_FALSE (saved);
    EXPECT_TRUE (id.isEmpty());
    // The document must be gone as well as the rack part; otherwise the list would offer a preset
    // whose rack was never stored.
    EXPECT_TRUE (presetFiles().isEmpty());
    EXPECT_EQ (UserPresets::list().size(), 0);
    EXPECT_EQ (processor.getIntent().presetId, "basics.clean-lead-vocal");

    // Nor does a preset folder that cannot be made.
    ASSERT_TRUE (UserPresets::folder().deleteRecursively());
    ASSERT_TRUE (UserPresets::folder().replaceWithText ("a file where the folder belongs"));
    EXPECT_FALSE (UserPresets::save (processor, "Nowhere", id));
}

TEST_F (UserPresetsTest, AMissingRackPartLoadsWithTheDefaults)
{
    // This document is never written. Its path only tells loadRackPart where to look for
    // abc.rack.json, which is missing at first.
    const auto file = UserPresets::folder().getChildFile ("abc.plimpreset");
    // A missing hosted_slots becomes an empty array. A missing hw_units follows from the effect
    // order: 3 with pre1073x2, 2 with pre1073, and no key at all without either. The last row
    // shows that values already present are kept.
    const struct { const char* preset; const char* expected; } cases[] = {
        { R"({"effect_order": "gate,pre1073x2,comp"})", R"({"effect_order": "gate,pre1073x2,comp", "hosted_slots": [], "hw_units": 3})" },
        { R"({"effect_order": "gate,pre1073,comp"})", R"({"effect_order": "gate,pre1073,comp", "hosted_slots": [], "hw_units": 2})" },
        { R"({"effect_order": "gate,comp"})", R"({"effect_order": "gate,comp", "hosted_slots": []})" },
        { R"({"hosted_slots": [1], "hw_units": 1, "effect_order": "pre1073x2"})", R"({"hosted_slots": [1], "hw_units": 1, "effect_order": "pre1073x2"})" },
    };
    // Both sides are parsed and written again, so spacing does not matter, but the order of the
    // keys still does.
    for (const auto& c : cases)
        EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (UserPresets::loadRackPart (c.preset, file))),
                   juce::JSON::toString (juce::JSON::parse (c.expected))) << c.preset;
    // Text that is not a JSON object is handed back untouched, with no defaults added.
    EXPECT_EQ (UserPresets::loadRackPart ("[1, 2]", file), "[1, 2]");
    EXPECT_EQ (UserPresets::loadRackPart ("not json", file), "not json");

    // A rack part beside the preset replaces the document's rack keys and adds nothing else.
    UserPresets::folder().createDirectory();
    // The name and ui_selected_effect are dropped when the part is saved. On loading, "y"
    // therefore stays, effect_order is replaced where it stands, hw_units is added from the part,
    // and hosted_slots falls back to its default.
    ASSERT_TRUE (UserPresets::saveRackPart (R"({"name": "x", "hw_units": 4, "effect_order": "gate", "ui_selected_effect": "comp"})", file));
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (UserPresets::loadRackPart (R"({"name": "y", "effect_order": "pre1073x2"})", file))),
               juce::JSON::toString (juce::JSON::parse (R"({"name": "y", "effect_order": "gate", "hw_units": 4, "hosted_slots": []})")));
    // Text that cannot be read as an object is still a successful save, stored as an empty object.
    ASSERT_TRUE (UserPresets::saveRackPart ("[not an object", file));
    EXPECT_EQ (file.getSiblingFile ("abc.rack.json").loadFileAsString(), "{}");

    // A whole preset without its rack part loads with an empty hosted rack.
    ASSERT_TRUE (zamPluginsInstalled ({ zamPlugin ("ZamComp") }));
    // The slot is filled before saving so that the load has something to clear; an empty slot at
    // the end would otherwise prove nothing.
    ASSERT_TRUE (installVst3 (processor.getHostedRack(), 1, zamPlugin ("ZamComp")));
    const auto id = save ("No Rack");
    ASSERT_TRUE (sibling (id, ".rack.json").deleteFile());
    ASSERT_TRUE (UserPresets::load (processor, id));
    ASSERT_TRUE (drainMessages());
    EXPECT_EQ (processor.getHostedRack().slotInstance (1), nullptr);
    EXPECT_EQ (processor.getIntent().presetId, id);
}

} // namespace zarvik::test
