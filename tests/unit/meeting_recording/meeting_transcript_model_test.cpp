/*
 * Checks that a transcript's list model shows the right rows and announces its changes. Segments
 * arrive as recognition or completion packets, while network and service state put notices and a
 * footer between or below them. A fixture compares the model's rows with the store's list and with
 * a copy replayed from the row signals, flushing first because changes to existing rows are
 * announced at a flush. The last test runs a pseudo-random session beside a reference that applies
 * the same rules directly and has its list rebuilt at each step.
 */
#include "app/generated/l10n/l10n.h"
#include "app/services/meeting/recording/meeting_transcript_model.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/unit/meeting_recording/meeting_transcript_test_support.h"

#include <QtTest/QAbstractItemModelTester>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Replays the model's row signals on a list of its own: after a flush it must
// hold what the model shows, so no change went unannounced.
class TranscriptRowMirror final {
public:
    // Starts from the rows the model already has and follows its signals from there. The model is
    // also the context object of the connections, and the lambdas hold this mirror's address, so
    // it must stay where it was constructed.
    explicit TranscriptRowMirror(QAbstractItemModel *model)
        : m_model(model)
    {
        m_rows = describeRows(*model);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, model,
                         [this](const QModelIndex &, int first, int last) {
                             // Ascending order matters: each insert shifts the later rows, so row
                             // n is right only once those before it are in.
                             for (int row = first; row <= last; ++row)
                                 m_rows.insert(row, describeRow(*m_model, row));
                         });
        QObject::connect(model, &QAbstractItemModel::rowsRemoved, model,
                         [this](const QModelIndex &, int first, int last) { m_rows.remove(first, last - first + 1); });
        // Takes the moved rows out first and inserts them again. It uses its own copies instead of
        // asking the model, so a text change that comes with a move still needs its own
        // announcement.
        QObject::connect(model, &QAbstractItemModel::rowsMoved, model,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &, int destination) {
                             const QStringList moving = m_rows.mid(first, last - first + 1);
                             m_rows.remove(first, last - first + 1);
                             // Qt gives the destination in the numbering before the move. Row 9
                             // moved to the end of 12 rows has destination 12, but after taking it
                             // out the list has 11 entries, so it goes in at 11. An upward move
                             // needs no correction.
                             const int at = destination > first ? destination - int(moving.size()) : destination;
                             for (qsizetype i = 0; i < moving.size(); ++i)
                                 m_rows.insert(at + i, moving.at(i));
                             ++m_moves;
                         });
        QObject::connect(model, &QAbstractItemModel::dataChanged, model,
                         [this](const QModelIndex &first, const QModelIndex &last) {
                             // Re-reads the announced range only. A changed row outside it keeps
                             // its old text here and makes the later comparison fail.
                             for (int row = first.row(); row <= last.row(); ++row)
                                 m_rows[row] = describeRow(*m_model, row);
                             ++m_changes;
                         });
        // A reset would bring the copy up to date whatever had been announced before, so resets
        // are counted and checkedRows() demands that there were none.
        QObject::connect(model, &QAbstractItemModel::modelReset, model, [this] {
            m_rows = describeRows(*m_model);
            ++m_resets;
        });
    }

    const QStringList &rows() const { return m_rows; }
    int moves() const { return m_moves; }
    int changes() const { return m_changes; }
    int resets() const { return m_resets; }

private:
    QAbstractItemModel *m_model;
    QStringList m_rows;
    int m_moves = 0;
    int m_changes = 0;
    int m_resets = 0;
};

// Notices and footers are described in square brackets, which sets them apart from segment rows of
// the form id:text.
QString lostRow(const QString &time)
{
    return u'[' + S::current().meetingNetworkDisconnectedTimeline(time) + u']';
}

QString restoredRow(const QString &time)
{
    return u'[' + S::current().meetingNetworkRestoredTimeline(time) + u']';
}

QString pausedRow()
{
    return u'[' + S::current().meetingRealtimeTranscriptPaused() + u']';
}

QString servicePausedRow()
{
    return u'[' + S::current().meetingRealtimeTranscriptPausedService() + u']';
}

// Used as the transient footer in the cases below. Its text differs from both pause texts, so a
// row shows which footer won.
TranscriptFooterNotice restoredFooter()
{
    return TranscriptFooterNotice {S::current().meetingRealtimeServiceRestored(),
                                   meeting_transcript_icon::kCheck.toString(), true};
}

QString restoredFooterRow()
{
    return u'[' + restoredFooter().text + u']';
}

