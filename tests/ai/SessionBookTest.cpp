/*
 * Checks how a session's running notes are kept and printed. The tests drive a fresh SessionBook
 * through its recording and setter calls, then read its public fields or compare the text that
 * summary() builds from them. Recent lists run newest first and stop at maxRecent while the
 * request counters keep counting, so totals and list contents are checked apart.
 */
#include "ai/SessionBook.h"

#include <gtest/gtest.h>

using namespace zarvik::ai;

TEST (SessionBook, FreshSummary)
{
    SessionBook book;
    EXPECT_EQ (book.summary(), "Session session_1 - 0 requests, 0 changed the chain\nChain: main   Style: (none)   Preset: (unsaved)\n");
    EXPECT_GT (book.started, 0);
}

TEST (SessionBook, CapsAndOrder)
{
    SessionBook book;
    // Even values of i are recorded as changed: 0, 2 and so on up to 12 make the 7 expected below.
    for (int i = 0; i < 13; ++i)
        book.recordRequest (Request::modify ("warmth", "+" + juce::String (i)), i % 2 == 0);
    book.recordRequest (Request(), false); // "Unknown": counted and listed
    EXPECT_EQ (book.requests, 14);
    EXPECT_EQ (book.changed, 7);
    ASSERT_EQ (book.recentRequests.size(), SessionBook::maxRecent);
    EXPECT_EQ (book.recentRequests[0], "Unknown");
    EXPECT_EQ (book.recentRequests[1], "Modify warmth +12");
    EXPECT_EQ (book.recentRequests[11], "Modify warmth +2");

    ConceptAmounts before {}, after {};
    // A step of 0.005 is too small to list, while 0.01 just qualifies. Index 2 comes out ahead of
    // index 1 because the later concept goes in front.
    after[0] = 0.005f;
    after[1] = 0.01f;
    after[2] = -3.0f;
    book.noteConceptChanges (before, after);
    ASSERT_EQ (book.recentMacroChanges.size(), 2u);
    EXPECT_EQ (book.recentMacroChanges[0].conceptId, "aggression");
    EXPECT_EQ (book.recentMacroChanges[1].conceptId, "warmth");
    // Repeats of the same change are not merged, so these calls fill the list to its cap.
    for (int i = 0; i < 10; ++i)
        book.noteConceptChanges (before, after);
    EXPECT_EQ ((int) book.recentMacroChanges.size(), SessionBook::maxRecent);

    // The second A moves the existing entry to the front instead of adding another, and the empty
    // name is dropped.
    book.noteModuleEdits ({ "A", "B", "A", "" });
    EXPECT_EQ (book.recentModuleEdits, juce::StringArray ({ "A", "B" }));
    for (int i = 0; i < 20; ++i)
        book.noteModuleEdits ({ "M" + juce::String (i) });
    EXPECT_EQ (book.recentModuleEdits.size(), SessionBook::maxRecent);
    EXPECT_EQ (book.recentModuleEdits[0], "M19");
}

TEST (SessionBook, TargetsStylesAndSummary)
{
    SessionBook book;
    book.setLastTarget ("macro", "", "Warmth");
    EXPECT_TRUE (book.lastTargetId.isEmpty());
    book.setLastTarget ("module", "comp", "");
    // An empty label falls back to the id. A module target also takes the focus, which the macro
    // target set next must leave alone.
    EXPECT_EQ (book.lastTargetLabel, "comp");
    EXPECT_EQ (book.focusedModule, "comp");
    book.setLastTarget ("macro", "warmth", "Warmth");
    EXPECT_EQ (book.focusedModule, "comp");

    book.savedStyles.push_back ({ "night_drive", "Night Drive", {} });
    // The shared id shows that the first match wins, while "other" still reaches this entry by its
    // name.
    book.savedStyles.push_back ({ "night_drive", "Other", {} });
    EXPECT_EQ (book.findSavedStyle (" NIGHT DRIVE "), &book.savedStyles[0]);
    EXPECT_EQ (book.findSavedStyle ("night_drive"), &book.savedStyles[0]);
    EXPECT_EQ (book.findSavedStyle ("other"), &book.savedStyles[1]);
    EXPECT_EQ (book.findSavedStyle (""), nullptr);

    book.setCurrentStyle ("trap", "Trap");
    book.preset = "Take 3";
    book.undoGroupId = "grp_1";
    book.comparisonHeld = true;
    book.holdLabel = "Trap (held)";
    book.recordRequest (Request::modify ("warmth", "+10"), true);
    ConceptAmounts before {}, after {};
    // Amounts print with limited precision, so 100/3 reads 33.3333 while 12.5 stays short.
    after[1] = 100.0f / 3.0f;
    before[0] = 10.0f;
    after[0] = 12.5f;
    book.noteConceptChanges (before, after);
    book.noteModuleEdits ({ "Tape Machine", "1176 Compression" });
    EXPECT_EQ (book.summary(),
               "Session session_1 - 1 requests, 1 changed the chain\n"
               "Chain: main   Style: Trap   Preset: Take 3\n"
               "Last target: Warmth (macro)\n"
               "Focused module: comp\n"
               "Undo group: grp_1\n"
               "Comparison held: Trap (held)\n"
               "\nRecent requests\n"
               "  - Modify warmth +10\n"
               "\nRecent macro changes\n"
               "  - warmth 0 -> 33.3333\n"
               "  - brightness 10 -> 12.5\n"
               "\nRecent module edits: 1176 Compression, Tape Machine\n");
}
