/*
 * Opens the real plug-in editor over a real processor and checks what opening, using and closing
 * it does to both. Settings live in two static stores, so a value written before an editor opens
 * shapes that editor, and what it writes on closing is seen by the next one. The editor also
 * installs hooks in the processor's engines, which the tests call directly as those engines would.
 * Some of its work is posted or delayed, so it shows only after the message loop has run. Web
 * views exist only in tests that hold the web view helper; the others get the native fallback.
 */
#include "ai/PresetRequests.h"
#include "host/PluginCatalog.h"
#include "processor/ZarvikProcessor.h"
#include "speech/CredentialStore.h"
#include "speech/SpeechProviders.h"
#include "support/EditorTesting.h"
#include "support/MessageLoop.h"
#include "support/TempHome.h"
#include "ui/PlimFxEditor.h"
#include "ui/PrefsStore.h"
#include "ui/UiContext.h"
#include "ui/UserPresets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace zarvik::test
{
namespace
{
/** A processor in a throw-away home, with plug-in scanning switched off. */
struct PlimFxEditorTest : ::testing::Test
{
    // The home and the environment settings are declared before the processor, so they are in
    // place when it is built and stay until it is gone.
    TempHome home;
    EditorTestEnvVar noScan { "KIV_RACK_NO_SCAN", "1" };
    EditorTestEnvVar onboarding { "KIV_RACK_SKIP_ONBOARDING", std::nullopt };
    EditorTestEnvVar noChildWindows { "KIV_NO_CHILDWIN", std::nullopt };
    ZarvikProcessor processor;

    // Editors are local to the test bodies and already closed here. Messages they left behind are
    // run now, while the processor still exists.
    ~PlimFxEditorTest() override { drainMessages(); }

    std::unique_ptr<ui::PlimFxEditor> open() { return std::make_unique<ui::PlimFxEditor> (processor); }
    ai::VoiceRules& rules() { return processor.getTextPipeline().getVoiceRules(); }

    // Returns false when there is no web view, so a test expecting false must make sure that one
    // exists.
    static bool hasEvent (const ui::PlimFxEditor& editor, const char* name)
    {
        if (editor.getWebView() == nullptr)
            return false;
        for (const auto& [id, payload] : editor.getWebView()->getEmittedEvents())
            if (id.toString() == name)
                return true;
        return false;
    }
};
} // namespace

TEST_F (PlimFxEditorTest, FirstOpeningWritesTheDefaultsOnceAndOpensAtTheDefaultScale)
{
    {
        // The inner block closes this editor before the stores are read.
        auto editor = open();
        EXPECT_TRUE (editor->isFirstRun());
        EXPECT_EQ (editor->getWidth(), 1505);
        EXPECT_EQ (editor->getHeight(), 929);
    }
    EXPECT_EQ (speech::CredentialStore::getString ("ui_mode", ""), "normal");
    EXPECT_EQ (speech::CredentialStore::getString ("robot_hidden", ""), "0");
    EXPECT_EQ (speech::CredentialStore::getString ("tts_voice_id", ""), "pIhFCAjDggVZKc4SE2PO");
    EXPECT_EQ (speech::CredentialStore::getString ("startup_hints", ""), "1");
    EXPECT_EQ (speech::CredentialStore::getString ("v3_defaults", ""), "1");
    // The fallback passed in is the opposite of what is expected, here and in the later check, so
    // a missing entry cannot pass for a stored one.
    EXPECT_TRUE ((bool) ui::PrefsStore::get ("builtinOnly", false));

    // A later opening leaves the user's changes alone.
    speech::CredentialStore::setValue ("ui_mode", "compact");
    ui::PrefsStore::set ("builtinOnly", false);
    EXPECT_FALSE (open()->isFirstRun());
    EXPECT_EQ (speech::CredentialStore::getString ("ui_mode", ""), "compact");
    EXPECT_FALSE ((bool) ui::PrefsStore::get ("builtinOnly", true));

    // Anything but exactly "1" counts as not done.
    speech::CredentialStore::setValue ("v3_defaults", "yes");
    // The defaults are written again in full, which replaces the "compact" chosen above with
    // "normal".
    EXPECT_TRUE (open()->isFirstRun());
    EXPECT_EQ (speech::CredentialStore::getString ("ui_mode", ""), "normal");
}

TEST_F (PlimFxEditorTest, InitialSizeFollowsTheRememberedWidthThenThePreference)
{
    // The remembered width wins when it lies between 614 and 1536, then the preference under the
    // same limits, then 1505. A width outside the limits is skipped, not pulled in: 613 opens at
    // 1505. The height is the width divided by about 1.62025 and rounded, so 1000 gives 617.19 and
    // opens at 617.
    struct Case
    {
        int remembered, preference, width, height;
    };
    const Case cases[] = {
        { 1000, 0, 1000, 617 },  { 300, 0, 1505, 929 },   { 614, 0, 614, 379 },   { 613, 0, 1505, 929 },
        { 1536, 0, 1536, 948 },  { 1537, 0, 1505, 929 },  { 0, 1200, 1200, 741 }, { 1000, 1200, 1000, 617 },
        { 0, 5000, 1505, 929 },  { 0, 0, 1505, 929 },     { -4, 768, 768, 474 },
    };
    for (const auto& c : cases)
    {
        processor.editorWidth = c.remembered;
        // The preference is written anew for each case, because an editor may store its own width
        // there when it closes.
        ui::PrefsStore::set ("editorWidth", c.preference);
        auto editor = open();
        EXPECT_EQ (editor->getWidth(), c.width) << c.remembered << " " << c.preference;
        EXPECT_EQ (editor->getHeight(), c.height) << c.remembered << " " << c.preference;
    }
}

TEST_F (PlimFxEditorTest, UiScaleAndResizeLimitsHoldAtAndBeyondTheirEnds)
{
    auto editor = open();
    // The scale multiplies the largest width, 1536: 0.5 gives 768. Unlike the opening size,
    // results outside the limits are pulled to the nearest end, so 0.3 would be 460.8 and becomes
    // 614. A scale that is not a number falls back to the default size.
    const std::tuple<double, int, int> scales[] = {
        { 0.3, 614, 379 },  { 0.4, 614, 379 },  { 0.5, 768, 474 },  { 1.0, 1536, 948 },
        { 2.0, 1536, 948 }, { -1.0, 614, 379 }, { std::numeric_limits<double>::quiet_NaN(), 1505, 929 },
    };
    for (const auto& [scale, width, height] : scales)
    {
        editor->applyUiScale (scale);
        EXPECT_EQ (editor->getWidth(), width) << scale;
        EXPECT_EQ (editor->getHeight(), height) << scale;
    }

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_EQ (constrainer->getMinimumWidth(), 614);
    EXPECT_EQ (constrainer->getMinimumHeight(), 379);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1536);
    EXPECT_EQ (constrainer->getMaximumHeight(), 948);
    // The ratio is 1536 divided by 948, so the largest size fits it exactly and other sizes are
    // rounded to whole pixels.
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1.6202531645569620, 1e-12);
    EXPECT_TRUE (editor->isResizable());

    // A resize below the limit is refused, and 613 is never remembered.
    editor->setSize (1000, 617);
    EXPECT_EQ (processor.editorWidth, 1000);
    // The flags say that the bottom and right edges are being dragged, as with the corner handle,
    // so the correction changes the size and leaves the top left corner in place.
    constrainer->setBoundsForComponent (editor.get(), { 0, 0, 613, 378 }, false, false, true, true);
    EXPECT_EQ (editor->getWidth(), 614);
    EXPECT_EQ (processor.editorWidth, 614);
    // A direct size change does not pass through the constrainer, so the editor itself has to keep
    // 613 out of the processor's memory.
    editor->setSize (613, 378); // a host that ignores the limits
    EXPECT_EQ (processor.editorWidth, 614);
}

