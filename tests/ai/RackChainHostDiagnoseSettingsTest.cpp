/*
 * Checks two parts of the host that answer in plain text: the diagnosis of a noise or distortion
 * complaint, and the changing of settings by key, label or phrase. The diagnosis tests start from
 * a rack with its modules off and switch on one cause after another, comparing the exact
 * sentences. The settings tests send loosely typed values through setSetting and read back what
 * was stored, either in the preferences or, for the processing mode, in the processor. The last
 * test calls the phrase parser directly, without a host.
 */
#include "ChainHostEnv.h"

#include "ai/ChainSettings.h"

using namespace zarvik;

namespace
{
// Starts with every switchable module off, so a cause shows up only after the test has created it.
class Diagnosis : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        for (const auto& row : moduleInfos())
            if (row.enableParam != nullptr)
                params.setPlain (row.enableParam, 0.0f);
        // A long release keeps the fast-release cause out of the lists until a test sets a short
        // one; 10 ms is enough to bring it up.
        params.setPlain ("tlim_release", 400.0f);
    }

    // Collects the reasons in the order the diagnosis reports them. The result must hold a
    // "causes" array, since getArray gives null for anything else and is dereferenced here.
    juce::StringArray whys (const juce::var& result)
    {
        juce::StringArray texts;
        for (const auto& c : *result["causes"].getArray())
            texts.add (c["why"].toString());
        return texts;
    }
};

// Adds nothing to the base; it gives the settings tests a suite of their own without the module
// set-up above.
class Settings : public test::ChainHostEnv
{
};
} // namespace

TEST_F (Diagnosis, NoiseWordsAndTheNoiseReductionCheck)
{
    // Words are matched as parts of the text and without regard to case: "roomy" counts through
    // "room" and "human" through "hum".
    for (const char* text : { "there is a hum in the room", "roomy", "human", "HISS" })
        EXPECT_EQ (host->diagnose (text)["problem"].toString(), "noise") << text;
    // A complaint with no noise word, even an empty one, is treated as distortion.
    for (const char* text : { "it sounds bad", "" })
        EXPECT_EQ (host->diagnose (text)["problem"].toString(), "distortion") << text;

    // The set-up has turned gate_on off, which is itself the cause found here. The fix lists
    // parameter and value pairs to apply later, with the values as text.
    const auto result = host->callTool ("diagnose", args ({ { "problem", "hiss" } }));
    EXPECT_EQ (juce::JSON::toString (result, true),
               R"({"problem": "noise", "causes": [{"unit": "Noise Reduction", "why": "Noise Reduction is off", "fix": [{"param": "gate_on", "value": "1"}, )"
               R"({"param": "fx_gate_suppression", "value": "80"}, {"param": "fx_gate_aggressive", "value": "80"}, {"param": "fx_gate_mix", "value": "100"}]}], )"
               R"("reply": "That noise is coming from here: Noise Reduction is off. Want me to fix it?"})");
    EXPECT_FALSE (host->isTurnOpen()); // read-only

    // With the gate on no cause is left, and the reply changes to advice about the recording. That
    // advice depends on the kind of problem, as the next two checks show.
    params.setPlain ("gate_on", 1.0f);
    EXPECT_EQ (host->diagnose ("hiss")["reply"].toString(),
               "Nothing in the rack is adding noise. It's most likely the recording itself: turn on Noise Reduction in the header, or record a little closer to the mic with the room quieter.");
    EXPECT_EQ (host->diagnose ("crunchy")["reply"].toString(),
               "Nothing in the rack is pushing it into distortion. It's most likely the input: turn your mic or interface gain down until the loudest parts peak around -6 dB.");
}