// A model under test, with Qt's model checker and a mirror of its signals.
struct TranscriptFixture {
    // The order of the members matters: the clock must exist before the model that is timed by it,
    // and the tester and mirror take the model's address, so they follow it and are destroyed
    // before it.
    ScopedFakeClock clock;
    MeetingTranscriptModel model;
    // Fatal ends the run at the first breach of Qt's model contract, for example a row count that
    // does not match the announced insertions.
    QAbstractItemModelTester tester {&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    TranscriptRowMirror mirror {&model};

    // Completed segments s<from> … s<from + count - 1>.
    void addSegments(int from, int count)
    {
        // Id and text are the same, so a row reads s3:s3 until a later packet changes its text.
        for (int i = from; i < from + count; ++i) {
            const QString id = u"s"_s + QString::number(i);
            model.applySegmentComplete(completeData(CompletePacket {id, id, u"p"_s, u"P"_s}));
        }
    }
    // The server's recognition of a whole turn so far.
    bool asr(const QString &id, const QString &text)
    {
        // The text replaces what the segment had and is not appended to it, so a continuation has
        // to pass the full wording. An unknown id creates the segment.
        return model.applyAsrText(asrData(AsrPacket {id, text, {}, false, false, u"p"_s, u"P"_s}));
    }
    // A final packet with neither fixed nor streaming text takes the segment out of the list.
    bool removeByBlankFinal(const QString &id) { return model.applyAsrText(asrData(AsrPacket {id, {}, {}, true})); }
    // What the session does when the network drops, then when it comes back.
    void loseNetwork()
    {
        // Unfinished segments are closed before the list is marked, and the cycle is opened last.
        // The long session test repeats these steps on its reference in the same order, so a
        // change here has to be made there too.
        model.finalizeIncompleteSegmentsLocally();
        model.markSegmentsAtOfflineStart();
        model.setRealtimeState(true, false, false);
        model.beginOfflineCycle();
    }
    // Ends the offline state without committing the notices, which lets a script do something
    // between the two steps.
    void reconnect() { model.setRealtimeState(false, false, false); }
    bool recover()
    {
        // Returns the result of the commit, which is false when no offline cycle was open.
        reconnect();
        return model.commitNetworkRecoveryTimelineNotices();
    }

    // The model's rows, the store's list and the replayed signals agree.
    QStringList checkedRows()
    {
        // Must come first: until the flush the model already returns new text while the mirror
        // still has the old one.
        model.flushPendingChanges();
        const QStringList rows = describeRows(model);
        // Two independent routes to the same list: the rows as the model maintains them step by
        // step, and the store's list built anew from the segments and notices.
        EXPECT_EQ(lines(rows), lines(describeItems(model.buildListModel()))) << "the model lists what the store lists";
        EXPECT_EQ(lines(mirror.rows()), lines(rows)) << "the row signals describe every change";
        EXPECT_TRUE(indexMatchesList(model.segments()));
        EXPECT_EQ(mirror.resets(), 0) << "rows are never reset";
        return rows;
    }
};

// Expected rows for segments made by addSegments() and not changed since.
QStringList segmentRows(int from, int count)
{
    QStringList rows;
    for (int i = from; i < from + count; ++i)
        rows.append(u"s"_s + QString::number(i) + u":s"_s + QString::number(i));
    return rows;
}

// One script with the rows expected after it. The rows are a function, so their localized texts
// are built when the case runs and not when the table is.
struct TimelineCase {
    const char *name;
    std::function<void(TranscriptFixture &)> script;
    std::function<QStringList()> rows;
    std::function<void(TranscriptFixture &)> extraChecks = {};
};

void runTimelineCases(const std::vector<TimelineCase> &cases)
{
    for (const TimelineCase &row : cases) {
        SCOPED_TRACE(row.name);
        // A new fixture per case starts again with no segments or notices and with the mirror's
        // counters at zero.
        TranscriptFixture fixture;
        row.script(fixture);
        EXPECT_EQ(lines(fixture.checkedRows()), lines(row.rows()));
        // Runs after checkedRows() has flushed, so the mirror's counters already include the last
        // announcements.
        if (row.extraChecks)
            row.extraChecks(fixture);
    }
}

TEST(MeetingTranscriptTimelineTest, OfflineCyclesAnchorTheirNoticesAndMoveContinuedSegments)
{
    const std::vector<TimelineCase> cases {
        {"a continued pre-offline segment moves below the notices",
         [](TranscriptFixture &f) {
             f.addSegments(0, 10);
             // The cycle opens at 09:00:00 behind ten segments, so the notices are due at anchor
             // 10. Advancing the clock gives the two notices different times.
             f.loseNetwork();
             f.clock->advance(5s);
             EXPECT_TRUE(f.recover());
             EXPECT_TRUE(f.asr(u"s9"_s, u"s9 more"_s));
         },
         [] { return segmentRows(0, 9) << lostRow(u"09:00:00"_s) << restoredRow(u"09:00:05"_s) << u"s9:s9 more"_s; },
         [](TranscriptFixture &f) {
             // s9 was last among the segments and still is, so its index does not change. What
             // changes is the anchor, from 10 to 9, which puts the notices above it.
             EXPECT_EQ(f.model.segments().indexOf(u"s9"_s), 9);
             ASSERT_EQ(f.model.timelineStore().notices().size(), 2);
             EXPECT_EQ(f.model.timelineStore().notices().at(0).anchorIndex, 9);
             EXPECT_EQ(f.model.timelineStore().notices().at(1).anchorIndex, 9);
             EXPECT_EQ(f.mirror.moves(), 1) << "a relocation is one row move";
         }},
        {"an earlier segment continued after the recovery goes to the end",
         [](TranscriptFixture &f) {
             f.addSegments(0, 4);
             f.loseNetwork();
             f.recover();
             // s4 arrives after the recovery, so s1 has to pass both the notices and s4. Three of
             // the four earlier segments stay above, and the anchor drops from 4 to 3.
             f.addSegments(4, 1);
             f.asr(u"s1"_s, u"s1+"_s);
         },
         [] {
             return QStringList {u"s0:s0"_s, u"s2:s2"_s, u"s3:s3"_s, lostRow(u"09:00:00"_s), restoredRow(u"09:00:00"_s),
                                 u"s4:s4"_s, u"s1:s1+"_s};
         },
         [](TranscriptFixture &f) { EXPECT_EQ(f.model.timelineStore().notices().at(0).anchorIndex, 3); }},
        {"a continuation before the commit waits for the notices",
         [](TranscriptFixture &f) {
             f.addSegments(0, 3);
             f.loseNetwork();
             f.reconnect();
             // Online again but not committed: there are no notices yet to move below. The text is
             // updated in place at once and the id is remembered for the commit.
             f.asr(u"s1"_s, u"s1 late"_s);
             EXPECT_EQ(lines(f.model.timelineStore().pendingRelocateSegmentIds()), lines({u"s1"_s}));
             // Read without a flush, which shows that the rows have the new text even before it is
             // announced. The pause is gone because the state is online.
             EXPECT_EQ(lines(describeRows(f.model)), lines({u"s0:s0"_s, u"s1:s1 late"_s, u"s2:s2"_s}));
             f.model.commitNetworkRecoveryTimelineNotices();
         },
         [] {
             return QStringList {u"s0:s0"_s, u"s2:s2"_s, lostRow(u"09:00:00"_s), restoredRow(u"09:00:00"_s),
                                 u"s1:s1 late"_s};
         },
         [](TranscriptFixture &f) { EXPECT_TRUE(f.model.timelineStore().pendingRelocateSegmentIds().isEmpty()); }},
        {"a segment created after the loss is never moved",
         [](TranscriptFixture &f) {
             f.addSegments(0, 2);
             f.loseNetwork();
             f.recover();
             // n0 did not exist when the segments were marked at the loss, so continuing it is
             // ordinary streaming and its place is already right.
             f.asr(u"n0"_s, u"new"_s);
             f.asr(u"n0"_s, u"newer"_s);
         },
         [] { return segmentRows(0, 2) << lostRow(u"09:00:00"_s) << restoredRow(u"09:00:00"_s) << u"n0:newer"_s; }},
        {"a moved segment continued again stays where it is",
         [](TranscriptFixture &f) {
             f.addSegments(0, 3);
             f.loseNetwork();
             f.recover();
             f.asr(u"s0"_s, u"s0 a"_s);
             // The first continuation moved s0 below the notices. This one only changes its text,
             // so the mirror still counts a single move.
             f.asr(u"s0"_s, u"s0 ab"_s);
         },
         [] {
             return QStringList {u"s1:s1"_s, u"s2:s2"_s, lostRow(u"09:00:00"_s), restoredRow(u"09:00:00"_s),
                                 u"s0:s0 ab"_s};
         },
         [](TranscriptFixture &f) { EXPECT_EQ(f.mirror.moves(), 1); }},
        {"two recovered losses at one count keep each pair together",
         [](TranscriptFixture &f) {
             f.addSegments(0, 2);
             f.loseNetwork();
             f.clock->advance(1s);
             f.recover();
             f.clock->advance(10s);
             // No segment was added since the first recovery, so this loss gets the same anchor,
             // 2. Time alone does not separate the pairs in the list.
             f.loseNetwork();
             f.clock->advance(2s);
             f.recover();
         },
         [] {
             return segmentRows(0, 2) << lostRow(u"09:00:00"_s) << restoredRow(u"09:00:01"_s) << lostRow(u"09:00:11"_s)
                                      << restoredRow(u"09:00:13"_s);
         },
         [](TranscriptFixture &f) {
             const QList<AnchoredTranscriptTimelineNotice> &notices = f.model.timelineStore().notices();
             ASSERT_EQ(notices.size(), 4);
             // Order is 0 for a loss and 1 for a recovery within each pair. Sorting by anchor and
             // order alone would put both losses before both recoveries.
             for (int i = 0; i < 4; ++i) {
                 EXPECT_EQ(notices.at(i).anchorIndex, 2);
                 EXPECT_EQ(notices.at(i).order, i % 2);
             }
         }},
        {"a new loss while a cycle is open starts it again",
         [](TranscriptFixture &f) {
             f.addSegments(0, 1);
             f.loseNetwork();
             f.reconnect();
             f.addSegments(1, 2);
             f.clock->advance(30s);
             // The first loss was never committed, so this one replaces it. Only the second is
             // reported, with time 09:00:30 and behind the three segments present by then.
             f.loseNetwork();
             f.recover();
         },
         [] { return segmentRows(0, 3) << lostRow(u"09:00:30"_s) << restoredRow(u"09:00:30"_s); }},
        {"a recovery without a loss adds nothing",
         [](TranscriptFixture &f) {
             f.addSegments(0, 2);
             EXPECT_FALSE(f.recover());
         },
         [] { return segmentRows(0, 2); }},
        {"a removed segment takes the notices after it along",
         [](TranscriptFixture &f) {
             f.addSegments(0, 3);
             f.loseNetwork();
             f.recover();
             f.addSegments(3, 1);
             // s1 lies before anchor 3, so the anchor becomes 2. Left at 3, the notices would slip
             // below s3.
             EXPECT_TRUE(f.removeByBlankFinal(u"s1"_s));
         },
         [] {
             return QStringList {u"s0:s0"_s, u"s2:s2"_s, lostRow(u"09:00:00"_s), restoredRow(u"09:00:00"_s),
                                 u"s3:s3"_s};
         },
         [](TranscriptFixture &f) { EXPECT_EQ(f.model.timelineStore().notices().at(0).anchorIndex, 2); }},
        {"removing the segment right below the notices leaves them in place",
         [](TranscriptFixture &f) {
             f.addSegments(0, 2);
             f.loseNetwork();
             f.recover();
             f.addSegments(2, 2);
             // s2 sits at index 2, equal to the anchor, and so already below the notices. Only a
             // removal before the anchor may lower it.
             f.removeByBlankFinal(u"s2"_s);
         },
         [] { return segmentRows(0, 2) << lostRow(u"09:00:00"_s) << restoredRow(u"09:00:00"_s) << u"s3:s3"_s; }},
        {"a segment removed while offline keeps the pause between the same segments",
         [](TranscriptFixture &f) {
             f.addSegments(0, 3);
             f.loseNetwork();
             f.addSegments(3, 1);
             // No notice exists yet, so it is the open cycle's own anchor that has to follow, from
             // 3 to 2.
             f.removeByBlankFinal(u"s0"_s);
         },
         [] {
             return QStringList {u"s1:s1"_s, u"s2:s2"_s, pausedRow(), u"s3:s3"_s};
         },
         [](TranscriptFixture &f) { EXPECT_EQ(f.model.timelineStore().offlineAnchorIndex(), 2); }},
    };
    runTimelineCases(cases);
}

TEST(MeetingTranscriptTimelineTest, FootersSitAtTheLossOrAfterTheLastSegment)
{
    const std::vector<TimelineCase> cases {
        {"offline: the pause sits where the loss began",
         [](TranscriptFixture &f) {
             f.addSegments(0, 2);
             f.loseNetwork();
             // A packet that still arrives while offline goes below the pause, which marks the
             // point of the loss and not the end of the list.
             f.asr(u"late"_s, u"buffered"_s);
         },
         [] { return segmentRows(0, 2) << pausedRow() << u"late:buffered"_s; }},
        {"service unavailable: the pause follows the last segment",
         [](TranscriptFixture &f) {
             f.addSegments(0, 2);
             f.model.setRealtimeState(false, true, false);
             // Unlike the offline pause, this footer has no fixed place and moves down as segments
             // are added.
             f.addSegments(2, 1);
         },
         [] { return segmentRows(0, 3) << servicePausedRow(); }},
        {"recognition degraded: the service pause",
         [](TranscriptFixture &f) {
             f.addSegments(0, 1);
             f.model.setRealtimeState(false, false, true);
         },
         [] { return segmentRows(0, 1) << servicePausedRow(); }},
        {"offline wins over the service",
         [](TranscriptFixture &f) {
             f.addSegments(0, 1);
             f.model.setRealtimeState(false, true, true);
             f.loseNetwork();
             // The service flags are still set here, and the offline flag alone decides the text
             // and the place.
             f.model.setRealtimeState(true, true, true);
         },
         [] { return segmentRows(0, 1) << pausedRow(); }},
        {"back online: no footer",
         [](TranscriptFixture &f) {
             f.addSegments(0, 1);
             f.model.setRealtimeState(false, true, false);
             f.model.setRealtimeState(false, false, false);
         },
         [] { return segmentRows(0, 1); }},
        {"a transient footer replaces the service pause",
         [](TranscriptFixture &f) {
             f.addSegments(0, 1);
             f.model.setRealtimeState(false, true, false);
             f.model.showTransientFooter(restoredFooter());
             f.addSegments(1, 1);
         },
         [] { return segmentRows(0, 2) << restoredFooterRow(); }},
        {"a transient footer while offline sits at the loss",
         [](TranscriptFixture &f) {
             f.addSegments(0, 1);
             f.loseNetwork();
             f.asr(u"late"_s, u"x"_s);
             // Replaces the text of the pause but takes over its place, because the position
             // depends on the offline state and not on the kind of footer.
             f.model.showTransientFooter(restoredFooter());
         },
         [] { return segmentRows(0, 1) << restoredFooterRow() << u"late:x"_s; }},
        {"after 6 s the footer underneath shows again",
         [](TranscriptFixture &f) {
             f.addSegments(0, 1);
             f.model.setRealtimeState(false, true, false);
             f.model.showTransientFooter(restoredFooter());
             // 5999 ms is the last moment at which the transient footer shows. One millisecond
             // later the service pause returns, since its state was never cleared.
             f.clock->advance(5999ms);
             EXPECT_EQ(describeRows(f.model).last().toStdString(), restoredFooterRow().toStdString());
             f.clock->advance(1ms);
         },
         [] { return segmentRows(0, 1) << servicePausedRow(); }},
        {"a second transient footer restarts the 6 s",
         [](TranscriptFixture &f) {
             f.addSegments(0, 1);
             f.model.showTransientFooter(TranscriptFooterNotice {u"first"_s, u"i"_s, false});
             f.clock->advance(4s);
             f.model.showTransientFooter(restoredFooter());
             // Eight seconds after the first footer, but four after the second. Without a restart
             // the first timer would have ended it at six.
             f.clock->advance(4s);
             EXPECT_EQ(describeRows(f.model).last().toStdString(), restoredFooterRow().toStdString());
             f.clock->advance(2s);
         },
         [] { return segmentRows(0, 1); }},
        {"the footer stays below notices at the same anchor",
         [](TranscriptFixture &f) {
             f.addSegments(0, 2);
             f.loseNetwork();
             f.recover();
             // The notices are anchored at 2 and the footer also belongs after segment 2, so their
             // order at one place has to be fixed: notices first.
             f.model.setRealtimeState(false, true, false);
         },
         [] {
             return segmentRows(0, 2) << lostRow(u"09:00:00"_s) << restoredRow(u"09:00:00"_s) << servicePausedRow();
         }},
    };
    runTimelineCases(cases);
}

TEST(MeetingTranscriptTimelineTest, TheLiveFooterIsChosenInItsOrder)
{
    const S texts = S::current();
    const TranscriptFooterNotice transient = restoredFooter();
    const TranscriptFooterNotice paused {texts.meetingRealtimeTranscriptPaused(),
                                         meeting_transcript_icon::kInfo.toString(), false};
    const TranscriptFooterNotice servicePaused {texts.meetingRealtimeTranscriptPausedService(),
                                                meeting_transcript_icon::kInfo.toString(), false};
    // One combination of inputs with the footer it must give. Transient comes first, then offline,
    // and the two service flags share the last text.
    struct Case {
        bool transient;
        bool offline;
        bool serviceUnavailable;
        bool asrDegraded;
        std::optional<TranscriptFooterNotice> footer;
    };
    const std::vector<Case> cases {
        {true, true, true, true, transient},        {false, true, true, true, paused},
        {false, true, false, false, paused},        {false, false, true, false, servicePaused},
        {false, false, false, true, servicePaused}, {false, false, false, false, std::nullopt},
        {true, false, false, false, transient},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(testing::Message() << row.transient << row.offline << row.serviceUnavailable << row.asrDegraded);
        // The resolver receives the transient footer itself or nothing, so the flag of the case is
        // turned into an optional.
        const std::optional<TranscriptFooterNotice> given = row.transient ? std::optional(transient) : std::nullopt;
        EXPECT_EQ(resolveTranscriptFooter(given, row.offline, row.serviceUnavailable, row.asrDegraded, texts),
                  row.footer);
    }
}

TEST(MeetingTranscriptTimelineTest, TheStoreListsNoticesOnlyOnceTheListReachesTheirAnchor)
{
    // A store driven on its own, as the list model's reference: notices
    // anchored past the end wait until the list has grown to them.
    ScopedFakeClock clock;
    MeetingTranscriptSegments segments;
    MeetingTranscriptTimelineStore store;
    for (const QString &id : {u"a"_s, u"b"_s, u"c"_s})
        MeetingTranscriptWsUpdate::applySegmentComplete(completeData(CompletePacket {id, id}), {}, segments);
    store.markSegmentsAtOfflineStart(segments);
    store.beginOfflineCycle(segments);
    // While offline the answer is the anchor taken at the loss, and online it is the number of
    // segments passed in, here 5. Without a footer there is no anchor at all.
    EXPECT_EQ(store.liveFooterAnchorIndex(TranscriptFooterNotice {}, true, 3), 3);
    EXPECT_EQ(store.liveFooterAnchorIndex(TranscriptFooterNotice {}, false, 5), 5);
    EXPECT_EQ(store.liveFooterAnchorIndex(std::nullopt, true, 3), std::nullopt);
    segments.removeById(u"c"_s); // the store is not told: its anchor now lies past the end
    // The notices keep anchor 3 although two segments are left, so the list that follows omits
    // them instead of placing them too early.
    store.commitRecoveryNotices({u"lost"_s, {}, false}, {u"back"_s, {}, true}, segments);
    EXPECT_EQ(lines(describeItems(store.buildListModel(std::nullopt, false, segments))), lines({u"a:a"_s, u"b:b"_s}));
    // The third segment brings the list up to the anchor. The notices then appear behind d, with
    // the footer below them.
    MeetingTranscriptWsUpdate::applySegmentComplete(completeData(CompletePacket {u"d"_s, u"d"_s}), {}, segments);
    EXPECT_EQ(lines(describeItems(store.buildListModel(TranscriptFooterNotice {u"foot"_s}, false, segments))),
              lines({u"a:a"_s, u"b:b"_s, u"d:d"_s, u"[lost]"_s, u"[back]"_s, u"[foot]"_s}));
    EXPECT_FALSE(store.isOfflineCycleOpen());
}

TEST(MeetingTranscriptModelTest, StreamingChangesAreAnnouncedOncePerFlush)
{
    TranscriptFixture f;
    f.addSegments(0, 3);
    // Flushes the insertions and checks them, so the count taken next covers the streaming alone.
    f.checkedRows();
    const int changesBefore = f.mirror.changes();
    // The first packet creates the segment and the rest lengthen its streaming tail. Five packets
    // must still lead to one announced change for that row.
    for (const QString &tail : {u"H"_s, u"He"_s, u"Hel"_s, u"Hell"_s, u"Hello"_s})
        f.model.applyAsrText(asrData(AsrPacket {u"live"_s, {}, tail}));
    // No network loss came before, so the earlier segment is updated where it stands and not moved
    // to the end.
    f.asr(u"s1"_s, u"s1 again"_s);
    EXPECT_TRUE(f.model.hasPendingChanges());
    EXPECT_EQ(lines(f.checkedRows()), lines(segmentRows(0, 1) << u"s1:s1 again"_s << u"s2:s2"_s << u"live:Hello"_s));
    EXPECT_EQ(f.mirror.changes() - changesBefore, 2) << "one announcement per changed row, at the flush";
    EXPECT_FALSE(f.model.hasPendingChanges());

    // A rename from outside is announced at the next flush as well.
    f.model.segments().find(u"s2"_s)->fixedText = u"renamed"_s;
    // The text was changed behind the model's back, so the model has to be told. An id that is not
    // in the list is ignored.
    f.model.notifySegmentChanged(u"s2"_s);
    f.model.notifySegmentChanged(u"unknown"_s);
    EXPECT_EQ(lines(f.checkedRows()),
              lines(segmentRows(0, 1) << u"s1:s1 again"_s << u"s2:renamed"_s << u"live:Hello"_s));

    f.model.finalizeIncompleteSegmentsLocally();
    f.checkedRows();
    EXPECT_TRUE(f.model.segments().find(u"live"_s)->completed);
    // Index 0 of the variant is a segment. Checking it first matters because std::get throws if
    // the row holds a notice.
    EXPECT_EQ(f.model.itemAt(3).index(), 0);
    EXPECT_EQ(std::get<MeetingSegmentPtr>(f.model.itemAt(3))->segmentId, u"live"_s);
}

TEST(MeetingTranscriptModelTest, TheHandlersLogEachPacketAndSkipDuplicates)
{
    ScopedLogCapture log;
    TranscriptFixture f;
    QStringList created;
    // Called with the id of a segment when it is created. The later completion of "a" must not
    // call it again, hence the single entry expected below.
    f.model.setMarkExcluded([&created](const QString &id) { created.append(id); });
    // A packet without a segment id is refused and leaves no line in the log.
    EXPECT_FALSE(f.model.applyAsrText(asrData(AsrPacket {QString(), {}, u"x"_s})));
    EXPECT_TRUE(f.model.applyAsrText(asrData(AsrPacket {u"a"_s, u"Hi"_s, u" there"_s, false, true})));
    const BackMeetingSegmentCompleteData complete
        = completeData(CompletePacket {u"a"_s, u"Hi there."_s, u"s1"_s, u"Ann"_s, u"https://x/a.png"_s});
    EXPECT_TRUE(f.model.applySegmentComplete(complete));
    // The repeated packet is logged like the first and then reported as skipped. It returns false,
    // so a caller can tell that nothing changed.
    EXPECT_FALSE(f.model.applySegmentComplete(complete));
    EXPECT_EQ(lines(created), lines({u"a"_s}));
    EXPECT_EQ(lines(log.lines().filter(u"[MEETING]"_s)),
              lines({u"[MEETING] ASR seg=a time=00:01 end=false mark=true text=\"Hi there\""_s,
                     u"[MEETING] SEGMENT_COMPLETE seg=a time=00:01 speaker=Ann avatar=✓ initial=- mark=false "
                     u"text=\"Hi there.\""_s,
                     u"[MEETING] SEGMENT_COMPLETE seg=a time=00:01 speaker=Ann avatar=✓ initial=- mark=false "
                     u"text=\"Hi there.\""_s,
                     u"[MEETING] SEGMENT_COMPLETE skipped duplicate seg=a"_s}));
}

// The Part's own way, step for step beside the model: the list and the store
// changed by the pure rules, the rows rebuilt from scratch.
class ReferenceTranscript final : private MeetingTranscriptSegments::Observer {
public:
    // Connects the list to the store, as removals have to lower the store's anchors. The
    // destructor disconnects again, because the list outlives the destructor's body and must not
    // call an object that is being destroyed.
    ReferenceTranscript() { segments.setObserver(this); }
    ~ReferenceTranscript() { segments.setObserver(nullptr); }