TEST_F (PlimFxEditorTest, ClosingRemembersTheWidthOnlyWhenItChanged)
{
    {
        auto editor = open();
        editor->setSize (1000, 617);
    }
    EXPECT_EQ ((int) ui::PrefsStore::get ("editorWidth", 0), 1000);

    // The revision stands in for a write counter here: if it is unchanged after closing, nothing
    // was stored.
    const auto revision = ui::PrefsStore::revision();
    open().reset(); // opens at the remembered 1000 and closes unchanged
    EXPECT_EQ (ui::PrefsStore::revision(), revision);

    // A second processor has no remembered width of its own, so this shows the stored preference
    // being used.
    ZarvikProcessor other;
    auto editor = std::make_unique<ui::PlimFxEditor> (other);
    EXPECT_EQ (editor->getWidth(), 1000); // a new instance opens at the preference
}

TEST_F (PlimFxEditorTest, WithoutAWebViewTheNoticeAndGenericEditorShow)
{
    // No web view helper is held in this test, so the editor has to build its native controls
    // instead.
    auto editor = open();
    EXPECT_EQ (editor->getWebView(), nullptr);
    EXPECT_EQ (editor->getFace(), nullptr);

    auto& label = editor->getFallbackLabel();
    EXPECT_EQ (label.getText(), ui::PlimFxEditor::fallbackText());
   #if JUCE_LINUX
    EXPECT_TRUE (label.getText().contains ("WebKitGTK runtime (libwebkit2gtk-4.0)"));
   #endif
    EXPECT_TRUE (label.getText().endsWith ("Native controls are available below."));
    EXPECT_TRUE (label.isVisible());
    EXPECT_EQ (label.getParentComponent(), editor.get());
    EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colour (0xffffffffu));
    EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));

    auto* generic = editor->getFallbackEditor();
    ASSERT_NE (generic, nullptr);
    EXPECT_TRUE (generic->isVisible());
    // The label has a margin of 12 on every side, which takes 24 off the width. Its 48 pixels of
    // height plus two margins make 72, and the generic editor starts there and fills the rest.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (12, 12, 1505 - 24, 48));
    EXPECT_EQ (generic->getBounds(), juce::Rectangle<int> (0, 72, 1505, 929 - 72));
}

