/*
 * Checks how spoken requests about delays and reverbs become changes to hosted plug-ins.
 * parseTimeEffectEdit turns the text into an edit with a kind, a target and a value, or into void
 * when the request belongs elsewhere. runTimeEffectRequest goes the whole way from the text to a
 * worded reply and leaves no turn open, while applyTimeEffectEdit applies one edit to a given slot
 * and leaves the turn to its caller. The scripted plug-ins show their values through small text
 * functions, so the expected replies can be worked out exactly from the 0..1 values.
 */
#include "ChainHostEnv.h"

#include "host/HostedTestPlugins.h"

using namespace zarvik;
using test::ScriptedParam;
using test::ShownParam;

namespace
{
// Maps 0..1 onto 1..2000 ms with one decimal: 0.2 shows as 400.8. To start from a chosen time,
// invert it as (ms - 1) / 1999.
juce::String millis (float v)
{
    return juce::String (1.0 + 1999.0 * (double) v, 1);
}

juce::String percent (float v)
{
    return juce::String (100.0 * (double) v, 1);
}

// Gives both outcomes as text so that one table column can hold them. The JSON keeps its keys in
// the order set, so the comparison also fixes the order kind, what, value, mode.
juce::String editText (const juce::var& edit)
{
    return edit.isObject() ? juce::JSON::toString (edit, true) : juce::String ("void");
}

class TimeEffects : public test::ChainHostEnv
{
protected:
    void SetUp() override
    {
        ChainHostEnv::SetUp();
        // With glides on, a value reaches its target over several timer ticks. These tests read
        // the shown text right after the change, so it has to land at once.
        host->glidesEnabled = false;
        // Built-in reverb off, so requests are the hosted plug-ins' to take.
        if (const char* verbOn = host::moduleEnableParam ("verb"))
            params.setPlain (verbOn, 0.0f);
    }

    // Fills a slot with a delay that has free time, tempo sync and a stereo mode. The ASSERT
    // inside leaves only this helper when loading fails; the calling test carries on with whatever
    // the slot holds.
    void loadDelay (int slot)
    {
        // The order fixes the indices used with shown(): 0 is the time, 1 the sync. Stepped
        // controls spread their options over 0..1, so "1/8D", third of four, sits at 2/3, as 2/3 *
        // 3 rounds to 2. The ducking control stands before the real mix and has "Mix" in its name
        // too, so a search that took the first match would pick the wrong one.
        ASSERT_TRUE (load (slot, shownPlugin ("Test Delay (Maker)", { { "time", "Time", "ms", millis, 0.2f },
                                                                       { "sync", "Sync", "", [] (float v) { return v < 0.5f ? juce::String ("Free") : "Host"; }, 0.0f, 2 },
                                                                       { "div", "Division", "", [] (float v) { return juce::StringArray { "1/4", "1/8", "1/8D", "1/16" }[juce::roundToInt (v * 3.0f)]; }, 0.0f, 4 },
                                                                       { "fb", "Feedback", "%", percent, 0.3f },
                                                                       { "duck", "Duck Mix", "%", percent, 0.5f },
                                                                       { "mix", "Mix", "%", percent, 0.5f },
                                                                       { "mode", "Stereo Mode", "", [] (float v) { return juce::StringArray { "Mono", "Stereo", "Ping-Pong" }[juce::roundToInt (v * 2.0f)]; }, 0.0f, 3 } })));
    }

    void loadVerb (int slot)
    {
        // Index 1 is the pre-delay, 2 the size and 3 the mix. The decay runs from 0.1 to 10 s and
        // the pre-delay from 0 to 200 ms.
        ASSERT_TRUE (load (slot, shownPlugin ("Test Verb", { { "decay", "Decay", "s", [] (float v) { return juce::String (0.1 + 9.9 * (double) v, 2); }, 0.2f },
                                                             { "pre", "Pre Delay", "ms", [] (float v) { return juce::String (200.0 * (double) v, 1); }, 0.1f },
                                                             { "size", "Size", "%", percent, 0.5f },
                                                             { "mix", "Mix", "%", percent, 0.3f } })));
    }

    // Runs a whole request and checks that no turn is left open, whether the request was carried
    // out, refused or passed on as void.
    juce::var run (const juce::String& request)
    {
        auto result = host->runTimeEffectRequest (request);
        EXPECT_FALSE (host->isTurnOpen()) << request;
        return result;
    }

    // A void result or one without a reply gives an empty string, so it can be compared without a
    // check first.
    static juce::String replyOf (const juce::var& result) { return result.getProperty ("reply", {}).toString(); }
};
} // namespace

