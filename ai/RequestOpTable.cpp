/*
 * Holds two fixed tables for the request operations: one with a number, word, label, description
 * and three flags for each operation, and one that maps further words to operations. Both are
 * built on the first call and handed out by const reference, so callers can keep references to
 * rows without copying them.
 */
#include "ai/Request.h"

namespace zarvik::ai
{

const std::vector<RequestOpInfo>& requestOpTable()
{
    // The leading number equals the row's position, 0 to 19 without a gap. Inserting a row in the
    // middle breaks that unless the rows after it are renumbered, whereas appending leaves the
    // existing numbers alone.
    static const std::vector<RequestOpInfo> rows {
        { 0, "modify", "Modify", "Move an engineering concept relative to where it is", true, true, true },
        { 1, "set", "Set", "Put a concept or control at an absolute value", true, true, true },
        { 2, "apply_style", "Apply Style", "Load a style's macro targets onto the chain", true, true, false },
        { 3, "build_style", "Build Style", "Name the current macro vector as a session style", false, false, false },
        { 4, "blend_styles", "Blend Styles", "Weighted blend of two or more styles", true, false, false },
        { 5, "reset", "Reset", "Put the whole macro layer back to neutral", true, false, false },
        { 6, "reset_module", "Reset Module", "Put one module back to its defaults, concepts and all", true, true, false },
        { 7, "restore_module", "Restore Module", "Let the concepts reach a module that was reset", true, true, false },
        { 8, "bypass", "Bypass", "Take a module in or out of circuit", true, true, false },
        { 9, "key", "Key", "Set the key and scale for pitch correction", true, false, false },
        { 10, "save_preset", "Save Preset", "Write the chain and its engineering intent to a file", false, false, false },
        { 11, "load_preset", "Load Preset", "Load a preset, intent included", true, true, false },
        { 12, "undo", "Undo", "Step back one action", true, false, false },
        { 13, "redo", "Redo", "Step forward one action", true, false, false },
        { 14, "compare", "Compare", "Diff the chain against the base, a style or a hold", false, false, false },
        { 15, "explain", "Explain", "Why the chain is the way it is", false, false, false },
        { 16, "analyze", "Analyze", "Deterministic findings about the current chain", false, false, false },
        { 17, "suggest", "Suggest", "Findings turned into requests you can execute", false, false, false },
        { 18, "inspect", "Inspect", "Mappings, styles, context, history", false, false, false },
        { 19, "unknown", "Unknown", "Not a request PLIM understands", false, false, false },
    };
    return rows;
}

const std::vector<RequestOpAlias>& requestOpAliases()
{
    // Aliases point at the enum value and not at the word in the main table, so they still hold
    // when a word there is changed. Several may share one operation, as restore and unsuppress do.
    // None repeats a word of the main table, which keeps each word to a single meaning: load means
    // load_preset, while load_style means apply_style.
    static const std::vector<RequestOpAlias> rows {
        { "style", RequestOp::apply_style },
        { "load_style", RequestOp::apply_style },
        { "reset_macros", RequestOp::reset },
        { "blend", RequestOp::blend_styles },
        { "save", RequestOp::save_preset },
        { "load", RequestOp::load_preset },
        { "why", RequestOp::explain },
        { "analyse", RequestOp::analyze },
        { "restore", RequestOp::restore_module },
        { "unsuppress", RequestOp::restore_module },
    };
    return rows;
}

} // namespace zarvik::ai
