/*
 * Drives ChangeHistory against a real parameter tree and checks both what it records and what the
 * parameters hold afterwards. A commit compares the wanted values with the current ones, writes
 * those that differ and stores a numbered set, which undo and redo then move between two lists.
 * Sets committed between beginGroup and endGroup travel as one step. Most checks therefore come in
 * pairs: the set or count that history reports, and the plain value read back from the host.
 */
#include <gtest/gtest.h>

#include "params/ParamSpec.h"
#include "processor/ChangeHistory.h"
#include "support/ParameterTreeHost.h"

#include <limits>

using zarvik::ChangeHistory;
using zarvik::ChangeSet;
using zarvik::ParamValue;

namespace
{
// gtest builds a new fixture for each test, so numbering starts at cs_1 and the lists start empty
// each time. host is declared before history because members are initialised in that order and
// history is made from host.tree.
struct ChangeHistoryTest : ::testing::Test
{
    zarvik::test::ParameterTreeHost host;
    ChangeHistory history { host.tree };

    // Commits a single value with origin 0. The result is null when nothing was recorded, so tests
    // that dereference it directly rely on the value being a real change.
    const ChangeSet* set (const char* id, float value, const juce::String& label = "edit")
    {
        return history.commit ({ { id, value } }, 0, label);
    }

    // Follows the order of undoSets, which runs from the oldest set to the newest.
    juce::StringArray undoIds() const
    {
        juce::StringArray ids;
        for (auto& s : history.undoSets())
            ids.add (s.id);
        return ids;
    }
};
} // namespace

TEST_F (ChangeHistoryTest, RecordsWhatChangedWithCountingIds)
{
    const auto start = juce::Time::currentTimeMillis();
    EXPECT_EQ (set ("in_gain_db", 0.0f), nullptr); // already there: no set, no number used
    EXPECT_EQ (set ("no_such_parameter", 3.0f), nullptr);

    // Three values go in and two changes come out: the unknown id is skipped without spoiling the
    // rest of the commit.
    auto* first = history.commit ({ { "in_gain_db", 3.0f }, { "unknown", 1.0f }, { "out_gain_db", 99.0f } }, 1, "Louder");
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->id, "cs_1");
    EXPECT_EQ (first->origin, 1);
    EXPECT_EQ (first->label, "Louder");
    EXPECT_GE (first->time, start);
    EXPECT_TRUE (first->groupId.isEmpty());
    ASSERT_EQ (first->changes.size(), 2u);
    EXPECT_EQ (first->changes[0].id, "in_gain_db");
    EXPECT_EQ (first->changes[0].before, 0.0f);
    EXPECT_FLOAT_EQ (first->changes[0].after, 3.0f);
    EXPECT_EQ (first->changes[1].id, "out_gain_db");
    EXPECT_FLOAT_EQ (first->changes[1].after, 24.0f); // clamped to the parameter's range
    EXPECT_EQ (history.newest(), first);

    EXPECT_EQ (set ("in_gain_db", 4.0f)->id, "cs_2");
    EXPECT_EQ (history.undoCount(), 2);
}

TEST_F (ChangeHistoryTest, TinyDifferencesAreNeitherWrittenNorRecorded)
{
    // The two values lie the same tiny distance above and below the current 0, so the comparison
    // has to work on the size of the difference and not on its sign.
    EXPECT_EQ (set ("in_gain_db", 0.0000005f), nullptr);
    EXPECT_EQ (set ("in_gain_db", -0.0000005f), nullptr);
    EXPECT_EQ (history.undoCount(), 0);
    EXPECT_EQ (host.plain ("in_gain_db"), 0.0f);
}

TEST_F (ChangeHistoryTest, ChoicesRecordTheValueReadBack)
{
    // The choice settles on entry 1 when asked for 1.4, and the set must hold that 1, not the
    // requested number.
    auto* s = set ("pitch_root", 1.4f);
    ASSERT_NE (s, nullptr);
    EXPECT_EQ (s->changes[0].before, 0.0f);
    EXPECT_EQ (s->changes[0].after, 1.0f);

    EXPECT_EQ (set ("pitch_root", 1.4f), nullptr); // written, but the read-back value did not move
    EXPECT_EQ (history.undoCount(), 1);

    history.undo();
    EXPECT_EQ (host.plain ("pitch_root"), 0.0f);
}

