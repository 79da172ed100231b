// Renders the record window's translation tab column and interpretation
// column during a scripted recording into PNGs, for a person to look at:
// light and dark, left to right and right to left.
// NOLK_TRANSLATION_SHOT_DIR=<dir> meeting_translation_shot
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_page.h"
#include "app/pages/meeting/record/transcript/meeting_desktop_transcript_column.h"
#include "app/pages/meeting/record/translation/meeting_desktop_interpret_column.h"
#include "app/pages/meeting/record/translation/meeting_live_translation_column.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "tests/support/coro_wait.h"
#include "tests/support/shot_support.h"
#include "tests/views/meeting_translation/meeting_translation_view_support.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// The top-level widget of the shots. The theme colour is looked up at paint time, so a theme
// installed after construction still shows. Without this fill, the gaps and margins around the
// columns would not take the look's surface colour.
class TranslationShotBackdrop final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), nolk(this).backgroundSurface); }
};

// A scripted recording: two lines before the tab, then lines with their
// translations (one still spoken, one failed) and three interpretation blocks.
void scriptTranslationShotMeeting(ScriptedTranslationSession &s)
{
    // The order matters here: seg-1 is spoken before the translation tab opens, and the
    // translation column lists only segments from after that point, so its rows start with seg-2.
    MeetingRecordPageState &page = s.page();
    s.speak(u"seg-1"_s, u"Speaker 1"_s, u"Good morning everyone, let's get started."_s, true, u"00:01"_s);
    page.setArtifactTab(MeetingArtifactTab::translation);
    // Without a socket, opening the tab leaves the unavailable error up. The successful
    // acknowledgement clears it, so the pictures taken after this script start without a banner.
    s.acknowledgeTranslation(true);
    // Read from the controller rather than written out, so the translations below carry the
    // language that the session asked for.
    const QString target = meeting_translation_target::apiCode(page.liveTranslation().target());
    s.speak(u"seg-2"_s, u"Speaker 2"_s, u"First item is the launch date for the new release."_s, true, u"00:05"_s);
    s.translate(u"seg-2"_s, u"第一项是新版本的发布日期。"_s, target);
    s.speak(u"seg-3"_s, u"Speaker 1"_s, u"We planned the twelfth, but QA needs two more days."_s, true, u"00:11"_s);
    s.translate(u"seg-3"_s, u"我们原计划十二号，但测试还需要两天。"_s, target);
    s.speak(u"seg-4"_s, u"Speaker 3"_s, u"Then the fourteenth works for marketing too."_s, true, u"00:18"_s);
    // An empty text with an error code makes the failed row. The segment itself stays complete.
    s.translate(u"seg-4"_s, QString(), target, u"TRANSLATE_FAILED"_s);
    // Left unfinished and without a translation, so its row shows the translating placeholder
    // while its source text is still provisional.
    s.speak(u"seg-5"_s, u"Speaker 2"_s, u"Let's lock the fourteenth and"_s, false, u"00:23"_s);

    // The three blocks cover different Markdown: a heading with bullets and emphasis, then a
    // numbered list with a table, then code spans holding angle brackets. This function leaves the
    // translation tab open, so a caller that wants the transcript has to switch back.
    s.interpret(u"block-1"_s, u"00:01"_s,
                u"### Launch date\n\n- **Speaker 2**: the release date is the first item\n- **Speaker 1**: QA needs "
                u"*two more days*\n\n*Next:* confirm the new date with marketing."_s);
    s.interpret(
        u"block-2"_s, u"00:18"_s,
        u"### Decision\n\n1. Launch on the **14th**\n2. Marketing aligns its campaign\n\n| Owner | Task |\n|---|---|"
        u"\n| QA | finish the test pass |\n| Marketing | move the campaign |"_s);
    s.interpret(u"block-3"_s, u"00:23"_s, u"Risks: `build 2.3` still has `Mixin<A>` warnings."_s);
}

