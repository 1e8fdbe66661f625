/*
 * Turns a completed request into a staged outcome of the chain intent, which the caller receives
 * instead of an applied change. stage picks the route by operation: plain moves go straight to the
 * intent, set is split by parameter type, styles and blends become concept amounts, and presets
 * are read from disk. When a style, module or file cannot be found, it fills the error text and
 * returns a default outcome.
 */
#include "ai/RequestEngine.h"

#include "params/ParamSpec.h"

#include <cmath>

namespace zarvik::ai
{
namespace
{
// Overwrites whatever kind the conversion chose, so the amount is staged as an absolute value.
IntentOutcome staySet (const ChainIntent& intent, const Request& request)
{
    auto step = Intent::fromRequest (request);
    step.kind = IntentKind::set;
    return intent.stageIntent (step);
}
} // namespace

// Each weight is divided by the sum of all weights, so only their ratio matters. Weights 3 and 1
// give shares 0.75 and 0.25; a concept at 40 in the first style and -20 in the second ends at 30 -
// 5 = 25.
ConceptAmounts RequestEngine::blendStyleAmounts (const Request& request) const
{
    ConceptAmounts blend {};
    if (request.targets.isEmpty())
        return blend;
    double total = 0.0;
    for (const auto w : request.weights)
        total += std::isfinite (w) ? w : 0.0f;
    // A sum of zero would divide by zero and a negative one would flip the signs, so in both cases
    // the weights are used undivided.
    if (! (total > 0.0))
        total = 1.0;

    for (int t = 0; t < request.targets.size(); ++t)
    {
        const float weight = t < (int) request.weights.size() && std::isfinite (request.weights[(size_t) t]) ? request.weights[(size_t) t] : 0.0f;
        const auto share = (float) (weight / total);
        ConceptAmounts amounts {};
        // The catalogue is searched first, so a saved style with a catalogue style's word is not
        // reached. stage keeps the same order for apply_style.
        if (const auto* style = findStyleByWord (request.targets[t]))
            amounts = styleConceptAmounts (*style, request.intensity);
        else if (const auto* saved = book.findSavedStyle (request.targets[t]))
            amounts = saved->amounts;
        else
            continue;
        // The limit applies after each style is added, and a non-finite amount counts as 0, so one
        // bad value cannot spoil the sum.
        for (size_t i = 0; i < blend.size(); ++i)
            blend[i] = juce::jlimit (-100.0f, 100.0f, blend[i] + share * (std::isfinite (amounts[i]) ? amounts[i] : 0.0f));
    }
    return blend;
}

IntentOutcome RequestEngine::stage (const Request& request, juce::String& error) const
{
    switch (request.op)
    {
        case RequestOp::modify:
        case RequestOp::reset:
        case RequestOp::bypass:
        case RequestOp::key:
            return intent.stageIntent (Intent::fromRequest (request));

        case RequestOp::set:
        {
            const auto t = resolveTarget (request.target, (int) IntentKind::set);
            const auto* spec = t.kind == TargetRef::kindControl ? findParamSpec (t.controlId) : nullptr;
            // Concepts and continuous controls share the general route; switches and choices need
            // their words translated to a number first.
            if (spec == nullptr || spec->type == paramFloat)
                return staySet (intent, request);
            if (spec->type == paramBool)
            {
                bool value = true;
                parseSwitchWord (request.amount, value);
                const auto* info = findModuleInfo (spec->module);
                // A module's own enable switch is staged as a bypass of that module, while other
                // switches are written as plain 1 or 0.
                if (info != nullptr && info->enableParam != nullptr && t.controlId == info->enableParam)
                    return intent.stageBypass (info->id, value);
                return intent.stageSet (t.controlId, value ? 1.0f : 0.0f);
            }
            const auto wanted = request.amount.trim();
            // Names are tried before numbers: if a choice is called "2", the amount "2" selects
            // it, wherever it stands in the list. Only without a matching name is the amount read
            // as a zero-based index.
            for (int i = 0; i < spec->numChoices; ++i)
                if (wanted.equalsIgnoreCase (spec->choices[i]))
                    return intent.stageSet (t.controlId, (float) i);
            return intent.stageSet (t.controlId, (float) wanted.getIntValue());
        }

        case RequestOp::apply_style:
        {
            if (const auto* style = findStyleByWord (request.target))
                return intent.stageStyle (*style, request.intensity);
            if (const auto* saved = book.findSavedStyle (request.target))
            {
                auto outcome = intent.stageStyleAmounts (saved->amounts, saved->id, saved->name);
                outcome.label = "Style: " + saved->name + " (session)";
                return outcome;
            }
            error = "No style matches " + quote + request.target + quote;
            return {};
        }

        case RequestOp::blend_styles:
        {
            juce::StringArray parts;
            for (int t = 0; t < request.targets.size(); ++t)
            {
                const auto* style = findStyleByWord (request.targets[t]);
                const float weight = t < (int) request.weights.size() && std::isfinite (request.weights[(size_t) t]) ? request.weights[(size_t) t] : 0.0f;
                // The label shows the weight as given, not its share of the sum. nearbyint rounds
                // halves to even in the default mode, so 0.125 shows as 12 %.
                parts.add ((style != nullptr ? style->name : request.targets[t]) + " " + juce::String ((int) std::nearbyint (weight * 100.0f)) + " %");
            }
            const auto joined = parts.joinIntoString (" + ");
            // A blend has no style id to pass on, so that argument stays empty and the joined
            // parts serve as its name.
            auto outcome = intent.stageStyleAmounts (blendStyleAmounts (request), {}, joined);
            outcome.label = "Blend: " + joined;
            return outcome;
        }

        case RequestOp::reset_module:
        case RequestOp::restore_module:
        {
            const auto t = resolveTarget (request.target, (int) IntentKind::bypass);
            if (t.kind != TargetRef::kindModule)
            {
                error = "No module matches " + quote + request.target + quote;
                return {};
            }
            return request.op == RequestOp::reset_module ? intent.stageModuleReset (t.moduleId) : intent.stageFollowConcepts (t.moduleId);
        }

        case RequestOp::load_preset:
        {
            // A leading ~ is swapped for the home folder's path. Other paths are taken relative to
            // the working directory, and getChildFile returns an absolute path unchanged.
            const juce::File file (request.target.startsWithChar ('~')
                                       ? juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + request.target.substring (1)
                                       : juce::File::getCurrentWorkingDirectory().getChildFile (request.target).getFullPathName());
            const auto document = PresetDocument::readFromFile (file);
            if (! document)
            {
                error = "Could not read a preset from " + file.getFullPathName();
                return {};
            }
            // A preset without a stored name is labelled with its file name, minus the extension.
            const auto name = document->name.isNotEmpty() ? document->name : file.getFileNameWithoutExtension();
            return intent.stageLoadPreset (*document, "Preset: " + name);
        }

        default:
            error = "Nothing to plan for " + juce::String (requestOpInfo (request.op).label);
            return {};
    }
}

} // namespace zarvik::ai
