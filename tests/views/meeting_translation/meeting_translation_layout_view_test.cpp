// Where the translation tab's column and the interpretation cards sit and
// how they move: on the record page with its real columns, offscreen.
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_desktop_layout.h"
#include "app/pages/meeting/record/meeting_record_page.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_line.h"
#include "app/pages/meeting/record/translation/meeting_desktop_interpret_column.h"
#include "app/pages/meeting/record/translation/meeting_live_translation_column.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/theme/nolk_theme.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/composite/nolk_identity.h"
#include "tests/views/meeting_translation/meeting_translation_view_support.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// Gives a widget's rectangle in the window's coordinates, so that widgets with different parents
// can be compared. The window has to be an ancestor of the widget.
QRect rectIn(const QWidget *widget, const QWidget *window)
{
    return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
}

// The record page with the transcript and translation columns mounted as
// the record window mounts them.
struct TranslationPageHarness {
    // Builds the page on the scripted session and recorder, mounts both columns and shows the
    // window before flushing, so the first layout is done at the real size when a test starts.
    explicit TranslationPageHarness(QSize size)
    {
        window.resize(size);
        auto *layout = new QVBoxLayout(&window);
        // Without margins the page fills the window, so the widths the tests expect follow
        // directly from the size passed in.
        layout->setContentsMargins(0, 0, 0, 0);
        page = new MeetingRecordPage({.session = &scripted.page(), .recorder = &scripted.recorder()});
        layout->addWidget(page);
        transcript = new MeetingDesktopTranscriptColumn(&scripted.page().transcriptModel(), &toolbar);
        page->setTranscriptColumn(transcript);
        translation = new MeetingLiveTranslationColumn(scripted.page());
        // From here on both lists read and write one follow state. Scrolling the translation list
        // away from the end therefore unpins the transcript too, and the transcript has to exist
        // first.
        translation->shareFollowState(&transcript->followState(), transcript);
        page->setTranslationColumn(translation);
        window.show();
        scripted.flush();
    }

    // Completed segments, each with its repaint (the translations are still to come).
    void speakLines(int first, int count)
    {
        // The number becomes both the id and the padded time: 9 gives s9 and 00:09. Each speak
        // also runs 100 ms of the fake clock, so nine lines take 900 ms.
        for (int i = first; i < first + count; ++i)
            scripted.speak(u"s"_s + QString::number(i), u"Ann"_s,
                           u"Line %1 of the meeting, long enough to take a little room."_s.arg(i), true,
                           u"00:%1"_s.arg(i, 2, 10, QChar(u'0')));
    }

    // Their translations, all in one turn of the loop.
    void translateLines(int first, int count)
    {
        // Translations are matched to lines by id, so the lines must have been spoken with the
        // same numbers before.
        MeetingLiveTranslationController &translation = scripted.page().liveTranslation();
        // The code is read from the controller, so the answers are in the language it is currently
        // set to.
        const QString target = meeting_translation_target::apiCode(translation.target());
        for (int i = first; i < first + count; ++i) {
            const QJsonObject json {{u"segmentId"_s, QString(u"s"_s + QString::number(i))},
                                    {u"translatedText"_s, u"Zeile %1 der Besprechung."_s.arg(i)},
                                    {u"targetLanguage"_s, target}};
            // The lookup passed as the second argument finds nothing for any id, so the controller
            // gets no segment data from there.
            translation.onSegmentTranslate(
                BackMeetingSegmentTranslateData::fromJson(json).value(),
                [](const QString &) -> std::optional<std::pair<QString, QString>> { return std::nullopt; });
        }
        // One flush after the loop, so the column sees all the translations together and not one
        // by one.
        scripted.flush();
    }

    // Lets the scroll to the end run out on the fake clock.
    void settle()
    {
        // The flush comes first because it starts the scroll. The 300 ms then outlast its 200 ms,
        // and the last call delivers what the clock set off.
        scripted.flush();
        scripted.clock().advance(300ms);
        QCoreApplication::processEvents();
    }

    // The session and the toolbar controller stand before the window, so they are destroyed after
    // it. The page and the columns point to them for as long as they live.
    ScriptedTranslationSession scripted;
    MeetingDesktopSelectionToolbarController toolbar;
    QWidget window;
    // The page belongs to the window through its layout; the harness keeps plain pointers and
    // deletes nothing itself.
    MeetingRecordPage *page = nullptr;
    MeetingDesktopTranscriptColumn *transcript = nullptr;
    MeetingLiveTranslationColumn *translation = nullptr;
};