TEST_F (Diagnosis, ChecksAreStrictAndTheirTextsFormatted)
{
    // Takes the noise reduction cause out of the way, so the noise lists below hold just what this
    // test sets up.
    params.setPlain ("gate_on", 1.0f);
    params.setPlain ("tlim_on", 1.0f);
    // Exactly -9 dB is still accepted, and -9.5 is reported. The amount in the text is the
    // threshold with its sign turned round.
    params.setPlain ("tlim_threshold", -9.0f);
    EXPECT_EQ (host->diagnose ("distorted")["causes"].size(), 0);
    params.setPlain ("tlim_threshold", -9.5f);
    EXPECT_EQ (whys (host->diagnose ("distorted")), juce::StringArray ("KIV Limiter is limiting 9.5 dB"));
    EXPECT_EQ (whys (host->diagnose ("noise")), juce::StringArray ("KIV Limiter is pushing 9.5 dB, so the quiet parts and the noise come up"));

    params.setPlain ("distress_on", 1.0f);
    // The parameter counts from zero, so 2 is shown as Dist 3 and 1 as Dist 2.
    params.setPlain ("distress_audio", 2.0f);
    params.setPlain ("demon_on", 1.0f);
    params.setPlain ("demon_growl", 0.42f);
    const auto three = host->diagnose ("distorted");
    EXPECT_EQ (whys (three), juce::StringArray ("KIV Limiter is limiting 9.5 dB", "the Distress AUDIO switch is on Dist 3 (added harmonics)",
                                                "the Demon's GROWL is at 42 %"));
    // The result holds all three causes, but the spoken reply stops after the first two to stay
    // short.
    EXPECT_EQ (three["reply"].toString(),
               "Here's what's distorting it: KIV Limiter is limiting 9.5 dB; and the Distress AUDIO switch is on Dist 3 (added harmonics). Want me to fix it?");
    params.setPlain ("distress_audio", 1.0f);
    EXPECT_TRUE (whys (host->diagnose ("distorted")).contains ("the Distress AUDIO switch is on Dist 2 (added harmonics)"));

    params.setPlain ("tlim_release", 10.0f);
    EXPECT_TRUE (whys (host->diagnose ("distorted")).contains ("KIV Limiter's release is very fast (10.0 ms), which distorts low notes"));
    // Shown with one decimal, so 8.26 reads as 8.3. The Distress is still switched on from further
    // up.
    params.setPlain ("distress_input", 8.26f);
    EXPECT_TRUE (whys (host->diagnose ("noise")).contains ("the Distress is squashing hard (INPUT 8.3), which pulls the room noise up"));
}

//==============================================================================
TEST_F (Settings, KeysAndLabelsFindTheirRows)
{
    // These sizes are fixed on purpose: a row added to the table or to the defaults has to be
    // matched here.
    EXPECT_EQ (host::settingsTable().size(), 19u);
    EXPECT_EQ (host::settingDefaults().size(), 18u);
    // The position in the table is checked too: the processing mode must stay the fourth row.
    // Choices are joined with a bar.
    EXPECT_EQ (host::settingsTableJson()[3]["values"].toString(), "live|mixing");
    // Spaces, underscores and capitals do not matter, and the visible label works as well as the
    // key.
    for (const char* key : { "low cpu", "Low_CPU", "lowcpu", "Low-CPU mode" })
    {
        const auto result = host->setSetting (key, true);
        EXPECT_EQ (result["setting"].toString(), "lowCpu") << key;
    }
    const auto unknown = host->setSetting ("volume", 3);
    EXPECT_TRUE (errorOf (unknown).startsWith ("Unknown setting 'volume'. Settings: [{\"key\": \"lowCpu\""));
}

TEST_F (Settings, NumbersChoicesAndBooleans)
{
    // A scale of 120 is read as percent and stored as 1.2, while 2.5 and 3 are read as factors and
    // held at 1.5. History lengths are rounded and have a floor of 10. Text may carry extra words:
    // "-18 dB" gives the number, and "low or high" gives the first choice. An unclear switch value
    // ends as false and not as an error.
    const struct { const char* key; juce::var value; juce::var stored; } cases[] = {
        { "uiScale", 120, 1.2 },          { "uiScale", 2.5, 1.5 },    { "uiScale", 3, 1.5 },          { "uiScale", "125%", 1.25 },
        { "undoHistory", 5, 10 },         { "undoHistory", 87.6, 88 }, { "defaultVerbSendDb", "-18 dB", -18.0 },
        { "aiConfidence", "medium please", "medium" }, { "aiConfidence", "low or high", "low" }, { "talkPills", "on", true },
        { "talkPills", "nonsense", false }, { "pillCount", "nan", 3 },
    };
    for (const auto& c : cases)
    {
        const auto result = host->setSetting (c.key, c.value);
        ASSERT_FALSE (result.hasProperty ("error")) << c.key << " " << errorOf (result);
        const auto stored = ui::PrefsStore::get (c.key, {});
        // Fractions are compared with a tolerance and everything else exactly. The type of the
        // expected value decides which.
        if (c.stored.isDouble())
            EXPECT_NEAR ((double) stored, (double) c.stored, 1e-9) << c.key << " " << c.value.toString();
        else
            EXPECT_EQ (stored, c.stored) << c.key << " " << c.value.toString();
    }
    // The loop cannot see this, because a var holding 88 equals one holding 88.0. The history
    // length must be stored as a whole number.
    EXPECT_TRUE (ui::PrefsStore::get ("undoHistory", {}).isInt());
    // Unlike a switch, a choice that matches none of the allowed words is refused, and the error
    // lists them.
    EXPECT_EQ (errorOf (host->setSetting ("presetLoad", "last")), "After loading a preset show takes one of: first, keep, drawer");
    EXPECT_EQ (errorOf (host->setSetting ("processingMode", "fast")), "Processing mode takes one of: live, mixing");
}

