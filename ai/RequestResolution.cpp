/*
 * Completes a request from what the session remembers and turns remaining gaps into a question
 * with suggested answers. The engine's resolve copies the request, switches on its operation and
 * edits only that copy; modify and set take a longer path through resolveModifyOrSet, which leans
 * on the word lookups. Assumptions made on the user's behalf are recorded as notes, so the reading
 * can be shown later. Session and intent are only read.
 */
#include "ai/RequestResolution.h"

#include "ai/RequestEngine.h"
#include "params/ParamSpec.h"

namespace zarvik::ai
{
namespace
{
juce::String lowered (const juce::String& text)
{
    return text.trim().toLowerCase();
}

/** Cleans a name and notes when cleaning changed it; returns the cleaned name. */
juce::String cleanedName (Resolution& r, const juce::String& name)
{
    const auto cleaned = cleanRequestName (name);
    if (cleaned != name)
        r.notes.add ("Name cleaned up to " + quote + cleaned + quote);
    return cleaned;
}

// The steps depend on their order: first the target is borrowed from the last change, then
// judgements are turned away, then a target is required, then comparatives are translated, and
// last an amount is required. The first step that lacks something asks its question and returns,
// so the user gets one question at a time.
void resolveModifyOrSet (Resolution& r, const Request& given, const SessionBook& session)
{
    auto& req = r.request;
    // The optional is tested for presence and not for its value, so a follow-up word with
    // direction 0 would count too.
    if (req.target.isEmpty() && followUpDirection (req.amount))
    {
        // Only a concept or a control can be continued. With no last target, or one of another
        // kind, the words "more" or "less" have nothing to act on and the user is asked.
        if (session.lastTargetId.isEmpty() || (session.lastTargetKind != "macro" && session.lastTargetKind != "param"))
        {
            r.ask ({ "target", "More of what?", conceptOptions() });
            return;
        }
        req.target = session.lastTargetId;
        r.notes.add (quote + given.amount + quote + " continues with " + session.lastTargetLabel + " (the last thing changed)");
    }

    // This runs before the empty-target test because a judgement may arrive only in the utterance;
    // with the tests swapped it would get the plain question about what should change, without the
    // note or the style suggestion.
    if (isJudgement (req.target) || isJudgement (req.utterance))
    {
        r.status = Resolution::needsInformation;
        r.notes.add (quote + (req.target.isNotEmpty() ? req.target : req.utterance) + quote + " is a judgement, not an engineering instruction");
        // This is a copy, so the extra option does not end up in the shared list.
        auto options = conceptOptions();
        options.add ("apply a style");
        r.asks.push_back ({ "target", "What should be different?", options });
        return;
    }

    if (req.target.isEmpty())
    {
        r.ask ({ "target", "What should change?", conceptOptions() });
        return;
    }

    // The target itself names a direction here. With a positive row, an empty amount becomes
    // "more", and a degree word such as "slightly", if listed, becomes "slightly more". Any other
    // amount, for example a number, is kept as given. The target is replaced last by the row's
    // concept word.
    if (const auto* row = findComparative (req.target))
    {
        const juce::String word = row->direction > 0.0f ? "more" : "less";
        if (req.amount.isEmpty())
            req.amount = word;
        else if (isDegreeWord (req.amount))
            req.amount = req.amount + " " + word;
        r.notes.add (quote + given.target + quote + " reads as " + row->conceptId + " " + word);
        req.target = row->conceptId;
    }

    // With target and amount present the request is complete. The lookup only adds a note when the
    // user's word differs from the control's name; the target keeps the user's wording, and
    // staging resolves it again.
    if (req.amount.isNotEmpty())
    {
        const auto t = resolveTarget (req.target, (int) Intent::fromRequest (req).kind);
        if (t.kind == TargetRef::kindControl)
            if (const auto* spec = findParamSpec (t.controlId); spec != nullptr && ! req.target.equalsIgnoreCase (spec->name))
                r.notes.add (quote + req.target + quote + " reads as the " + spec->name + " control");
        return;
    }
    r.ask ({ "amount", "How much?", amountOptions() });
}
} // namespace

//==============================================================================
void Resolution::ask (const Ask& question)
{
    status = needsInformation;
    asks.push_back (question);
}

juce::String Resolution::describe() const
{
    // Indexed by Status, so the order must follow the enum; the clamp keeps an unexpected value
    // inside the array.
    static const char* const words[] { "resolved", "needs information", "failed" };
    juce::String text;
    text << words[juce::jlimit (0, 2, (int) status)] << ": " << request.describe() << "\n";
    for (const auto& note : notes)
        text << "  note: " << note << "\n";
    for (const auto& a : asks)
    {
        text << "  ask: " << a.question;
        if (! a.options.isEmpty())
            text << "  [" << a.options.joinIntoString (", ") << "]";
        text << "\n";
    }
    return text;
}

const ComparativeWord* findComparative (const juce::String& word)
{
    // Only the input is lowered, not the table's words, so a row must be written in lower case to
    // match. The same goes for the three lookups below.
    const auto w = lowered (word);
    if (w.isEmpty())
        return nullptr;
    for (const auto& row : comparativeWords())
        if (w == row.word)
            return &row;
    return nullptr;
}

std::optional<float> followUpDirection (const juce::String& word)
{
    const auto w = lowered (word);
    if (w.isEmpty())
        return std::nullopt;
    for (const auto& row : followUpWords())
        if (w == row.word)
            return row.direction;
    return std::nullopt;
}

bool isJudgement (const juce::String& text)
{
    const auto w = lowered (text);
    if (w.isEmpty())
        return false;
    for (const auto* word : judgementWords())
        if (w == word || w == juce::String ("make it ") + word)
            return true;
    return false;
}

bool isDegreeWord (const juce::String& text)
{
    const auto w = lowered (text);
    if (w.isEmpty())
        return false;
    for (const auto* word : degreeWords())
        if (w == word)
            return true;
    return false;
}

const juce::StringArray& styleChoiceNames()
{
    // Built once on first use, so the list does not follow later changes to the catalogue.
    static const juce::StringArray names = []
    {
        juce::StringArray n;
        for (const auto& row : styleCatalogue())
            n.add (row.name);
        return n;
    }();
    return names;
}

//==============================================================================
Resolution RequestEngine::resolve (const Request& given, const SessionBook& session, const ChainIntent& intent)
{
    Resolution r;
    r.request = given;
    // The struct starts as failed, so success has to be set here; the cases below then only
    // downgrade it. Operations without a case pass through unchanged.
    r.status = Resolution::resolved;
    auto& req = r.request;

    switch (req.op)
    {
        case RequestOp::modify:
        case RequestOp::set:
            resolveModifyOrSet (r, given, session);
            break;
        case RequestOp::apply_style:
            if (req.target.isEmpty())
                r.ask ({ "target", "Which style?", styleChoiceNames() });
            break;
        case RequestOp::build_style:
            req.name = cleanedName (r, req.name);
            // The name is asked for first, and the neutral check comes only once there is one, so
            // at most one question is raised.
            if (req.name.isEmpty())
                r.ask ({ "name", "What should this style be called?", { "My Style" } });
            else if (conceptsNeutral (intent.amounts))
            {
                r.status = Resolution::needsInformation;
                r.notes.add ("The macro layer is neutral - there is no engineering statement to name yet");
                r.asks.push_back ({ "target", "Apply or adjust something first, then name it?", styleChoiceNames() });
            }
            break;
        case RequestOp::blend_styles:
            if (req.targets.size() < 2)
                r.ask ({ "targets", "Which styles should be blended?", styleChoiceNames() });
            else if (req.weights.empty())
            {
                // Two styles get 0.5 each, four get 0.25. The check above guarantees at least two
                // targets, so the division is never by zero. Weights the user did give are left as
                // they are, even when their count differs from the targets.
                req.weights.assign ((size_t) req.targets.size(), 1.0f / (float) req.targets.size());
                r.notes.add ("No weights given - blending in equal parts");
            }
            break;
        case RequestOp::reset_module:
        case RequestOp::bypass:
            if (req.target.isEmpty())
            {
                if (session.focusedModule.isNotEmpty())
                {
                    req.target = session.focusedModule;
                    r.notes.add ("Using " + session.focusedModule + " (the module last worked on)");
                }
                else
                    r.ask ({ "target", "Which module?", moduleIds() });
            }
            break;
        case RequestOp::key:
            // Either part is enough; the question comes only when both root and scale are missing.
            if (req.root.isEmpty() && req.scale.isEmpty())
                r.ask ({ "root", "Which key?", keyOptions() });
            break;
        case RequestOp::save_preset:
            req.name = cleanedName (r, req.name);
            if (req.name.isEmpty())
            {
                // An earlier name is cleaned like every other, so it cannot steer the file path.
                if (const auto earlier = cleanRequestName (session.preset); earlier.isNotEmpty())
                {
                    req.name = earlier;
                    r.notes.add ("Saving over " + quote + earlier + quote);
                }
                else
                    r.ask ({ "name", "What should the preset be called?", { "Untitled" } });
            }
            break;
        case RequestOp::load_preset:
            if (req.target.isEmpty())
                r.ask ({ "target", "Which preset file?", {} });
            break;
        case RequestOp::compare:
            if (req.target.isEmpty())
            {
                req.target = "base";
                r.notes.add ("Comparing against the base chain (what the macro layer is doing)");
            }
            break;
        case RequestOp::explain:
            // Unlike compare, the target stays empty here, and the request still counts as
            // resolved. Later stages have to read an empty target as the last change.
            if (req.target.isEmpty())
                r.notes.add ("Explaining the last change");
            break;
        case RequestOp::inspect:
            if (req.target.isEmpty())
                r.ask ({ "target", "Inspect what?", inspectOptions() });
            break;
        case RequestOp::unknown:
            // Set directly because ask() would turn the status into needsInformation, and an
            // unknown operation must stay failed.
            r.status = Resolution::failed;
            r.asks.push_back ({ "op", "Which operation is this?", requestOpNames() });
            r.notes.add ("Unrecognised operation - nothing was assumed");
            break;
        default:
            break;
    }
    return r;
}

} // namespace zarvik::ai
