/*
 * Checks what the selection panel shows as its controller moves from loading through streaming to
 * an answer or an error, and how the panel is framed when docked and when floating. Most tests
 * follow one path: script the gateway, build the panel with show(), start a request with select(),
 * then release held pieces and wait until the widgets have caught up. The widgets lag behind the
 * controller because repaints are coalesced, so they are read after settled() or inside a wait.
 * The last test puts the clock under its own control to step through the entrance and the loading
 * dots.
 */
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/interpret/meeting_loading_dots.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "tests/support/fake_clock.h"
#include "tests/views/meeting_interpret/meeting_word_interpret_panel_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Variant = MeetingWordInterpretPanelVariant;

// Counts the text only when the view is shown within the panel, so text left in a hidden view
// reads as no answer.
QString shownAnswer(const MeetingWordInterpretPanel &panel)
{
    return panel.answerView()->isVisibleTo(const_cast<MeetingWordInterpretPanel *>(&panel))
        ? panel.answerView()->toPlainText()
        : QString();
}

TEST_F(WordInterpretPanelTest, ASelectionStreamsItsAnswerDockedAndFloating)
{
    const S texts = S::current();
    // One script serves both passes. With no prefix the hold points take the name of the
    // selection, "roadmap-1" and then "quarter-1", so releases in the first pass do not open those
    // of the second.
    answerInHeldPieces({u"The roadmap is the plan "_s, u"for the next quarter."_s});
    for (const Variant variant : {Variant::docked, Variant::floating}) {
        const char *name = variant == Variant::docked ? "docked" : "floating";
        MeetingWordInterpretPanel *shown = show(variant);
        const QString selection = variant == Variant::docked ? u"roadmap"_s : u"quarter"_s;
        select(selection);
        ASSERT_TRUE(settled()) << name;
        // Before the first chunk: the selection and "Analyzing…" alone.
        EXPECT_EQ(shown->selectedTextView()->text(), u"“"_s + selection + u"”"_s) << name;
        ASSERT_TRUE(shown->visibleLoadingRow()) << name;
        EXPECT_EQ(shown->visibleLoadingRow()->label()->text(), texts.meetingInterpreting()) << name;
        EXPECT_TRUE(shown->visibleLoadingRow()->dots()->isVisible()) << name;
        EXPECT_EQ(shownAnswer(*shown), QString()) << name;
        EXPECT_FALSE(shown->visibleError()) << name;

        gateway.release(selection + u"-1"_s);
        // The exact match, trailing space included, shows that the second piece is still held
        // back.
        ASSERT_TRUE(waitUntil([&] { return shownAnswer(*shown) == u"The roadmap is the plan "_s; })) << name;
        ASSERT_TRUE(shown->visibleLoadingRow()) << name << ": the answer grows above a trailing loading row";
        EXPECT_GT(shown->visibleLoadingRow()->y(), shown->answerView()->y()) << name;

        gateway.release(selection + u"-2"_s);
        gateway.release(selection + u"-end"_s);
        // The text is complete after the second piece, but the loading row leaves only with the
        // end of the stream, so the wait asks for both.
        ASSERT_TRUE(waitUntil([&] {
            return shownAnswer(*shown) == u"The roadmap is the plan for the next quarter."_s
                && !shown->visibleLoadingRow();
        })) << name;
        EXPECT_FALSE(shown->visibleError()) << name;
        controller->closePanel();
    }
}

