#pragma once

#include "ai/PhraseParser.h"

#include <gtest/gtest.h>

namespace zarvik::test
{

/** One expected request: a table row of a phrase test. */
struct ExpectedRequest
{
    ai::RequestOp op;
    const char* target;
    const char* amount;
    const char* kind;
};

/** A sentence the phrase layer refuses and the reason it gives. */
struct ExpectedRefusal
{
    const char* sentence;
    const char* reason;
};

/** op, target, amount and kind on one line, so a failing row shows everything that differs. */
inline std::string describeMatch (const ai::PhraseMatch& m)
{
    if (! m.matched)
        return "no match: " + m.reason.toStdString();
    return juce::String (ai::requestOpInfo (m.request.op).name).toStdString() + " " + m.request.target.toStdString() + " "
         + m.request.amount.toStdString() + " (" + m.kind.toStdString() + ")";
}

inline std::string describeExpected (const ExpectedRequest& e)
{
    return juce::String (ai::requestOpInfo (e.op).name).toStdString() + " " + e.target + " " + e.amount + " (" + e.kind + ")";
}

} // namespace zarvik::test
