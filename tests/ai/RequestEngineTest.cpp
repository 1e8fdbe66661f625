/*
 * Exercises the request engine as a whole: planning, staging, applying, undoing, saving and
 * remembering. A request is planned first, and if it is ready and changes something, it becomes a
 * change set that undo and redo can replay and that the log records. The engine works on the
 * fixture's intent and history, and keeps the groups, saved styles, held comparison and last
 * target in its own session. Tests run requests in sequence on one engine, so their order is part
 * of what is being checked.
 */
#include "ai/IntentTestSupport.h"
#include "ai/RequestEngine.h"

#include "params/ParamSpec.h"

using namespace zarvik;
using namespace zarvik::ai;

namespace
{
// Adds an engine on top of the fixture's intent and counts how often it reports a change. The
// engine is declared after the base is built, so the intent it is given already exists.
struct Engine : test::IntentFixture
{
    RequestEngine engine { intent };
    int changes = 0;

    Engine()
    {
        engine.changeListener = [this] { ++changes; };
    }

    ParamMap values() { return PresetDocument::fromParameters (host.tree, {}).values; }

    // The tolerance grows with the value: 0.0001 up to 1, but 0.2 for a value of 2000, where a
    // float round trip loses more. A failed size check returns from this helper alone and the
    // calling test goes on. With equal sizes but different ids, b.at throws.
    static void expectSame (const ParamMap& a, const ParamMap& b, const juce::String& what)
    {
        ASSERT_EQ (a.size(), b.size());
        for (const auto& [id, value] : a)
            EXPECT_NEAR (value, b.at (id), 1.0e-4f * juce::jmax (1.0f, std::abs (value))) << what << " " << id;
    }

    // Builds a request with an utterance, which the engine can use as a label. Leaving out the
    // amount gives an empty one, as the "How much?" case needs.
    static Request req (RequestOp op, const juce::String& target, const juce::String& amount = {})
    {
        Request r (op, target);
        r.amount = amount;
        r.utterance = "say " + juce::String (requestOpInfo (op).name);
        return r;
    }
};
} // namespace

TEST_F (Engine, IdsCountEveryCall)
{
    EXPECT_EQ (engine.handle (Request()).id, "req_1");
    EXPECT_EQ (engine.undo().id, "req_2");
    EXPECT_EQ (engine.applyParameterSet ({}, "nothing", "nothing").id, "req_3");
    // Planning uses up no id, so the handled request that follows is req_4. An empty request, a
    // refused undo and an empty parameter set have each taken one.
    engine.plan (req (RequestOp::modify, "warmth", "+5"));
    EXPECT_EQ (engine.handle (req (RequestOp::modify, "warmth", "+5")).id, "req_4");
}

TEST_F (Engine, PlansPerOperation)
{
    // The summaries are compared as prefixes, so "Comp Ratio -> " leaves the formatted value open.
    // The cases run on an untouched chain: there is nothing to undo and no module has been reset,
    // hence the two impossible verdicts.
    const struct
    {
        Request request;
        ValidationVerdict status;
        bool ready;
        const char* summary;
    } cases[] {
        { req (RequestOp::modify, "warmth", "+20"), ValidationVerdict::valid, true, "Warmth 0 -> +20" },
        { req (RequestOp::modify, "warmth"), ValidationVerdict::needs_information, false, "How much?" },
        { req (RequestOp::set, "ratio", "4"), ValidationVerdict::valid, true, "Comp Ratio -> " },
        { req (RequestOp::apply_style, "trap"), ValidationVerdict::valid, true, "Style: Trap" },
        { req (RequestOp::apply_style, "qqq"), ValidationVerdict::unsupported, false, "No style matches \"qqq\"" },
        { req (RequestOp::reset, ""), ValidationVerdict::valid, true, "Back to the base chain" },
        { req (RequestOp::reset_module, "comp"), ValidationVerdict::valid, true, "1176 Compression reset to defaults" },
        { req (RequestOp::restore_module, "comp"), ValidationVerdict::impossible, false, "1176 Compression is already following the concepts" },
        { req (RequestOp::bypass, "tape"), ValidationVerdict::valid, true, "Tape Machine enabled" },
        { req (RequestOp::undo, ""), ValidationVerdict::impossible, false, "Nothing to undo" },
        { req (RequestOp::compare, ""), ValidationVerdict::valid, true, "Compare" },
        { req (RequestOp::explain, ""), ValidationVerdict::valid, true, "Explain" },
        { req (RequestOp::analyze, ""), ValidationVerdict::valid, true, "Analyze" },
        { req (RequestOp::suggest, ""), ValidationVerdict::valid, true, "Suggest" },
        { req (RequestOp::inspect, "styles"), ValidationVerdict::valid, true, "Inspect" },
        { req (RequestOp::load_preset, "/no/such/file.plimpreset"), ValidationVerdict::unsupported, false, "No preset file at \"/no/such/file.plimpreset\"" },
        { Request(), ValidationVerdict::invalid, false, "Which operation is this?" },
    };
    for (const auto& c : cases)
    {
        const auto p = engine.plan (c.request);
        EXPECT_EQ (p.status, c.status) << c.request.describe();
        EXPECT_EQ (p.ready, c.ready) << c.request.describe();
        EXPECT_TRUE (p.summary.startsWith (c.summary)) << c.request.describe() << " -> " << p.summary;
        // An answer is filled in exactly when the plan is ready and only answers. A plan that
        // would change the chain, or that was refused, has to leave it empty.
        EXPECT_EQ (p.answer.isNotEmpty(), p.ready && p.answerOnly) << c.request.describe();
    }
    const auto asked = engine.plan (req (RequestOp::modify, "warmth"));
    EXPECT_FALSE (asked.issues.empty()); // validation still ran
    // None of the plans above may leave a trace in the history.
    EXPECT_EQ (history.undoCount(), 0);
}