TEST (TimeEffectEdits, UtterancesParseIntoEditsOrNothing)
{
    // Values are brought to the unit of their target: a decay of 2500 ms becomes 2.5 s, and a bare
    // number takes % for feedback and ms for pre-delay. "+" and "-" stand for a direction without
    // a number, and "!" asks for a mode to be left. A mode named beside another edit goes into its
    // own "mode" key. Adding, deleting, muting, presets and sends give void, and so do
    // contradictory words such as "more and less".
    const struct { const char* text; const char* edit; } cases[] = {
        { "make the delay ping pong", R"({"kind": "Delay", "what": "mode", "value": "pingpong"})" },
        { "turn off the ping pong on the delay", R"({"kind": "Delay", "what": "mode", "value": "!pingpong"})" },
        { "stop the ping pong delay", R"({"kind": "Delay", "what": "mode", "value": "!pingpong"})" },
        { "mono delay", R"({"kind": "Delay", "what": "mode", "value": "mono"})" },
        { "delay feedback forty percent", R"({"kind": "Delay", "what": "feedback", "value": "40%"})" },
        { "delay feedback 35", R"({"kind": "Delay", "what": "feedback", "value": "35%"})" },
        { "delay time half a second", R"({"kind": "Delay", "what": "time", "value": "500 ms"})" },
        { "delay 250ms", R"({"kind": "Delay", "what": "time", "value": "250 ms"})" },
        { "reverb decay 2500 ms", R"({"kind": "Reverb", "what": "decay", "value": "2.5 s"})" },
        { "reverb decay three seconds", R"({"kind": "Reverb", "what": "decay", "value": "3 s"})" },
        { "reverb pre-delay 20", R"({"kind": "Reverb", "what": "predelay", "value": "20 ms"})" },
        { "longer reverb", R"({"kind": "Reverb", "what": "decay", "value": "+"})" },
        { "longer delay", R"({"kind": "Delay", "what": "time", "value": "+"})" },
        { "louder reverb", R"({"kind": "Reverb", "what": "amount", "value": "+"})" },
        { "turn down the reverb", R"({"kind": "Reverb", "what": "amount", "value": "-"})" },
        { "reverb and delay mix 20%", R"({"kind": "Reverb", "what": "mix", "value": "20%"})" },
        { "dotted eighth delay", R"({"kind": "Delay", "what": "note", "value": "1/8d"})" },
        { "ping pong eighth note delay", R"({"kind": "Delay", "what": "note", "value": "1/8", "mode": "pingpong"})" },
        { "dotted eighth delay with more feedback", R"({"kind": "Delay", "what": "feedback", "value": "+"})" },
        { "delay feedback 30% in stereo", R"({"kind": "Delay", "what": "feedback", "value": "30%", "mode": "stereo"})" },
        { "make the reverb darker!", R"({"kind": "Reverb", "what": "shape", "value": "make the reverb darker"})" },
        { "add ping pong to the delay", "void" },
        { "add a delay", "void" },
        { "delete the reverb", "void" },
        { "mute the delay", "void" },
        { "reverb preset hall", "void" },
        { "the delay send", "void" },
        { "the delay", "void" },
        { "reverb size more and less", "void" },
        { "a longer compressor", "void" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (editText (host::parseTimeEffectEdit (c.text)), c.edit) << c.text;
}

TEST_F (TimeEffects, NoteModeAndTimeEditsSwitchTempoSyncOnADelay)
{
    loadDelay (0);
    // The delay starts with its sync on "Free". A note value has no effect on a free-running
    // delay, so the edit must also move the sync to "Host".
    const auto note = run ("dotted eighth delay");
    // The reply drops the "(Maker)" part of the plug-in's name, whereas the errors further down
    // keep it.
    EXPECT_EQ (replyOf (note), "I set Test Delay's Division to 1/8D.");
    EXPECT_EQ (shown (0, 1).getCurrentValueAsText(), "Host");
    // The fallback "x" tells a bus that is present but empty, as for an inline plug-in, from a
    // missing property.
    EXPECT_EQ (note.getProperty ("bus", "x").toString(), "");

    EXPECT_EQ (replyOf (run ("make the delay ping pong")), "I set Test Delay's Stereo Mode to Ping-Pong.");
    // Leaving ping-pong lands on Mono here, although the control also offers Stereo.
    EXPECT_EQ (replyOf (run ("turn off the ping pong on the delay")), "I set Test Delay's Stereo Mode to Mono.");

    // The reverse of the note edit: a time in milliseconds needs the sync back on "Free".
    const auto time = run ("delay time 300 ms");
    EXPECT_EQ (replyOf (time), "I set Test Delay's Time to 300.0 ms.");
    EXPECT_EQ (shown (0, 1).getCurrentValueAsText(), "Free");

    // One request, two changes: the feedback is the main edit, and the mode follows in the same
    // sentence of the reply and in its own two properties.
    const auto withMode = run ("delay feedback 40% in stereo");
    EXPECT_EQ (replyOf (withMode), "I set Test Delay's Feedback to 40.0 % and its Stereo Mode to Stereo.");
    EXPECT_EQ (withMode.getProperty ("mode_param", {}).toString(), "Stereo Mode");
    EXPECT_EQ (withMode.getProperty ("mode_value", {}).toString(), "Stereo");

    // The mix never takes a ducking control.
    EXPECT_EQ (host->applyTimeEffectEdit (0, "mix", "20%").getProperty ("param", {}).toString(), "Mix");
    // A refusal lists the options the control really has. The slot in these direct calls counts
    // from 0, and the error for an empty slot repeats that number as it is.
    EXPECT_EQ (errorOf (host->applyTimeEffectEdit (0, "note", "1/32")), "Test Delay (Maker)'s Division has no 1/32 (it has 1/4, 1/8, 1/8D, 1/16)");
    EXPECT_EQ (errorOf (host->applyTimeEffectEdit (0, "mode", "dual")), "Test Delay (Maker) has no dual mode (its Stereo Mode has Mono, Stereo, Ping-Pong)");
    EXPECT_EQ (errorOf (host->applyTimeEffectEdit (0, "wobble", "1")), "Test Delay (Maker) has no wobble parameter");
    EXPECT_EQ (errorOf (host->applyTimeEffectEdit (9, "mix", "1")), "Slot 9 is empty");
    // These direct calls bypass run(), so the test closes the turn itself.
    host->endTurn ({});
}

TEST_F (TimeEffects, AModeErrorAfterTheMainChangeEndsTheReply)
{
    ASSERT_TRUE (load (1, shownPlugin ("Plain Delay", { { "fb", "Feedback", "%", percent, 0.3f } })));
    // The feedback change stands although the mode cannot be set: the reply states it first and
    // adds the refusal as a second sentence.
    EXPECT_EQ (replyOf (run ("delay feedback 30% mono")), "I set Plain Delay's Feedback to 30.0 %. Plain Delay has no ping-pong / stereo mode.");
    // When the main edit itself fails there is nothing to report before it, so error and reply
    // carry the same text.
    const auto missing = run ("delay time 300 ms");
    EXPECT_EQ (errorOf (missing), "Plain Delay has no time parameter");
    EXPECT_EQ (replyOf (missing), "Plain Delay has no time parameter");
}

TEST_F (TimeEffects, NumbersThatGoTheWrongWayFollowTheWords)
{
    loadDelay (0);
    shown (0, 0).setValue (399.0f / 1999.0f); // 400.0 ms
    // The rows build on one another. "Longer" with 300 ms would shorten a delay of 400 ms, so the
    // word wins and the time becomes 400 * 1.3 = 520. "Shorter" with 900 ms would lengthen it, so
    // it becomes 520 * 0.75 = 390. Without a direction word the number is taken as given.
    const struct { const char* request; const char* shown; } cases[] = {
        { "make the delay longer, 300 ms", "520.0 ms" },
        { "make the delay shorter, 900 ms", "390.0 ms" },
        { "delay time 250 ms", "250.0 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (run (c.request).getProperty ("value", {}).toString(), c.shown) << c.request;

    // With an up word, a current 0 and a number of 0 the value set is 1.
    loadVerb (2);
    shown (2, 1).setValue (0.0f);
    // The edit below carries just "0 ms"; the up word comes from the request of the open turn, so
    // this text is part of the test.
    host->beginTurn ("more pre delay 0");
    EXPECT_EQ (host->applyTimeEffectEdit (2, "predelay", "0 ms").getProperty ("value", {}).toString(), "1.0 ms");
    host->endTurn ({});
}

TEST_F (TimeEffects, RelativeStepsAndAmountsOnABus)
{
    loadVerb (2);
    host->beginTurn ("steps");
    // Close to the top on purpose: a step up would pass the end of the range, so the value has to
    // stop at 100 %. The next check does the same at the bottom.
    shown (2, 2).setValue (0.95f);
    EXPECT_EQ (host->applyTimeEffectEdit (2, "size", "+").getProperty ("value", {}).toString(), "100.0 %");
    shown (2, 2).setValue (0.05f);
    EXPECT_EQ (host->applyTimeEffectEdit (2, "size", "-").getProperty ("value", {}).toString(), "0.0 %");
    // Inline, an amount is a mix step.
    EXPECT_EQ (host->applyTimeEffectEdit (2, "amount", "+").getProperty ("value", {}).toString(), "40.0 %");
    host->endTurn ({});

    // From here on the reverb sits on bus 1, and an amount no longer means its mix but the send
    // level of that bus.
    rack.setBus (2, 1);
    rack.busName[1] = "Reverb";
    rack.setBusSendDb (1, -12.0f);
    // One step is 3 dB: up from -12 to -9, then down to -12 again with the next request.
    const auto louder = run ("louder reverb");
    EXPECT_EQ (replyOf (louder), "I set Test Verb's send to -9.0 dB.");
    EXPECT_EQ (louder.getProperty ("bus", {}).toString(), "Reverb Bus");
    EXPECT_EQ (replyOf (run ("turn down the reverb")), "I set Test Verb's send to -12.0 dB.");
    // The mix still shows the 40.0 from the inline step, so neither bus request touched it.
    EXPECT_EQ (shown (2, 3).getCurrentValueAsText(), "40.0");

    // Undoes just the last request, the one that turned the reverb down, so the send returns to -9
    // and not to the -12 set at the start.
    host->undoLastTurn();
    EXPECT_FLOAT_EQ (rack.busSendDb (1), -9.0f);
}

TEST_F (TimeEffects, RequestsThatAreNotHeldHereGiveVoidAndLeaveNoTurn)
{
    // Void means that the request is not answered here; a refusal would come back as an object
    // with an error.
    EXPECT_TRUE (run ("add a delay").isVoid());
    // No hosted delay and none can be added yet.
    EXPECT_TRUE (run ("delay feedback 30%").isVoid());
    // The built-in reverb is on and no hosted one exists: it takes the request.
    params.setPlain (host::moduleEnableParam ("verb"), 1.0f);
    EXPECT_TRUE (run ("longer reverb").isVoid());
    loadVerb (3);
    // A hosted reverb is loaded now, yet in built-in mode the request is still passed on.
    ui::PrefsStore::set ("builtinOnly", true);
    EXPECT_TRUE (run ("longer reverb").isVoid());
    // Must be cleared before the next request, which would otherwise give void as well.
    ui::PrefsStore::set ("builtinOnly", false);
    EXPECT_TRUE (host->getTurns().empty());

    // The built-in reverb is still on, but with a hosted one loaded and built-in mode off the
    // hosted one is asked. It has decay, pre-delay, size and mix but no tone control, so the
    // shaping request ends in an error.
    const auto shaped = run ("make the reverb darker");
    EXPECT_EQ (errorOf (shaped), replyOf (shaped));
    EXPECT_TRUE (replyOf (shaped).startsWith ("Test Verb has no controls left to make it dark")) << replyOf (shaped);
}

TEST_F (TimeEffects, ZamPluginsTakeTheEditsTheirControlsAllow)
{
    // This test works on real plug-ins, so it fails here when they are not installed.
    ASSERT_TRUE (test::zamPluginsInstalled ({ test::zamPlugin ("ZamVerb"), test::zamPlugin ("ZamDelay") }));
    ASSERT_TRUE (test::installVst3 (rack, 4, test::zamPlugin ("ZamDelay")));
    ASSERT_TRUE (test::installVst3 (rack, 5, test::zamPlugin ("ZamVerb")));

    // The number is the plug-in's own text, six decimals included, and not one formatted by the
    // host.
    EXPECT_EQ (replyOf (run ("delay time 300 ms")), "I set ZamDelay's Time to 300.000000 ms.");
    // Its feedback shows a fraction: forty percent is 0.4 of it, not its top.
    EXPECT_EQ (replyOf (run ("delay feedback forty percent")), "I set ZamDelay's Feedback to 0.400000.");
    EXPECT_EQ (replyOf (run ("make the delay ping pong")), "ZamDelay has no ping-pong / stereo mode");
    // The closest control for a note value is an on/off sync without divisions, so the error lists
    // its two values.
    EXPECT_EQ (replyOf (run ("eighth note delay")), "ZamDelay's Sync BPM has no 1/8 (it has 0.000000, 1.000000)");
    // The plug-in shows six decimals of a float: the last may not land on zero.
    EXPECT_TRUE (replyOf (run ("reverb mix 30%")).startsWith ("I set ZamVerb's Wet / Dry to 30.0000"));
    EXPECT_EQ (replyOf (run ("longer reverb")), "ZamVerb has no decay parameter");
}