TEST(MeetingTranslationShot, BothColumns)
{
    const QString dir = shotFolder("NOLK_TRANSLATION_SHOT_DIR");
    // Stops the test before anything is rendered when there is no folder to write to.
    ASSERT_FALSE(dir.isEmpty()) << "set NOLK_TRANSLATION_SHOT_DIR";
    // The strings are set for the whole process, so English stays loaded until the last statement
    // of this test loads Chinese.
    const UiLocale english {u"en"_s, std::nullopt, u"US"_s};
    (void)test::waitFor(S::load(english));
    struct Look {
        Brightness brightness;
        Qt::LayoutDirection direction;
    };
    // Collects two pictures for each look, the plain columns and then the banner, so the sheet
    // gets six in the order of the looks below.
    QStringList shots;
    for (const Look &look : {Look {Brightness::Light, Qt::LeftToRight}, Look {Brightness::Dark, Qt::LeftToRight},
                             Look {Brightness::Light, Qt::RightToLeft}}) {
        // Declared before the window so that it is destroyed after it: the columns are children of
        // the window and work on this session's page.
        ScriptedTranslationSession scripted;
        TranslationShotBackdrop window;
        window.resize(1180, 720);
        // Installed before the columns are created, so they are built under the theme of this
        // look.
        NolkThemeScope::install(&window, NolkTheme::cached(look.brightness, NolkThemeStyle::classic));
        window.setLayoutDirection(look.direction);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(24, 24, 24, 24);
        row->setSpacing(24);
        auto *translation = new MeetingLiveTranslationColumn(scripted.page(), &window);
        auto *interpret = new MeetingDesktopInterpretColumn(scripted.page(), &window);
        // The stretch factors share out what the margins and the spacing leave: 1180 - 2 * 24 - 24
        // = 1108 pixels, so about 705 for the translation and 403 for the interpretation, unless a
        // size limit of a column intervenes.
        row->addWidget(translation, 7);
        row->addWidget(interpret, 4);
        // Shown before the script runs, so the rows arrive in visible columns, as they do during a
        // recording.
        window.show();
        scriptTranslationShotMeeting(scripted);
        interpret->scrollToBottomNow();
        const QString name = dir + u"/translation-columns-"_s + brightnessName(look.brightness) + u"-"_s
            + directionName(look.direction) + u".png"_s;
        saveShot(window, name, std::chrono::milliseconds(250));
        shots.append(name);

        // The banner of a refusal over the same column.
        scripted.page().liveTranslation().retryEnable();
        // With no server to ask, the retry ends in the unavailable error. The flush lets the
        // column take it up, so the banner is there before the shot.
        scripted.flush();
        const QString banner = dir + u"/translation-banner-"_s + brightnessName(look.brightness) + u"-"_s
            + directionName(look.direction) + u".png"_s;
        saveShot(window, banner, std::chrono::milliseconds(250));
        shots.append(banner);
    }
    writeShotSheet(shots, 2, QSize(1180, 720), dir + u"/translation-sheet.png"_s);

    // The record page of a 1280 x 800 window with its columns on the grid:
    // the transcript with the interpretation beside it (a block still
    // growing), then the translation tab.
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        // The session and the toolbar controller come before the window, since the widgets inside
        // it hold pointers to both and have to go first.
        ScriptedTranslationSession scripted;
        MeetingDesktopSelectionToolbarController toolbar;
        TranslationShotBackdrop window;
        window.resize(1280, 800);
        NolkThemeScope::install(&window, NolkTheme::cached(brightness, NolkThemeStyle::classic));
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new MeetingRecordPage({.session = &scripted.page(), .recorder = &scripted.recorder()});
        // The page was made without a parent. Adding it to the layout makes the window its parent,
        // which then deletes it.
        layout->addWidget(page);
        auto *transcript = new MeetingDesktopTranscriptColumn(&scripted.page().transcriptModel(), &toolbar);
        transcript->setPlaceholder(page->makeColumnPlaceholder());
        page->setTranscriptColumn(transcript);
        auto *translation = new MeetingLiveTranslationColumn(scripted.page());
        translation->setPlaceholder(page->makeColumnPlaceholder());
        // The translation column gets a pointer to the transcript column's own follow state, so
        // the transcript column has to exist first and both tabs work on one state.
        translation->shareFollowState(&transcript->followState(), transcript);
        page->setTranslationColumn(translation);
        auto *interpret = new MeetingDesktopInterpretColumn(scripted.page());
        page->setSideColumn(interpret, true);
        window.show();
        // The page's stand-in list goes once the transcript column is mounted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        scriptTranslationShotMeeting(scripted);
        // The script ended on the translation tab, where the interpretation column is not shown,
        // so the transcript tab has to be back before this shot.
        scripted.page().setArtifactTab(MeetingArtifactTab::transcript);
        // The known block id makes this an update: the third block grows from one line to a line
        // and a list, and no fourth block appears.
        scripted.interpret(u"block-3"_s, u"00:23"_s,
                           u"Risks: `build 2.3` still has `Mixin<A>` warnings.\n\n- QA owns the fix\n- "
                           u"Marketing waits for the final date before it moves the campaign"_s);
        // The card eases to its new height on the session's clock.
        scripted.clock().advance(std::chrono::milliseconds(300));
        const QString both = dir + u"/record-page-transcript-"_s + brightnessName(brightness) + u".png"_s;
        saveShot(window, both, std::chrono::milliseconds(400));
        scripted.page().setArtifactTab(MeetingArtifactTab::translation);
        // Opening the tab again has no server to answer it either, so the acknowledgement is
        // repeated before the picture is taken.
        scripted.acknowledgeTranslation(true);
        scripted.clock().advance(std::chrono::milliseconds(300));
        const QString tab = dir + u"/record-page-translation-"_s + brightnessName(brightness) + u".png"_s;
        saveShot(window, tab, std::chrono::milliseconds(400));
        // Each brightness gets a sheet of its own, with the transcript picture first and the
        // translation picture second.
        QStringList pair {both, tab};
        writeShotSheet(pair, 2, QSize(1280, 800),
                       dir + u"/record-page-sheet-"_s + brightnessName(brightness) + u".png"_s);
    }
    (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
}

} // namespace
} // namespace nolk::test