TEST_F(WordInterpretPanelTest, AFailureShowsItsErrorWithTheRetryWhenOffered)
{
    const S texts = S::current();
    MeetingWordInterpretPanel *shown = show(Variant::docked);

    // No content yet: only the error line, with "Try again".
    service->scriptInterpret([](const QJsonObject &) { return FakeResponse::error(500); });
    select(u"roadmap"_s);
    ASSERT_TRUE(waitUntil([&] { return shown->visibleError() != nullptr; }));
    MeetingWordInterpretInlineError *error = shown->visibleError();
    EXPECT_EQ(error->message(), texts.meetingWordInterpretFailed());
    EXPECT_TRUE(error->offersRetry());
    // The label holds rich text, so the expected words are escaped before they are looked for.
    EXPECT_TRUE(error->label()->text().contains(texts.meetingRetry().toHtmlEscaped()));
    EXPECT_FALSE(shown->visibleLoadingRow());
    EXPECT_EQ(shownAnswer(*shown), QString());

    // The retry is reached from the keyboard: the line takes the focus, Return runs it.
    answerInHeldPieces({u"Second time lucky."_s});
    // Qt gives keyboard focus only inside an active window; without this the focus check below
    // would fail.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    error->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), error);
    // The underline is how the line shows that it has the focus.
    EXPECT_TRUE(error->label()->text().contains(u"underline"_s));
    QTest::keyClick(error, Qt::Key_Return);
    // The key runs the fixture's callback, which counts and then starts the controller's retry.
    // That request asks for the same selection, so its hold points are again named "roadmap-1" and
    // "roadmap-end".
    EXPECT_EQ(retries, 1);
    gateway.release(u"roadmap-1"_s);
    gateway.release(u"roadmap-end"_s);
    ASSERT_TRUE(waitUntil([&] { return shownAnswer(*shown) == u"Second time lucky."_s && !shown->visibleError(); }));

    // After some content: the content stays, the server's message goes below it, no retry when it says so.
    service->scriptInterpret([](const QJsonObject &body) {
        // The frames carry the task id of the request they answer, taken from its body.
        const QString task = body.value(u"taskId"_s).toString();
        return FakeResponse::eventStream({
            StreamStep::write(FakeMeetingInterpretService::interpretFrame(
                task, u"chunk"_s, {{u"content"_s, u"Half an <b>answer</b>"_s}, {u"seq"_s, 1}})),
            StreamStep::write(
                FakeMeetingInterpretService::interpretErrorFrame(task, u"QUOTA"_s, u"Daily limit <reached>"_s, false)),
            StreamStep::end(),
        });
    });
    select(u"budget"_s);
    // The content and the error come as separate frames and may be painted apart, so both are
    // awaited.
    ASSERT_TRUE(waitUntil([&] { return shown->visibleError() && !shownAnswer(*shown).isEmpty(); }));
    EXPECT_EQ(shownAnswer(*shown), u"Half an <b>answer</b>"_s) << "plain text, never markup";
    // Fetched again, because the error line of the first failure went away with the successful
    // retry.
    error = shown->visibleError();
    EXPECT_EQ(error->message(), u"Daily limit <reached>"_s);
    EXPECT_FALSE(error->offersRetry());
    EXPECT_EQ(error->focusPolicy(), Qt::NoFocus);
    // message() gives the server's words as they came, while the rich text label needs them
    // escaped to show the angle brackets.
    EXPECT_TRUE(error->label()->text().contains(u"Daily limit &lt;reached&gt;"_s));
    // The key goes straight to the widget, focus or not, and the count must stay at the one retry
    // from before.
    QTest::keyClick(error, Qt::Key_Return);
    EXPECT_EQ(retries, 1);
    // y() is relative to each widget's own parent, so both positions are mapped to the panel
    // before they are compared.
    EXPECT_GT(error->mapTo(shown, QPoint()).y(), shown->answerView()->mapTo(shown, QPoint()).y());
}

TEST_F(WordInterpretPanelTest, MeetingNotReadyOpensWithARetry)
{
    MeetingWordInterpretPanel *shown = show(Variant::floating);
    // The empty meeting id alone brings up the error, so no answer is scripted.
    select(u"roadmap"_s, u""_s);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(shown->visibleError());
    EXPECT_EQ(shown->visibleError()->message(), S::current().meetingWordInterpretMeetingNotReady());
    EXPECT_TRUE(shown->visibleError()->offersRetry());
}

TEST_F(WordInterpretPanelTest, TheCloseButtonClosesThePanel)
{
    // This piece is never released, so the panel is closed while its answer is still pending.
    answerInHeldPieces({u"never"_s});
    MeetingWordInterpretPanel *shown = show(Variant::docked);
    select(u"roadmap"_s);
    ASSERT_TRUE(settled());
    NolkIconButton *close = shown->closeButton();
    EXPECT_EQ(close->objectName(), MeetingWordInterpretPanel::kCloseKey.toString());
    EXPECT_EQ(close->toolTip(), S::current().commonCloseDialog());
    QTest::mouseClick(close, Qt::LeftButton, {}, close->rect().center());
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(controller->isOpen());
    EXPECT_TRUE(controller->selectedText().isEmpty());
}