TEST_F (Engine, ChangingRequestsAreOneUndoStepEach)
{
    // The sequence builds up: the module has to be reset before restoring it is possible, and the
    // final reset needs earlier changes to clear.
    const Request requests[] {
        req (RequestOp::modify, "warmth", "+30"), req (RequestOp::set, "ratio", "6"), req (RequestOp::apply_style, "radio"),
        req (RequestOp::bypass, "width"), req (RequestOp::reset_module, "comp"), req (RequestOp::restore_module, "comp"),
        req (RequestOp::reset, ""),
    };
    for (const auto& r : requests)
    {
        const auto before = values();
        const auto out = engine.handle (r);
        ASSERT_TRUE (out.ok) << r.describe() << ": " << out.message;
        // Without a change set there is no step of its own to take back, and an undo here would
        // hit the request before it.
        if (out.changeSet == nullptr)
            continue;
        const auto after = values();
        // Counted after the request was handled, so the check at the end of the loop shows that
        // undo and redo do not call the listener.
        const int calls = changes;
        const auto undone = engine.undo();
        EXPECT_TRUE (undone.ok);
        expectSame (values(), before, r.describe());
        EXPECT_TRUE (undone.explanation.why.contains ("Restored the values recorded before that action; the macro layer and style went back with them."));
        const auto redone = engine.redo();
        EXPECT_TRUE (redone.ok);
        EXPECT_TRUE (redone.explanation.why.isEmpty());
        // The redo also leaves the chain changed for the next request in the list.
        expectSame (values(), after, r.describe());
        EXPECT_EQ (changes, calls);
    }
    // Guards against a loop in which nothing was reported as changed.
    EXPECT_GT (changes, 0);
}

TEST_F (Engine, ListenerAndGroups)
{
    engine.handle (req (RequestOp::modify, "warmth", "+30"));
    EXPECT_EQ (changes, 1);
    engine.handle (req (RequestOp::modify, "warmth", "+0"));
    EXPECT_EQ (changes, 1); // nothing moved

    engine.beginGroup ("make it warm and wide");
    // Opening a group inside another joins the outer one: its label stays and just one group is
    // counted as opened.
    engine.beginGroup ("inner");
    EXPECT_EQ (engine.getSession().undoGroupLabel, "make it warm and wide");
    const auto a = engine.handle (req (RequestOp::modify, "width", "+40"));
    engine.applyParameterSet ({ { "comp_knee_db", 12.0f } }, "knee", "knee");
    engine.endGroup();
    engine.endGroup();
    engine.endGroup(); // unmatched: harmless
    // The last undo set came from applyParameterSet, so both kinds of change carry the same group
    // id.
    EXPECT_EQ (a.group, history.undoSets().back().groupId);
    EXPECT_TRUE (engine.getSession().undoGroupId.isEmpty());
    EXPECT_EQ (engine.getSession().groupsOpened, 1);

    const auto undone = engine.undo();
    // The undo is reported under the label given when the outer group was opened, not under the
    // name of a single change.
    EXPECT_EQ (undone.message, "Undid: make it warm and wide");
    EXPECT_EQ (engine.redo().message.startsWith ("Redid: "), true);
}

