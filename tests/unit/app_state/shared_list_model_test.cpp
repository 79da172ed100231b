/*
 * Checks that the list models turn a whole new list into small row signals, so that an attached
 * view keeps its place. Tests hand lists to applyRows, count the signals with spies, and read the
 * rows back through the model's roles. Most lists are written as strings in which one letter is
 * the id of one row.
 */
#include "app/models/lists/shared_list_models.h"

#include <QtTest/QAbstractItemModelTester>
#include <QtTest/QSignalSpy>
#include <QtWidgets/QListView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Without a title the text is derived from the id, so two rows built from the same id are equal
// and do not count as a change.
Conversation row(const QString &id, const QString &title = {})
{
    return Conversation {id, title.isEmpty() ? u"title "_s + id : title, false, {}, 0, std::nullopt};
}

QList<Conversation> rowsOf(const QString &ids)
{
    QList<Conversation> rows;
    for (const QChar id : ids)
        rows.append(row(QString(id)));
    return rows;
}

// The inverse of rowsOf, read through the model's public index and role, so it also shows the
// order in which a view would find the rows.
QString idsOf(const ConversationListModel &model)
{
    QString ids;
    for (int i = 0; i < model.rowCount(); ++i)
        ids += model.index(i).data(kSharedListIdRole).toString();
    return ids;
}

// A model with Qt's model tester and a real list view over it, with its
// row signals counted.
class SharedListModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tester and the view are attached while the model is still empty, so the first insert
        // is checked as well. In Fatal mode a broken model contract ends the run.
        tester
            = std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
        view.setModel(&model);
        view.resize(200, 400);
        view.show();
        model.applyRows(rowsOf(u"abcdef"_s));
    }
    int count(QSignalSpy &spy) const { return int(spy.count()); }

    ConversationListModel model;
    // Declared after the model, as is the view, so both are destroyed before the model they point
    // to.
    std::unique_ptr<QAbstractItemModelTester> tester;
    QListView view;
};

TEST_F(SharedListModelTest, NewListsArriveAsRowSignalsNotResets)
{
    // The numbers count signals, not rows: neighbouring rows that come or go together make one
    // signal.
    struct Case {
        const char *name;
        QString from;
        QString to;
        int inserts;
        int removes;
        int moves;
    };
    // In the mixed case, removing b and d takes two signals and leaves acef. Moving f to the front
    // gives face, and inserting X and Y separately gives fXaceY, so the counts are 2, 2 and 1.
    const Case cases[] = {
        {"insert at the top", u"abcdef"_s, u"xyabcdef"_s, 1, 0, 0},
        {"insert in the middle and at the end", u"abcdef"_s, u"abXcdefYZ"_s, 2, 0, 0},
        {"remove runs", u"abcdef"_s, u"adf"_s, 0, 2, 0},
        {"move to the top", u"abcdef"_s, u"eabcdf"_s, 0, 0, 1},
        {"swap", u"abcdef"_s, u"abdcef"_s, 0, 0, 1},
        {"everything at once", u"abcdef"_s, u"fXaceY"_s, 2, 2, 1},
        {"from nothing", u""_s, u"abc"_s, 1, 0, 0},
        {"to nothing", u"abc"_s, u""_s, 0, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model.applyRows(rowsOf(c.from));
        // The spies are created after the starting list is in place, so the signals that built it
        // are not counted.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
        model.applyRows(rowsOf(c.to));
        EXPECT_EQ(idsOf(model), c.to);
        EXPECT_EQ(count(inserted), c.inserts);
        EXPECT_EQ(count(removed), c.removes);
        EXPECT_EQ(count(moved), c.moves);
        EXPECT_EQ(count(reset), 0);
        EXPECT_EQ(view.model()->rowCount(), c.to.size());
    }
}

TEST_F(SharedListModelTest, AChangedRowIsOneDataChangeAndTheViewKeepsItsSelection)
{
    view.setCurrentIndex(model.index(3));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QList<Conversation> next = rowsOf(u"abcdef"_s);
    next[1] = row(u"b"_s, u"renamed"_s);
    model.applyRows(next);
    ASSERT_EQ(count(changed), 1);
    EXPECT_EQ(changed.at(0).at(0).value<QModelIndex>().row(), 1);
    EXPECT_EQ(model.index(1).data().toString(), u"renamed"_s);
    model.applyRows(next);
    EXPECT_EQ(count(changed), 1) << "an equal list changes nothing";

    // The selected row moves with its row.
    model.applyRows(rowsOf(u"dabcef"_s));
    // The view follows d from row 3 to row 0 because the change arrives as a move. A reset would
    // have dropped the current index.
    EXPECT_EQ(view.currentIndex().data(kSharedListIdRole).toString(), u"d"_s);
}

TEST_F(SharedListModelTest, RowsWithoutOneNameEachAreResetAndReadThroughTheRoles)
{
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    // Rows are matched by id, which two rows named a make impossible. The model then falls back to
    // a reset and still keeps both rows.
    model.applyRows({row(u"a"_s), row(u"a"_s)});
    EXPECT_EQ(count(reset), 1);
    EXPECT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.roleNames().value(kSharedListStatusRole), "researchStatus");
    EXPECT_FALSE(model.index(5).isValid());

    MessageCenterListModel messages;
    QAbstractItemModelTester messageTester(&messages, QAbstractItemModelTester::FailureReportingMode::Fatal);
    MessageCenterItem first;
    first.messageId = u"1"_s;
    first.title = u"hello"_s;
    MessageCenterItem second = first;
    second.messageId = u"2"_s;
    messages.applyRows({first});
    // The new message goes in front while the old one turns read in the same update, so row 1 must
    // show both its new place and its new state.
    messages.applyRows({second, first.markRead()});
    EXPECT_EQ(messages.rowCount(), 2);
    EXPECT_TRUE(messages.index(1).data(kSharedListReadRole).toBool());

    MeetingListModel meetings;
    QAbstractItemModelTester meetingTester(&meetings, QAbstractItemModelTester::FailureReportingMode::Fatal);
    meetings.applyRows({MeetingListItem {.meetingId = u"m"_s, .title = u"Standup"_s}});
    EXPECT_EQ(meetings.index(0).data().toString(), u"Standup"_s);
}

} // namespace
} // namespace nolk::test
