/*
 * Turns the chain's intent into findings a user can read, some with a ready-made request that acts
 * on them. `analyze` copies the intent's fields under its lock, reads the resolved document to see
 * what is in circuit, then runs a fixed sequence of rules that append to one `Analysis`. The
 * circuit lists are filled first because later rules look modules up in them. The two text
 * functions only format a finished `Analysis` and never go back to the intent.
 */
#include "ai/RequestEngine.h"

#include "params/ParamSpec.h"

namespace zarvik::ai
{
namespace
{
int analysisConceptIndex (const char* id)
{
    // An id the concept table lacks stops a debug build here; a release build goes on with index
    // 0, so the ids used in the rules below have to match the table.
    const auto* row = findConcept (id);
    jassert (row != nullptr);
    return row != nullptr ? row->index : 0;
}

float analysisAmount (const ConceptAmounts& amounts, const char* id)
{
    return amounts[(size_t) analysisConceptIndex (id)];
}

Finding makeFinding (int severity, const juce::String& id, const juce::String& text)
{
    Finding f;
    f.severity = severity;
    f.id = id;
    f.text = text;
    return f;
}

Finding withSuggestion (Finding f, const juce::String& label, Request request)
{
    // `suggestionsText` selects on this flag, not on the label or request, so a suggestion filled
    // in without it would go unlisted.
    f.hasSuggestion = true;
    f.suggestionLabel = label;
    f.suggestion = std::move (request);
    return f;
}

Request switchOnRequest (const juce::String& target)
{
    Request r (RequestOp::bypass, target);
    // For the bypass operation `on` means in circuit, so this request switches the target on
    // rather than bypassing it.
    r.on = true;
    return r;
}
} // namespace

const std::vector<TensionPair>& tensionPairs()
{
    // Built on the first call, so the concept lookups run once. The order inside a pair matters:
    // `analyze` offers to ease off the second concept, never the first.
    static const std::vector<TensionPair> pairs {
        { analysisConceptIndex ("modern"), analysisConceptIndex ("vintage"), "Modern and Vintage disagree about almost everything; they will partly cancel." },
        { analysisConceptIndex ("brightness"), analysisConceptIndex ("warmth"), "Brightness and Warmth pull the top end in opposite directions." },
        { analysisConceptIndex ("forward"), analysisConceptIndex ("space"), "Forward wants the voice close; Space pushes it back." },
        { analysisConceptIndex ("aggression"), analysisConceptIndex ("smoothness"), "Aggression and Smoothness are opposite treatments of the same edge." },
        { analysisConceptIndex ("clarity"), analysisConceptIndex ("thickness"), "Clarity clears the low mids that Thickness is filling." },
    };
    return pairs;
}

//==============================================================================
Analysis RequestEngine::analyze (const ChainIntent& intent)
{
    Analysis a;
    ConceptAmounts amounts {};
    IdSet suppressed;
    size_t overrideCount = 0;
    {
        const juce::ScopedLock sl (intent.getLock());
        a.style = intent.presetName;
        amounts = intent.amounts;
        suppressed = intent.suppressed;
        overrideCount = intent.overrides.size();
    }

    // Holding the shared pointer keeps the document behind `resolved` alive even if the intent
    // replaces its cached resolution meanwhile.
    const auto resolvedNow = intent.resolvedState();
    const auto& resolved = resolvedNow->document;
    for (const auto& info : moduleInfos())
    {
        // A module with no enable parameter has no switch to read and counts as in. A missing
        // switch value falls back to 0 and counts as out; 0.5 itself counts as in.
        const bool in = info.enableParam == nullptr || documentValueOr (resolved, info.enableParam, 0.0f) >= 0.5f;
        (in ? a.inCircuit : a.outOfCircuit).add (info.longName);
    }

    for (const auto& [index, amount] : sparseConceptAmounts (amounts))
        a.concepts.push_back ({ conceptIdAt (index), amount });

    // A named style gets the last branch even when the amounts are neutral; only a chain with
    // neither a name nor moved amounts is offered a starting style.
    if (a.style.isEmpty() && conceptsNeutral (amounts))
        a.findings.push_back (withSuggestion (makeFinding (2, "no_style", "The chain is sitting at its base - nothing has been engineered yet."),
                                              "Start from an engineering style", Request::applyStyle ("Clean Vocal", 1.0f)));
    else if (a.style.isEmpty())
        a.findings.push_back (makeFinding (0, "no_style_named", "Macros have been moved by hand; no style is named. This is a one-off chain rather than a stated style."));
    else
        a.findings.push_back (makeFinding (0, "style", "Working from the " + a.style + " style."));

    // Both amounts must exceed 25, so negative amounts never clash. With modern at 30 and vintage
    // at 26 the request asks for less vintage; with vintage at exactly 25 there is no finding.
    for (const auto& pair : tensionPairs())
        if (amounts[(size_t) pair.a] > 25.0f && amounts[(size_t) pair.b] > 25.0f)
            a.findings.push_back (withSuggestion (makeFinding (1, "tension_" + conceptIdAt (pair.a) + "_" + conceptIdAt (pair.b), juce::String (pair.sentence) + " Both are above +25."),
                                                  "Ease off " + conceptLabelAt (pair.b), Request::modify (conceptIdAt (pair.b), "less")));

    // The module is looked up by the long name stored in `inCircuit`, with case respected, so
    // renaming it in the module table would make this rule fire even with the de-esser in circuit.
    if ((analysisAmount (amounts, "brightness") > 35.0f || analysisAmount (amounts, "air") > 35.0f) && ! a.inCircuit.contains ("De-Esser"))
        a.findings.push_back (withSuggestion (makeFinding (2, "bright_no_deesser", "The top end is pushed hard with the de-esser out of circuit - sibilance will come up with it."),
                                              "Bring the de-esser in", switchOnRequest ("de-esser")));

    if (analysisAmount (amounts, "wetness") > 55.0f || analysisAmount (amounts, "space") > 70.0f)
        a.findings.push_back (withSuggestion (makeFinding (1, "very_wet", "The chain is heavily wet; the voice may lose its front."),
                                              "Pull the space back", Request::modify ("space", "less")));

    // Hard tuning lies on the negative side of this amount, hence the test below -20; -20 itself
    // does not trigger it.
    if (analysisAmount (amounts, "tuning") < -20.0f && ! a.inCircuit.contains ("Pitch"))
        a.findings.push_back (withSuggestion (makeFinding (2, "hard_tune_off", "Hard tuning is asked for but the pitch module is out of circuit."),
                                              "Switch tuning on", switchOnRequest ("pitch")));

    // An id the module table does not know is passed over without a finding.
    for (const auto& moduleId : suppressed)
        if (const auto* info = findModuleInfo (moduleId))
        {
            const juce::String longName (info->longName);
            a.findings.push_back (withSuggestion (makeFinding (0, "suppressed_" + moduleId, longName + " was reset and is not following the concept layer; styles and macros pass it by."),
                                                  "Let the concepts back into " + longName, Request (RequestOp::restore_module, moduleId)));
        }

    if (overrideCount > 0)
        a.findings.push_back (makeFinding (0, "pinned", juce::String ((int) overrideCount) + " control(s) are pinned by explicit instructions and will not move with the macros."));

    // Added without a condition, so `findings` is never empty after `analyze`.
    a.findings.push_back (makeFinding (3, "limiter", "The safety limiter is always in circuit and cannot be reached by the macro layer."));
    return a;
}

//==============================================================================
juce::String analysisText (const Analysis& a)
{
    const auto listOrNothing = [] (const juce::StringArray& names)
    { return names.isEmpty() ? juce::String ("(nothing)") : names.joinIntoString (", "); };

    juce::String text;
    text << "Style: " << (a.style.isNotEmpty() ? a.style : "(none)") << "\n";
    text << "In circuit: " << listOrNothing (a.inCircuit) << "\n";
    text << "Out: " << listOrNothing (a.outOfCircuit) << "\n";
    if (! a.concepts.empty())
    {
        text << "Concepts: ";
        for (const auto& c : a.concepts)
            text << c.conceptId << " " << (c.amount > 0.0f ? "+" : "") << formatGeneralNumber (c.amount) << "  ";
        text << "\n";
    }
    text << "\nFindings\n";
    for (const auto& f : a.findings)
        text << "  - " << f.text << "\n";
    return text;
}

juce::String suggestionsText (const Analysis& a)
{
    std::vector<const Finding*> suggested;
    for (const auto& f : a.findings)
        if (f.hasSuggestion)
            suggested.push_back (&f);
    // Findings without a suggestion do not count, so this text also appears when `a` holds only
    // plain findings such as the limiter one.
    if (suggested.empty())
        return "Nothing to suggest - the chain reads as a coherent engineering statement.\n";

    juce::String text;
    text << (int) suggested.size() << " suggestion" << (suggested.size() == 1 ? "" : "s") << "\n\n";
    for (const auto* f : suggested)
        text << "  " << f->suggestionLabel << "\n"
             << "    because: " << f->text << "\n"
             << "    request: " << f->suggestion.toJsonText() << "\n\n";
    return text;
}

} // namespace zarvik::ai