TEST_F (Engine, SaveBuildCompareAndStyles)
{
    // createTempFile picks an unused path and does not make a folder, so the first save has to
    // create it.
    const auto folder = juce::File::createTempFile ("presets");
    engine.presetFolder = folder;
    engine.handle (req (RequestOp::modify, "air", "+40"));
    auto save = req (RequestOp::save_preset, "");
    save.name = "Night: One";
    const auto saved = engine.handle (save);
    ASSERT_TRUE (saved.ok) << saved.message;
    // The colon cannot stay in a file name and is dropped from the preset name too, in the
    // message, the file and the document read back.
    EXPECT_EQ (saved.message, "Saved \"Night One\"");
    const auto file = folder.getChildFile ("Night One.plimpreset");
    EXPECT_EQ (saved.result, "Wrote " + file.getFullPathName() + "\n");
    const auto back = PresetDocument::readFromFile (file);
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->name, "Night One");
    EXPECT_NEAR (back->macros.at ("air"), 40.0f, 1.0e-4f);
    EXPECT_EQ (engine.handle (save).ok, true); // overwrites
    folder.deleteRecursively();

    // With no folder to write to, the save fails with a message, and the failure is logged like
    // other requests.
    engine.presetFolder = juce::File();
    const auto nowhere = engine.handle (save);
    EXPECT_FALSE (nowhere.ok);
    EXPECT_TRUE (nowhere.message.startsWith ("Could not write "));
    EXPECT_EQ (engine.getLog().entries().back().message, nowhere.message);

    auto build = req (RequestOp::build_style, "");
    build.name = "Zzq Yyv";
    EXPECT_EQ (engine.handle (build).message, "Named this chain \"Zzq Yyv\"");
    // Building the same name twice keeps both entries instead of replacing the first. The id comes
    // from the name, in lower case with an underscore for the space.
    engine.handle (build);
    ASSERT_EQ (engine.getSession().savedStyles.size(), 2u);
    EXPECT_EQ (engine.getSession().savedStyles[0].id, "zzq_yyv");
    // Clears the chain first, so the saved style has something to put back.
    engine.handle (req (RequestOp::reset, ""));
    const auto applied = engine.handle (req (RequestOp::apply_style, "zzq yyv"));
    EXPECT_TRUE (applied.ok);
    EXPECT_EQ (applied.explanation.title, "Style: Zzq Yyv (session)");

    PresetDocument doc;
    engine.storeSessionStyles (doc);
    ASSERT_EQ (doc.sessionStyles.size(), 2u);
    EXPECT_NEAR (doc.sessionStyles[0].macros.at ("air"), 40.0f, 1.0e-4f);
    // A second engine on the same intent has its own session, so it starts with no saved styles.
    RequestEngine other (intent);
    doc.sessionStyles.push_back ({ "", "Fresh Air", { { "air", 250.0f }, { "nonsense", 1.0f } } });
    other.loadSessionStyles (doc);
    // Loading skips ids that are already there. The document holds two zzq_yyv styles and one new
    // one, and even after two loads there are two. The missing id is made from the name, and air
    // at 250 is clamped to 100.
    other.loadSessionStyles (doc);
    ASSERT_EQ (other.getSession().savedStyles.size(), 2u);
    EXPECT_EQ (other.getSession().savedStyles[1].id, "fresh_air");
    EXPECT_EQ (other.getSession().savedStyles[1].amounts[(size_t) findConcept ("air")->index], 100.0f);

    engine.handle (req (RequestOp::compare, "HOLD"));
    EXPECT_TRUE (engine.getSession().comparisonHeld);
    EXPECT_TRUE (engine.getSession().holdLabel.endsWith ("(held)"));
}

TEST_F (Engine, StagingAndBlends)
{
    juce::String error;
    const auto on = engine.stage (req (RequestOp::set, "tape_on", "banana"), error);
    EXPECT_EQ (on.label, "Tape Machine enabled");
    EXPECT_EQ (engine.stage (req (RequestOp::set, "tape_on", "off"), error).label, "Tape Machine disabled");
    // A choice can be staged by index or by name in any case. The new value is read from the
    // staged state's base, since staging prepares a change without applying it.
    EXPECT_EQ (engine.stage (req (RequestOp::set, "pitch_scale", "2"), error).after.base.values.at ("pitch_scale"), 2.0f);
    EXPECT_EQ (engine.stage (req (RequestOp::set, "pitch_scale", "MAJOR"), error).after.base.values.at ("pitch_scale"), 1.0f);
    EXPECT_FALSE (engine.stage (req (RequestOp::save_preset, ""), error).staged);
    EXPECT_EQ (error, "Nothing to plan for Save Preset");

    auto blend = req (RequestOp::blend_styles, "");
    blend.targets = { "trap", "radio", "qqq" };
    // Two weights for three targets: the missing one counts as 0. The rest are divided by their
    // sum, so trap gets 2/3 and radio 1/3, while the label shows the raw weights as 200, 100 and 0
    // percent.
    blend.weights = { 2.0f, 1.0f };
    const auto amounts = engine.blendStyleAmounts (blend);
    const auto trap = styleConceptAmounts (*findStyle ("trap"), 1.0f);
    const auto radio = styleConceptAmounts (*findStyle ("radio"), 1.0f);
    for (size_t i = 0; i < amounts.size(); ++i)
        EXPECT_NEAR (amounts[i], trap[i] * 2.0f / 3.0f + radio[i] / 3.0f, 1.0e-4f) << i;
    EXPECT_EQ (engine.stage (blend, error).label, "Blend: Trap 200 % + Radio 100 % + qqq 0 %");

    // With no weights the sum is 0, and the blend has to come out neutral instead of dividing by
    // it.
    blend.weights.clear();
    EXPECT_TRUE (conceptsNeutral (engine.blendStyleAmounts (blend)));
}

