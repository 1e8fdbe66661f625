#pragma once

#include "processor/ParamMap.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>
#include <optional>
#include <vector>

namespace zarvik
{

/** One saved session style: concept amounts under an id and a name. */
struct SessionStyle
{
    juce::String id;
    juce::String name;
    ParamMap macros;
};

/** A whole session or preset of the built-in chain, and its JSON form ("schema_version" 7). */
class PresetDocument
{
public:
    static constexpr int schemaVersion = 7;

    /** Files larger than this are refused unread: no real document comes near it. */
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    /** Arrays and objects nested deeper than this are refused before parsing (the parser recurses). */
    static constexpr int maxJsonDepth = 256;

    PresetDocument() = default;
    PresetDocument (const PresetDocument& other);
    PresetDocument (PresetDocument&& other) noexcept;
    PresetDocument& operator= (const PresetDocument& other);
    PresetDocument& operator= (PresetDocument&& other) noexcept;
    ~PresetDocument() = default;

    //==============================================================================
    /** Every parameter of the table that the tree holds, in plain units; all other fields empty. */
    static PresetDocument fromParameters (juce::AudioProcessorValueTreeState& parameters, const juce::String& name);

    /** Every parameter of the table at its default, in plain units; one map that copies share. */
    static const ParamMap& tableDefaults();

    /** Writes every value whose id names a parameter of the tree, with host notification. */
    void applyToParameters (juce::AudioProcessorValueTreeState& parameters) const;

    /** A copy whose values and base keep only parameters of the listed modules. */
    static PresetDocument forModules (const PresetDocument& source, const juce::StringArray& moduleIds);

    //==============================================================================
    juce::var toVar() const;
    juce::String toJsonText() const;

    /** The JSON text without the speech-monitor flags, as preset files carry it. */
    juce::String toPresetText() const;

    /** Replaces the file (through a temporary file beside it) with the preset text, CR LF line ends. */
    bool writeToFile (const juce::File& file) const;

    /** Reads a document; on refusal the result is empty and `error` (when given) says why. */
    static std::optional<PresetDocument> fromVar (const juce::var& json, juce::String* error = nullptr);
    static std::optional<PresetDocument> fromJsonText (const juce::String& text, juce::String* error = nullptr);
    static std::optional<PresetDocument> readFromFile (const juce::File& file, juce::String* error = nullptr);

    /** Parses JSON text, refusing text nested too deeply for the recursive parser; void on failure. */
    static juce::var parseJson (const juce::String& text, juce::String* error = nullptr);

    //==============================================================================
    juce::String name;
    ParamMap values;
    juce::String author;
    juce::String description;
    juce::String created;
    juce::String version;
    juce::StringArray tags;
    juce::String styleId;
    juce::String styleName;
    ParamMap macros;
    ParamMap base;
    ParamMap overrides;
    juce::var ai;
    juce::StringArray suppressed;
    std::vector<SessionStyle> sessionStyles;
    bool speechMonitorArmed = false;
    bool speechMonitorExplained = false;

private:
    void swapWith (PresetDocument& other) noexcept;
};

} // namespace zarvik