TEST_F (PlimFxEditorTest, WithAWebViewThePageLoadsFromTheProviderAndTheFaceStaysInTheEditor)
{
    // It has to exist before the editor opens, since the editor decides on its kind of display
    // while it is being built.
    EditorTestWebViews webViews;
    // Switched on so that the Linux checks below prove the preference is overruled and not merely
    // off.
    ui::PrefsStore::set ("childWindows", true);
    EditorTestEnvVar skip ("KIV_RACK_SKIP_ONBOARDING", "1");

    auto editor = open();
    auto* web = editor->getWebView();
    ASSERT_NE (web, nullptr);
    EXPECT_EQ (editor->getFallbackEditor(), nullptr);
    EXPECT_FALSE (editor->getFallbackLabel().isVisible());
    EXPECT_TRUE (web->isVisible());
    EXPECT_EQ (web->getParentComponent(), editor.get());
    EXPECT_EQ (web->getBounds(), editor->getLocalBounds());
    // Comparing the whole list also shows that the page was loaded just once.
    EXPECT_EQ (web->getVisitedUrls(), juce::StringArray ("juce://juce.backend/"));

    const auto& options = web->getOptions();
    EXPECT_TRUE (options.getNativeIntegrationsEnabled());
    EXPECT_TRUE (options.keepsPageLoadedWhenBrowserIsHidden());
    EXPECT_FALSE (options.getAllowedOrigin().has_value());
    ASSERT_TRUE (options.getResourceProvider());
    // The provider is called directly, as the browser would for the root address, so no real page
    // load is needed.
    const auto page = options.getResourceProvider() ("/");
    ASSERT_TRUE (page.has_value());
    EXPECT_EQ (page->mimeType, "text/html");
    EXPECT_EQ (options.getUserScripts(), juce::StringArray ("window.__KIV_SKIP_ONBOARDING=true;"));

    ASSERT_EQ (options.getEventListeners().size(), 1u);
    EXPECT_EQ (options.getEventListeners()[0].first.toString(), "plimFxAction");
    ASSERT_EQ (options.getNativeFunctions().size(), 1u);
    EXPECT_EQ (options.getNativeFunctions()[0].first.toString(), "kivHost");
    // Counts answers rather than looking at their value: a call that is never completed would
    // leave the page waiting.
    int completions = 0;
    options.getNativeFunctions()[0].second ({}, [&completions] (juce::var) { ++completions; });
    EXPECT_EQ (completions, 1);

    // On Linux the face never gets a child window of its own, whatever the preference says.
    auto* face = editor->getFace();
    ASSERT_NE (face, nullptr);
   #if JUCE_LINUX
    EXPECT_FALSE (editor->usesChildWindows());
    EXPECT_EQ (face->getParentComponent(), editor.get());
    EXPECT_FALSE (face->isVisible());
    EXPECT_EQ (face->ownHost, nullptr);
   #endif

    // The native function answers exactly once even after the editor has gone.
    auto kivHost = options.getNativeFunctions()[0].second;
    auto listener = options.getEventListeners()[0].second;
    editor.reset();
    kivHost ({}, [&completions] (juce::var) { ++completions; });
    listener (juce::var ("{\"action\":\"ready\"}"));
    // One completion from the call while the editor was open and one from the call after it
    // closed; the listener adds none.
    EXPECT_EQ (completions, 2);
}