TEST_F (Engine, LogAndMemoryStayBounded)
{
    RequestLog empty;
    EXPECT_EQ (empty.listing (20), "No requests yet.\n");

    for (int i = 0; i < 10000; ++i)
    {
        // One request in 40 changes warmth, 250 in all, alternating in sign so that the value
        // keeps moving. The others are empty requests that fill the log.
        if (i % 40 == 0)
            engine.handle (req (RequestOp::modify, "warmth", (i / 40) % 2 == 0 ? "+40" : "-40"));
        else
            engine.handle (Request());
    }
    EXPECT_EQ ((int) engine.getLog().entries().size(), RequestLog::maxEntries);
    EXPECT_EQ (engine.getLog().entries().back().id, "req_10000");
    EXPECT_LE ((int) intent.getSnapshots().size(), ChainIntent::maxSnapshots);
    EXPECT_LE (history.undoCount(), ChangeHistory::maxSets);
    EXPECT_LE (engine.getSession().recentRequests.size(), SessionBook::maxRecent);
    EXPECT_LE ((int) engine.getSession().recentMacroChanges.size(), SessionBook::maxRecent);

    const auto listing = engine.getLog().listing (20);
    EXPECT_TRUE (listing.startsWith ("128 requests (newest first)\n\n"));
    // Counts line breaks: two for the heading and two for each of the 20 entries shown, 42
    // together.
    EXPECT_EQ (listing.length() - listing.removeCharacters ("\n").length(), 2 + 20 * 2);
    // The last change is at i = 9960, which is req_9961. The log keeps the newest 128, from
    // req_9873 on, so that entry is still there to be found.
    EXPECT_NE (engine.getLog().lastChangingEntry(), nullptr);

    RequestLog::Entry e;
    e.id = "req_7";
    e.ok = true;
    e.request = Request::modify ("warmth", "+3");
    // With the planned request equal to the original, the text shows it once. The arrow form
    // appears when the two differ, as the changed target below shows.
    e.planned = e.request;
    e.message = "Warmth 0 -> +3";
    e.changes.changes.push_back ({ "tape_input", 0.0f, 1.0f });
    e.changeSetId = "cs_4";
    e.undoGroup = "grp_2";
    e.duration = 0.25;
    EXPECT_EQ (e.text(), "req_7    ok      Modify warmth +3\n        Warmth 0 -> +3  (1 parameters, cs_4)  [group grp_2]  0.250 ms\n");
    e.planned.target = "warmth2";
    EXPECT_TRUE (e.text().contains ("  -> Modify warmth2 +3"));
}

TEST_F (Engine, FocusAndRemembering)
{
    // An id that names no parameter is ignored and leaves the last target empty.
    engine.noteParameterFocus ("no_such");
    EXPECT_TRUE (engine.getSession().lastTargetId.isEmpty());
    engine.noteParameterFocus ("comp_ratio");
    EXPECT_EQ (engine.getSession().lastTargetKind, "parameter");
    EXPECT_EQ (engine.getSession().focusedModule, "comp");
    EXPECT_EQ (engine.getSession().recentModuleEdits[0], "1176 Compression");

    engine.handle (req (RequestOp::bypass, "reverb"));
    // The spoken name is resolved, so the module's own id is remembered and not the word that was
    // used.
    EXPECT_EQ (engine.lastTargetModule, "verb224");
    engine.handle (req (RequestOp::modify, "warmth", "-10"));
    EXPECT_EQ (engine.getSession().lastTargetKind, "macro");
    EXPECT_EQ (engine.getSession().lastDirection, -1.0f);
    // An empty target is filled from the last one. That is warmth, because the modify came after
    // the bypass, and the outcome carries the completed request.
    const auto follow = engine.handle (req (RequestOp::modify, "", "more"));
    EXPECT_EQ (follow.request.target, "warmth");
}