TEST(MeetingLiveTranslationLayoutTest, TheColumnKeepsToTheTranscriptsGrid)
{
    TranslationPageHarness h(QSize(1280, 800));
    MeetingRecordPageState &session = h.scripted.page();
    const NolkSpaceMetrics space = nolkSpace(h.translation);
    // The tab is chosen before the acknowledgement and the lines, so the translation list is the
    // one on show while the rows arrive.
    session.setArtifactTab(MeetingArtifactTab::translation);
    h.scripted.acknowledgeTranslation(true);
    h.speakLines(1, 9);
    session.liveTranslation().retryEnable(); // no session to ask: the banner
    h.settle();
    ASSERT_TRUE(h.translation->isVisible());
    ASSERT_TRUE(h.translation->showsList());

    const QRect transcript = rectIn(h.transcript, &h.window);
    const QRect column = rectIn(h.translation, &h.window);
    EXPECT_EQ(column.left(), transcript.left()) << "one main slot for both tabs";
    EXPECT_EQ(column.right(), transcript.right());
    MeetingRecordDesktopGrid *grid = h.page->grid();
    // The slot is in the grid's own coordinates and is shifted into the window's, like the
    // rectangles it is compared with.
    const QRect slot = grid->mainSlotRect().translated(grid->mapTo(&h.window, QPoint(0, 0)));
    EXPECT_EQ(slot.width(), 1232) << "a 1280 window without a side column";
    // The column starts left of the slot by the card inset, and its content is set in by the same
    // amount, so the text and not the widget's edge falls on the grid.
    EXPECT_EQ(transcript.left() + int(space.insetCard()), slot.left()) << "the transcript's text starts on the slot";

    const QList<MeetingLiveTranslationSegmentRow *> rows = h.translation->rows();
    ASSERT_EQ(rows.size(), 9);
    for (MeetingLiveTranslationSegmentRow *row : rows) {
        const QRect r = rectIn(row, &h.window);
        EXPECT_EQ(r.left(), slot.left()) << "a row starts where the transcript's avatar does";
        EXPECT_EQ(r.right(), slot.right()) << "and ends where the transcript's text does";
        EXPECT_EQ(rectIn(row->sourceLine(), &h.window).left(), slot.left());
    }
    ASSERT_TRUE(h.translation->banner());
    const QRect banner = rectIn(h.translation->banner(), &h.window);
    EXPECT_EQ(banner.left(), slot.left());
    EXPECT_EQ(banner.right(), slot.right());

    QScrollBar *bar = h.translation->scrollBar();
    ASSERT_TRUE(bar->isVisible()) << "nine rows do not fit";
    const QRect barRect = rectIn(bar, &h.window);
    // The column reaches past the slot on the right by a strip that holds the bar, so the bar
    // takes no width from the text.
    EXPECT_GT(barRect.left(), slot.right()) << "the bar runs in the borrowed strip past the text";
    EXPECT_LE(barRect.right(), column.right());
    // One is added because QRect::right() is the last pixel inside. What remains to the window's
    // edge is the section spacing less the part the column borrows from the gutter.
    EXPECT_EQ(h.window.width() - (column.right() + 1), int(space.sectionDefault() - space.pageGutter()))
        << "the window's visible margin stays";
}

TEST(MeetingLiveTranslationLayoutTest, TheInterpretationCardsEndOnTheSideSlotsEdge)
{
    TranslationPageHarness h(QSize(1280, 800));
    auto *interpret = new MeetingDesktopInterpretColumn(h.scripted.page());
    // The side column is mounted before the text arrives, so the card is laid out at the slot's
    // width from the start.
    h.page->setSideColumn(interpret, true);
    h.scripted.interpret(u"b1"_s, u"00:01"_s, u"### Budget\n\n- **Ann**: start with the budget"_s);
    h.settle();
    MeetingRecordDesktopGrid *grid = h.page->grid();
    const QRect side = grid->sideSlotRect().translated(grid->mapTo(&h.window, QPoint(0, 0)));
    EXPECT_EQ(side.width(), 364);
    ASSERT_EQ(interpret->rows().size(), 1);
    // The card is measured and not its row, since the card's edges are what has to line up with
    // the slot.
    const QRect card = rectIn(interpret->rows()[0]->card(), &h.window);
    EXPECT_EQ(card.left(), side.left());
    EXPECT_EQ(card.right(), side.right());
    EXPECT_EQ(rectIn(interpret->header(), &h.window).left(), side.left());
}

