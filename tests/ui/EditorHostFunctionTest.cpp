/*
 * Sends operations straight to the editor's native function and checks the answer together with
 * its effect on the rack, the preferences, the current preset or the overlay. Calls go through a
 * helper that expects one completion before the function returns, so it suits operations that
 * answer at once. Opening links and showing files go through replaceable static hooks, which the
 * fixture swaps for recorders and puts back afterwards, so no test starts a browser.
 */
#include "host/HostedTestPlugins.h"
#include "host/PluginCatalog.h"
#include "params/ParamSpec.h"
#include "presets/BasicPresets.h"
#include "processor/ZarvikProcessor.h"
#include "support/EditorTesting.h"
#include "ui/KivWebBrowser.h"
#include "ui/LinkAllowList.h"
#include "ui/PlimFxEditor.h"
#include "ui/PrefsStore.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

#include <limits>

namespace zarvik::test
{
namespace
{
/** Native-function calls on an editor, with the system browser and file browser replaced by
    recorders. */
struct EditorHostFunctionTest : EditorBridgeTest
{
    std::unique_ptr<ui::PlimFxEditor> editor = open();
    juce::StringArray launched;
    juce::Array<juce::File> revealed;
    // Copies of the hooks, made by member initialisers and so before the constructor body replaces
    // them.
    std::function<bool (const juce::URL&)> savedLauncher = KivWebBrowser::systemLauncher();
    std::function<void (const juce::File&)> savedRevealer = ui::PlimFxEditor::fileRevealer();

    EditorHostFunctionTest()
    {
        // The hook is static and the lambda captures this fixture, so it must not stay installed
        // after the fixture is gone.
        KivWebBrowser::systemLauncher() = [this] (const juce::URL& url)
        {
            // Passing true keeps the query part of the link in the recorded text.
            launched.add (url.toString (true));
            return true;
        };
        ui::PlimFxEditor::fileRevealer() = [this] (const juce::File& file) { revealed.add (file); };
    }

    ~EditorHostFunctionTest() override
    {
        KivWebBrowser::systemLauncher() = savedLauncher;
        ui::PlimFxEditor::fileRevealer() = savedRevealer;
    }

    /** Calls the function and returns its one result; fails unless it completed exactly once. */
    juce::var call (const juce::Array<juce::var>& args)
    {
        // Both locals are captured by reference, so the completion has to come before this method
        // returns. An ask that reaches a working agent is answered later and cannot be tested
        // through this helper.
        int completions = 0;
        juce::var result;
        editor->handleKivHost (args, [&] (juce::var value)
        {
            ++completions;
            result = value;
        });
        EXPECT_EQ (completions, 1) << (args.isEmpty() ? juce::String ("(no arguments)") : args[0].toString());
        return result;
    }