TEST_F (Settings, ChangesAreRecordedOnceAndUndone)
{
    // Fixes the starting value, so that "before" in the result and the value after the undo are
    // known.
    ui::PrefsStore::set ("talkPills", false);
    host->beginTurn ("pills on, then mixing");
    const auto first = host->setSetting ("talkPills", true);
    EXPECT_EQ (juce::JSON::toString (first, true),
               R"({"ok": true, "setting": "talkPills", "label": "Suggestion pills", "before": false, "value": true, "undo": "History > Undo, or say 'undo'"})");
    // Changes the same setting twice more within the turn. Each step gets its own line in the
    // entry, which puts the processing mode at index 3.
    host->setSetting ("talkPills", "off");
    host->setSetting ("talkPills", "on");
    host->setSetting ("processing mode", "mixing");
    EXPECT_EQ (processor.mode, "mixing");
    EXPECT_TRUE (ui::PrefsStore::get ("processingMode", {}).isVoid()); // never in prefs.json
    const auto entry = host->endTurn ("Done.");
    EXPECT_EQ (entry["changes"][0].toString(), "Suggestion pills: off -> on");
    EXPECT_EQ (entry["changes"][3].toString(), "Processing mode: live -> mixing");
    // Four changes but two records, one per setting, so the undo goes straight to the value from
    // before the turn.
    EXPECT_EQ (host->getTurns().back().settingChanges.size(), 2u);

    host->undoLastTurn();
    // The fallback is true, so a value that had been removed instead of restored would fail here.
    EXPECT_FALSE ((bool) ui::PrefsStore::get ("talkPills", true));
    EXPECT_EQ (processor.mode, "live");
}

TEST (SettingPhrases, TheTableOfPhrases)
{
    // "Animations" is the opposite of the setting it maps to, so turning them off stores true for
    // reduceMotion. A bare name such as "low cpu" is not an order and is left alone, while "enable
    // low-cpu mode!" is one, with capitals and closing punctuation ignored.
    const struct { const char* text; bool recognised; const char* key; juce::var value; } cases[] = {
        { "turn off animations", true, "reduceMotion", true },      { "turn on animations", true, "reduceMotion", false },
        { "stop asking first", false, "", {} },                     { "ask me before you change things", true, "aiAutoApply", false },
        { "don't ask first", true, "aiAutoApply", true },           { "switch to live mode", true, "processingMode", "live" },
        { "Mixing mode.", true, "processingMode", "mixing" },       { "show the pills", true, "talkPills", true },
        { "low cpu", false, "", {} },                               { "enable low-cpu mode!", true, "lowCpu", true },
        { "turn on auto tune low latency", true, "autotuneLowLatency", true }, { "low latency on", false, "", {} },
        { "hide the cover art", true, "presetCovers", false },      { "use the event log", true, "hostEventLog", true },
        { "turn on auto apply", true, "aiAutoApply", true },        { "reduce motion on", true, "reduceMotion", true },
        { "what time is it", false, "", {} },
    };
    for (const auto& c : cases)
    {
        juce::String key, label;
        juce::var value;
        EXPECT_EQ (host::parseSettingPhrase (c.text, key, value, label), c.recognised) << c.text;
        // For a phrase that is not recognised only the return value counts; the outputs are not
        // looked at.
        if (c.recognised)
        {
            EXPECT_EQ (key, c.key) << c.text;
            EXPECT_EQ (value, c.value) << c.text;
        }
    }
}