TEST_F (PlimFxEditorTest, NoOnboardingScriptUnlessAskedFor)
{
    EditorTestWebViews webViews;
    // Only "1" switches the script on, so "true" and an empty value count as no.
    for (const char* value : { "0", "", "true" })
    {
        EditorTestEnvVar skip ("KIV_RACK_SKIP_ONBOARDING", value);
        auto editor = open();
        ASSERT_NE (editor->getWebView(), nullptr);
        EXPECT_TRUE (editor->getWebView()->getOptions().getUserScripts().isEmpty()) << value;
    }
}

TEST_F (PlimFxEditorTest, HooksBelongToTheirOwnEditorAndNothingRunsAfterTeardown)
{
    ZarvikProcessor second;
    auto first = open();
    auto other = std::make_unique<ui::PlimFxEditor> (second);

    auto& r = rules();
    // Both editors are open at once, so each processor must have received its own full set of
    // hooks.
    for (auto* p : { &processor, &second })
    {
        auto& pr = p->getTextPipeline().getVoiceRules();
        EXPECT_TRUE (pr.getChainOrder && pr.setChainOrder && pr.listPresetIds && pr.onHelpShown && pr.stopTalking
                     && pr.onPresetLoaded && pr.savePresetAs);
        EXPECT_TRUE (p->getChainHost()->presetLoader);
        EXPECT_TRUE (p->onRackReset);
        EXPECT_TRUE (p->getSpeechEngine().onFinalTranscript && p->getSpeechEngine().onFailure);
    }
    EXPECT_EQ (r.getChainOrder(), processor.getEffectOrder());
    EXPECT_EQ (r.listPresetIds(), host::browserPresetIds());
    r.onHelpShown();
    r.onHelpShown();
    // Help was shown twice through the first processor's hook, and the other editor's count must
    // not move.
    EXPECT_EQ (first->getIdeasCount(), 2);
    EXPECT_EQ (other->getIdeasCount(), 0);
    EXPECT_EQ (processor.getSpeechEngine().getPartialIntervalMs(), 700);

    // Copies of the hooks kept by someone else, called after the window closed.
    auto loader = processor.getChainHost()->presetLoader;
    auto rackReset = processor.onRackReset;
    auto helpShown = r.onHelpShown;
    auto presetLoaded = r.onPresetLoaded;
    auto save = r.savePresetAs;
    auto stop = r.stopTalking;
    auto transcript = processor.getSpeechEngine().onFinalTranscript;
    auto failure = processor.getSpeechEngine().onFailure;
    rackReset(); // posts a push that must find the editor gone
    // This also starts a delayed step, which comes due only after the editor has been closed
    // below.
    presetLoaded ("basics.clean");
    first.reset();

    // The two chain order hooks stay because they work without a window. The others lead into the
    // editor and are cleared with it.
    EXPECT_TRUE (r.getChainOrder && r.setChainOrder);
    EXPECT_FALSE (r.listPresetIds || r.onHelpShown || r.stopTalking || r.onPresetLoaded || r.savePresetAs);
    EXPECT_FALSE (processor.getChainHost()->presetLoader);
    EXPECT_FALSE (processor.onRackReset);
    EXPECT_FALSE (processor.getSpeechEngine().onFinalTranscript || processor.getSpeechEngine().onFailure);

    // A kept copy has to notice that its editor is gone and answer false, from the message thread
    // as well as from another one.
    EXPECT_FALSE (loader ("basics.clean"));
    // Starts as true, so the false checked below can only have come from the loader. The join
    // makes it readable here.
    bool offThread = true;
    std::thread ([&] { offThread = loader ("basics.clean"); }).join();
    EXPECT_FALSE (offThread);
    rackReset();
    helpShown();
    presetLoaded ("basics.clean");
    EXPECT_FALSE (save ("After"));
    stop();
    transcript ("turn on the gate");
    failure (speech::Failure::network);
    // The processor now resets with an empty hook, which it has to tolerate.
    processor.resetRackToDefaults();

    // The other instance's editor keeps its hooks; wait past the deferred variation step.
    EXPECT_TRUE (second.getChainHost()->presetLoader && second.onRackReset);
    bool marker = false;
    // The marker fires 50 ms after the delayed step is due, so a late call into the closed editor
    // would have happened by then.
    juce::Timer::callAfterDelay (ui::PlimFxEditor::variationDelayMs + 50, [&marker] { marker = true; });
    EXPECT_TRUE (runMessageLoopUntil ([&marker] { return marker; }, 5000));
    EXPECT_EQ (other->getIdeasCount(), 0);
}