TEST_F(WordInterpretPanelTest, TheSelectionIsQuotedOnceAndCutAfterFourLines)
{
    // Blanks at the ends are trimmed first, and a text of blanks alone gives an empty string
    // without quotes. Quotes are left off only when the text already has a pair: a single opening
    // quote, or a text that is nothing but one quote character, is still wrapped.
    const struct {
        QString text;
        QString shown;
    } cases[] = {
        {u"  roadmap "_s, u"“roadmap”"_s},
        {u"“already quoted”"_s, u"“already quoted”"_s},
        {u"\"straight quotes\""_s, u"\"straight quotes\""_s},
        {u"\"half"_s, u"“\"half”"_s},
        {u"\""_s, u"“\"”"_s},
        {u"   "_s, u""_s},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MeetingWordInterpretPanel::quoted(c.text), c.shown) << c.text.toStdString();

    // The narrow window makes the 98 characters need more than four lines.
    MeetingWordInterpretPanel *shown = show(Variant::docked, {260, 620});
    answerInHeldPieces({u"x"_s});
    const QString longSelection = u"word "_s.repeated(19) + u"end"_s; // 98 characters
    select(longSelection);
    ASSERT_TRUE(settled());
    NolkText *selected = shown->selectedTextView();
    const int width = selected->width();
    // The same text in the same style without a line limit, as a yardstick: if it were no taller,
    // the limit checked below would prove nothing. It lives on the stack and leaves its parent by
    // itself when the test ends.
    NolkText unlimited(selected->text(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
    unlimited.setParent(shown);
    EXPECT_GT(unlimited.heightForWidth(width), selected->heightForWidth(width));
    const qreal line = selected->fontMetrics().height();
    // The factor leaves room for line spacing: a font height of 20 would allow up to 104 pixels
    // for the four lines.
    EXPECT_LE(selected->heightForWidth(width), qCeil(line * 4 * 1.3));
}

TEST_F(WordInterpretPanelTest, FloatingSlidesInOnceAndDockedHasNoCard)
{
    // Created before show(), so that the entrance runs on the clock that this test moves by hand.
    ScopedFakeClock clock;
    MeetingWordInterpretPanel *docked = show(Variant::docked);
    EXPECT_FALSE(qobject_cast<NolkSurface *>(docked->parentWidget()));
    EXPECT_EQ(docked->layout()->contentsMargins().top(), 0);
    EXPECT_GT(docked->layout()->contentsMargins().bottom(), 0);

    MeetingWordInterpretPanel *floating = show(Variant::floating);
    auto *host = qobject_cast<MeetingWordInterpretFloatingHost *>(floating->parentWidget());
    ASSERT_TRUE(host);
    EXPECT_EQ(host->fill(), nolk(host).backgroundSurface);
    EXPECT_EQ(host->shadow(), nolkEffects(host).floating);
    EXPECT_GT(floating->layout()->contentsMargins().top(), 0);
    // The resting place leaves 12 pixels at the side, the gap that show() gives the overlay, and
    // one inset below. In the default width of 380 the host is 368 wide.
    const QRect rest(0, 0, column->width() - 12, column->height() - nolkPx(nolkSpace(host).insetControl()));
    EXPECT_TRUE(host->isAnimating());
    // The entrance starts 16 pixels to the right of the resting place and 28 below it.
    EXPECT_EQ(host->geometry(), rest.translated(16, 28));
    clock->advance(std::chrono::milliseconds(110));
    EXPECT_GT(host->entranceProgress(), 0.5) << "ease-out: most of the way at half time";
    EXPECT_LT(host->entranceProgress(), 1.0);
    // 230 ms have passed by now. The entrance was at half time at 110 ms, so it lasts 220 and must
    // be over.
    clock->advance(std::chrono::milliseconds(120));
    EXPECT_FALSE(host->isAnimating());
    EXPECT_EQ(host->geometry(), rest);
    EXPECT_FALSE(host->graphicsEffect());
    host->hide();
    host->show();
    EXPECT_FALSE(host->isAnimating()) << "later rebuilds do not animate again";

    // The loading dots step every 400 ms on the runtime clock.
    answerInHeldPieces({u"x"_s});
    select(u"roadmap"_s);
    clock->advance(std::chrono::milliseconds(100));
    // The request needs real turns of the event loop while the repaint timer follows the fake
    // clock, so each try moves the clock a little as well.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(std::chrono::milliseconds(20));
        return floating->visibleLoadingRow() != nullptr;
    }));
    MeetingLoadingDots *dots = floating->visibleLoadingRow()->dots();
    // The wait above may have stepped the dots an unknown number of times, so the check is
    // relative: after index 2 comes 0.
    const int before = dots->currentIndex();
    clock->advance(std::chrono::milliseconds(400));
    EXPECT_EQ(dots->currentIndex(), (before + 1) % 3);
}

} // namespace
} // namespace nolk::test
