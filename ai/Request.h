#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace zarvik::ai
{

/** The mark that notes and questions put around the user's own words. */
inline const juce::String quote { "\"" };

/** The operation of a request; the values are the rows of the operation table. */
enum class RequestOp : int
{
    modify = 0,
    set = 1,
    apply_style = 2,
    build_style = 3,
    blend_styles = 4,
    reset = 5,
    reset_module = 6,
    restore_module = 7,
    bypass = 8,
    key = 9,
    save_preset = 10,
    load_preset = 11,
    undo = 12,
    redo = 13,
    compare = 14,
    explain = 15,
    analyze = 16,
    suggest = 17,
    inspect = 18,
    unknown = 19
};

/** One row of the operation table. */
struct RequestOpInfo
{
    int op = 19;
    const char* name = "";
    const char* label = "";
    const char* description = "";
    bool changesChain = false;
    bool needsTarget = false;
    bool needsAmount = false;
};

/** The twenty rows in op order; built once. */
const std::vector<RequestOpInfo>& requestOpTable();

/** One row of the operation aliases, tried after names and labels. */
struct RequestOpAlias
{
    const char* word;
    RequestOp op;
};

/** The ten aliases in lookup order. */
const std::vector<RequestOpAlias>& requestOpAliases();

/** The row of an op; the `unknown` row for anything outside the table. */
const RequestOpInfo& requestOpInfo (RequestOp op);

/** The row a word names (name, label with underscores, then alias); nullptr when none. */
const RequestOpInfo* findRequestOp (const juce::String& word);

/** Names of every operation except `unknown`, in table order. */
const juce::StringArray& requestOpNames();

//==============================================================================
/** One engineering request in the fixed language of twenty operations. */
struct Request
{
    RequestOp op = RequestOp::unknown;
    juce::String target;
    juce::String amount;
    juce::StringArray targets;
    std::vector<float> weights;
    float intensity = 1.0f;
    bool on = true;
    juce::String root;
    juce::String scale;
    juce::String name;
    juce::String utterance;
    juce::var options;

    Request() = default;
    Request (RequestOp op, const juce::String& target) : op (op), target (target) {}

    static Request modify (const juce::String& target, const juce::String& amount);
    static Request applyStyle (const juce::String& styleId, float intensity);

    /** The JSON form: "op" first, then only the keys that carry something. */
    juce::var toJson() const;
    juce::String toJsonText() const;

    /** Reads any JSON value; never fails (a non-object gives a default request). */
    static Request fromJson (const juce::var& json);

    /** One line for logs, explanations and answers ("Modify brightness +20"). */
    juce::String describe() const;
};

//==============================================================================
/** The older step form that the chain intent stages. */
enum class IntentKind : int
{
    move = 0,
    set = 1,
    style = 2,
    bypass = 3,
    key = 4,
    undo = 5,
    redo = 6,
    reset = 7,
    other = 8
};

struct Intent
{
    IntentKind kind = IntentKind::other;
    juce::String target;
    juce::String amount;
    juce::String root;
    juce::String scale;
    float intensity = 1.0f;
    bool on = true;
    juce::String utterance;

    static Intent fromRequest (const Request& request);
};

//==============================================================================
/** True for an on or off word, with its value written to `value`; `value` is untouched otherwise. */
bool parseSwitchWord (const juce::String& text, bool& value);

/** True for a letter or digit of any script, not only of ASCII. */
bool isLetterOrDigitOfAnyScript (juce::juce_wchar c) noexcept;

/** A style or preset name made safe for storage and file names: at most 40 characters. */
juce::String cleanRequestName (const juce::String& text);

} // namespace zarvik::ai
