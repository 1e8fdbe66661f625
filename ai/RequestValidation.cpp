/*
 * Judges one request against the session and the chain's current state, and answers with a verdict
 * and a list of issues. RequestEngine::validate first applies the tests common to all operations,
 * then hands over to the case for the request's operation, with the longer cases moved into
 * checkModifyOrSet and checkModule. Those checks share one result through Checker, where a refusal
 * sets the verdict and a warning leaves it alone. The order matters: the switch relies on the
 * operation being known and its required fields being filled. The remaining functions look up
 * words, suggest alternatives and turn the result into text.
 */
#include "ai/RequestValidation.h"

#include "ai/AmountWords.h"
#include "ai/RequestEngine.h"
#include "params/ValueText.h"

#include <cmath>

#if ! JUCE_WINDOWS
 #include <sys/stat.h>
#endif

namespace zarvik::ai
{
namespace
{
const juce::StringArray amountHints { "slightly", "more", "a lot", "max" };
// Offered when an amount was given but not understood; amountHints serves requests where it is
// missing.
const juce::StringArray amountWordHints { "slightly", "more", "a lot", "+20", "max" };
const juce::StringArray switchHints { "on", "off" };
// The same five words are tested one by one in the inspect case of validate, so a new word has to
// be added in both places.
const juce::StringArray inspectHints { "mappings", "styles", "context", "history", "state" };

// Names come out in index order. The list serves both as the set to match against and as the hints
// of a refusal.
juce::StringArray choiceNames (const ParamSpec& spec)
{
    juce::StringArray names;
    for (int i = 0; i < spec.numChoices; ++i)
        names.add (spec.choices[i]);
    return names;
}

// Everything but letters and digits ends a word, so hyphens and underscores count as boundaries
// too.
bool isWordCharacter (juce::juce_wchar c)
{
    return juce::CharacterFunctions::isLetterOrDigit (c);
}

/** A small builder so each check reads as one refusal or one warning. */
struct Checker
{
    // Only a reference: the result must outlive the checker, as it does in validate.
    ValidationResult& result;

    // Returns the shared result so that validate can refuse and return in one statement. A second
    // refusal would overwrite the verdict but keep both issues, which is why the checks stop after
    // the first.
    ValidationResult& refuse (ValidationVerdict verdict, IssueCode code, const juce::String& field, const juce::String& message, const juce::StringArray& hints = {})
    {
        result.verdict = verdict;
        result.issues.push_back ({ IssueLevel::error, code, field, message, hints });
        return result;
    }

