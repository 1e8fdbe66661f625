/*
 * Brings older preset documents up to the current schema by filling in what they lack.
 * migratePresetDocument runs one step per version, and the steps add defaults without touching
 * parameters already present. rewriteLegacyDemonFormant is separate and works on a flat value map
 * instead of the document tree.
 */
#include "processor/DocumentMigration.h"

namespace zarvik
{
namespace
{
const juce::Identifier modulesKey { "modules" };

// A "modules" member that is missing or not an object is replaced by an empty one. The returned
// reference stays valid because the document holds the object.
juce::DynamicObject& modulesObject (juce::DynamicObject& document)
{
    auto modules = document.getProperty (modulesKey);

    if (auto* object = modules.getDynamicObject())
        return *object;

    juce::DynamicObject::Ptr fresh (new juce::DynamicObject());
    document.setProperty (modulesKey, juce::var (fresh.get()));
    return *fresh;
}

void addDefaultsSince (juce::DynamicObject& document, int sinceVersion)
{
    for (auto& spec : paramSpecs())
        if (spec.sinceVersion >= sinceVersion)
            addParamDefault (document, spec);
}
} // namespace

void addModuleDefaults (juce::DynamicObject& document, const juce::String& moduleId)
{
    auto& modules = modulesObject (document);
    const juce::Identifier key (moduleId);

    // A module that exists is left alone even if some of its parameters are missing.
    if (modules.hasProperty (key))
        return;

    juce::DynamicObject::Ptr moduleObject (new juce::DynamicObject());

    for (auto& spec : paramSpecs())
        if (moduleId == spec.module)
            moduleObject->setProperty (spec.id, (double) spec.defaultValue);

    modules.setProperty (key, juce::var (moduleObject.get()));
}

void addParamDefault (juce::DynamicObject& document, const ParamSpec& spec)
{
    auto& modules = modulesObject (document);
    const juce::Identifier moduleKey (spec.module);
    auto moduleValue = modules.getProperty (moduleKey);
    auto* moduleObject = moduleValue.getDynamicObject();

    if (moduleObject == nullptr)
    {
        moduleObject = new juce::DynamicObject();
        // The var takes shared ownership, so the raw pointer stays usable below.
        modules.setProperty (moduleKey, juce::var (moduleObject));
    }

    if (! moduleObject->hasProperty (spec.id))
        moduleObject->setProperty (spec.id, (double) spec.defaultValue);
}

bool migratePresetDocument (juce::DynamicObject& document, int version)
{
    if (version == PresetDocument::schemaVersion)
        return true;

    if (version < 2 || version > PresetDocument::schemaVersion)
        return false;

    // A document of version 4 passes through cases 4, 5 and 6, its number rising with each.
    for (int from = version; from < PresetDocument::schemaVersion; ++from)
    {
        switch (from)
        {
            case 4: addModuleDefaults (document, "demon"); break;
            case 5: addDefaultsSince (document, 6); break;
            case 6: addDefaultsSince (document, 7); break;
            default: break; // 2 -> 3 and 3 -> 4 changed nothing but the number
        }

        document.setProperty ("schema_version", from + 1);
    }

    return true;
}

void rewriteLegacyDemonFormant (ParamMap& values)
{
    auto legacy = values.find ("demon_formant");

    if (legacy == values.end())
        return;

    // Copied first, since erasing invalidates the iterator.
    const auto formant = legacy->second;
    values.erase (legacy);

    if (! values.contains ("demon_formant_shift"))
    {
        float shift = 0.0f;

        // Written as a negation so that NaN counts as off. Off with lower semis at -5 gives -5,
        // off without them -12, and on gives 0.
        if (! (formant >= 0.5f))
        {
            auto lower = values.find ("demon_lower_semis");
            shift = juce::jlimit (-12.0f, 12.0f, lower != values.end() ? lower->second : -12.0f);
        }

        values["demon_formant_shift"] = shift;
    }

    // try_emplace keeps values the map already has.
    values.try_emplace ("demon_growl", 0.0f);
    values.try_emplace ("demon_sub", 0.0f);
}

} // namespace zarvik