TEST_F (ChangeHistoryTest, NonFiniteValuesAreDroppedBeforeClamping)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto gainBefore = host.plain ("out_gain_db");

    // Clamped first, -inf would become the lowest output gain and be written like an ordinary
    // value. That is why the finite check has to come before the clamp.
    EXPECT_EQ (history.commit ({ { "in_gain_db", nan }, { "out_gain_db", -inf } }, 0, "bad"), nullptr);
    EXPECT_EQ (host.plain ("in_gain_db"), 0.0f);
    EXPECT_EQ (host.plain ("out_gain_db"), gainBefore);

    auto* s = history.commit ({ { "in_gain_db", nan }, { "pitch_root", 3.0f } }, 0, "mixed");
    ASSERT_NE (s, nullptr);
    ASSERT_EQ (s->changes.size(), 1u);
    EXPECT_EQ (s->changes[0].id, "pitch_root");
}

TEST_F (ChangeHistoryTest, UndoListKeepsTheNewest64Sets)
{
    // Each value differs from the one before, so each pass records a set. The 65th pushes out the
    // oldest, cs_1.
    for (int i = 1; i <= 65; ++i)
        ASSERT_NE (set ("pitch_retune_ms", (float) i), nullptr);

    ASSERT_EQ (history.undoCount(), ChangeHistory::maxSets);
    EXPECT_EQ (history.undoSets().front().id, "cs_2");
    EXPECT_EQ (history.undoSets().back().id, "cs_65");
}

TEST_F (ChangeHistoryTest, AGroupUndoesAndRedoesAsOneStep)
{
    set ("in_gain_db", -2.0f); // outside the group
    history.beginGroup ("Turn");
    set ("in_gain_db", 5.5f);
    set ("pitch_root", 4.0f);
    set ("in_gain_db", 7.25f);
    history.endGroup();

    EXPECT_EQ (undoIds(), juce::StringArray ({ "cs_1", "cs_2", "cs_3", "cs_4" }));
    EXPECT_EQ (history.newest()->groupId, "grp_1");
    EXPECT_EQ (history.newest()->groupLabel, "Turn");

    // The sets of a group must be undone newest first. in_gain_db went -2 to 5.5 in cs_2 and 5.5
    // to 7.25 in cs_4; taken in the reverse order it ends at -2, but oldest first it would end at
    // 5.5.
    auto* undone = history.undo();
    ASSERT_NE (undone, nullptr);
    EXPECT_EQ (undone->id, "cs_2"); // the oldest of the step
    EXPECT_EQ (history.undoCount(), 1);
    EXPECT_EQ (history.redoCount(), 3);
    EXPECT_EQ (host.plain ("in_gain_db"), -2.0f);
    EXPECT_EQ (host.plain ("pitch_root"), 0.0f);

    // Redo runs the other way, oldest first, so that the last write of the group, 7.25, is the one
    // that stays.
    auto* redone = history.redo();
    ASSERT_NE (redone, nullptr);
    EXPECT_EQ (redone->id, "cs_4"); // the newest of the step
    EXPECT_EQ (history.redoCount(), 0);
    EXPECT_FLOAT_EQ (host.plain ("in_gain_db"), 7.25f);
    EXPECT_EQ (host.plain ("pitch_root"), 4.0f);

    history.undo();
    EXPECT_EQ (history.undo()->id, "cs_1"); // ungrouped sets go one per call
    EXPECT_EQ (host.plain ("in_gain_db"), 0.0f);
    EXPECT_EQ (history.undo(), nullptr);
    EXPECT_EQ (history.redo()->id, "cs_1");
}