TEST_F (PlimFxEditorTest, ThePresetLoaderLoadsAtOnceOnlyOverUnconfirmedEdits)
{
    auto editor = open();
    // The result has two meanings: over unconfirmed edits it tells whether the load worked,
    // otherwise true only says that the load was queued. The unknown id makes the two differ,
    // since loading it fails.
    auto& loader = processor.getChainHost()->presetLoader;
    // With third-party plug-ins on, an id that names no style loads nothing.
    ui::PrefsStore::set ("builtinOnly", false);

    processor.unsavedChanges = true;
    processor.replaceConfirmed = false;
    EXPECT_FALSE (loader ("store.no-such-preset")); // loaded at once, and the load failed

    processor.replaceConfirmed = true;
    EXPECT_TRUE (loader ("store.no-such-preset")); // queued

    bool fromWorker = false;
    // A call from another thread is queued as well and reports true without knowing how the load
    // will end.
    std::thread ([&] { fromWorker = loader ("store.no-such-preset"); }).join();
    EXPECT_TRUE (fromWorker);
    // Runs the queued loads while the editor is still open to receive them.
    EXPECT_TRUE (drainMessages());
}

TEST_F (PlimFxEditorTest, RackResetAndPresetLoadedHooksUpdateTheEditorAndProcessor)
{
    // Set before opening, because the editor takes over the processor's selection as it starts.
    processor.selectedEffect = "tape";
    auto editor = open();
    EXPECT_EQ (editor->getSelectedEffect(), "tape");

    processor.resetRackToDefaults();
    // A reset changes the processor's selection, and the hook has to bring the editor's copy back
    // in line.
    EXPECT_EQ (editor->getSelectedEffect(), processor.selectedEffect);
    EXPECT_TRUE (editor->getPresetId().isEmpty());
    EXPECT_TRUE (editor->getStatusText().isEmpty());

    // A load that followed a saved state clears the flags the load raised.
    processor.unsavedChanges = false;
    processor.pendingPresetReplace = "store.waiting";
    processor.replaceConfirmed = true;
    // The hook is called without a real load, so the flags set above are the only thing it has to
    // judge by.
    rules().onPresetLoaded ("basics.clean");
    EXPECT_EQ (processor.pendingPresetReplace, "store.waiting"); // not before the delay
    EXPECT_TRUE (runMessageLoopUntil ([this] { return processor.pendingPresetReplace.isEmpty(); }, 5000));
    EXPECT_FALSE (processor.replaceConfirmed);
    EXPECT_FALSE (processor.presetLoading);

    // Over unsaved edits the flags stay.
    processor.unsavedChanges = true;
    processor.pendingPresetReplace = "store.waiting";
    processor.replaceConfirmed = true;
    rules().onPresetLoaded ("basics.clean");
    bool marker = false;
    // Nothing is expected to change this time, so there is no condition to wait for. The timer
    // lets the delayed step pass before the flags are checked.
    juce::Timer::callAfterDelay (ui::PlimFxEditor::variationDelayMs + 50, [&marker] { marker = true; });
    EXPECT_TRUE (runMessageLoopUntil ([&marker] { return marker; }, 5000));
    EXPECT_EQ (processor.pendingPresetReplace, "store.waiting");
    EXPECT_TRUE (processor.replaceConfirmed);
    EXPECT_TRUE (processor.unsavedChanges);

    // A save that fails changes nothing; one that works is the page's own save.
    EXPECT_FALSE (rules().savePresetAs ("   "));
    // A name of spaces only is refused before any status text is set.
    EXPECT_TRUE (editor->getSaveStatus().isEmpty());
    EXPECT_TRUE (rules().savePresetAs ("Mine"));
    EXPECT_EQ (editor->getSaveStatus(), "Saved Mine");
    ASSERT_EQ (ui::UserPresets::list().size(), 1);
    EXPECT_EQ (ui::UserPresets::list()[0]["display"].toString(), "Mine");
    // Saving also makes the new preset the current one, so the processor's intent carries the
    // stored id.
    EXPECT_EQ (processor.getIntent().presetId, ui::UserPresets::list()[0]["id"].toString());
}