    // The verdict is not touched, so a request with nothing but warnings stays valid.
    void warn (IssueCode code, const juce::String& field, const juce::String& message)
    {
        result.issues.push_back ({ IssueLevel::warn, code, field, message, {} });
    }
};

// Saved styles belong to the session, so the same word can be known in one session and unknown in
// another.
bool knownStyle (const juce::String& word, const SessionBook& session)
{
    return findStyleByWord (word) != nullptr || session.findSavedStyle (word) != nullptr;
}

// Tests run from the most specific to the most general: does the operation suit the control's
// type, is the target known, can the amount be read. Warnings come last, once nothing can refuse
// the request any more.
void checkModifyOrSet (Checker& check, const Request& req, const ChainIntent& intent)
{
    // The target is resolved with the kind of intent the request stands for, so the operation
    // takes part in what the word resolves to.
    const auto t = resolveTarget (req.target, (int) Intent::fromRequest (req).kind);
    // Null for every target that is not a control, and for a control id without a spec. The code
    // below uses it as the test for having a concrete parameter.
    const ParamSpec* spec = t.kind == TargetRef::kindControl ? findParamSpec (t.controlId) : nullptr;
    const bool isModify = req.op == RequestOp::modify;

    if (spec != nullptr)
    {
        const juce::String name (spec->name);
        if (spec->type == paramBool)
        {
            bool value = false;
            if (isModify)
            {
                check.refuse (ValidationVerdict::invalid, IssueCode::bad_arguments, "op", name + " is a switch - there is no more or less of it", switchHints);
                return;
            }
            // Only whether the word parses matters here; the parsed value is dropped.
            if (! parseSwitchWord (req.amount, value))
            {
                check.refuse (ValidationVerdict::invalid, IssueCode::bad_arguments, "amount",
                              name + " is a switch and only takes on or off, not " + quote + req.amount + quote, switchHints);
                return;
            }
        }
        else if (spec->type == paramChoice)
        {
            if (isModify)
            {
                check.refuse (ValidationVerdict::invalid, IssueCode::bad_arguments, "op", name + " is a selection - name the one you want", choiceNames (*spec));
                return;
            }
            // A choice may be given by name, ignoring case and outer spaces, or by its index from
            // zero. With three choices "2" is accepted and "3" is refused, unless a choice happens
            // to be called "3".
            if (! choiceNames (*spec).contains (req.amount.trim(), true) && ! isChoiceIndex (*spec, req.amount))
            {
                check.refuse (ValidationVerdict::unsupported, IssueCode::bad_arguments, "amount",
                              name + " has no setting called " + quote + req.amount + quote, choiceNames (*spec));
                return;
            }
        }
    }

    // An unknown target has no spec, so it skips the type checks and lands here. Testing it before
    // the amount means a request wrong in both is refused for its target.
    if (t.kind == TargetRef::kindNone)
    {
        check.refuse (ValidationVerdict::unsupported, IssueCode::unknown_target, "target",
                      "Don't know what " + quote + req.target + quote + " refers to", suggestTargets (req.target));
        return;
    }

    const auto a = amountFromWords (req.amount);
    // Switches and selections are exempt: their amount is a word such as "on" or a choice name,
    // which was already checked above and need not read as an amount.
    if (a.kind == ParsedAmount::none && ! (spec != nullptr && spec->type != paramFloat))
    {
        check.refuse (ValidationVerdict::unsupported, IssueCode::bad_arguments, "amount",
                      "Don't understand the amount " + quote + req.amount + quote, amountWordHints);
        return;
    }

    if (spec != nullptr)
    {
        const juce::String name (spec->name);
        // Held until the return below, so the overrides and the resolved state are read without
        // another holder of this lock changing them in between.
        const juce::ScopedLock sl (intent.getLock());
        if (intent.overrides.count (spec->id) > 0)
            check.warn (IssueCode::conflicting, "target", name + " is currently pinned by an explicit instruction; this replaces it");
        // Only an absolute number can be compared with the range. Both limits are inside it: for a
        // range of 0 to 10, an absolute 10 gives no warning and an absolute 12 does. It is a
        // warning because the value is clamped, not rejected.
        if (a.hasNumber && a.kind == ParsedAmount::absolute && (a.number < spec->minValue || a.number > spec->maxValue))
            check.warn (IssueCode::out_of_range, "amount",
                        name + " only goes from " + formatParamValue (*spec, spec->minValue) + " to " + formatParamValue (*spec, spec->maxValue) + " - the request will be clamped");
        // The module's own enable switch is left out. Otherwise a request to switch a module on
        // would be told that it has no effect while the module is off.
        if (const auto* info = findModuleInfo (spec->module); info != nullptr && info->enableParam != nullptr && juce::String (info->enableParam) != spec->id)
        {
            const auto resolvedNow = intent.resolvedState();
            const auto& resolved = resolvedNow->document;
            // Below 0.5 counts as off. A document without a value for the switch gives no warning,
            // whereas checkModule reads a missing value as off.
            if (const auto found = resolved.values.find (info->enableParam); found != resolved.values.end() && found->second < 0.5f)
                check.warn (IssueCode::no_effect, "target", juce::String (info->longName) + " is out of circuit, so this will not be audible until it is switched on");
        }
        return;
    }

    // A module as a whole has no "more" or "less", so it passes only with an absolute amount of
    // practically zero. Other targets without a spec, such as concepts, pass here with no further
    // test.
    if (t.kind == TargetRef::kindModule && ! (a.kind == ParsedAmount::absolute && std::abs (a.value) <= 0.0001f))
        check.refuse (ValidationVerdict::needs_information, IssueCode::unknown_target, "target",
                      quote + req.target + quote + " is a module - say what about it should change", suggestTargets (req.target));
}

// Serves reset, restore and bypass. Repeating a reset only draws a warning, while restoring a
// module that was never reset is refused.
void checkModule (Checker& check, const Request& req, const ChainIntent& intent)
{
    // All three operations resolve the target as if for a bypass, so a word means the same module
    // in each of them.
    const auto t = resolveTarget (req.target, (int) IntentKind::bypass);
    const auto* info = t.kind == TargetRef::kindModule ? findModuleInfo (t.moduleId) : nullptr;
    // Covers both a target that is no module and a module id without an entry in the module table.
    if (info == nullptr)
    {
        check.refuse (ValidationVerdict::unsupported, IssueCode::unknown_module, "target", "No module matches " + quote + req.target + quote, moduleIds());
        return;
    }
    const juce::String longName (info->longName);
    const bool reset = isModuleReset (intent, info->id);
    if (req.op == RequestOp::bypass)
    {
        // Without an enable parameter there is nothing that could take the module out of circuit.
        // This also protects the lookup below, which needs the parameter's id.
        if (info->enableParam == nullptr)
        {
            check.refuse (ValidationVerdict::impossible, IssueCode::not_bypassable, "target", longName + " is always in circuit and cannot be bypassed");
            return;
        }
        const auto resolvedNow = intent.resolvedState();
        const auto& resolved = resolvedNow->document;
        // A missing value reads as 0 and so as bypassed. The request's flag has the same sense as
        // inCircuit: a stored 1 with the flag set means that nothing would change, and so does a
        // stored 0 with the flag clear.
        const bool inCircuit = documentValueOr (resolved, info->enableParam, 0.0f) >= 0.5f;
        if (inCircuit == req.on)
            check.warn (IssueCode::no_effect, "target", longName + " is already " + (req.on ? "in circuit" : "bypassed"));
    }
    else if (req.op == RequestOp::restore_module && ! reset)
        check.refuse (ValidationVerdict::impossible, IssueCode::no_effect, "target", longName + " is already following the concepts");
    else if (req.op == RequestOp::reset_module && reset)
        check.warn (IssueCode::no_effect, "target", longName + " was already reset and is not following the concepts");
}

/** An absolute path to a regular file the document reader would accept. Devices, pipes and
    oversized files would stall the message thread, so they count as no preset file. */
bool isReadablePresetFile (const juce::String& path)
{
    // Tested before a File is built, because juce::File expects an absolute path.
    if (! (path.startsWithChar ('/') || path.startsWithChar ('~')))
        return false;
    // The tilde is replaced by the home folder: "~/a" becomes the home path followed by "/a".
    const juce::File file (path.startsWithChar ('~') ? juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + path.substring (1) : path);
    // The size limit is the document reader's own, so a file of exactly that size still passes.
    if (! file.existsAsFile() || file.getSize() > PresetDocument::maxFileBytes)
        return false;
   #if JUCE_WINDOWS
    return true;
   #else
    // existsAsFile only rules out folders here, so a pipe or device would get through it. stat
    // follows links, so a link to a regular file is accepted.
    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}
} // namespace

//==============================================================================
juce::String verdictText (ValidationVerdict verdict)
{
    // The default covers both invalid and any number outside the enum.
    switch (verdict)
    {
        case ValidationVerdict::valid: return "valid";
        case ValidationVerdict::needs_information: return "needs_information";
        case ValidationVerdict::unsupported: return "unsupported";
        case ValidationVerdict::impossible: return "impossible";
        default: return "invalid";
    }
}

juce::String issueLevelText (IssueLevel level)
{
    switch (level)
    {
        case IssueLevel::error: return "error";
        case IssueLevel::warn: return "warn";
        default: return "info";
    }
}

juce::String issueCodeText (IssueCode code)
{
    // Indexed by the enum's number, so the order must match IssueCode exactly: no_effect is 12 and
    // is the thirteenth name. A code added to the enum needs its name at the same position.
    static const char* const names[] { "unknown_operation", "missing_target", "missing_amount", "unknown_target", "unknown_style",
                                       "unknown_module", "unknown_preset", "not_possible", "not_bypassable", "nothing_to_undo",
                                       "nothing_to_redo", "conflicting", "no_effect", "out_of_range", "bad_arguments" };
    const auto i = (int) code;
    // A number past either end falls back to "bad_arguments" instead of reading outside the array.
    return i >= 0 && i < (int) std::size (names) ? names[i] : "bad_arguments";
}

// Table order decides, not position in the text: an earlier row wins even if its word comes later
// in the sentence. The text is lowered but the rows are not, so a row with a capital letter would
// never match. The pointer leads into the table itself and must not be deleted.
const ImpossibleRequest* findImpossibleRequest (const juce::String& text)
{
    const auto t = text.trim().toLowerCase();
    if (t.isEmpty())
        return nullptr;
    for (const auto& row : impossibleRequests())
    {
        const juce::String word (row.word);
        // Every occurrence is tried, since the first may sit inside a longer word. For a row word
        // "art" and the text "start art", the hit at 2 fails because a letter precedes it; the
        // search resumes at 3 and the hit at 6 passes.
        for (int at = t.indexOf (word); at >= 0; at = t.indexOf (at + 1, word))
        {
            const bool startOk = at == 0 || ! isWordCharacter (t[at - 1]);
            const int end = at + word.length();
            const bool endOk = end >= t.length() || ! isWordCharacter (t[end]);
            if (startOk && endOk)
                return &row;
        }
    }
    return nullptr;
}

juce::StringArray suggestTargets (const juce::String& word)
{
    // Concepts are added before modules, and this order survives to the end, so concepts win when
    // the list is cut.
    juce::StringArray candidates;
    for (int i = 0; i < numConcepts; ++i)
        candidates.add (conceptIdAt (i));
    for (const auto& info : moduleInfos())
        candidates.addIfNotAlreadyThere (info.id);

    juce::StringArray kept;
    const auto w = word.trim().toLowerCase();
    if (w.isNotEmpty())
    {
        // Three letters catch different endings of one stem: "brighter" gives "bri", which finds
        // "brightness". A shorter word is used whole.
        const auto p = w.substring (0, 3);
        for (const auto& c : candidates)
            if (c.startsWith (p) || c.contains (w) || w.contains (c))
                kept.add (c);
    }
    // Topping up stops at four entries. No match at all gives brightness, warmth, punch and space;
    // two other matches gain only brightness and warmth.
    if (kept.size() <= 3)
        kept.addIfNotAlreadyThere ("brightness");
    for (const auto* extra : { "warmth", "punch", "space", "width" })
        if (kept.size() <= 3)
            kept.addIfNotAlreadyThere (extra);
    // Drops from the end, so the earliest matches stay.
    while (kept.size() > 5)
        kept.remove (kept.size() - 1);
    return kept;
}

bool isChoiceIndex (const ParamSpec& spec, const juce::String& text)
{
    const auto t = text.trim();
    // Nine digits at most, because 999999999 still fits an int and a longer number could overflow
    // into a valid index. A sign is refused along with all other non-digits.
    if (t.isEmpty() || t.length() > 9 || ! t.containsOnly ("0123456789"))
        return false;
    const auto value = t.getIntValue();
    return value >= 0 && value < spec.numChoices;
}

bool isChoiceName (const juce::String& paramId, const juce::String& text)
{
    // Accepted even before the parameter is looked up. The key case depends on this, as a request
    // may give only a root or only a scale.
    if (text.isEmpty())
        return true;
    const auto* spec = findParamSpec (paramId);
    if (spec == nullptr)
        return false;
    // Compared without trimming, so outer spaces make a name fail here, unlike in isChoiceIndex.
    for (int i = 0; i < spec->numChoices; ++i)
        if (text.equalsIgnoreCase (spec->choices[i]))
            return true;
    return false;
}

bool isModuleReset (const ChainIntent& intent, const juce::String& moduleId)
{
    // Takes the lock itself, so callers need not. The answer describes this moment only, since the
    // lock is gone on return.
    const juce::ScopedLock sl (intent.getLock());
    return intent.suppressed.count (moduleId) > 0;
}

juce::String describeIssues (const ValidationResult& result)
{
    auto text = verdictText (result.verdict);
    for (const auto& issue : result.issues)
    {
        // Padding to five characters, the length of "error", lines up the codes: a warning starts
        // with "warn" and two spaces before its bracket.
        text << "\n  " << issueLevelText (issue.level).paddedRight (' ', 5) << " [" << issueCodeText (issue.code) << "] " << issue.message;
        if (! issue.hints.isEmpty())
            text << "  (try: " << issue.hints.joinIntoString (", ") << ")";
    }
    return text;
}

//==============================================================================
ValidationResult RequestEngine::validate (const Request& req, const SessionBook& session, const ChainIntent& intent)
{
    // Starts out valid and stays so unless a check refuses.
    ValidationResult result;
    Checker check { result };

    // Must come first: the operation's table row and the switch below both assume a known
    // operation.
    if (req.op == RequestOp::unknown)
        return check.refuse (ValidationVerdict::invalid, IssueCode::unknown_operation, "op", "Not an operation PLIM knows", requestOpNames());

    // The target is searched first, then the whole utterance, so an impossible word refuses the
    // request even when its target is fine. This precedes the tests for missing fields, so nobody
    // is asked for details of something the chain cannot do.
    const auto* impossible = findImpossibleRequest (req.target);
    if (impossible == nullptr)
        impossible = findImpossibleRequest (req.utterance);
    if (impossible != nullptr)
        return check.refuse (ValidationVerdict::impossible, IssueCode::not_possible, "target", impossible->reason);

    // The operation's row says which fields it requires. With both missing, only the target is
    // asked for. Only an empty string counts as missing; one made of spaces goes on to the
    // operation's own check.
    const auto& row = requestOpInfo (req.op);
    if (row.needsTarget && req.target.isEmpty())
        return check.refuse (ValidationVerdict::needs_information, IssueCode::missing_target, "target", juce::String (row.label) + " needs to know what to act on");
    if (row.needsAmount && req.amount.isEmpty())
        return check.refuse (ValidationVerdict::needs_information, IssueCode::missing_amount, "amount", juce::String (row.label) + " needs to know how much", amountHints);

    switch (req.op)
    {
        case RequestOp::modify:
        case RequestOp::set:
            checkModifyOrSet (check, req, intent);
            break;
        case RequestOp::apply_style:
            if (! knownStyle (req.target, session))
            {
                juce::StringArray firstSix;
                // The second bound keeps the loop inside a catalogue of fewer than six styles.
                for (size_t i = 0; i < 6 && i < styleCatalogue().size(); ++i)
                    firstSix.add (styleCatalogue()[i].name);
                check.refuse (ValidationVerdict::unsupported, IssueCode::unknown_style, "target", "No style matches " + quote + req.target + quote, firstSix);
            }
            break;
        case RequestOp::build_style:
            // The name is asked for first. A neutral macro layer refuses outright here, while for
            // a reset it is only worth a warning.
            if (req.name.isEmpty())
                check.refuse (ValidationVerdict::needs_information, IssueCode::missing_target, "name", "A style needs a name");
            else if (conceptsNeutral (intent.captureState().amounts))
                check.refuse (ValidationVerdict::impossible, IssueCode::no_effect, "name", "The macro layer is neutral - there is nothing to name yet");
            break;
        case RequestOp::blend_styles:
        {
            if (req.targets.size() < 2)
            {
                check.refuse (ValidationVerdict::needs_information, IssueCode::missing_target, "targets", "Blending needs at least two styles");
                break;
            }
            // Returns at the first unknown style, so the message names just that one.
            for (const auto& target : req.targets)
                if (! knownStyle (target, session))
                    return check.refuse (ValidationVerdict::unsupported, IssueCode::unknown_style, "targets", "No style matches " + quote + target + quote);
            // Weights are optional; without them the blend is already acceptable.
            if (req.weights.empty())
                break;
            // Weights are matched to styles by count, so three styles with two weights are refused
            // before any value is looked at.
            if ((int) req.weights.size() != req.targets.size())
                return check.refuse (ValidationVerdict::invalid, IssueCode::bad_arguments, "weights",
                                     "There are " + juce::String (req.targets.size()) + " styles but " + juce::String ((int) req.weights.size()) + " weights");
            // Weights that are not finite would make every share NaN: as bad as a negative one.
            for (const auto w : req.weights)
                if (! std::isfinite (w) || w < 0.0f)
                    return check.refuse (ValidationVerdict::invalid, IssueCode::bad_arguments, "weights", "Blend weights cannot be negative");
            // Summed as double, so finite float weights cannot overflow it.
            double sum = 0.0;
            for (const auto w : req.weights)
                sum += w;
            // No weight is negative by now, so this fails only when all are zero: 0 and 0 is
            // refused, 0 and 0.5 passes.
            if (! (sum > 0.0))
                check.refuse (ValidationVerdict::invalid, IssueCode::bad_arguments, "weights", "Blend weights add up to nothing");
            break;
        }
        case RequestOp::reset:
            if (conceptsNeutral (intent.captureState().amounts))
                check.warn (IssueCode::no_effect, "op", "The macro layer is already neutral");
            break;
        case RequestOp::reset_module:
        case RequestOp::restore_module:
        case RequestOp::bypass:
            checkModule (check, req, intent);
            break;
        case RequestOp::key:
            // One part is enough. The next test lets the empty part through because isChoiceName
            // accepts empty text.
            if (req.root.isEmpty() && req.scale.isEmpty())
                check.refuse (ValidationVerdict::needs_information, IssueCode::missing_target, "root", "A key request needs a root note or a scale");
            else if (! isChoiceName ("pitch_root", req.root) || ! isChoiceName ("pitch_scale", req.scale))
                check.refuse (ValidationVerdict::unsupported, IssueCode::unknown_target, "root", "Unrecognised key: " + quote + req.root + " " + req.scale + quote);
            break;
        case RequestOp::save_preset:
            if (req.name.isEmpty())
                check.refuse (ValidationVerdict::needs_information, IssueCode::missing_target, "name", "A preset needs a name");
            break;
        case RequestOp::load_preset:
            if (! isReadablePresetFile (req.target))
                check.refuse (ValidationVerdict::unsupported, IssueCode::unknown_preset, "target", "No preset file at " + quote + req.target + quote);
            break;
        case RequestOp::undo:
            if (intent.getHistory().undoCount() == 0)
                check.refuse (ValidationVerdict::impossible, IssueCode::nothing_to_undo, "op", "Nothing to undo");
            break;
        case RequestOp::redo:
            if (intent.getHistory().redoCount() == 0)
                check.refuse (ValidationVerdict::impossible, IssueCode::nothing_to_redo, "op", "Nothing to redo");
            break;
        case RequestOp::compare:
        {
            const auto w = req.target.trim().toLowerCase();
            // "reference" needs a chain being held; "base" and "hold" pass without any condition.
            // Anything else has to be found as a style.
            if (w == "reference" && ! session.comparisonHeld)
                check.refuse (ValidationVerdict::impossible, IssueCode::bad_arguments, "target", "Nothing is being held to compare against - hold the current chain first");
            else if (w != "base" && w != "hold" && w != "reference" && findStyleByWord (req.target) == nullptr)
                check.refuse (ValidationVerdict::unsupported, IssueCode::unknown_target, "target",
                              "Can compare against " + quote + "base" + quote + ", " + quote + "hold" + quote + ", " + quote + "reference" + quote
                                  + " or a style - not " + quote + req.target + quote);
            break;
        }
        case RequestOp::explain:
            // An empty target is not refused here; only a word that resolves to nothing is.
            if (req.target.isNotEmpty() && resolveTarget (req.target, 0).kind == TargetRef::kindNone)
                check.refuse (ValidationVerdict::unsupported, IssueCode::unknown_target, "target",
                              "Don't know what " + quote + req.target + quote + " refers to", suggestTargets (req.target));
            break;
        case RequestOp::inspect:
        {
            // Besides the fixed words, a concept, module, parameter or style can be inspected. One
            // match is enough, and which kind it was is not recorded.
            const auto w = req.target.trim().toLowerCase();
            const bool known = w == "mappings" || w == "styles" || w == "context" || w == "history" || w == "state"
                            || findConcept (w) != nullptr || findModuleInfo (w) != nullptr || findParamSpec (w) != nullptr || findStyleByWord (w) != nullptr;
            if (! known)
                check.refuse (ValidationVerdict::unsupported, IssueCode::unknown_target, "target", "Nothing to inspect called " + quote + req.target + quote, inspectHints);
            break;
        }
        // An operation without a case of its own is accepted once the common tests have passed.
        default:
            break;
    }
    return result;
}

} // namespace zarvik::ai
