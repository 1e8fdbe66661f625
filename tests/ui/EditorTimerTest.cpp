/*
 * Checks what follows a finished text turn: its lines in the chat history file, the cache key of
 * its spoken reply, the summary of its edits for the page, and the editor timer that brings turns
 * into file and push. The first tests call the ui functions directly with hand-built entries,
 * turns and change sets. The EditorBridgeTest ones submit or log a turn, call timerCallback()
 * themselves and then read the snapshot and the file. A turn reaches the file only if it ends
 * while an editor is open and the timer runs afterwards.
 */
#include "processor/ChangeDescriptions.h"
#include "processor/ZarvikProcessor.h"
#include "support/EditorTesting.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/ChatHistory.h"
#include "ui/EditorReplies.h"
#include "ui/PlimFxEditor.h"
#include "ui/SpeechText.h"
#include "ui/UiContext.h"

#include <gtest/gtest.h>

#include <regex>

namespace zarvik::test
{
namespace
{
// The parameter is not read. It makes the caller hold a TempHome, without which the path would not
// point into the temporary home.
juce::File chatTestFile (const TempHome&)
{
    return ui::chatHistoryFile();
}

juce::var parsedFile (const juce::File& file)
{
    return juce::JSON::parse (file.loadFileAsString());
}

/** The 64-bit string hash as the cache key rule spells it out. */
juce::String expectedHash (const juce::String& text)
{
    // Each character multiplies the sum by 101 and adds its code, wrapping at 64 bits: "ab" gives
    // 97 * 101 + 98 = 9895. The loop steps over whole characters, not UTF-8 bytes.
    std::uint64_t hash = 0;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        hash = hash * 101u + (std::uint64_t) p.getAndAdvance();
    // The sum is printed as a signed number, so a hash with its top bit set starts with a minus
    // sign inside the key.
    return juce::String ((juce::int64) hash);
}

// Text and reply are fixed because the summary tests depend on the rule, the flags, the change set
// and the operations; each operation becomes a request without arguments.
ai::TextPipeline::Turn turnOf (const char* ruleId, bool ok, bool changed, const char* changeSetId, std::vector<ai::RequestOp> ops = {})
{
    ai::TextPipeline::Turn turn;
    turn.text = "a request";
    turn.reply = "A reply.";
    turn.ruleId = ruleId;
    turn.ok = ok;
    turn.changed = changed;
    turn.changeSetId = changeSetId;
    for (const auto op : ops)
        turn.requests.push_back (ai::Request (op, {}));
    return turn;
}
} // namespace

//==============================================================================
TEST (ChatHistory, IsCappedAtFiveHundredEntriesAndSurvivesAReopen)
{
    TempHome home;
    const auto file = chatTestFile (home);
    // A missing file loads as an empty array and not as a void value, so getArray() can be used at
    // once.
    EXPECT_TRUE (ui::loadChatHistory (file).getArray()->isEmpty());
    EXPECT_EQ (file, TempHome::appData().getChildFile ("PLIM").getChildFile ("rack-chat-history.json"));

    juce::var entries = ui::loadChatHistory (file);
    // An empty text counts as success but adds no entry and does not even create the file.
    EXPECT_TRUE (ui::appendChatEntry (entries, file, "user", ""));
    EXPECT_EQ (entries.getArray()->size(), 0);
    EXPECT_FALSE (file.exists());

    // A history of 498 entries, then three more.
    ASSERT_TRUE (ui::appendChatEntry (entries, file, "user", "line 0"));
    // These go straight into the array, which saves a file write for each. They have no id or
    // time; only appendChatEntry() gives those.
    for (int i = 1; i < 498; ++i)
        entries.append (juce::JSON::parse ("{\"role\": \"user\", \"text\": \"line " + juce::String (i) + "\"}"));
    for (int i = 498; i < 501; ++i)
        ASSERT_TRUE (ui::appendChatEntry (entries, file, i % 2 == 0 ? "user" : "assistant", "line " + juce::String (i)));
    ASSERT_EQ (entries.getArray()->size(), 500);
    EXPECT_EQ (entries[0]["text"].toString(), "line 1");
    EXPECT_EQ (entries[499]["text"].toString(), "line 500");

    const auto onDisk = parsedFile (file);
    ASSERT_EQ (onDisk.getArray()->size(), 500);
    EXPECT_TRUE (file.loadFileAsString().contains ("\r\n"));

    // A version 4 UUID without dashes: 12 digits, the version digit 4, 3 digits, a variant digit
    // from 8 to b, and 15 more make 32.
    const std::regex uuid ("[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
    const std::regex iso ("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d)");
    juce::StringArray ids;
    for (int i = 497; i < 500; ++i)
    {
        const auto& entry = onDisk[i];
        EXPECT_TRUE (std::regex_match (entry["id"].toString().toStdString(), uuid)) << entry["id"].toString();
        EXPECT_TRUE (std::regex_match (entry["time"].toString().toStdString(), iso)) << entry["time"].toString();
        ids.addIfNotAlreadyThere (entry["id"].toString());
    }
    EXPECT_EQ (ids.size(), 3);

    // A reopen reads back the same entries.
    const auto reopened = ui::loadChatHistory (file);
    ASSERT_EQ (reopened.getArray()->size(), 500);
    for (int i = 0; i < 500; ++i)
    {
        EXPECT_EQ (reopened[i]["id"].toString(), entries[i]["id"].toString());
        EXPECT_EQ (reopened[i]["text"].toString(), entries[i]["text"].toString());
        EXPECT_EQ (reopened[i]["role"].toString(), entries[i]["role"].toString());
    }
}

TEST (ChatHistory, BadFilesLoadAsEmptyOrKeepTheirValidEntriesAndAreKeptAside)
{
    // A parser that calls itself for each level could run out of stack at this depth, so the
    // loader must come back with an empty list and not crash.
    const juce::String deep = juce::String::repeatedString ("[", 200000) + juce::String::repeatedString ("]", 200000);
    // An empty file has nothing worth keeping, and the mixed one still gives entries, so neither
    // is set aside. In the mixed one a text of "" survives, although appendChatEntry() would not
    // add it, while the entry whose text is the number 5 is dropped.
    const struct
    {
        const char* what;
        juce::String content;
        juce::StringArray texts;
        bool keptAside;
    } cases[] = {
        { "empty file", "", {}, false },
        { "not JSON", "{ this is not json", {}, true },
        { "an object", "{\"role\": \"user\", \"text\": \"hi\"}", {}, true },
        { "deeply nested", deep, {}, true },
        { "not text", juce::String::fromUTF8 ("[\"\xff\xfe\"]"), {}, true },
        { "mixed entries",
          R"([{"role": "user", "text": "kept", "extra": 1}, {"role": "system", "text": "dropped"}, {"role": "assistant", "text": 5},
              "a string", 7, {"text": "no role"}, {"role": "assistant", "text": ""}, {"role": "assistant", "text": "also kept"}])",
          { "kept", "", "also kept" },
          false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempHome home;
        const auto file = chatTestFile (home);
        file.getParentDirectory().createDirectory();
        // The two bytes are not valid UTF-8, so they are written raw to reach the disk unchanged;
        // the literal is six bytes long.
        if (juce::String (c.what) == "not text")
            file.replaceWithData ("[\"\xff\xfe\"]", 6);
        else
            ASSERT_TRUE (file.replaceWithText (c.content));

        const auto entries = ui::loadChatHistory (file);
        ASSERT_TRUE (entries.isArray());
        juce::StringArray texts;
        for (const auto& entry : *entries.getArray())
            texts.add (entry["text"].toString());
        EXPECT_EQ (texts, c.texts);
        if (! c.texts.isEmpty())
        {
            // A property the history does not use itself still survives loading.
            EXPECT_EQ ((int) entries[0]["extra"], 1);
        }
        EXPECT_EQ (file.getSiblingFile (file.getFileName() + ".bad").existsAsFile(), c.keptAside);
    }

    // A file too large to be a chat history is not read, and is kept.
    TempHome home;
    const auto file = chatTestFile (home);
    file.getParentDirectory().createDirectory();
    {
        // The stream closes at the end of this block, so everything is on disk before the size is
        // read.
        juce::FileOutputStream out (file);
        out << "[";
        const juce::String chunk = juce::String::repeatedString ("x", 1 << 20);
        for (int i = 0; i < 9; ++i)
            out << "\"" << chunk << "\",";
        out << "0]";
    }
    // Nine strings of 1 MiB make the file. If the limit were raised beyond that, the test would
    // stop here instead of testing something else.
    ASSERT_GT (file.getSize(), ui::maxChatHistoryBytes);
    EXPECT_TRUE (ui::loadChatHistory (file).getArray()->isEmpty());
    // An empty list alone would prove little, because plain strings are dropped from a small file
    // too. The copy set aside shows that the file was refused as a whole.
    EXPECT_TRUE (file.getSiblingFile (file.getFileName() + ".bad").existsAsFile());
}

TEST (ChatHistory, AFailedWriteKeepsTheEntriesInMemory)
{
    TempHome home;
    // A plain file stands where the folder should be, so the write fails whatever permissions the
    // test runs with.
    const auto blocked = home.folder().getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder should be"));
    juce::var entries = juce::var (juce::Array<juce::var>());
    // False means only that nothing was saved: the entry is already in the array and stays there.
    EXPECT_FALSE (ui::appendChatEntry (entries, blocked.getChildFile ("rack-chat-history.json"), "user", "hello"));
    EXPECT_EQ (entries.getArray()->size(), 1);
}

//==============================================================================
TEST (ReplyCacheKey, NamesTheTextRulesThatShapedTheSpokenForm)
{
    // The v5 case below needs this word among the spoken artist names. If the table lost it, the
    // test would fail here with a clear cause.
    ASSERT_TRUE ([]
                 {
                     for (const auto& [name, said] : ui::speechArtistRows().spoken)
                         if (juce::String::fromUTF8 (name).toLowerCase() == ui::replyCacheArtistWord)
                             return true;
                     return false;
                 }());

    // Text after a first sentence or in brackets gives v7, a figure with its unit or a musical key
    // gives v6. Artist names matter only in lower case: "zelvo" gives v5 but "Zelvo" stays at v3.
    const struct
    {
        const char* text;
        const char* prefix;
    } cases[] = {
        { "Done.", "reply.v3." },
        { "Done. Anything else? Then more words.", "reply.v7." },
        { "Warmer (a little).", "reply.v7." },
        { "Set it to 3 dB.", "reply.v6." },
        { "Tuned to the key of F minor.", "reply.v6." },
        { "The zelvo sound is on.", "reply.v5." },
        { "The Zelvo sound is on.", "reply.v3." },
        { "Like nyra solenne.", "reply.v4." },
        { "Like Nyra Solenne.", "reply.v3." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const juce::String text (c.text);
        // The hash is taken from the text as written, not from its spoken form; the prefix alone
        // tells which rules shaped the speech.
        EXPECT_EQ (ui::replyCacheKey (text), juce::String (c.prefix) + expectedHash (text));
    }
}

TEST (TurnSummary, VoiceChangesNameTheTurnsOwnEditsAndItsFocus)
{
    ChangeSet set;
    set.id = "cs_7";
    // The unknown parameter comes first on purpose: it must stay in the edits without an "effect",
    // and the search for a focus must step over it.
    set.changes = { { "no_such_param", 0.0f, 1.0f }, { "comp_threshold_db", -10.0f, -20.0f }, { "gate_on", 0.0f, 1.0f } };
    // The time is passed in, so the ids built from it below can be compared as fixed texts.
    const std::int64_t now = 1700000000000;

    // An applied change of the newest set: its edits, without a focus.
    auto change = ui::voiceChangeFor (turnOf ("more-concept", true, true, "cs_7", { ai::RequestOp::modify }), &set, 3, now);
    EXPECT_EQ (change["id"].toString(), "cs_7");
    ASSERT_EQ (change["edits"].size(), 3);
    EXPECT_EQ (change["edits"][1]["param"].toString(), "comp_threshold_db");
    EXPECT_EQ (change["edits"][1]["effect"].toString(), "comp");
    EXPECT_EQ (change["edits"][1]["text"].toString(), describeParamChange (set.changes[1]));
    EXPECT_FALSE (change["edits"][0].hasProperty ("effect"));
    EXPECT_FALSE (change.hasProperty ("scope"));

    // A reset of one unit: the module of its first known parameter.
    change = ui::voiceChangeFor (turnOf ("voice:reset-plugin", true, true, "cs_7"), &set, 3, now);
    // The first change has no known module, so the focus comes from the second,
    // "comp_threshold_db".
    EXPECT_EQ (change["scope"].toString(), "module");
    EXPECT_EQ (change["focus"].toString(), "comp");

    // Nothing for a preset load, a turn that did not apply, or a set that is not the turn's.
    for (const auto op : { ai::RequestOp::apply_style, ai::RequestOp::blend_styles, ai::RequestOp::load_preset })
        EXPECT_TRUE (ui::voiceChangeFor (turnOf ("", true, true, "cs_7", { op }), &set, 3, now).isVoid());
    EXPECT_TRUE (ui::voiceChangeFor (turnOf ("more-concept", false, true, "cs_7"), &set, 3, now).isVoid());
    // The turn names cs_6 but the newest set is cs_7, so those edits belong to another turn and
    // must not be shown as this one's.
    EXPECT_TRUE (ui::voiceChangeFor (turnOf ("more-concept", true, true, "cs_6"), &set, 3, now).isVoid());
    EXPECT_TRUE (ui::voiceChangeFor (turnOf ("more-concept", true, true, "cs_7"), nullptr, 3, now).isVoid());

    // A reset of everything that changed nothing still points the page at the whole rack.
    for (const auto& turn : { turnOf ("voice:reset-all", true, false, ""), turnOf ("voice:reset-preset", true, false, ""),
                              turnOf ("", true, false, "", { ai::RequestOp::reset }) })
    {
        change = ui::voiceChangeFor (turn, &set, 3, now);
        // Such a turn has no change set to name, so its id is made from the last two arguments, 3
        // and the time.
        EXPECT_EQ (change["id"].toString(), "focus.3.1700000000000");
        EXPECT_EQ (change["edits"].size(), 0);
        EXPECT_EQ (change["scope"].toString(), "global");
        EXPECT_EQ (change["focus"].toString(), "pitch");
    }
    EXPECT_TRUE (ui::voiceChangeFor (turnOf ("voice:reset-all", false, false, ""), &set, 3, now).isVoid());

    // A unit's reset takes its focus from the changes, so without a set there is none.
    EXPECT_TRUE (ui::turnFocus (turnOf ("voice:reset-plugin", true, true, "cs_7"), nullptr).scope.isEmpty());
    // The operation alone is enough here, without a rule id. Unlike voiceChangeFor(), turnFocus()
    // does not ask whether the set is the turn's own, as the empty id shows.
    EXPECT_EQ (ui::turnFocus (turnOf ("", true, true, "", { ai::RequestOp::reset_module }), &set).focus, "comp");
}

//==============================================================================
TEST_F (EditorBridgeTest, TheTimerWritesAFinishedTurnIntoTheChatHistoryAndItsChangesIntoThePush)
{
    auto editor = open();
    setParam ("comp_threshold_db", -5.0f);
    // This tick sends the starting state, so the one after the request has only the turn to
    // report.
    editor->timerCallback();

    editor->getContext().submit ("more compression");
    // A reference into the pipeline's history, so it is read only before logTurn() below adds to
    // that history.
    const auto& turn = processor.getTextPipeline().getHistory().back();
    ASSERT_TRUE (turn.ok && turn.changed);
    editor->timerCallback();

    const auto state = states (*editor).back();
    const auto chat = state["chatHistory"];
    // One turn makes two entries, the request and then the reply, in both the push and the file.
    ASSERT_EQ (chat.size(), 2);
    EXPECT_EQ (chat[0]["role"].toString(), "user");
    EXPECT_EQ (chat[0]["text"].toString(), "more compression");
    EXPECT_EQ (chat[1]["role"].toString(), "assistant");
    EXPECT_EQ (chat[1]["text"].toString(), turn.reply);
    EXPECT_EQ (parsedFile (ui::chatHistoryFile()).size(), 2);
    EXPECT_EQ (state["voiceChange"]["id"].toString(), turn.changeSetId);
    EXPECT_EQ (state["voiceChange"]["edits"].size(), (int) processor.getHistory().newest()->changes.size());

    // Nothing new: no chat history in the next push.
    editor->timerCallback();
    EXPECT_FALSE (states (*editor).back().hasProperty ("chatHistory"));

    // A turn with an empty reply adds only its utterance; a reopened editor reads both turns.
    ui::UiContext::logTurn (processor.getTextPipeline(), "just words", "", true);
    editor->timerCallback();
    EXPECT_EQ (parsedFile (ui::chatHistoryFile()).size(), 3);
    // The old editor has to go first: a plain assignment from open() would build the new one while
    // the old was still alive.
    editor.reset();
    editor = open();
    // The page asks for the history itself, and the answer arrives as a push without a timer tick.
    editor->receive (juce::JSON::parse (R"({"action": "chatHistory"})"));
    EXPECT_EQ (states (*editor).back()["chatHistory"].size(), 3);

    // Turns that ended while no editor was open are neither written nor spoken.
    editor.reset();
    ui::UiContext::logTurn (processor.getTextPipeline(), "while closed", "Closed reply.", true);
    // A new editor takes the turns already in the pipeline as seen, so the tick below adds nothing
    // and the file stays at three entries.
    editor = open();
    editor->timerCallback();
    EXPECT_EQ (parsedFile (ui::chatHistoryFile()).size(), 3);
}

TEST_F (EditorBridgeTest, AFinishedTurnEndsOpenGesturesAndTheUndoGroup)
{
    auto editor = open();
    // No gesture end is ever sent, so only the finished turn can close what this opens.
    editor->receive (juce::JSON::parse (R"({"action": "gestureBegin", "id": "comp_threshold_db"})"));
    ASSERT_EQ (editor->getGestureIds().size(), 1);
    // The group has to be open at this point, or the zero depth at the end would prove nothing.
    ASSERT_GT (processor.getHistory().currentGroupDepth(), 0);

    ui::UiContext::logTurn (processor.getTextPipeline(), "hello", "Hi.", true);
    editor->timerCallback();
    EXPECT_TRUE (editor->getGestureIds().isEmpty());
    EXPECT_EQ (processor.getHistory().currentGroupDepth(), 0);
}

TEST_F (EditorBridgeTest, TheTimerStillNoticesTurnsOnceThePipelineHistoryIsFull)
{
    auto editor = open();
    auto& pipeline = processor.getTextPipeline();
    // Five turns more than the pipeline keeps, so its history has reached the cap and its length
    // no longer grows with a new turn.
    for (int i = 0; i < ai::TextPipeline::maxHistory + 5; ++i)
        ui::UiContext::logTurn (pipeline, "turn " + juce::String (i), "Reply " + juce::String (i) + ".", true);
    editor->timerCallback();
    // This turn leaves the length as it was, so a timer that only compared lengths would miss it.
    ui::UiContext::logTurn (pipeline, "the newest", "The newest reply.", true);
    editor->timerCallback();
    const auto chat = parsedFile (ui::chatHistoryFile());
    ASSERT_GE (chat.size(), 2);
    // The reply is the last entry, so the request is the one before it.
    EXPECT_EQ (chat[chat.size() - 2]["text"].toString(), "the newest");
}

} // namespace zarvik::test