TEST_F (PlimFxEditorTest, FinalTranscriptsAndSpeechFailures)
{
    auto editor = open();
    auto& speech = processor.getSpeechEngine();
    const auto turnsBefore = processor.getTextPipeline().getHistory().size();

    // The spoken-turn controller takes a final transcript while it waits for one.
    auto& controller = editor->getMainController();
    // The spellings differ in case, brackets, underscores and spaces, and each still counts as a
    // blank recording.
    for (const char* blank : { "[BLANK_AUDIO]", " (blank audio) ", "_Blank_ Audio_" })
    {
        // A rejected transcript ends the exchange in idle, so the phase has to be set again for
        // each spelling.
        controller.phase = ui::MainController::transcribing;
        speech.onFinalTranscript (blank);
        EXPECT_TRUE (editor->getTranscript().isEmpty()) << blank;
        EXPECT_EQ (controller.phase, ui::MainController::idle);
    }
    controller.phase = ui::MainController::transcribing;
    speech.onFinalTranscript ("turn on the gate"); // no rise of the input level: not meaningful
    EXPECT_TRUE (editor->getTranscript().isEmpty());
    EXPECT_EQ (controller.phase, ui::MainController::idle);
    EXPECT_EQ (processor.getTextPipeline().getHistory().size(), turnsBefore);

    // No audio runs in this test, so the level range that marks real speech is written by hand.
    controller.levelMin = 0.1f;
    controller.levelMax = 0.6f;
    controller.phase = ui::MainController::transcribing;
    speech.onFinalTranscript ("  turn on the gate ");
    EXPECT_EQ (editor->getTranscript(), "turn on the gate");
    // The turn reaches the history through the message loop here, so the test waits until the
    // count has grown.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return processor.getTextPipeline().getHistory().size() > turnsBefore; }, 5000));
    EXPECT_EQ (processor.getTextPipeline().getHistory().back().text, "turn on the gate");

    // A cancelled or successful reply is no trouble for the user, so the status line stays empty.
    speech.onFailure (speech::Failure::cancelled);
    speech.onFailure (speech::Failure::ok);
    EXPECT_TRUE (editor->getStatusText().isEmpty());
    speech.onFailure (speech::Failure::network);
    EXPECT_EQ (editor->getStatusText(), speech::failureText (speech::Failure::network));
    EXPECT_FALSE (editor->getStatusText().isEmpty());
    // This failure has no text of its own, which makes the editor fall back to its general
    // sentence.
    ASSERT_TRUE (speech::failureText (speech::Failure::badData).isEmpty());
    speech.onFailure (speech::Failure::badData);
    EXPECT_EQ (editor->getStatusText(), "The spoken reply could not play. Try Voice setup.");
}

