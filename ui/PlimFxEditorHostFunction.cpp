/*
 * Answers operations that the editor's page asks of the native side, each as an operation name
 * plus a payload object. The helpers turn loosely typed payload values into checked indices,
 * numbers, texts and flags; handleKivHost then picks one branch by name, acts on the rack,
 * catalog, processor or windows, and hands a result to the completion. Edits that belong in the
 * assistant's history run as tool calls inside a PageToolTurn, and are refused while a turn is
 * already open. Most branches fall through to a shared completion call at the end, while two hand
 * the completion on and return early.
 */
#include "ui/PlimFxEditor.h"

#include "ai/ChainAgent.h"
#include "ai/RackChainHost.h"
#include "ai/UnitVocabulary.h"
#include "host/NativeFace.h"
#include "host/PluginCatalog.h"
#include "processor/EffectKeys.h"
#include "processor/ZarvikProcessor.h"
#include "ui/LinkAllowList.h"
#include "ui/PluginFoldersAndReports.h"
#include "ui/PrefsStore.h"
#include "ui/UiContext.h"
#include "ui/UsageProfile.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace zarvik::ui
{
namespace hostfunction
{
using host::kivPluginUnit;
using host::makeVarObject;

/** Numbers beyond this are no slot, bus or position of anything; reading them as an int would
    overflow. */
constexpr double largestIndex = 1.0e6;

// Booleans and numeric strings do not count, although juce::var would convert both to a number on
// a plain cast.
bool isNumber (const juce::var& value)
{
    return value.isDouble() || value.isInt() || value.isInt64();
}

/** A payload index: missing, mistyped, non-finite or huge reads as `fallback`. */
int indexOf (const juce::var& payload, const char* key, int fallback)
{
    const auto& value = payload[key];
    if (! isNumber (value))
        return fallback;
    const auto number = (double) value;
    // Both checks must come before the cast, because casting NaN, infinity or a value outside
    // int's range is undefined in C++.
    if (! std::isfinite (number) || std::abs (number) > largestIndex)
        return fallback;
    // The cast drops the fraction towards zero, so 2.9 reads as 2 and -0.5 as 0.
    return (int) number;
}

// Missing or mistyped values read as 0, but NaN and infinity pass through, so a caller that casts
// or stores the number has to test it with std::isfinite first.
double numberOf (const juce::var& payload, const char* key)
{
    const auto& value = payload[key];
    return isNumber (value) ? (double) value : 0.0;
}

// A number is not turned into text here: a payload with id 5 instead of "5" reads as having no id.
juce::String textOf (const juce::var& payload, const char* key)
{
    const auto& value = payload[key];
    return value.isString() ? value.toString() : juce::String();
}

// A real boolean true is required; 1 and "true" both read as false, as does a missing key.
bool flagOf (const juce::var& payload, const char* key)
{
    const auto& value = payload[key];
    return value.isBool() && (bool) value;
}

/** A plug-in name without its " (...)" suffix and without a leading "kiv " word. */
juce::String shortPluginName (const juce::String& name)
{
    // "kiv Echo (Stereo)" becomes "kiv Echo" here and "Echo" after the prefix is cut. A name
    // without " (" is kept whole.
    auto shortName = name.upToFirstOccurrenceOf (" (", false, false).trim();
    if (shortName.startsWithIgnoreCase ("kiv "))
        shortName = shortName.substring (4).trim();
    return shortName;
}

// The "error" key is present even on success, where callers pass an empty string; toolAnswer
// differs by leaving it out. The returned var holds the counted reference that keeps the object
// alive.
juce::var okResult (bool ok, const juce::String& error, const juce::var& slots)
{
    auto* result = new juce::DynamicObject();
    result->setProperty ("ok", ok);
    result->setProperty ("error", error);
    result->setProperty ("slots", slots);
    return juce::var (result);
}

juce::File usageFile()
{
    return profileFolder().getChildFile ("usage.json");
}

/** What a page edit answers while the assistant is in the middle of a request. */
constexpr const char* agentBusyText = "The AI is still working on the last request";

/** The operations that edit the chain as one turn of the assistant's history. */
bool isToolTurnOperation (const juce::String& op)
{
    // handleKivHost tests this list before it opens a turn. An operation that opens a PageToolTurn
    // has to be named here, or it would start one in the middle of the assistant's own.
    static const juce::StringArray names { "moduleOff", "addBus", "removeModule", "busRename", "busDelete",
                                           "replaceModule", "restoreModule", "addAfter" };
    return names.contains (op);
}

/** The built-in unit that `load`, `replaceModule` or `addAfter` turns on instead of loading one
    of the rack's own plug-ins; empty when the operation goes on as asked. A `load` into a slot
    on a hosted bus loads the plug-in itself, since a bus has no built-in units. */
juce::String builtinShortcutUnit (const juce::String& op, const juce::var& payload, int slot, const host::HostedRack& rack)
{
    // Every other operation yields an empty unit, which lets handleKivHost go on to the branch for
    // the operation's own name.
    if (op != "load" && op != "replaceModule" && op != "addAfter")
        return {};
    const auto id = textOf (payload, "id");
    if (id.isEmpty())
        return {};
    const auto unit = kivPluginUnit (id);
    if (unit.isEmpty())
        return {};
    // The range is checked before slotBus is asked. A load with no slot reads as -1, skips this
    // test and still takes the built-in unit.
    if (op == "load" && slot >= 0 && slot < host::HostedRack::numSlots && rack.slotBus (slot) >= 0)
        return {};
    return unit;
}

/** One page edit as one turn of the assistant's history, labelled for the user. The turn is
    closed with an empty reply at the latest when this goes out of scope, so that a failing tool
    never leaves it open. */
class PageToolTurn
{
public:
    PageToolTurn (host::RackChainHost& hostToUse, const juce::String& label) : chainHost (hostToUse)
    {
        // The turn opens on construction, so the caller must already have made sure that no other
        // turn is open.
        chainHost.beginTurn (label);
    }

    ~PageToolTurn() { close(); }

    juce::var call (const char* tool, const juce::var& args)
    {
        // The result is kept as well as returned, so that after a series of calls the newest one
        // can decide the answer.
        last = chainHost.callTool (tool, args);
        return last;
    }

    void close()
    {
        // The flag lets close() be called early and again by the destructor while endTurn still
        // runs once per turn.
        if (open)
        {
            open = false;
            chainHost.endTurn ({});
        }
    }

    /** The result of the newest tool call; void before any. */
    juce::var last;

private:
    // Held by reference: the chain host has to outlive the turn, since the destructor calls into
    // it.
    host::RackChainHost& chainHost;
    bool open = true;

    JUCE_DECLARE_NON_COPYABLE (PageToolTurn)
};

/** {ok, error, slots} of a tool result: ok when it has no "error", which it then carries. */
juce::var toolAnswer (const juce::var& toolResult, const juce::var& slots)
{
    // Success is judged by the absence of the "error" key, not by its content, so even an empty
    // error text counts as a failure.
    auto* answer = new juce::DynamicObject();
    const bool failed = toolResult.hasProperty ("error");
    answer->setProperty ("ok", ! failed);
    // An absent error stays absent: the page reads it as undefined.
    if (failed)
        answer->setProperty ("error", toolResult["error"]);
    answer->setProperty ("slots", slots);
    return juce::var (answer);
}

juce::var stringList (const juce::StringArray& strings)
{
    juce::Array<juce::var> list;
    for (const auto& text : strings)
        list.add (text);
    return list;
}
} // namespace hostfunction

//==============================================================================
bool isAllowedLink (const juce::String& urlIn)
{
    // Surrounding blanks are dropped before judging, so openUrl has to trim in the same way to
    // launch the text that was judged.
    const auto url = urlIn.trim();
    // The comparison is case-sensitive: a scheme written in capitals is refused, as is every other
    // scheme.
    if (! url.startsWith ("https://"))
        return false;
    // Browsers may read a backslash as a slash, which would end the host at a different place than
    // the split below. Blanks and control characters are refused inside the text too.
    for (auto c : url)
        if (c <= ' ' || c == 0x7f || c == '\\')
            return false;

    const auto rest = url.substring (8);
    const auto authority = rest.substring (0, std::min ({ rest.indexOfChar ('/') < 0 ? rest.length() : rest.indexOfChar ('/'),
                                                          rest.indexOfChar ('?') < 0 ? rest.length() : rest.indexOfChar ('?'),
                                                          rest.indexOfChar ('#') < 0 ? rest.length() : rest.indexOfChar ('#') }));
    // No user name or password, no port, no escapes: the host is plain letters, digits, dots and dashes.
    if (authority.isEmpty() || ! authority.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-"))
        return false;

    // Host names ignore case but the string comparisons below do not.
    const auto host = authority.toLowerCase();
    const juce::String domain (LinkAllowList::vendorDomain);
    // The dot in front of the domain matters: without it, any longer name that merely ends in the
    // same letters would match. Refusing a leading dot and ".." rules out empty labels in a
    // subdomain.
    return host == domain || host == "www." + domain || (host.endsWith ("." + domain) && ! host.startsWith (".")
                                                          && ! host.contains ("..")) || host == LinkAllowList::vendorExtraHost;
}

bool openUrl (const juce::String& url)
{
    if (! isAllowedLink (url))
        return false;
    // An empty launcher means nothing can be opened, which reads as false just like a refused
    // link.
    const auto& launch = KivWebBrowser::systemLauncher();
    return launch != nullptr && launch (juce::URL (url.trim()));
}

//==============================================================================
void PlimFxEditor::handleKivHost (const juce::Array<juce::var>& args, std::function<void (juce::var)> complete)
{
    using namespace hostfunction;

    // A missing or non-string name becomes empty, which takes the first branch and completes with
    // undefined.
    const auto op = args.size() > 0 && args[0].isString() ? args[0].toString() : juce::String();
    // With no payload object every lookup finds nothing, so the readers return their fallbacks and
    // the branches need no check of their own.
    const auto payload = args.size() > 1 ? args[1] : juce::var::undefined();

    auto& rack = processor.getHostedRack();
    auto* catalog = host::PluginCatalog::shared();
    // -1 stands for "no slot given". Several branches give a negative slot a meaning, such as
    // closing a window or hiding the face.
    const int slot = indexOf (payload, "slot", -1);
    // Callbacks that run after this method has returned test this pointer, because the editor can
    // be deleted in the meantime.
    const SafePointer<PlimFxEditor> safe (this);
    // Worked out once up front, because both the busy refusal and the built-in branch depend on it
    // and must agree.
    const auto shortcutUnit = builtinShortcutUnit (op, payload, slot, rack);

    // An operation that matches no branch still completes, with undefined, so the page is not left
    // waiting.
    juce::var result = juce::var::undefined();

    if (op.isEmpty())
    {
    }
    else if (op == "scanState")
    {
        auto* state = new juce::DynamicObject();
        const bool scanning = catalog->scanning.load();
        const auto start = catalog->scanStartMs.load();
        state->setProperty ("scanning", scanning);
        state->setProperty ("current", catalog->statusText());
        state->setProperty ("done", catalog->filesDone.load());
        state->setProperty ("total", catalog->filesTotal.load());
        // Elapsed time is reported while a scan runs and its start is known; otherwise it is 0
        // rather than the time since the epoch.
        state->setProperty ("elapsedMs", scanning && start > 0 ? juce::Time::currentTimeMillis() - start : (juce::int64) 0);
        result = juce::var (state);
    }
    else if (op == "catalog")
    {
        result = catalog->toJson();
    }
    else if (op == "scan")
    {
        catalog->scanAsync ([safe] (int)
        {
            // The scan may finish after the editor has closed. The true below just acknowledges
            // the request; the catalog itself reaches the page through sendHostCatalog.
            if (safe != nullptr)
                safe->sendHostCatalog();
        }, flagOf (payload, "force"));
        result = true;
    }
    else if (op == "prefs")
    {
        auto* prefs = new juce::DynamicObject();
        const auto profile = profileMdPath();
        prefs->setProperty ("prefs", PrefsStore::parse (profileFolder().getChildFile ("prefs.json")));
        prefs->setProperty ("usage", PrefsStore::parse (usageFile()));
        // An existing profile file wins, and a profile is built just when there is none.
        prefs->setProperty ("profile", profile.existsAsFile() ? profile.loadFileAsString() : buildUserProfile());
        prefs->setProperty ("profilePath", profile.getFullPathName());
        result = juce::var (prefs);
    }
    else if (op == "setPref")
    {
        const auto key = textOf (payload, "key");
        const auto value = payload["value"];
        // Read before the new value is stored, so that the comparison further down can tell a real
        // change from setting the same value again.
        const bool wasBuiltinOnly = (bool) PrefsStore::get ("builtinOnly", false);
        // Undefined has no JSON form, so it is stored as a void value instead.
        if (key.isNotEmpty())
            PrefsStore::set (key, value.isUndefined() ? juce::var() : value);
        // The interface scale takes effect at once. Values of 0.4 or less, and anything that is
        // not a number, are stored without being applied.
        if (key == "uiScale" && isNumber (value) && (double) value > 0.4)
            applyUiScale ((double) value);
        buildUserProfile();
        if (key == "builtinOnly" && (bool) PrefsStore::get ("builtinOnly", false) != wasBuiltinOnly)
        {
            // The editor's own preset id comes first, with the context's as the fallback. Presets
            // whose id starts with "user." are not switched to again.
            const auto id = presetId.isNotEmpty() ? presetId : context->currentPresetId();
            if (id.isNotEmpty() && ! id.startsWith ("user."))
                switchToPreset (id);
        }
        result = PrefsStore::parse (profileFolder().getChildFile ("prefs.json"));
    }
    else if (op == "usage")
    {
        learnUsage (textOf (payload, "kind"), textOf (payload, "value"));
        buildUserProfile();
        result = PrefsStore::parse (usageFile());
    }
    else if (op == "resetProfile")
    {
        usageFile().deleteFile();
        profileMdPath().deleteFile();
        ai::setAssistantProfileText ({});
        // Rebuilding comes last, so the profile returned to the page is made after both files and
        // the assistant's text have been cleared.
        result = buildUserProfile();
    }
    else if (op == "revealProfile")
    {
        buildUserProfile();
        if (const auto& reveal = fileRevealer())
            reveal (profileMdPath());
        result = true;
    }
    else if (op == "pluginsInfo")
    {
        result = listPluginFolders();
    }
    else if (op == "bugReportInfo")
    {
        const auto log = readHostEventLog();
        // Lines are counted as newlines plus one: "a\nb" holds one newline and gives 2. An empty
        // log is handled apart, as it would otherwise count as 1.
        result = makeVarObject ({ { "context", bugReportContext (processor) },
                                  { "logLines", log.isEmpty() ? 0 : log.retainCharacters ("\n").length() + 1 } });
    }
    else if (op == "bugReport")
    {
        juce::String error;
        // The log is passed as a function, so the body builder decides whether it is read. A
        // result that is no object means the report was refused, with the reason in error.
        const auto body = bugReportBody (payload, bugReportContext (processor), [] { return readHostEventLog(); }, error);
        if (body.isObject())
        {
            // Answered from the report's own thread once the server has answered or the time is up.
            sendBugReport (body, std::move (complete));
            // The completion has been moved away, so the shared call at the end must not be
            // reached.
            return;
        }
        result = makeVarObject ({ { "ok", false }, { "error", error } });
    }
    else if (op == "slots")
    {
        result = rack.toJson();
    }
    else if (op == "hostedFaceGet")
    {
        auto* values = new juce::DynamicObject();
        // Keys that are empty, not text or unknown to the slot are left out of the answer instead
        // of being reported as errors.
        if (auto* keys = payload["keys"].getArray())
            for (const auto& key : *keys)
                if (key.isString() && key.toString().isNotEmpty())
                    if (auto* parameter = rack.findSlotParameter (slot, key.toString()))
                    {
                        auto* entry = new juce::DynamicObject();
                        const auto norm = parameter->getValue();
                        entry->setProperty ("norm", norm);
                        // The length passed to getText is a request that a plug-in may ignore, so
                        // the text is cut again here.
                        entry->setProperty ("text", parameter->getText (norm, 32).substring (0, 32));
                        values->setProperty (key.toString(), juce::var (entry));
                    }
        auto* face = new juce::DynamicObject();
        face->setProperty ("values", juce::var (values));
        auto* instance = rack.slotInstance (slot);
        face->setProperty ("effect", instance != nullptr ? shortPluginName (instance->getName()) : juce::String());
        face->setProperty ("bypassed", rack.slotBypassed (slot));
        result = juce::var (face);
    }
    else if (op == "hostedFaceSet")
    {
        // Stays false unless a parameter is found and all numbers are finite, so the page can tell
        // that nothing was done.
        result = false;
        const auto key = textOf (payload, "key");
        const auto value = numberOf (payload, "value");
        const auto min = numberOf (payload, "min");
        const auto max = numberOf (payload, "max");
        auto* parameter = key.isNotEmpty() ? rack.findSlotParameter (slot, key) : nullptr;
        if (parameter != nullptr && std::isfinite (value) && std::isfinite (min) && std::isfinite (max))
        {
            double norm = 0.0;
            // Linear mapping: 70 in a range of 20 to 220 gives 50 / 200 = 0.25. An empty or
            // reversed range leaves 0, which also avoids dividing by zero.
            if (min < max)
                norm = std::clamp ((value - min) / (max - min), 0.0, 1.0);
            // Discrete controls keep the linear position and skip the plug-in's text conversion.
            if (! flagOf (payload, "discrete"))
            {
                // Plug-ins with non-linear scales land on the value the page showed when their own
                // text conversion finds it.
                const auto own = parameter->getValueForText (juce::String (value));
                // Units are stripped to leave a plain number. "1.2 kHz" thus reads as 1.2, which
                // is far from 1200, so the test below fails and the linear position stays.
                const auto shown = parameter->getText (own, 32).substring (0, 32).retainCharacters ("-0123456789.");
                // The digit test is needed because text such as "Off" would read as 0 and match a
                // value of 0. The tolerance is 2% of the range but at least 0.001: a range of 200
                // allows a difference of 4.
                if (shown.containsAnyOf ("0123456789") && std::isfinite (own)
                    && std::abs (shown.getDoubleValue() - value) <= std::max (0.001, 0.02 * std::abs (max - min)))
                    norm = std::clamp ((double) own, 0.0, 1.0);
            }
            // A gesture message marks the start or end of a drag and leaves the value alone; any
            // other type, including none, sets it. Hosts expect begin and end in pairs, which is
            // up to the page.
            const auto type = textOf (payload, "type");
            if (type == "gestureBegin")
                parameter->beginChangeGesture();
            else if (type == "gestureEnd")
                parameter->endChangeGesture();
            else
                parameter->setValueNotifyingHost ((float) norm);
            result = true;
        }
    }
    else if (op == "busFaceSize")
    {
        // Only content of our own making follows the page's size; a plug-in's editor keeps its own.
        if (detachedWindows != nullptr && detachedWindows->customEditor)
            if (auto* window = detachedWindows->getWindow())
                if (auto* content = window->getContentComponent())
                {
                    const auto w = numberOf (payload, "w"), h = numberOf (payload, "h");
                    // Non-finite sizes become 0 before the clamp, because NaN would pass through
                    // std::clamp and make the int cast undefined. A missing width thus ends up as
                    // 240 and a missing height as 160.
                    content->setSize ((int) std::clamp (std::isfinite (w) ? w : 0.0, 240.0, 1600.0),
                                      (int) std::clamp (std::isfinite (h) ? h : 0.0, 160.0, 1200.0));
                }
        result = true;
    }
    else if (op == "pluginWindow")
    {
        // Must come first, as both paths below use detachedWindows without a null check.
        ensureDetachedWindows();
        // A negative or missing slot is the page's way of asking for the window to be closed.
        if (slot < 0)
        {
            const auto why = textOf (payload, "why");
            detachedWindows->close (why.isNotEmpty() ? why : "bus panel closed");
            result = true;
        }
        else
        {
            result = detachedWindows->open (slot, getScreenBounds());
        }
    }
    else if ((isToolTurnOperation (op) || shortcutUnit.isNotEmpty()) && processor.getChainHost()->isTurnOpen())
    {
        // The assistant's own turn is open between its steps: a page edit now would end it.
        result = makeVarObject ({ { "ok", false }, { "error", agentBusyText }, { "slots", rack.toJson() } });
    }
    else if (shortcutUnit.isNotEmpty())
    {
        const auto& unit = shortcutUnit;
        auto& chainHost = *processor.getChainHost();
        juce::var note;
        {
            // Removing, restoring and switching on share one turn, so they form a single entry in
            // the history.
            PageToolTurn turn (chainHost, "Turn on built-in " + unit);
            // An occupied slot is emptied before the built-in unit comes on, since that unit takes
            // the place of the plug-in the page asked for.
            if (op == "load" && rack.slotInstance (slot) != nullptr)
                turn.call ("remove_plugin", makeVarObject ({ { "slot", slot } }));
            const auto module = textOf (payload, "module");
            // The module being replaced is restored when the chosen unit is a different one. If
            // both are the same, the set_module call alone is enough.
            if (op == "replaceModule" && module != unit)
                turn.call ("restore_module", makeVarObject ({ { "module", module } }));
            turn.call ("set_module", makeVarObject ({ { "module", unit }, { "on", true } }));
            // Closed before the answer is built, so the slots show the rack after the turn has
            // ended. The destructor then finds nothing left to close.
            turn.close();
            result = toolAnswer (turn.last, rack.toJson());
            note = turn.last["note"];
        }
        // The unit is in use again, so it must not stay listed as removed.
        processor.setModuleRemoved (unit, false);
        sendAgentHistory();
        // The pointer refers to the same object that result holds, so the added properties reach
        // the page.
        if (auto* answer = result.getDynamicObject())
        {
            answer->setProperty ("builtin", unit);
            if (! note.isVoid() && ! note.isUndefined())
                answer->setProperty ("note", note);
        }
    }
    else if (op == "load")
    {
        const auto id = textOf (payload, "id");
        juce::String error;
        const bool ok = rack.loadById (slot, id, error);
        // Usage is learned from successful loads alone, and under the catalog's name for the
        // plug-in rather than the id the page sent.
        if (ok)
            if (const auto description = catalog->findById (id))
            {
                learnUsage (flagOf (payload, "swap") ? "swap" : "plugin", description->name);
                buildUserProfile();
            }
        result = okResult (ok, ok ? juce::String() : error, rack.toJson());
    }
    else if (op == "clear")
    {
        rack.clearSlot (slot);
        result = rack.toJson();
    }
    else if (op == "bypass")
    {
        // This goes through the chain host, unlike the position, mix and move edits, which call
        // the rack directly.
        processor.getChainHost()->setSlotBypassed (slot, flagOf (payload, "bypassed"));
        result = rack.toJson();
    }
    else if (op == "position")
    {
        // Exactly "pre" selects 0; every other text, including a missing one, selects 1.
        rack.setPosition (slot, textOf (payload, "position") == "pre" ? 0 : 1);
        result = rack.toJson();
    }
    else if (op == "editor")
    {
        rack.showSlotWindow (slot);
        result = true;
    }
    else if (op == "face")
    {
        if (face != nullptr)
        {
            // A missing "visible" flag reads as false, so a request that leaves it out hides the
            // face.
            if (slot < 0 || ! flagOf (payload, "visible"))
            {
                face->hide();
            }
            else
            {
                // Halves round away from zero; the spot never reaches outside the editor.
                const auto whole = [&payload] (const char* key)
                {
                    const auto number = numberOf (payload, key);
                    return std::isfinite (number) ? (int) std::clamp (std::round (number), -largestIndex, largestIndex) : 0;
                };
                // A spot that sticks out is cut to the visible part: x = -10 with a width of 100
                // becomes x = 0 with a width of 90. One that lies wholly outside becomes empty.
                faceSpot = juce::Rectangle<int> (whole ("x"), whole ("y"), whole ("w"), whole ("h")).getIntersection (getLocalBounds());

                // Run before the desktop test below, so that the test sees the window state after
                // this upkeep.
                if (childWindows)
                    upkeepHostWindow();
                if (childWindows && ! face->isOnDesktop())
                {
                    // The face is not on the desktop yet, so the slot is remembered instead of
                    // shown. faceSpot is already stored for that later moment.
                    pendingFaceSlot = slot;
                }
                else
                {
                    // Clearing the pending slot keeps an earlier waiting request from outliving
                    // this newer one.
                    pendingFaceSlot = -1;
                    face->show (slot, faceSpot);
                }
            }
            upkeepHostWindow();
            host::fixOverlayOrder ("face shown");
        }
        syncFaceOverlay();

        auto* shown = new juce::DynamicObject();
        // Taken after the overlay sync, and from the face's own fit, so the page learns where the
        // face really sits, which may differ from what it asked for. Without a face all four
        // numbers are 0.
        const auto placed = face != nullptr ? face->lastFit().bounds : juce::Rectangle<int>();
        shown->setProperty ("shown", face != nullptr && face->showsEditor());
        shown->setProperty ("detached", face != nullptr && face->isDetached (slot));
        shown->setProperty ("x", placed.getX());
        shown->setProperty ("y", placed.getY());
        shown->setProperty ("w", placed.getWidth());
        shown->setProperty ("h", placed.getHeight());
        // A missing face or a non-finite scale is reported as 1, a value the page can divide by.
        shown->setProperty ("scale", face != nullptr && std::isfinite (face->lastFit().scale) ? face->lastFit().scale : 1.0f);
        shown->setProperty ("overlay", true);
        result = juce::var (shown);
    }
    else if (op == "presetOverlayReady")
    {
        // The page has drawn its loading overlay: the queued load runs next, unless the overlay's
        // timer ran it already.
        juce::MessageManager::callAsync ([safe, token = textOf (payload, "token")]
        {
            // This runs from the message loop after the current call, so the editor may be gone by
            // then. The token goes along to identify which queued load is meant.
            if (safe != nullptr)
                safe->loadPendingPreset (token);
        });
        result = true;
    }
    else if (op == "overlay")
    {
        // The two lists run in parallel: entry i of overlayRobot belongs to entry i of
        // overlayRects. They must be cleared and filled together, and a payload without rects
        // empties both.
        overlayRects.clearQuick();
        overlayRobot.clearQuick();
        if (auto* rects = payload["rects"].getArray())
            for (const auto& rect : *rects)
            {
                if (! rect.isObject())
                    continue;
                double numbers[4] {};
                bool usable = true;
                const char* keys[] { "x", "y", "w", "h" };
                for (int i = 0; i < 4; ++i)
                {
                    numbers[i] = numberOf (rect, keys[i]);
                    // Tested before the int casts below. One unusable number drops the whole
                    // rectangle, whereas a missing one reads as 0 and is kept.
                    usable = usable && std::isfinite (numbers[i]) && std::abs (numbers[i]) <= largestIndex;
                }
                if (! usable)
                    continue;
                overlayRects.add ({ (int) std::round (numbers[0]), (int) std::round (numbers[1]),
                                    (int) std::round (numbers[2]), (int) std::round (numbers[3]) });
                // Added after the skips above, so a dropped rectangle leaves no stray flag behind.
                overlayRobot.add (flagOf (rect, "robot"));
            }
        syncFaceOverlay();
        result = true;
    }
    else if (op == "robotFrame")
    {
        result = true;
    }
    else if (op == "mix")
    {
        // A missing mix reads as 0 and is applied as such; a non-finite one leaves the slot as it
        // was.
        const auto mix = numberOf (payload, "mix");
        if (std::isfinite (mix))
            rack.setMix (slot, (float) std::clamp (mix, 0.0, 1.0));
        result = rack.toJson();
    }
    else if (op == "move")
    {
        rack.moveSlot (slot, indexOf (payload, "before", -1));
        result = rack.toJson();
    }
    else if (op == "duplicate" || op == "place")
    {
        // From here on a duplicate is treated like a placed slot, except that the edits go to the
        // new copy and not to the source. A negative target means there is nothing to edit.
        const int target = op == "duplicate" ? rack.duplicateSlot (slot) : slot;
        if (target >= 0)
        {
            if (payload.hasProperty ("module"))
            {
                // Placing a slot at a module takes it off any bus (-1), gives it full mix, ties it
                // to the module's index and puts it at position 1, the same value the position
                // operation uses for anything but "pre".
                rack.setBus (target, -1);
                rack.setMix (target, 1.0f);
                rack.setAnchor (target, effectKeyIndex (textOf (payload, "module")), false);
                rack.setPosition (target, 1);
            }
            // Tested by presence, because a missing "before" would otherwise read as -1 and be
            // passed on as a move.
            if (payload.hasProperty ("before"))
                rack.moveSlot (target, indexOf (payload, "before", -1));
        }
        if (op == "duplicate")
        {
            auto* duplicated = new juce::DynamicObject();
            duplicated->setProperty ("ok", target >= 0);
            duplicated->setProperty ("slot", target);
            duplicated->setProperty ("slots", rack.toJson());
            result = juce::var (duplicated);
        }
        else
        {
            result = rack.toJson();
        }
    }
    else if (op == "addToBus")
    {
        const int bus = indexOf (payload, "bus", 0);
        // Looked up before loading, because the same number is needed afterwards for the bus, the
        // mix and the answer.
        const int free = rack.firstFreeSlot();
        juce::String error;
        bool ok = false;
        // The load sits inside the last condition, so it runs after both checks have passed, and a
        // failure leaves its own text in error.
        if (free < 0)
            error = "All hosted slots are in use";
        else if (bus < 0 || bus >= host::HostedRack::numBuses)
            error = "Bad bus";
        else if ((ok = rack.loadById (free, textOf (payload, "id"), error)))
        {
            rack.setBus (free, bus);
            rack.setMix (free, 1.0f);
            if (payload.hasProperty ("before"))
                rack.moveSlot (free, indexOf (payload, "before", -1));
        }
        auto* added = new juce::DynamicObject();
        added->setProperty ("ok", ok);
        added->setProperty ("error", ok ? juce::String() : error);
        // A failed request reports -1, even when a free slot had been found.
        added->setProperty ("slot", ok ? free : -1);
        added->setProperty ("slots", rack.toJson());
        result = juce::var (added);
    }
    else if (op == "openUrl")
    {
        result = openUrl (textOf (payload, "url"));
    }
    else if (op == "busReturn" || op == "busSend")
    {
        const int bus = indexOf (payload, "bus", 0);
        const auto db = numberOf (payload, "db");
        // A missing level reads as 0 dB. Returns are held to -60 to 6 dB and sends to -90 to 0 dB,
        // so a send cannot be boosted from here.
        if (std::isfinite (db))
        {
            if (op == "busReturn")
                rack.setBusReturnDb (bus, (float) std::clamp (db, -60.0, 6.0));
            else
                rack.setBusSendDb (bus, (float) std::clamp (db, -90.0, 0.0));
        }
        result = rack.toJson();
    }
    else if (op == "busPre" || op == "busBypass" || op == "busMute" || op == "busSolo")
    {
        const int bus = indexOf (payload, "bus", 0);
        // A bus out of range changes nothing, and the page still gets the current rack back.
        if (bus >= 0 && bus < host::HostedRack::numBuses)
        {
            if (op == "busPre")
                rack.setBusPre (bus, flagOf (payload, "pre"));
            else if (op == "busBypass")
                rack.setBusBypassed (bus, flagOf (payload, "on"));
            else if (op == "busMute")
                rack.setBusMute (bus, flagOf (payload, "on"));
            else
                rack.setBusSolo (bus, flagOf (payload, "on"));
        }
        result = rack.toJson();
    }

    else if (op == "moduleOff" || op == "addBus" || op == "busRename" || op == "busDelete" || op == "replaceModule"
             || op == "restoreModule" || op == "addAfter")
    {
        auto& chainHost = *processor.getChainHost();
        const auto module = textOf (payload, "module");
        {
            // A pointer is used because the label depends on the operation. Each path below
            // creates exactly one turn, which is why it can be used afterwards without a null
            // check.
            std::unique_ptr<PageToolTurn> turn;
            if (op == "moduleOff")
            {
                turn = std::make_unique<PageToolTurn> (chainHost, "Remove built-in " + module);
                turn->call ("set_module", makeVarObject ({ { "module", module }, { "on", false } }));
            }
            else if (op == "addBus")
            {
                const auto kind = textOf (payload, "kind");
                turn = std::make_unique<PageToolTurn> (chainHost, "Add " + kind + " bus");
                // A missing kind falls back to "verb" for the tool, while the label keeps the text
                // as the page sent it.
                turn->call ("add_bus", makeVarObject ({ { "kind", kind.isNotEmpty() ? kind : juce::String ("verb") } }));
            }
            else if (op == "busRename" || op == "busDelete")
            {
                // A bus that is no number reads as none, which the bus tools refuse.
                const auto args = makeVarObject ({ { "bus", indexOf (payload, "bus", -1) }, { "name", textOf (payload, "name") } });
                turn = std::make_unique<PageToolTurn> (chainHost, op == "busRename" ? "Rename bus" : "Delete bus");
                turn->call (op == "busRename" ? "rename_bus" : "delete_bus", args);
            }
            else
            {
                const auto id = textOf (payload, "id");
                if (op == "restoreModule")
                {
                    turn = std::make_unique<PageToolTurn> (chainHost, "Restore built-in " + module);
                    turn->call ("restore_module", makeVarObject ({ { "module", module }, { "plugin", id } }));
                }
                else if (op == "replaceModule")
                {
                    turn = std::make_unique<PageToolTurn> (chainHost, "Replace " + module);
                    turn->call ("replace_module", makeVarObject ({ { "module", module }, { "plugin", id } }));
                }
                else
                {
                    turn = std::make_unique<PageToolTurn> (chainHost, "Add plugin after " + module);
                    const auto added = turn->call ("add_plugin", makeVarObject ({ { "after", module }, { "plugin", id } }));
                    // The move needs the slot number from the tool's result, so a failed add,
                    // which carries no slot, skips it.
                    if (payload.hasProperty ("before") && added.hasProperty ("slot"))
                    {
                        // Inside the turn, so that its undo puts the processing order back too.
                        chainHost.saveSlotOrders();
                        rack.moveSlot ((int) added["slot"], indexOf (payload, "before", -1));
                    }
                }
            }
            // Ending the turn first lets the answer show the rack in its final state.
            turn->close();
            result = toolAnswer (turn->last, rack.toJson());
        }
        sendAgentHistory();
    }
    else if (op == "removeModule")
    {
        auto& chainHost = *processor.getChainHost();
        const auto module = textOf (payload, "module");
        const int pluginSlot = indexOf (payload, "slot", -1);
        // Declared outside the block because the result is still needed after the turn has closed
        // at the end of that block.
        juce::var switched;
        {
            PageToolTurn turn (chainHost, "Remove " + module);
            // A plug-in slot is optional; when one is given, its plug-in is removed in the same
            // turn as the module is switched off.
            if (pluginSlot >= 0)
                turn.call ("remove_plugin", makeVarObject ({ { "slot", pluginSlot } }));
            switched = turn.call ("set_module", makeVarObject ({ { "module", module }, { "on", false } }));
        }
        // Only a unit that was switched off leaves the rack: an unknown key never enters the list.
        const bool removed = ! switched.hasProperty ("error");
        if (removed)
            processor.setModuleRemoved (module, true);
        sendAgentHistory();
        auto* answer = new juce::DynamicObject();
        answer->setProperty ("ok", removed);
        if (! removed)
            answer->setProperty ("error", switched["error"]);
        // The full list goes out on failure too, so the page can bring its own copy in line either
        // way.
        answer->setProperty ("removed", stringList (processor.getRemovedModules()));
        answer->setProperty ("slots", rack.toJson());
        result = juce::var (answer);
    }
    else if (op == "compHint")
    {
        const auto& hint = processor.getChainHost()->pendingCompressorHint;
        // The page gets a copy, so later changes to the pending hint do not reach an answer
        // already given. With no hint the result stays undefined.
        if (auto* object = hint.getDynamicObject())
            result = juce::var (object->clone().get());
    }
    else if (op == "compAction")
    {
        auto& chainHost = *processor.getChainHost();
        const auto action = textOf (payload, "action");
        // Just the "do" action is held back by an open turn; the others go straight to the chain
        // host.
        if (action == "do" && chainHost.isTurnOpen())
        {
            result = makeVarObject ({ { "ok", false }, { "error", agentBusyText } });
        }
        else
        {
            result = chainHost.applyCompressorHint (action);
            sendAgentHistory();
        }
    }
    else if (op == "compStatus")
    {
        result = processor.getChainHost()->compressorHintStatus();
    }
    else if (op == "sendGroups")
    {
        result = processor.getSendGroups();
    }
    else if (op == "sendLayout")
    {
        result = processor.getSendLayout();
    }
    else if (op == "setSendLayout")
    {
        if (payload.isObject())
            processor.setSendLayout (payload);
        // The answer is read back from the processor, so the page sees the layout in force, also
        // when the payload was no object and nothing was set.
        result = processor.getSendLayout();
    }
    else if (op == "setSendGroup")
    {
        processor.setSendGroup (textOf (payload, "module"), indexOf (payload, "group", -1));
        result = processor.getSendGroups();
    }
    else if (op == "removedModules")
    {
        // Called before the list is read, so that the answer reflects its effect.
        processor.restoreEnabledModules();
        result = stringList (processor.getRemovedModules());
    }
    else if (op == "unremoveModule")
    {
        processor.setModuleRemoved (textOf (payload, "module"), false);
        result = stringList (processor.getRemovedModules());
    }
    else if (op == "params")
    {
        result = rack.paramsToJson (slot, textOf (payload, "filter"));
    }
    else if (op == "allParams")
    {
        result = processor.parameterListJson();
    }
    else if (op == "set")
    {
        // The id and value go on untouched, leaving their types to the processor.
        result = processor.setParameterValue (textOf (payload, "target"), payload["id"], payload["value"]);
    }
    else if (op == "agentAsk")
    {
        // The completion is called once: by the agent's reply later, by its at-once answer when
        // no model is set up, or here with the busy answer.
        auto pending = std::make_shared<std::function<void (juce::var)>> (std::move (complete));
        const auto finish = [pending] (const juce::var& answer)
        {
            // The callback is moved out and cleared before it runs, so a second call, even one
            // made from inside the callback, finds nothing to run. The shared pointer lets all
            // copies of finish see that.
            auto callback = std::move (*pending);
            *pending = nullptr;
            if (callback)
                callback (answer);
        };
        // The busy test comes first, so askChainAgent is not called at all while the agent works.
        const bool accepted = ! processor.isAgentBusy()
                              && processor.askChainAgent (textOf (payload, "text"), [safe, finish] (juce::var outcome)
                                 {
                                     // Just the history update depends on the editor; the
                                     // completion is run even when the editor has gone.
                                     if (safe != nullptr)
                                         safe->sendAgentHistory();
                                     finish (outcome);
                                 });
        if (! accepted)
            finish (makeVarObject ({ { "ok", false }, { "error", agentBusyText } }));
        // The completion was moved into the shared holder above, so the call at the end must be
        // skipped.
        return;
    }
    else if (op == "agentHistory")
    {
        result = processor.getChainHost()->historyJson();
    }
    else if (op == "agentUndo")
    {
        const auto id = textOf (payload, "id");
        auto& chainHost = *processor.getChainHost();
        // A given id undoes that particular turn; without one, the latest turn is undone.
        result = id.isNotEmpty() ? chainHost.undoTurn (id) : chainHost.undoLastTurn();
    }
    else if (op == "agentBusy")
    {
        result = processor.isAgentBusy();
    }

    // Shared exit for every branch that has not returned by itself. The caller may pass an empty
    // completion when it wants no answer.
    if (complete)
        complete (result);
}

// Returns a reference to one function shared by all editors, so assigning to it changes how files
// are revealed everywhere. It may be set to empty: revealProfile tests it before the call.
std::function<void (const juce::File&)>& PlimFxEditor::fileRevealer()
{
    static std::function<void (const juce::File&)> reveal = [] (const juce::File& file) { file.revealToUser(); };
    return reveal;
}

} // namespace zarvik::ui