TEST(MeetingLiveTranslationLayoutTest, BothTabsFollowTheEndWithTheTranscriptsState)
{
    TranslationPageHarness h(QSize(1280, 800));
    MeetingRecordPageState &session = h.scripted.page();
    // A reference to the one state both lists share, so each check on it below is about the
    // translation list's scrolling as well.
    MeetingTranscriptFollowState &follow = h.transcript->followState();
    session.setArtifactTab(MeetingArtifactTab::translation);
    h.scripted.acknowledgeTranslation(true);
    h.speakLines(1, 10);
    h.settle();
    // The scroll area's own bar holds the position, while the column shows a separate one. The two
    // must carry the same value, and the test moves the list through either.
    QScrollBar *position = h.translation->scrollArea()->verticalScrollBar();
    ASSERT_GT(position->maximum(), 0);
    EXPECT_EQ(position->value(), position->maximum()) << "new lines are followed to the end";
    EXPECT_EQ(h.translation->scrollBar()->value(), position->value());

    // The user pages up: more than 48 from the end, the list stays put.
    h.translation->scrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    // A page step is far more than 48 px, and triggerAction moves the bar the way a user's action
    // does.
    EXPECT_FALSE(follow.pinnedToBottom()) << "the transcript's state heard the translation list";
    const int away = position->value();
    h.speakLines(11, 2);
    h.settle();
    EXPECT_EQ(position->value(), away);

    // Back within 48 of the end: the next line is followed again.
    position->triggerAction(QAbstractSlider::SliderToMaximum);
    position->triggerAction(QAbstractSlider::SliderSingleStepSub);
    ASSERT_LE(position->maximum() - position->value(), 48);
    EXPECT_TRUE(follow.pinnedToBottom());
    h.scripted.speak(u"s13"_s, u"Bo"_s, u"One more line, and it is followed."_s, true); // runs 100 ms
    EXPECT_TRUE(follow.autoScrolling()) << "the scroll to the end eases over 200 ms";
    // The 100 ms that speak runs are half of the scroll's 200, so the list is caught on its way
    // and has not arrived yet.
    EXPECT_LT(position->value(), position->maximum());
    h.settle();
    EXPECT_EQ(position->value(), position->maximum());

    // Entering the tab again follows the end whatever the transcript did
    // (the translated rows stay listed when the tab is left).
    h.translateLines(1, 13);
    h.settle();
    // Unpins the list before leaving the tab, so that being pinned on return can only come from
    // entering it again.
    h.translation->scrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub);
    ASSERT_FALSE(follow.pinnedToBottom());
    session.setArtifactTab(MeetingArtifactTab::transcript);
    h.settle();
    EXPECT_FALSE(h.translation->isVisible());
    session.setArtifactTab(MeetingArtifactTab::translation);
    h.settle();
    EXPECT_TRUE(follow.pinnedToBottom());
    EXPECT_EQ(position->value(), position->maximum());
}

