/*
 * Tests the translation column, the interpretation column, the Markdown renderer behind its blocks
 * and the language dialog. The column tests build a widget on the page of a scripted session, push
 * messages through it and read the labels, colours and row pointers that result. Keeping those
 * pointers across updates shows whether a row was reused or built anew. The renderer tests need no
 * session and work on bare text documents. The dialog tests open the dialog as a coroutine,
 * operate it by mouse or keyboard and wait for its result.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/translation/meeting_desktop_interpret_column.h"
#include "app/pages/meeting/record/translation/meeting_interpret_markdown.h"
#include "app/pages/meeting/record/translation/meeting_live_translation_column.h"
#include "app/pages/meeting/record/translation/meeting_translation_language_dialog.h"
#include "app/services/meeting/meeting_ws_messages.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/services/meeting/translation/realtime_interpret_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_single_select_list.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "tests/views/design_system/overlay_view_test_support.h"
#include "tests/views/meeting_translation/meeting_translation_view_support.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Reads the colour from the label's palette, so the tests can tell placeholder, translated and
// failed texts apart without looking at pixels.
QColor liveTranslationTextColor(const QLabel *label)
{
    return label->palette().color(QPalette::WindowText);
}

TEST(MeetingLiveTranslationColumnTest, TheTextAndLabelOfARowFollowItsTranslation)
{
    const S texts = S::current();
    // The one segment that the cases below share. Its id "s1" is the key under which the
    // translation items are stored.
    MeetingSegment segment;
    segment.segmentId = u"s1"_s;
    segment.fixedText = u"Hello "_s;
    segment.tmpText = u"world"_s;
    // The source text is the fixed part followed by the provisional part, joined as they are: the
    // space comes from "Hello " itself.
    EXPECT_EQ(MeetingLiveTranslationColumn::segmentSourceText(segment), u"Hello world"_s);

    // Builds a map with a single entry for "s1". Only the translation, its language and the
    // failure flag vary between the cases.
    const auto item = [](const QString &translation, const QString &language, bool failed) {
        return MeetingTranslationItemMap {
            {u"s1"_s, MeetingTranslationTurnItem {u"s1"_s, QString(), QString(), translation, language, failed}}};
    };
    // The enabled flag matters only while there is neither a usable translation nor a failure:
    // then "on" gives the translating text and "off" a dash. The last case is off and still shows
    // its "x". The text is trimmed, so " Hallo " becomes "Hallo", while "  " is left with nothing
    // and counts as missing, which also makes its Korean code irrelevant to the label.
    const struct {
        const char *name;
        MeetingTranslationItemMap items;
        bool enabled;
        QString text;
        QString label;
        bool placeholder;
        bool failed;
    } cases[] = {
        {"on, nothing yet: translating, in the requested language",
         {},
         true,
         texts.meetingTranslationLiveTranslating(),
         texts.meetingTranslationLabeledEn(),
         true,
         false},
        {"off, nothing: a dash", {}, false, u"\u2014"_s, texts.meetingTranslationLabeledEn(), true, false},
        {"translated before a change of target keeps its language", item(u" Hallo "_s, u"ja-JP"_s, false), true,
         u"Hallo"_s, texts.meetingTranslationLabeledJa(), false, false},
        {"failed, in the language it was asked in", item(QString(), u"ko-KR"_s, true), true,
         texts.meetingTranslationFailed(), texts.meetingTranslationLabeledKo(), false, true},
        {"blank translation counts as none", item(u"  "_s, u"ko-KR"_s, false), true,
         texts.meetingTranslationLiveTranslating(), texts.meetingTranslationLabeledEn(), true, false},
        {"an unknown code falls back to the target", item(u"x"_s, u"pt-BR"_s, false), false, u"x"_s,
         texts.meetingTranslationLabeledEn(), false, false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(MeetingLiveTranslationColumn::translationDisplayText(texts, segment, c.enabled, c.items), c.text)
            << c.name;
        // The target is English in each case, so a Japanese or Korean label can only come from the
        // language stored with the item.
        EXPECT_EQ(MeetingLiveTranslationColumn::translationLabelForSegment(MeetingTranslationTarget::enUS, texts,
                                                                           segment, c.enabled, c.items),
                  c.label)
            << c.name;
        // A failure is not a placeholder: the failed case expects false here and true in the next
        // check.
        EXPECT_EQ(MeetingLiveTranslationColumn::isPlaceholderTranslation(segment, c.items), c.placeholder) << c.name;
        EXPECT_EQ(MeetingLiveTranslationColumn::isFailedTranslation(segment, c.items), c.failed) << c.name;
    }
}

TEST(MeetingLiveTranslationColumnTest, TheColumnFollowsTheSessionWithBannerPlaceholderAndFooter)
{
    const S texts = S::current();
    ScriptedTranslationSession scripted;
    MeetingRecordPageState &page = scripted.page();
    MeetingLiveTranslationController &translation = page.liveTranslation();
    // The code of the session's current target. Translations sent with it below are in the
    // requested language, in contrast to the Japanese one sent for s2.
    const QString target = meeting_translation_target::apiCode(translation.target());
    MeetingLiveTranslationColumn column(page);
    column.resize(720, 480);
    column.show();
    const NolkColors colors = nolk(&column);

    // Spoken while the translation tab is still closed, so this segment must not appear in the
    // column later on.
    scripted.speak(u"s0"_s, u"Ann"_s, u"Said before the tab"_s, true);
    page.setArtifactTab(MeetingArtifactTab::translation);
    scripted.flush();
    ASSERT_TRUE(column.banner()) << "no session to ask: unavailable at once";
    EXPECT_EQ(column.banner()->titleText()->text(),
              meetingTranslationErrorBannerTitle(texts, texts.meetingTranslationUnavailable()));
    EXPECT_FALSE(column.showsList()) << "no visible segment: the placeholder, under the banner";
    EXPECT_TRUE(column.placeholder()->isVisibleTo(&column));

    // A refusal with a message of its own: the banner quotes that message instead of the general
    // unavailable text.
    scripted.acknowledgeTranslation(false, u"error"_s, u"No quota left"_s);
    ASSERT_TRUE(column.banner());
    EXPECT_EQ(column.banner()->titleText()->text(), texts.meetingTranslationFailedWithDetail(u"No quota left"_s));
    ASSERT_TRUE(column.retryButton());
    EXPECT_EQ(column.retryButton()->objectName(), u"meeting-translation-retry"_s);
    // The retry replaces the quota error with the unavailable one, so the changed title proves
    // that the click reached the controller.
    QTest::mouseClick(column.retryButton(), Qt::LeftButton);
    scripted.flush();
    ASSERT_TRUE(column.banner()) << "the retry asked again and this session is still not ready";
    EXPECT_EQ(column.banner()->titleText()->text(),
              meetingTranslationErrorBannerTitle(texts, texts.meetingTranslationUnavailable()));

    scripted.acknowledgeTranslation(true);
    EXPECT_FALSE(column.banner()) << "a successful acknowledgement clears the error";
    EXPECT_TRUE(translation.isEnabled());

    // The segment is unfinished and has no translation yet, so its row shows the provisional text
    // above the translating placeholder in the tertiary colour.
    scripted.speak(u"s1"_s, u"Ann"_s, u"Shall we start"_s, false);
    ASSERT_TRUE(column.showsList());
    ASSERT_EQ(column.rows().size(), 1) << "the segment from before the tab is not listed";
    // Kept to compare with the row after the next update.
    MeetingLiveTranslationSegmentRow *row = column.rows()[0];
    EXPECT_EQ(row->sourceLine()->text(), u"Shall we start"_s);
    EXPECT_EQ(row->translationLabel()->text(), texts.meetingTranslationLiveTranslating());
    EXPECT_EQ(row->languageLabel()->text(), meetingTranslationLabeledFromApiCode(texts, target, translation.target()));
    EXPECT_EQ(liveTranslationTextColor(row->translationLabel()), colors.textTertiary);

    // The same segment id, now completed and then translated: two updates that have to leave the
    // count at one row.
    scripted.speak(u"s1"_s, u"Ann"_s, u"Shall we start?"_s, true);
    scripted.translate(u"s1"_s, u"Fangen wir an?"_s, target);
    ASSERT_EQ(column.rows().size(), 1);
    EXPECT_EQ(column.rows()[0], row) << "the row is updated in place";
    EXPECT_EQ(row->translationLabel()->text(), u"Fangen wir an?"_s);
    EXPECT_EQ(liveTranslationTextColor(row->translationLabel()), colors.textPrimary);

    scripted.speak(u"s2"_s, u"Bo"_s, u"Yes, the budget first."_s, true);
    // The error code outweighs the text: "whatever" is not shown, and the label still names
    // Japanese, the language of the failed request, not the current target.
    scripted.translate(u"s2"_s, u"whatever"_s, u"ja-JP"_s, u"TRANSLATE_FAILED"_s);
    ASSERT_EQ(column.rows().size(), 2);
    MeetingLiveTranslationSegmentRow *failed = column.rows()[1];
    EXPECT_EQ(failed->translationLabel()->text(), texts.meetingTranslationFailed());
    EXPECT_EQ(failed->languageLabel()->text(), texts.meetingTranslationLabeledJa());
    EXPECT_EQ(liveTranslationTextColor(failed->translationLabel()), colors.statusDangerText);

    // Without a notice the footer is hidden. The notice below is padded with spaces to show that
    // the footer trims its text.
    EXPECT_FALSE(column.footer()->isVisibleTo(&column));
    page.transcriptModel().showTransientFooter(TranscriptFooterNotice {.text = u"  Transcription paused  "_s});
    scripted.flush();
    EXPECT_TRUE(column.footer()->isVisibleTo(&column));
    EXPECT_EQ(column.footer()->text(), u"Transcription paused"_s);
}

TEST(MeetingDesktopInterpretColumnTest, BlocksAreListedInOrderAndOnlyAChangedOneIsLaidOutAgain)
{
    const S texts = S::current();
    ScriptedTranslationSession scripted;
    MeetingRecordPageState &page = scripted.page();
    MeetingDesktopInterpretColumn column(page);
    column.resize(360, 600);
    column.show();
    // No block has arrived yet, so this checks the empty state: the header, the placeholder text
    // and a column that is shown all the same.
    scripted.flush();
    EXPECT_EQ(column.header()->text(), texts.meetingTabRealtimeInterpret());
    EXPECT_TRUE(column.emptyText()->isVisibleTo(&column));
    EXPECT_EQ(column.emptyText()->text(), texts.meetingInterpretEmptyPlaceholder()) << "not recording";
    EXPECT_TRUE(MeetingDesktopInterpretColumn::isShownFor(page));

    // A start time without a colon is read as seconds: 75 is one minute and 15 seconds, so the
    // label reads "01:15".
    scripted.interpret(u"b1"_s, u"75"_s, u"### Budget\n\n- **Ann**: start with the budget"_s);
    scripted.interpret(u"b2"_s, u"02:10"_s, u"Hiring"_s);
    ASSERT_EQ(column.rows().size(), 2);
    EXPECT_FALSE(column.emptyText()->isVisibleTo(&column));
    // The row pointers and render counts are the baseline for the update below.
    MeetingInterpretBlockRow *first = column.rows()[0];
    MeetingInterpretBlockRow *second = column.rows()[1];
    EXPECT_EQ(first->blockId(), u"b1"_s);
    EXPECT_EQ(first->timeLabel()->text(), u"01:15"_s);
    const int firstRenders = first->content()->renderCount();
    const int secondRenders = second->content()->renderCount();

    // Sends b1 again with one more bullet and no start time. Its row must stay the same object and
    // render exactly once more, while b2 must not render at all, which keeps a growing block from
    // costing a layout of each one before it.
    scripted.interpret(u"b1"_s, QString(), u"### Budget\n\n- **Ann**: start with the budget\n- **Bo**: agreed"_s);
    ASSERT_EQ(column.rows().size(), 2);
    EXPECT_EQ(column.rows()[0], first);
    EXPECT_EQ(first->content()->renderCount(), firstRenders + 1);
    EXPECT_EQ(second->content()->renderCount(), secondRenders) << "the other block is not laid out again";
    EXPECT_TRUE(first->content()->toPlainText().contains(u"agreed"_s));
    EXPECT_EQ(first->timeLabel()->text(), u"01:15"_s) << "no start time keeps the label";

    // Whether the column is shown is decided from the page's state alone, so the check needs no
    // flush and does not look at the widget.
    page.setArtifactTab(MeetingArtifactTab::translation);
    EXPECT_FALSE(MeetingDesktopInterpretColumn::isShownFor(page)) << "never on the translation tab";
    page.setArtifactTab(MeetingArtifactTab::transcript);
    // The answer to the interpretation request goes straight to its controller, since the scripted
    // session has no call for it. The transcript tab is open again at this point, so the refusal
    // alone accounts for the result.
    page.realtimeInterpret().onAck(
        BackMeetingRealtimeInterpretAckData::fromJson({{u"enabled"_s, false}, {u"status"_s, u"error"_s}}).value());
    EXPECT_FALSE(MeetingDesktopInterpretColumn::isShownFor(page)) << "a refusal removes the column";
}

// Gives the character format of the first letter of the first match. QTextCursor::charFormat()
// describes the character before the cursor, so the cursor goes one past the start: for "bold"
// after "Some " the match starts at 5 and position 6 yields the format of the "b", while 5 would
// yield that of the space. Text that is not found gives a default format.
QTextCharFormat interpretFormatAt(const QTextDocument &document, const QString &text)
{
    const QTextCursor found = document.find(text);
    if (found.isNull())
        return {};
    QTextCursor at(found);
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat();
}

TEST(MeetingInterpretMarkdownTest, RendersGithubMarkdownAndNothingElse)
{
    // The style is filled by hand, so the renderer runs without a theme or a widget.
    MeetingInterpretMarkdownStyle style;
    style.body.setPixelSize(14);
    style.mono.setPixelSize(13);
    style.mono.setFamilies({u"monospace"_s});
    style.text = Qt::black;
    style.link = Qt::blue;

    // The cases compare plain text, so they show which markers are consumed and which stay as
    // text. Of the entities, &#x41; is code 65, the letter A, code zero turns into the replacement
    // character U+FFFD, and an unknown name stays as it was written. The task list boxes become
    // the characters U+2611 and U+2610.
    const struct {
        const char *name;
        QString markdown;
        QString plain;
    } cases[] = {
        {"emphasis and strong", u"a *b* **c** ~~d~~"_s, u"a b c d"_s},
        {"underscores stay emphasis, not underline", u"_under_"_s, u"under"_s},
        {"no LaTeX spans", u"costs $5 and $6"_s, u"costs $5 and $6"_s},
        {"raw HTML is text", u"Mixin<A> and <b>bold</b>"_s, u"Mixin<A> and <b>bold</b>"_s},
        {"entities", u"&amp; &#x41; &#0; &bogus;"_s, u"& A \uFFFD &bogus;"_s},
        {"unterminated fence", u"```\ncode"_s, u"code"_s},
        {"task list", u"- [x] done\n- [ ] open"_s, u"\u2611 done\n\u2610 open"_s},
        {"image shows its alternative text", u"![chart](http://x/y.png)"_s, u"chart"_s},
        {"empty", QString(), QString()},
    };
    for (const auto &c : cases) {
        // Each case gets a fresh document, so nothing can be left over from the one before.
        QTextDocument document;
        renderMeetingInterpretMarkdown(document, c.markdown, style);
        EXPECT_EQ(document.toPlainText(), c.plain) << c.name;
    }

    // One document with several constructs, for the formats and list styles that the plain text
    // above cannot show.
    QTextDocument document;
    renderMeetingInterpretMarkdown(
        document,
        u"# Title\n\nSome **bold** and _soft_ text with [a link](https://example.com) and [bad](javascript:x).\n\n- one\n- two\n  1. nested\n\n| A | B |\n|---|---|\n| 1 | 2 |\n"_s,
        style);
    // 600 is the value of QFont::DemiBold.
    EXPECT_EQ(interpretFormatAt(document, u"bold"_s).fontWeight(), 600);
    EXPECT_EQ(interpretFormatAt(document, u"Title"_s).fontWeight(), 600) << "headings are set bold";
    EXPECT_TRUE(interpretFormatAt(document, u"soft"_s).fontItalic());
    // Checked as well as the italics, since a parser extension for underlining would claim the
    // same underscores.
    EXPECT_FALSE(interpretFormatAt(document, u"soft"_s).fontUnderline());
    EXPECT_EQ(interpretFormatAt(document, u"a link"_s).anchorHref(), u"https://example.com"_s);
    // The word itself stays in the text, but the javascript: address does not become a link.
    EXPECT_FALSE(interpretFormatAt(document, u"bad"_s).isAnchor()) << "only web and mail links";

    // A bare URL is a link; "www." text is not, since md4c finds those in
    // quadratic time and a long line of them would hold the window.
    QTextDocument autolinks;
    renderMeetingInterpretMarkdown(autolinks, u"see https://example.org/a or www.example.net now"_s, style);
    EXPECT_EQ(interpretFormatAt(autolinks, u"https://example.org/a"_s).anchorHref(), u"https://example.org/a"_s);
    EXPECT_FALSE(interpretFormatAt(autolinks, u"www.example.net"_s).isAnchor());
    // Finds the first occurrence, which is the list item: "one" does not occur in the heading or
    // the paragraph before it.
    const QTextBlock one = document.find(u"one"_s).block();
    ASSERT_TRUE(one.textList());
    EXPECT_EQ(one.textList()->format().style(), QTextListFormat::ListDisc);
    // The inner list is a QTextList of its own, so it can be numbered while the outer one has
    // bullets.
    const QTextBlock nested = document.find(u"nested"_s).block();
    ASSERT_TRUE(nested.textList());
    EXPECT_EQ(nested.textList()->format().style(), QTextListFormat::ListDecimal);
    EXPECT_TRUE(document.toPlainText().contains(u"1"_s)) << "the table's cells";
}

// Adds to the overlay fixture a way to reach the language list of an opened dialog.
class MeetingTranslationLanguageDialogTest : public OverlayViewTest {
protected:
    // The dialog is not necessarily built when show() has been started, so the list is polled for
    // by its object name. It stays null when the wait runs out, which is why callers assert on the
    // result. The search covers the whole window, including a closed dialog that has not gone yet.
    NolkSingleSelectListBase *openList()
    {
        NolkSingleSelectListBase *list = nullptr;
        waitUntil([&] {
            list = window()->findChild<NolkSingleSelectListBase *>(
                MeetingTranslationLanguageDialog::kListKey.toString());
            return list != nullptr;
        });
        return list;
    }
};

TEST_F(MeetingTranslationLanguageDialogTest, TheDisabledLanguageIsNeitherPreselectedNorChosen)
{
    // The preselected number serves twice: it is the row that has to carry the mark and the index
    // in all() of the language that confirming returns. Korean with nothing disabled simply keeps
    // its own row, 3.
    const struct {
        MeetingTranslationTarget target;
        std::optional<MeetingTranslationTarget> disabled;
        int preselected;
    } cases[] = {
        {MeetingTranslationTarget::enUS, MeetingTranslationTarget::enUS, 0},
        {MeetingTranslationTarget::zhCN, MeetingTranslationTarget::zhCN, 1},
        {MeetingTranslationTarget::koKR, std::nullopt, 3},
    };
    for (const auto &c : cases) {
        // The result has two layers. The outer optional is filled when the dialog has finished,
        // the inner one holds the language or nothing after a cancel. So the tests wait on
        // chosen->has_value() and then compare **chosen.
        auto chosen = start(MeetingTranslationLanguageDialog::show(window(), c.target, c.disabled));
        NolkSingleSelectListBase *list = openList();
        ASSERT_TRUE(list);
        // The loop below reads rows 0 to 9, so the last one has to exist first.
        ASSERT_TRUE(list->row(9));
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(list->row(i)->semantics().selected.value_or(false), i == c.preselected) << i;
        }
        if (c.disabled)
            clickOn(list->row(int(*c.disabled))); // the disabled one cannot be chosen
        auto *panel
            = window()->findChild<NolkDesktopDialogPanel *>(MeetingTranslationLanguageDialog::kPanelKey.toString());
        ASSERT_TRUE(panel && panel->primaryButton());
        // Confirms right after the click on the disabled row. Getting the preselected language
        // back shows that the click changed nothing.
        clickOn(panel->primaryButton());
        ASSERT_TRUE(waitUntil([&] { return chosen->has_value(); }));
        EXPECT_EQ(**chosen, meeting_translation_target::all()[c.preselected]);
    }

    // Without a disabled language, a click on another row and a confirmation return that row's
    // language. The enum value is used as the row number, so this relies on the list keeping the
    // order of the enum.
    auto chosen = start(MeetingTranslationLanguageDialog::show(window(), MeetingTranslationTarget::enUS));
    NolkSingleSelectListBase *list = openList();
    ASSERT_TRUE(list);
    clickOn(list->row(int(MeetingTranslationTarget::thTH)));
    auto *panel = window()->findChild<NolkDesktopDialogPanel *>(MeetingTranslationLanguageDialog::kPanelKey.toString());
    ASSERT_TRUE(panel && panel->primaryButton());
    clickOn(panel->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return chosen->has_value(); }));
    EXPECT_EQ(**chosen, MeetingTranslationTarget::thTH);

    chosen = start(MeetingTranslationLanguageDialog::show(window(), MeetingTranslationTarget::enUS));
    panel = nullptr;
    // Cancelling does not touch the list, so this part waits for the panel instead.
    ASSERT_TRUE(waitUntil([&] {
        panel = window()->findChild<NolkDesktopDialogPanel *>(MeetingTranslationLanguageDialog::kPanelKey.toString());
        return panel != nullptr;
    }));
    ASSERT_TRUE(panel->secondaryButton());
    clickOn(panel->secondaryButton());
    ASSERT_TRUE(waitUntil([&] { return chosen->has_value(); }));
    EXPECT_FALSE(**chosen) << "cancel gives none";
}

TEST_F(MeetingTranslationLanguageDialogTest, TheKeyboardChoosesALanguageAndEscapeGoesBackToTheOpener)
{
    // A focusable widget outside the dialog, to see where the focus goes when the dialog closes.
    // It must really have the focus before the dialog opens, and window activation may take a
    // while, hence the wait.
    auto *opener = new QPushButton(u"globe"_s, window());
    opener->show();
    window()->activateWindow();
    opener->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitUntil([&] { return opener->hasFocus(); }));

    auto chosen = start(MeetingTranslationLanguageDialog::show(window(), MeetingTranslationTarget::enUS));
    NolkSingleSelectListBase *list = openList();
    ASSERT_TRUE(list && list->row(9));
    // The index of the row with the keyboard focus, or -1 while the focus is elsewhere. Focus and
    // mark are separate here: this looks at the focus, semantics().selected at the mark.
    const auto focusedRow = [&]() -> int {
        for (int i = 0; i < 10; ++i) {
            if (list->row(i)->hasFocus())
                return i;
        }
        return -1;
    };
    // Sends the key to whichever widget has the focus at that moment, so a sequence of keys
    // follows the focus as it moves.
    const auto press = [](int key) { QTest::keyClick(QApplication::focusWidget(), Qt::Key(key)); };
    // Tab reaches the rows past the close button.
    for (int tabs = 0; tabs < 4 && focusedRow() < 0; ++tabs)
        press(Qt::Key_Tab);
    // The loop stops at the first row that gets the focus, after four tabs at the latest, and that
    // has to be the top row.
    ASSERT_EQ(focusedRow(), 0);
    // Two steps down and one up lead from row 0 over 1 and 2 back to 1, which Space then marks.
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    EXPECT_EQ(focusedRow(), 2);
    press(Qt::Key_Up);
    EXPECT_EQ(focusedRow(), 1);
    press(Qt::Key_Space);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(list->row(i)->semantics().selected.value_or(false), i == 1) << "the mark follows the choice " << i;
    // The ends stop the walk.
    for (int i = 0; i < 12; ++i)
        press(Qt::Key_Down);
    // Eight steps lead from row 1 to row 9. The other four of the twelve must not wrap round to
    // the top.
    EXPECT_EQ(focusedRow(), 9);
    // Return marks the focused row, as Space does, and takes the mark off row 1. It does not close
    // the dialog: the Escape below still has one to dismiss.
    press(Qt::Key_Return);
    EXPECT_TRUE(list->row(9)->semantics().selected.value_or(false));
    EXPECT_FALSE(list->row(1)->semantics().selected.value_or(false));

    // Row 9 carries the mark by now, yet the result is empty: a mark counts only once the primary
    // button confirms it.
    press(Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return chosen->has_value(); }));
    EXPECT_FALSE(**chosen) << "Escape chooses nothing";
    EXPECT_TRUE(opener->hasFocus()) << "the keyboard is back where the dialog was opened";

    // The second round uses the mouse and confirms, to show that the focus returns to the opener
    // on this way out as well.
    chosen = start(MeetingTranslationLanguageDialog::show(window(), MeetingTranslationTarget::enUS));
    // The closed dialog may linger while it fades: the list is the open one's.
    list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        list = part<NolkSingleSelectListBase>(MeetingTranslationLanguageDialog::kListKey);
        return list != nullptr;
    }));
    ASSERT_TRUE(list->row(4));
    // Nothing is confirmed yet, so the next two checks see only the mark move to row 4. The
    // primary button then turns it into the result, the entry at index 4 of all().
    clickOn(list->row(4));
    EXPECT_TRUE(list->row(4)->semantics().selected.value_or(false)) << "a click moves the mark";
    EXPECT_FALSE(list->row(0)->semantics().selected.value_or(false));
    auto *panel = part<NolkDesktopDialogPanel>(MeetingTranslationLanguageDialog::kPanelKey);
    ASSERT_TRUE(panel && panel->primaryButton());
    clickOn(panel->primaryButton());
    ASSERT_TRUE(waitUntil([&] { return chosen->has_value(); }));
    EXPECT_EQ(**chosen, meeting_translation_target::all()[4]);
    EXPECT_TRUE(opener->hasFocus());
}

} // namespace
} // namespace nolk::test