TEST_F (ChangeHistoryTest, UngroupedSetsUndoOnePerCall)
{
    set ("in_gain_db", 1.0f);
    set ("in_gain_db", 2.0f);

    EXPECT_EQ (history.undo()->id, "cs_2");
    EXPECT_FLOAT_EQ (host.plain ("in_gain_db"), 1.0f);
    EXPECT_EQ (history.undo()->id, "cs_1");
    EXPECT_EQ (host.plain ("in_gain_db"), 0.0f);
    EXPECT_EQ (history.undo(), nullptr);
    EXPECT_EQ (history.redo()->id, "cs_1");
    EXPECT_EQ (history.redo()->id, "cs_2");
    EXPECT_EQ (history.redo(), nullptr);
}

TEST_F (ChangeHistoryTest, NestedGroupsMakeOneGroupWithTheOuterLabel)
{
    history.beginGroup ("A");
    history.beginGroup ("B");
    EXPECT_EQ (set ("in_gain_db", 1.0f)->groupLabel, "A");
    history.endGroup();
    EXPECT_EQ (set ("in_gain_db", 2.0f)->groupId, "grp_1"); // still open after the first end
    history.endGroup();
    EXPECT_TRUE (set ("in_gain_db", 3.0f)->groupId.isEmpty());
    history.endGroup(); // unbalanced end does nothing
    EXPECT_EQ (history.currentGroupDepth(), 0);

    // If the extra end had taken the depth to -1, this begin would only bring it back to 0 and the
    // next set would stay ungrouped.
    history.beginGroup ("C");
    EXPECT_EQ (set ("in_gain_db", 4.0f)->groupId, "grp_2");
    history.endGroup();
}

TEST_F (ChangeHistoryTest, CommitAfterUndoEmptiesRedoButANoOpDoesNot)
{
    set ("in_gain_db", 1.0f);
    set ("in_gain_db", 2.0f);
    history.undo();
    ASSERT_EQ (history.redoCount(), 1);

    // The undo brought the gain back to 1, so committing 1 changes nothing and must not cost the
    // user the redo step.
    EXPECT_EQ (set ("in_gain_db", 1.0f), nullptr);
    EXPECT_EQ (history.redoCount(), 1);

    set ("in_gain_db", 5.0f);
    EXPECT_EQ (history.redoCount(), 0);
    // cs_2 went away with the redo list, yet its number is not handed out again.
    EXPECT_EQ (history.newest()->id, "cs_3");
}

TEST_F (ChangeHistoryTest, ClearKeepsTheNumbering)
{
    set ("in_gain_db", 1.0f);
    history.beginGroup ("g");
    // Clearing empties both lists but leaves the counter and the open group alone, so the next set
    // is cs_2 and still joins grp_1.
    history.clear();
    EXPECT_EQ (history.undoCount() + history.redoCount(), 0);

    auto* s = set ("in_gain_db", 2.0f);
    EXPECT_EQ (s->id, "cs_2");
    EXPECT_EQ (s->groupId, "grp_1");
}

TEST_F (ChangeHistoryTest, ApplyDocumentLimitedToModules)
{
    zarvik::PresetDocument document;
    document.values = { { "pitch_root", 5.0f }, { "pitch_retune_ms", 80.0f }, { "in_gain_db", 6.0f }, { "comp_on", 1.0f } };
    document.base = { { "out_gain_db", 3.0f } };

    // The module list acts as a filter: in_gain_db and comp_on are in the document but stay
    // untouched.
    auto* s = history.applyDocument (document, { "pitch" }, 1, "Load");
    ASSERT_NE (s, nullptr);
    ASSERT_EQ (s->changes.size(), 2u);
    EXPECT_EQ (s->changes[0].id, "pitch_retune_ms"); // key order
    EXPECT_EQ (s->changes[1].id, "pitch_root");
    EXPECT_EQ (host.plain ("in_gain_db"), 0.0f);

    // An empty module list means no filter. The two pitch values are already in place from the
    // first call, so they are not recorded a second time.
    auto* all = history.applyDocument (document, {}, 1, "Load all");
    ASSERT_NE (all, nullptr);
    EXPECT_EQ (all->changes.size(), 2u); // in_gain_db and comp_on; the base plays no part
    EXPECT_EQ (host.plain ("out_gain_db"), 0.0f);
    EXPECT_EQ (host.plain ("comp_on"), 1.0f);
}