TEST_F (PlimFxEditorTest, VoiceMutedCredentialMutesTheEngine)
{
    speech::CredentialStore::setValue ("voice_muted", "1");
    auto editor = open();
    EXPECT_TRUE (processor.getSpeechEngine().gates.muted.load());
    // Muting is separate from enabling: the engine stays enabled while muted.
    EXPECT_TRUE (processor.getSpeechEngine().gates.enabled.load());
    // The credential is read as an editor opens, so the change needs a new one to take effect.
    editor.reset();
    speech::CredentialStore::setValue ("voice_muted", "0");
    editor = open();
    EXPECT_FALSE (processor.getSpeechEngine().gates.muted.load());
}

TEST_F (PlimFxEditorTest, EscapeAndCommandZAreTheOnlyKeysTaken)
{
    auto editor = open();
    auto& context = editor->getContext();
    // Kept so that the undo can be checked against the real starting value and not an assumed
    // default.
    const auto before = context.paramValue ("comp_threshold_db");
    context.setParameter ("comp_threshold_db", -42.0f);
    ASSERT_NEAR (context.paramValue ("comp_threshold_db"), -42.0, 0.01);

    // Shift does not matter together with the command key: the change is still undone.
    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_NEAR (context.paramValue ("comp_threshold_db"), before, 0.01);

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Escape is taken only without modifiers, and z only with the command key. Every other press
    // must be passed on to the host.
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys(), 'z')));
    EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::commandModifier, 0)));
}

TEST_F (PlimFxEditorTest, OpeningStartsTheScanQuietPeriod)
{
    // The quiet period is shared by the whole process, so it is cleared first and again at the end
    // for the tests that follow.
    host::PluginCatalog::deferScans (0);
    ASSERT_EQ (host::PluginCatalog::quietPeriodLeftMs(), 0);
    auto editor = open();
    // The period is at most 3000 ms, and up to a second may already have passed while the editor
    // was opening.
    EXPECT_GT (host::PluginCatalog::quietPeriodLeftMs(), 2000);
    EXPECT_LE (host::PluginCatalog::quietPeriodLeftMs(), 3000);
    host::PluginCatalog::deferScans (0);
}

TEST_F (PlimFxEditorTest, TheCatalogueCheckScansOnlyAnEmptyOrIncompleteCatalogue)
{
    EditorTestWebViews webViews;
    // The catalogue is shared between processors and tests, so it is emptied and the marker
    // removed to start from a known state.
    auto* catalog = host::PluginCatalog::shared();
    catalog->list.clear();
    auto marker = host::hostingDirectory().getChildFile ("scan-incomplete.txt");
    marker.deleteFile();

    {
        auto editor = open();
        EXPECT_FALSE (hasEvent (*editor, "kivHostCatalog")); // posted, not run yet
        EXPECT_TRUE (drainMessages());
        EXPECT_TRUE (hasEvent (*editor, "kivHostCatalog"));
    }

    juce::PluginDescription known;
    known.name = "Known";
    known.pluginFormatName = "VST3";
    known.fileOrIdentifier = "/nowhere/Known.vst3";
    // One entry is enough for the catalogue to count as filled. With no marker left by a broken
    // scan, opening must not start another.
    catalog->list.addType (known);
    {
        auto editor = open();
        EXPECT_TRUE (drainMessages());
        EXPECT_FALSE (hasEvent (*editor, "kivHostCatalog"));
    }

    // The catalogue still holds its entry, so the marker file alone is what brings the scan back.
    ASSERT_TRUE (marker.replaceWithText ("left incomplete"));
    {
        auto editor = open();
        EXPECT_TRUE (drainMessages());
        EXPECT_TRUE (hasEvent (*editor, "kivHostCatalog"));
    }

    // An editor closed before its check runs leaves the check with nothing to do.
    open().reset();
    EXPECT_TRUE (drainMessages());

    // Both are put back to empty, because the shared catalogue outlives this test.
    marker.deleteFile();
    catalog->list.clear();
}

} // namespace zarvik::test