TEST(MeetingLiveTranslationLayoutTest, ARowsLeftSideIsTheTranscriptLineOfItsSegment)
{
    const S texts = S::current();
    // No page and no transcript column here: the translation column stands alone on the scripted
    // session, because the test is about the contents of its rows.
    ScriptedTranslationSession scripted;
    MeetingRecordPageState &page = scripted.page();
    MeetingLiveTranslationColumn column(page);
    column.resize(900, 600);
    column.show();
    page.setArtifactTab(MeetingArtifactTab::translation);
    scripted.acknowledgeTranslation(true);
    const NolkColors colors = nolk(&column);

    // The fourth argument says whether the segment is complete. Here it is still streaming, and
    // the same id is completed further down.
    scripted.speak(u"s1"_s, u"Ann"_s, u"Shall we"_s, false, u"00:07"_s);
    ASSERT_EQ(column.rows().size(), 1);
    MeetingLiveTranslationSegmentRow *row = column.rows()[0];
    MeetingLiveTranslationSourceLine *line = row->sourceLine();
    EXPECT_EQ(line->speakerLabel(), u"Ann"_s);
    EXPECT_EQ(line->startTime(), u"00:07"_s);
    EXPECT_EQ(line->text(), u"Shall we"_s);
    EXPECT_FALSE(line->isSelectable()) << "a streaming segment is painted, not selectable";

    scripted.speak(u"s1"_s, u"Ann"_s, u"Shall we start with the budget for the next quarter?"_s, true, u"00:07"_s);
    // The finished segment must update the existing row. A new one would leave the row and line
    // pointers held by this test stale.
    ASSERT_EQ(column.rows()[0], row);
    EXPECT_TRUE(line->isSelectable());
    EXPECT_EQ(line->body()->text(), u"Shall we start with the budget for the next quarter?"_s);
    EXPECT_TRUE(line->body()->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(line->body()->palette().color(QPalette::WindowText), colors.textSecondary)
        << "not recording: no row is the current turn";
    EXPECT_EQ(line->body()->geometry(), line->bodyRect());
    EXPECT_GT(line->bodyRect().top(), 0) << "the header lies above the text";
    // bottom() is the last pixel inside the text, so the line has to be at least one more than
    // that in height.
    EXPECT_GE(line->height(), line->bodyRect().bottom() + 1) << "the text is not clipped";
    EXPECT_GE(line->bodyRect().left(), int(nolkAvatarEdge(NolkAvatarSize::sm))) << "the avatar is on its left";

    // The two sides split the row 5 : 4.
    const int right = row->translationLabel()->parentWidget()->width();
    // The label's parent spans the right side. Widths of 500 and 400 would give exactly 1.25; the
    // tolerance covers rounding and spacing.
    EXPECT_NEAR(double(line->width()) / right, 5.0 / 4.0, 0.03);

    // Without a name the transcript's label, in either state.
    scripted.speak(u"s2"_s, QString(), u"Someone else"_s, true, u"00:09"_s);
    ASSERT_EQ(column.rows().size(), 2);
    // An empty name is replaced by the label for a speaker still being recognised, although the
    // segment itself is complete.
    EXPECT_EQ(column.rows()[1]->sourceLine()->speakerLabel(), texts.meetingSpeakerRecognizing());
}

TEST(MeetingInterpretCardTest, AStreamingBlocksLastLineLiesInsideItsCardOnceItsHeightHasEased)
{
    ScriptedTranslationSession scripted;
    MeetingDesktopInterpretColumn column(scripted.page());
    // Under the window's style sheet, whose text fields have a border and padding.
    column.setStyleSheet(NolkTheme::cached(Brightness::Light, NolkThemeStyle::classic)->styleSheet());
    // As wide as the side slot of a 1280 window, so the text wraps as it does on the page.
    column.resize(364, 700);
    column.show();
    scripted.flush();
    EXPECT_LE(column.header()->geometry().bottom(), 60) << "without blocks the header still keeps to the top";
    scripted.interpret(u"b1"_s, u"00:01"_s, u"### Budget"_s);
    ASSERT_EQ(column.rows().size(), 1);
    MeetingInterpretBlockCard *card = column.rows()[0]->card();
    // Kept as the height of a card with one heading, to compare with after the text has grown and
    // shrunk again.
    const int before = card->height();
    EXPECT_EQ(before, card->targetHeight()) << "the first height is not eased";
    EXPECT_FALSE(card->isResizing());

    QString text = u"### Budget\n\n"_s;
    // Each packet carries the whole text so far under the same id, not just the new line, so the
    // card replaces its content and heads for a new height five times.
    for (int i = 1; i <= 5; ++i) {
        text += u"- **Speaker %1**: the budget for the next quarter grows by a tenth, and hiring waits\n"_s.arg(i);
        scripted.interpret(u"b1"_s, QString(), text); // runs 100 ms of the clock
    }
    ASSERT_TRUE(card->isResizing());
    EXPECT_GT(card->height(), before);
    EXPECT_LT(card->height(), card->targetHeight()) << "220 ms have not passed since the last packet";

    // Together with the 100 ms the last packet ran, this is more than the full duration, so the
    // easing must have ended.
    scripted.clock().advance(MeetingInterpretBlockCard::kResizeDuration);
    QCoreApplication::processEvents();
    EXPECT_FALSE(card->isResizing());
    EXPECT_EQ(card->height(), card->targetHeight());

    MeetingInterpretMarkdownView *content = card->content();
    // With no scroll range inside the view, document coordinates equal viewport coordinates, which
    // the mapping of the last line below depends on.
    EXPECT_EQ(content->verticalScrollBar()->maximum(), 0) << "the view holds its whole text";
    const QTextBlock last = content->document()->lastBlock();
    ASSERT_TRUE(last.text().contains(u"Speaker 5"_s));
    const QRectF lastRect = content->document()->documentLayout()->blockBoundingRect(last);
    // The bottom is rounded up before it is mapped: a line ending at 181.2 counts as 182, so a
    // partly clipped pixel row is not missed.
    const int lastBottom = content->viewport()->mapTo(card, QPoint(0, int(std::ceil(lastRect.bottom())))).y();
    EXPECT_LE(lastBottom, card->height() - int(nolkSpace(card).insetControl())) << "inside the card's padding";
    EXPECT_LE(content->geometry().bottom(), card->height());

    // Shorter again: it eases down, anchored at the top.
    scripted.interpret(u"b1"_s, QString(), u"Done"_s);
    EXPECT_TRUE(card->isResizing());
    // Checked in the middle of the easing: the content keeps its top at the card's padding while
    // the height shrinks from below.
    EXPECT_EQ(content->geometry().top(), int(nolkSpace(card).insetControl()));
    scripted.clock().advance(MeetingInterpretBlockCard::kResizeDuration);
    QCoreApplication::processEvents();
    EXPECT_EQ(card->height(), card->targetHeight());
    // A single plain line must not end up taller than the single heading the card started with.
    EXPECT_LT(card->height(), before + 1);
}

} // namespace
} // namespace nolk::test