    MeetingTranscriptSegments segments;
    MeetingTranscriptTimelineStore store;

private:
    void segmentAboutToBeAppended() override { }
    void segmentAppended() override { }
    void segmentAboutToBeRemoved(int) override { }
    // The one notification the store needs. Moves are not passed on, because the test itself tells
    // the store about a continued segment.
    void segmentRemoved(int position) override { store.onSegmentRemoved(position); }
    void segmentAboutToMoveToEnd(int) override { }
    void segmentMovedToEnd(int) override { }
    void segmentChanged(int) override { }
};

TEST(MeetingTranscriptModelTest, ALongSessionKeepsTheModelEqualToTheRebuiltList)
{
    TranscriptFixture f;
    ReferenceTranscript reference;
    bool offline = false;
    bool serviceUnavailable = false;
    // A fixed seed gives the same session on each run, so a failing step number can be reproduced.
    quint32 seed = 12345;
    // A linear congruential generator on wrapping 32-bit arithmetic. The low bits of such a
    // generator repeat after short periods, so eight of them are shifted out before the remainder
    // is taken.
    const auto next = [&seed](quint32 bound) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % bound;
    };
    int created = 0;
    const auto commitBoth = [&] {
        // Read before the commit, since committing closes the cycle. The model must report exactly
        // what the reference expected.
        const bool open = reference.store.isOfflineCycleOpen();
        ASSERT_EQ(f.model.commitNetworkRecoveryTimelineNotices(), open);
        if (!open)
            return;
        const QList<AnchoredTranscriptTimelineNotice> &made = f.model.timelineStore().notices();
        // The model makes the notices with their texts and times. The pair it has just added is
        // handed to the reference, so the comparison is about placement and not about wording.
        reference.store.commitRecoveryNotices(made.at(made.size() - 2).notice, made.last().notice, reference.segments);
    };
    for (int step = 0; step < 600; ++step) {
        SCOPED_TRACE(step);
        // Splits the steps into bands: below 40 recognition, to 59 completion, to 67 removal, to
        // 75 loss, to 83 reconnect, to 87 commit, to 91 a service toggle. From 92 on only time
        // passes.
        const quint32 kind = next(100);
        // Mostly known ids, now and then the next new one.
        const int idNumber = kind < 15 ? created : int(next(quint32(created + 1)));
        const QString id = u"g"_s + QString::number(idNumber);
        bool changed = false;
        if (kind < 40) {
            // About one packet in three carries fixed text, the others only a streaming tail, so
            // both ways of changing a segment are mixed.
            const BackMeetingAsrTextData data
                = asrData(AsrPacket {id, next(3) == 0 ? u"fixed"_s : QString(), u"t"_s + QString::number(step)});
            changed = f.model.applyAsrText(data);
            EXPECT_EQ(changed, MeetingTranscriptWsUpdate::applyAsr(data, {}, reference.segments));
        } else if (kind < 60) {
            const BackMeetingSegmentCompleteData data
                = completeData(CompletePacket {id, u"c"_s + QString::number(step)});
            changed = f.model.applySegmentComplete(data);
            EXPECT_EQ(changed, MeetingTranscriptWsUpdate::applySegmentComplete(data, {}, reference.segments));
        } else if (kind < 68) {
            // May name an id that was removed earlier or never existed. Both sides must then agree
            // that nothing changed.
            const BackMeetingAsrTextData data = asrData(AsrPacket {id, {}, {}, true});
            changed = f.model.applyAsrText(data);
            EXPECT_EQ(changed, MeetingTranscriptWsUpdate::applyAsr(data, {}, reference.segments));
        } else if (kind < 76) {
            if (!offline) {
                f.loseNetwork();
                // The reference's version of what loseNetwork() does on the model, using the rule
                // functions directly.
                mergeStreamingTailIntoFixed(reference.segments);
                markRecognizingSpeakersUnresolved(reference.segments);
                reference.store.markSegmentsAtOfflineStart(reference.segments);
                reference.store.beginOfflineCycle(reference.segments);
                offline = true;
                // loseNetwork() also clears the model's service flag, so the local copy has to
                // follow or the footers would differ. The same holds for the reconnect.
                serviceUnavailable = false;
            }
        } else if (kind < 84) {
            if (offline) {
                f.reconnect();
                offline = false;
                serviceUnavailable = false;
                // Half of the reconnects commit at once. The others leave the cycle open, so that
                // continuations wait for a later commit or a new loss restarts the cycle.
                if (next(2) == 0)
                    commitBoth();
            }
        } else if (kind < 88) {
            if (!offline)
                commitBoth();
        } else if (kind < 92) {
            serviceUnavailable = !serviceUnavailable;
            f.model.setRealtimeState(offline, serviceUnavailable, false);
        }
        // The model does this within its own packet handlers. The reference has to be told
        // separately, and only after the packet has changed the segment.
        if (changed)
            reference.store.onPreOfflineSegmentContinued(id, reference.segments);
        // A new id counts as used once its segment exists. A blank final for an unknown id creates
        // nothing, so the number stays free.
        if (kind < 68 && reference.segments.indexOf(id))
            created = std::max(created, idNumber + 1);
        f.clock->advance(1s);
        // Flushing at random lets changes pile up across losses, moves and removals, and so tests
        // announcements that cover several steps.
        if (next(4) == 0)
            f.model.flushPendingChanges();
        const std::optional<TranscriptFooterNotice> footer
            = resolveTranscriptFooter(std::nullopt, offline, serviceUnavailable, false, S::current());
        // Compared after each step without a flush, as the rows must be right at any time. Whether
        // they were also announced is checked once at the end.
        ASSERT_EQ(lines(describeRows(f.model)),
                  lines(describeItems(reference.store.buildListModel(footer, offline, reference.segments))));
        ASSERT_EQ(lines(describeSegments(f.model.segments())), lines(describeSegments(reference.segments)));
    }
    f.checkedRows();
    // Guards the test itself: notices come in pairs, so more than four means at least three
    // recoveries. A change to the generator that made the session too quiet would fail here.
    EXPECT_GT(f.model.timelineStore().notices().size(), 4) << "the session went through several recoveries";
    EXPECT_GT(f.mirror.moves(), 0) << "and moved continued segments";
}

} // namespace
} // namespace nolk::test