    juce::var call (const char* op, std::initializer_list<std::pair<const char*, juce::var>> payload = {})
    {
        // Ownership passes to the var below, which frees the object with its last reference.
        auto* object = new juce::DynamicObject();
        for (const auto& [key, value] : payload)
            object->setProperty (key, value);
        return call (juce::Array<juce::var> { juce::var (op), juce::var (object) });
    }
};
} // namespace

TEST_F (EditorHostFunctionTest, EveryCallCompletesOnceWhateverItCarries)
{
    // Besides known operations the list has an unknown name, one in the wrong case and an empty
    // one, which have to complete as well.
    const char* names[] = {
        "scanState", "catalog", "scan", "prefs", "setPref", "usage", "resetProfile", "revealProfile", "pluginsInfo",
        "bugReportInfo", "bugReport", "slots", "hostedFaceGet", "hostedFaceSet", "busFaceSize", "pluginWindow", "load",
        "clear", "bypass", "position", "editor", "face", "presetOverlayReady", "overlay", "robotFrame", "mix", "move",
        "duplicate", "place", "addToBus", "openUrl", "busReturn", "busPre", "busBypass", "busMute", "busSolo", "busSend",
        "moduleOff", "addBus", "compHint", "compAction", "compStatus", "sendGroups", "sendLayout", "setSendLayout",
        "setSendGroup", "removedModules", "unremoveModule", "removeModule", "busRename", "busDelete", "replaceModule",
        "restoreModule", "addAfter", "params", "allParams", "set", "agentAsk", "agentHistory", "agentUndo", "agentBusy",
        "noSuchOperation", "SLOTS", "",
    };

    auto* hostile = new juce::DynamicObject();
    // 1.0e300 is finite but far outside the range of an int, so a check for NaN and infinity alone
    // would let it through to a conversion.
    for (const char* key : { "slot", "bus", "before", "w", "h", "x", "y", "db", "mix", "value", "min", "max", "position" })
        hostile->setProperty (key, 1.0e300);
    // Ten characters repeated 2000 times give an id of 20,000 characters, full of quotes and
    // backslashes that need escaping in JSON or script text.
    hostile->setProperty ("id", juce::String::repeatedString ("\"\\<script>", 2000));
    // This and the next two fields have the wrong type: an array where a text is expected, a text
    // where a list is expected, and list entries that are not objects.
    hostile->setProperty ("key", juce::var (juce::Array<juce::var> { 1, 2 }));
    hostile->setProperty ("keys", "not a list");
    hostile->setProperty ("rects", juce::var (juce::Array<juce::var> { 5, juce::var() }));
    hostile->setProperty ("url", "javascript:alert(1)");
    const juce::var payloads[] = { juce::var::undefined(), juce::var(), juce::var (new juce::DynamicObject()), juce::var (hostile), juce::var ("text") };

    // All pairs run on the same editor, so state changed by one call carries over to the next. The
    // helper does the checking.
    for (const char* name : names)
        for (const auto& payload : payloads)
            call (juce::Array<juce::var> { juce::var (name), payload });

    EXPECT_TRUE (call (juce::Array<juce::var>()).isUndefined());
    EXPECT_TRUE (call (juce::Array<juce::var> { 42 }).isUndefined());
    EXPECT_TRUE (call ("noSuchOperation").isUndefined());
    // No local model is set up in this fixture, so the ask is refused at once instead of starting
    // the agent.
    EXPECT_EQ (call ("agentAsk")["error"].toString(), "Local AI isn't set up yet. Set it up in Settings.");
    EXPECT_TRUE (launched.isEmpty());

    // A call with no completion to call does no harm.
    editor->handleKivHost ({ "slots" }, nullptr);
}

TEST_F (EditorHostFunctionTest, LinksOpenOnlyForTheVendorsSecurePages)
{
    // The hosts come from the allow list itself, so the cases below follow it when it changes.
    const juce::String domain (ui::LinkAllowList::vendorDomain);
    const juce::String extra (ui::LinkAllowList::vendorExtraHost);
    // Subdomains of any depth are accepted for the main domain, while the extra host has to match
    // exactly. Spaces around the link and capitals in the host do not matter.
    const juce::String allowed[] = {
        "https://" + domain + "/", "https://www." + domain + "/plugins?x=1", "https://support." + domain,
        "https://a.b." + domain + "/#top", "https://" + extra + "/hc", "  https://" + domain.toUpperCase() + "/path ",
    };
    for (const auto& url : allowed)
        EXPECT_TRUE ((bool) call ("openUrl", { { "url", url } })) << url;
    EXPECT_EQ (launched.size(), (int) std::size (allowed));

    // Near misses of the accepted form: the domain as the start of a longer host, letters joined
    // to it without a dot, a user name or a port, another scheme, a missing slash, an empty first
    // label and a subdomain of the extra host. Capitals are refused in the scheme although they
    // are accepted in the host.
    const juce::String refused[] = {
        "http://" + domain + "/",
        "https://example.com/",
        "https://" + domain + ".example.com/",
        "https://evil" + domain + "/",
        "https://user:secret@" + domain + "/",
        "https://" + domain + "@example.com/",
        "https://" + domain + ":8443/",
        "ftp://" + domain + "/",
        "javascript:alert(1)",
        "file:///etc/passwd",
        "HTTPS://" + domain + "/",
        "https:/" + domain,
        "https://",
        "https://." + domain + "/",
        "https://www." + extra + "/",
        "https://" + domain + "\\@example.com/",
        "https://ex%61mple.com/",
        "https://" + domain + " .example.com/",
        "",
    };
    for (const auto& url : refused)
        EXPECT_FALSE ((bool) call ("openUrl", { { "url", url } })) << url;
    EXPECT_FALSE ((bool) call ("openUrl", { { "url", 5 } }));
    // Still the count from the accepted links, so none of the refused ones reached the launcher.
    EXPECT_EQ (launched.size(), (int) std::size (allowed));
}

TEST_F (EditorHostFunctionTest, SettingsAndProfileOperations)
{
    // The store and the window are checked apart: 0.4 is stored but leaves the editor 1505 wide,
    // whereas 0.5 is stored and gives 768 by 474.
    call ("setPref", { { "key", "uiScale" }, { "value", 0.4 } });
    EXPECT_EQ ((double) ui::PrefsStore::get ("uiScale", 0), 0.4);
    EXPECT_EQ (editor->getWidth(), 1505);
    const auto prefs = call ("setPref", { { "key", "uiScale" }, { "value", 0.5 } });
    EXPECT_EQ (editor->getWidth(), 768);
    EXPECT_EQ (editor->getHeight(), 474);
    EXPECT_EQ ((double) prefs["uiScale"], 0.5);

    const auto all = call ("prefs");
    EXPECT_EQ ((double) all["prefs"]["uiScale"], 0.5);
    EXPECT_TRUE (all["usage"].isObject());
    EXPECT_TRUE (all["profilePath"].toString().endsWith ("profile.md"));

    EXPECT_TRUE ((bool) call ("revealProfile"));
    // Fatal, because the next line reads the first recorded file.
    ASSERT_EQ (revealed.size(), 1);
    EXPECT_EQ (revealed[0].getFileName(), "profile.md");
    EXPECT_TRUE (call ("usage", { { "kind", "plugin" }, { "value", "ZamComp" } }).isObject());
    call ("resetProfile");
    EXPECT_FALSE (ui::profileFolder().getChildFile ("usage.json").existsAsFile());
}

TEST_F (EditorHostFunctionTest, SwitchingThirdPartyPluginsReloadsTheCurrentCataloguePreset)
{
    // Has to start as false, since only a change of this preference reloads the preset and the
    // call below sets it to true.
    ui::PrefsStore::set ("builtinOnly", false);
    auto& context = editor->getContext();
    editor->switchToPreset ("basics.clean-lead-vocal");
    processor.getIntent().setCurrentPreset ("basics.clean-lead-vocal", "Clean Lead Vocal");

    // A unit the preset switches on shows whether the preset was loaded again.
    const auto* preset = findBasicPreset ("basics.clean-lead-vocal");
    ASSERT_NE (preset, nullptr);
    ASSERT_FALSE (preset->modules.empty());
    // Derives the switch's parameter id from the preset's first module; a module "comp", for
    // example, gives "comp_on".
    const auto id = juce::String (preset->modules.front()) + "_on";
    const auto* spec = findParamSpec (id);
    ASSERT_NE (spec, nullptr) << id;
    ASSERT_EQ (context.paramValue (id), 1.0) << id;
    const double presetValue = 1.0;
    // Serves as a marker. The preset sets this switch to 1, so finding 1 again after the
    // preference changes means that the preset was reloaded.
    context.setParameter (id, 0.0f);
    ASSERT_EQ (context.paramValue (id), 0.0) << id;
    call ("setPref", { { "key", "builtinOnly" }, { "value", true } });
    EXPECT_NEAR (context.paramValue (id), presetValue, 1.0e-3) << id;
    // Names the catalogue preset as current again, so the value that stays 0 below is due to the
    // unchanged preference and not to a missing preset.
    processor.getIntent().setCurrentPreset ("basics.clean-lead-vocal", "Clean Lead Vocal");

    // The same value again reloads nothing; nor does a change while a user preset is current.
    context.setParameter (id, 0.0f);
    call ("setPref", { { "key", "builtinOnly" }, { "value", true } });
    EXPECT_EQ (context.paramValue (id), 0.0);
    // Saved as a user preset, the rack is the user's own.
    ASSERT_TRUE (processor.getTextPipeline().getVoiceRules().savePresetAs ("Mine"));
    ASSERT_TRUE (editor->getPresetId().startsWith ("user."));
    // A real change this time, from true to false, yet the switch stays 0 because the current
    // preset belongs to the user.
    call ("setPref", { { "key", "builtinOnly" }, { "value", false } });
    EXPECT_EQ (context.paramValue (id), 0.0);
}

TEST_F (EditorHostFunctionTest, BusControlsClampAndRefuseBusesOutOfRange)
{
    auto& rack = processor.getHostedRack();
    // The return level stops at +6 dB, so 12 becomes 6. The send level is held between -90 and 0
    // dB, so 3 becomes 0 and -200 becomes -90. NaN is ignored and leaves the -90.
    call ("busReturn", { { "bus", 2 }, { "db", 12.0 } });
    EXPECT_EQ (rack.busReturnDb (2), 6.0f);
    call ("busSend", { { "bus", 2 }, { "db", 3.0 } });
    EXPECT_EQ (rack.busSendDb (2), 0.0f);
    call ("busSend", { { "bus", 2 }, { "db", -200.0 } });
    EXPECT_EQ (rack.busSendDb (2), -90.0f);
    call ("busSend", { { "bus", 2 }, { "db", std::numeric_limits<double>::quiet_NaN() } });
    EXPECT_EQ (rack.busSendDb (2), -90.0f);

    call ("busMute", { { "bus", 3 }, { "on", true } });
    // Buses 8 and -1 lie outside the range, yet the call with -1 still answers with the usual
    // array.
    call ("busMute", { { "bus", 8 }, { "on", true } });
    const auto listing = call ("busSolo", { { "bus", -1 }, { "on", true } });
    EXPECT_TRUE (listing.isArray());

    const auto added = call ("addToBus", { { "bus", 8 }, { "id", "anything" } });
    EXPECT_FALSE ((bool) added["ok"]);
    EXPECT_EQ (added["error"].toString(), "Bad bus");
    // A refused call still carries the whole answer, with -1 as the slot and the current slot
    // list.
    EXPECT_EQ ((int) added["slot"], -1);
    EXPECT_TRUE (added["slots"].isArray());

    const auto missing = call ("load", { { "slot", 0 }, { "id", "no.such.plugin" } });
    EXPECT_FALSE ((bool) missing["ok"]);
    EXPECT_TRUE (missing["error"].toString().isNotEmpty());
    // The load into slot 0 has just failed, so there is no plug-in whose parameter could be set.
    EXPECT_FALSE ((bool) call ("hostedFaceSet", { { "slot", 0 }, { "key", "x" }, { "value", 1.0 } }));
    EXPECT_TRUE ((bool) call ("robotFrame"));
    EXPECT_TRUE ((bool) call ("busFaceSize", { { "w", 100 }, { "h", 5000 } }));

    auto* rect = new juce::DynamicObject();
    rect->setProperty ("x", 10.4);
    rect->setProperty ("y", 20.6);
    rect->setProperty ("w", 100);
    rect->setProperty ("h", 50);
    rect->setProperty ("robot", true);
    EXPECT_TRUE ((bool) call ("overlay", { { "rects", juce::Array<juce::var> { juce::var (rect), "junk" } } }));
    ASSERT_EQ (editor->getOverlayRects().size(), 1);
    // Coordinates are rounded, not cut off: 10.4 becomes 10 and 20.6 becomes 21. The "junk" entry
    // is skipped, which leaves one rectangle.
    EXPECT_EQ (editor->getOverlayRects()[0], juce::Rectangle<int> (10, 21, 100, 50));
}

TEST_F (EditorHostFunctionTest, ARealPluginLoadsByIdAndItsFaceLandsOnTheShownValue)
{
    // The page draws the plug-in's Attack (0.1 to 100 ms) on a scale from 0 to 100: its own
    // arithmetic misses the plug-in's halfway value, and the plug-in's own text conversion finds it.
    auto* catalog = host::PluginCatalog::shared();
    auto& rack = processor.getHostedRack();
    ASSERT_TRUE (zamPluginsInstalled ({ zamPlugin ("ZamComp") }));
    juce::PluginDescription description;
    ASSERT_NE (loadVst3 (zamPlugin ("ZamComp"), description), nullptr);
    catalog->list.addType (description);
    const auto loaded = call ("load", { { "slot", 2 }, { "id", description.createIdentifierString() } });
    ASSERT_TRUE ((bool) loaded["ok"]) << loaded["error"].toString();
    // A successful load still has an error field, with an empty text in it.
    EXPECT_EQ (loaded["error"].toString(), "");
    ASSERT_TRUE (loaded["slots"].isArray());
    EXPECT_TRUE (juce::JSON::toString (loaded["slots"]).contains (description.name));

    auto* instance = rack.slotInstance (2);
    ASSERT_NE (instance, nullptr);
    juce::AudioProcessorParameter* curved = nullptr;
    for (auto* parameter : instance->getParameters())
        if (parameter->getName (32) == "Attack")
            curved = parameter;
    ASSERT_NE (curved, nullptr);
    const double low = 0.0, high = 100.0;
    // Takes the text the plug-in shows at its halfway position and drops the unit. Halfway between
    // 0.1 and 100 is 50.05, which on the page's scale from 0 to 100 gives 50.05 / 100 = 0.5005.
    // That is 0.0005 off, more than the tolerance of 0.0001 used below, so plain scaling would
    // fail the check.
    const double shownHalf = curved->getText (0.5f, 32).retainCharacters ("-0123456789.").getDoubleValue();

    // The parameter id is only available on JUCE's hosted parameter class, hence the cast.
    auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (curved);
    ASSERT_NE (withId, nullptr);
    const auto key = withId->getParameterID();
    const auto set = call ("hostedFaceSet", { { "slot", 2 }, { "key", key }, { "value", shownHalf }, { "min", low }, { "max", high } });
    EXPECT_TRUE ((bool) set);
    EXPECT_NEAR (curved->getValue(), 0.5f, 1.0e-4f); // the page's own arithmetic gives 0.5005

    // Asks for one key that exists and one that does not; the unknown key is left out of the
    // values and does not fail the call.
    const auto face = call ("hostedFaceGet", { { "slot", 2 }, { "keys", juce::Array<juce::var> { key, "missing" } } });
    EXPECT_NEAR ((double) face["values"][juce::Identifier (key)]["norm"], 0.5, 1.0e-4);
    EXPECT_FALSE (face["values"].hasProperty ("missing"));
    // The face shows the plug-in's name without a trailing part in brackets, so the expected text
    // is cut at the first " (".
    EXPECT_EQ (face["effect"].toString(), description.name.upToFirstOccurrenceOf (" (", false, false).trim());
    EXPECT_FALSE ((bool) face["bypassed"]);

    // Equal ends set the start of the range.
    EXPECT_TRUE ((bool) call ("hostedFaceSet", { { "slot", 2 }, { "key", key }, { "value", 3.0 }, { "min", 1.0 }, { "max", 1.0 }, { "discrete", true } }));
    // Scaling 3.0 into a range from 1 to 1 would mean dividing 2 by 0, so this case needs a fixed
    // result, which is 0.
    EXPECT_EQ (curved->getValue(), 0.0f);

    call ("clear", { { "slot", 2 } });
    EXPECT_EQ (rack.slotInstance (2), nullptr);
}

} // namespace zarvik::test
