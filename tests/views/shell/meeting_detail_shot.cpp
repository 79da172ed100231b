// Renders the recordings page with a finished demo meeting open in its detail
// page into PNGs for a person to look at, light and dark: the header, the
// knowledge tab, the more menu, the rename dialog and the delete
// confirmation, a failed, a regenerating and an outdated tab, the
// unavailable and error states; and, light only, the engineering sync's
// minutes with their formulas and its tasks without ids edited by row.
// QT_QPA_PLATFORM=xcb (or offscreen) NOLK_DETAIL_SHOT_DIR=<dir> [NOLK_DETAIL_SHOT_LOCALE=en_US] meeting_detail_shot
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_header.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_chrome.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_dialog.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_editor_header.h"
#include "app/pages/meeting/minutes/editor/meeting_minutes_task_editor.h"
#include "app/pages/meeting/recording/recording_page.h"
#include "app/pages/meeting/recording/widgets/recording_list_views.h"
#include "app/providers/meeting/meeting_detail_page_state.h"
#include "app/providers/meeting/recording_page_state.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/meeting_mind_map_image.h"
#include "app/widgets/business/meeting_todo_row.h"
#include "runtime/ui/selection_area.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting.h"
#include "tests/support/fake_gateway/meeting/fake_gateway_meeting_detail.h"
#include "tests/support/shot_support.h"
#include "tests/views/shell/shell_page_test_support.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtGui/QAccessible>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

// The helpers share the fixture's fields: the folder, locale and brightness make up a picture's
// file name, and `m_recordings` is what `detail()` reads. That pointer belongs to the current
// shell, so it has to be looked up again after `dropShell()` and a new `makeShell()`.
class MeetingDetailShot : public ShellPageTest {
protected:
    void SetUp() override
    {
        ShellPageTest::SetUp();
        m_dir = shotFolder("NOLK_DETAIL_SHOT_DIR");
        // Without a folder there is nowhere to write. A fatal failure in `SetUp` makes gtest skip
        // the test body, though `TearDown` still runs.
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_DETAIL_SHOT_DIR";
        // "en_US" splits into "en" and "US". An unset variable gives a single empty part, so the
        // size check leaves the default locale in place, and a value without a country is ignored
        // in the same way.
        const QStringList locale = qEnvironmentVariable("NOLK_DETAIL_SHOT_LOCALE").split(u'_');
        if (locale.size() == 2) {
            ASSERT_TRUE(test::waitFor(S::load(UiLocale {locale.at(0), std::nullopt, locale.at(1)})));
            // The suffix, such as "-en_US", keeps pictures from different locales apart in one
            // folder. It also tells `TearDown` that another locale was loaded.
            m_localeName = u"-"_s + locale.join(u'_');
        }
        (void)test::waitFor(NolkDesignStyleCatalog::ensureLoaded());
        // The detail routes below are given `meetings`, so the demo data goes in before them.
        installDemoData();
        addMeetingDetailDemoRoutes(gateway, meetings);
    }
    void TearDown() override
    {
        // The loaded strings are shared by the whole process, so Chinese is put back for whichever
        // test runs next.
        if (!m_localeName.isEmpty())
            (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
        ShellPageTest::TearDown();
    }
    // Composes the file name from the locale, the step and the brightness: the step "header" under
    // en_US becomes "detail-en_US-header-" followed by the brightness name and ".png". Reusing a
    // step name within one pass would give the same file.
    void shoot(const QString &step)
    {
        pump();
        saveShot(*m_window,
                 m_dir + u"/detail"_s + m_localeName + u"-"_s + step + u"-"_s + brightnessName(m_brightness)
                     + u".png"_s,
                 300ms);
    }
    // Gives null while the pane holds no detail page, which the waits below use as their "not
    // yet". `m_recordings` must be set first.
    MeetingDetailPage *detail() const { return qobject_cast<MeetingDetailPage *>(m_recordings->detailPane()); }
    // Finds a visible widget by its exact accessible name and returns the first match, or null. It
    // goes through all top-level windows because a menu or dialog need not be a child of the
    // shell's window. Visibility is tested first, so no accessible interface is requested for
    // hidden widgets.
    QWidget *named(const QString &name) const
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *widget : top->findChildren<QWidget *>())
                if (widget->isVisible() && QAccessible::queryAccessibleInterface(widget)
                    && QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name) == name)
                    return widget;
        return nullptr;
    }
    // The label is taken from the current strings, so the same call finds the tab in whichever
    // locale is loaded.
    void showTab(MeetingDetailTab tab) { click(named(MeetingDetailTabLabel::label(tab, S::current()))); }
    // The demo's first finished meeting with knowledge, opened from the list.
    void openFinishedMeeting()
    {
        m_recordings = find<RecordingPage>(u"meeting-recording-root"_s);
        ASSERT_NE(m_recordings, nullptr);
        // A wait that runs out is not reported here. The loop then has nothing to select, and the
        // tests assert the detail page after this helper returns.
        waitUntil([&] { return !m_recordings->state()->meetings().isEmpty(); });
        for (const MeetingListItem &item : m_recordings->state()->meetings()) {
            // The detail is built here from the service's row, so a meeting's knowledge can be
            // checked before anything is opened.
            const MeetingDetail demo
                = MeetingDetail::fromJson(fakeDemoMeetingDetail(meetings->meeting(item.meetingId)));
            if (item.summaryStatus == 1 && demo.knowledge.hasContent()) {
                m_recordings->state()->selectMeeting(item);
                break;
            }
        }
        waitUntil([&] {
            pump();
            return detail() && detail()->bodyKind() == u"detail"_s;
        });
    }
    // The shown detail again, with `extra` over its fields.
    void applyChanged(const QJsonObject &extra)
    {
        // Starts from the untouched demo detail each time, so changes do not pile up and an empty
        // `extra` restores the original. A key replaces its whole top-level value: a knowledge
        // object holding only a status drops the demo's knowledge content instead of merging with
        // it.
        MeetingDetailPageState *state = detail()->state();
        QJsonObject raw = fakeDemoMeetingDetail(meetings->meeting(state->meetingId()));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            raw.insert(it.key(), it.value());
        // The result is handed straight to the page's state, so a state can be shown without the
        // fake service having to answer with it.
        state->_applyDetailResult(MeetingDetailResult {MeetingDetail::fromJson(raw), std::nullopt, false}, true);
        pump();
    }

    QString m_dir;
    QString m_localeName;
    // Only names the files. The theme is installed separately, so a test that changes one has to
    // change the other, or pictures get the wrong label.
    Brightness m_brightness = Brightness::Light;
    RecordingPage *m_recordings = nullptr;
};

TEST_F(MeetingDetailShot, Detail)
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        m_brightness = brightness;
        // The theme is put on the window before the shell is built in it, so the widgets are
        // created under the brightness being drawn.
        NolkThemeScope::install(m_window.get(), NolkTheme::cached(brightness, NolkThemeStyle::classic));
        makeShell({1280, 800});
        setNavId(u"meeting"_s);
        openFinishedMeeting();
        ASSERT_NE(detail(), nullptr);
        const S s = S::current();
        shoot(u"header"_s);
        showTab(MeetingDetailTab::knowledge);
        shoot(u"knowledge"_s);
        click(detail()->header()->moreButton());
        shoot(u"menu"_s);
        click(named(s.meetingMoreRename()));
        shoot(u"rename"_s);
        // The dialog is dismissed and a second passes before the more menu is opened again, so the
        // next steps start from the plain page.
        dismissAllNolkDialogs();
        advance(1s);
        click(detail()->header()->moreButton());
        click(named(s.meetingMoreDelete()));
        // The deletion is only shown, never confirmed, because the steps below still need this
        // meeting.
        shoot(u"delete"_s);
        dismissAllNolkDialogs();
        advance(1s);
        applyChanged({{u"knowledge"_s, QJsonObject {{u"status"_s, u"Failed"_s}}}});
        shoot(u"knowledge-failed"_s);
        // Puts the knowledge content back first, so the retrying picture is not mixed with the
        // failed status.
        applyChanged({});
        detail()->state()->setRegeneratingTabs({MeetingDetailTab::knowledge});
        pump();
        shoot(u"knowledge-retrying"_s);
        // The regenerating mark is cleared before the stale one is set, so the picture shows the
        // outdated state alone.
        detail()->state()->setRegeneratingTabs({});
        detail()->state()->setArtifactsStale(true);
        pump();
        shoot(u"knowledge-stale"_s);
        showTab(MeetingDetailTab::insight);
        // Here the field's whole value is a status string, unlike the knowledge field above, which
        // was given an object.
        applyChanged({{u"aiInsight"_s, u"Transcribing"_s}});
        shoot(u"insight-processing"_s);
        // No detail, no message and the last flag set leads to the unavailable state. The call
        // after it passes a message with the flag off and leads to the error state.
        detail()->state()->_applyDetailResult(MeetingDetailResult {std::nullopt, std::nullopt, true}, false);
        pump();
        shoot(u"unavailable"_s);
        detail()->state()->_applyDetailResult(MeetingDetailResult {std::nullopt, s.meetingDetailLoadFailed(), false},
                                              false);
        pump();
        shoot(u"error"_s);
        // The shell goes before the next pass installs the other theme and builds a new one.
        // `m_recordings` is not used again until `openFinishedMeeting()` replaces it.
        dropShell();
    }
}

// The minutes tab of the demo meeting: its top, its end with the mind map,
// and the mind map's full-screen viewer.
TEST_F(MeetingDetailShot, MinutesTab)
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        m_brightness = brightness;
        NolkThemeScope::install(m_window.get(), NolkTheme::cached(brightness, NolkThemeStyle::classic));
        makeShell({1280, 900});
        setNavId(u"meeting"_s);
        openFinishedMeeting();
        ASSERT_NE(detail(), nullptr);
        showTab(MeetingDetailTab::minutes);
        auto *image = detail()->findChild<MeetingMindMapImage *>();
        ASSERT_NE(image, nullptr);
        // The mind map becomes ready some time after the tab is shown. Without this wait the
        // pictures could catch it half done.
        waitUntil([&] {
            pump();
            return image->phase() == MeetingMindMapImage::Phase::ready;
        });
        shoot(u"minutes-top"_s);
        // Half of the maximum puts the view midway: a range of 900 scrolls to 450. Areas with a
        // maximum of zero have nothing to scroll and are skipped.
        for (QScrollArea *scroll : detail()->findChildren<QScrollArea *>())
            if (scroll->isVisible() && scroll->verticalScrollBar()->maximum() > 0)
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum() / 2);
        shoot(u"minutes-middle"_s);
        for (QScrollArea *scroll : detail()->findChildren<QScrollArea *>())
            if (scroll->isVisible())
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        shoot(u"minutes-end"_s);
        ASSERT_TRUE(image->openFullscreen());
        shoot(u"mind-map-fullscreen"_s);
        // The viewer is closed and events are pumped before the shell is dropped, so it does not
        // stay open into the next pass.
        if (auto *page = m_window->findChild<MeetingMindMapFullscreen *>())
            page->close();
        pump();
        dropShell();
    }
}

// The engineering sync's minutes: the topic with its two formulas drawn,
// then its tasks, none with an id, edited and deleted by row and saved.
TEST_F(MeetingDetailShot, NotesFormulasAndTasksWithoutIds)
{
    makeShell({1280, 900});
    setNavId(u"meeting"_s);
    m_recordings = find<RecordingPage>(u"meeting-recording-root"_s);
    ASSERT_NE(m_recordings, nullptr);
    waitUntil([&] {
        pump();
        return !m_recordings->state()->meetings().isEmpty();
    });
    // The rows are rebuilt in their listed order, with one of them changed. The `!sync` test
    // limits the change to the first match, a finished en-US meeting whose topics contain the
    // formula text; the others are copied as they are.
    std::optional<MeetingListItem> sync;
    QJsonArray rows;
    for (const MeetingListItem &item : m_recordings->state()->meetings()) {
        QJsonObject row = meetings->meeting(item.meetingId);
        const QJsonObject demo = fakeDemoMeetingDetail(row);
        if (!sync && item.summaryStatus == 1 && demo.value(u"transcriptLanguage"_s) == u"en-US"_s
            && MeetingDetail::fromJson(demo).minutes.topicsMarkdown.contains(u"t_{cold}"_s)) {
            sync = item;
            // JSON objects are values, so this is a copy. The new tasks count only once the
            // summary is inserted into `row`, which goes back to the service with the rest.
            QJsonObject summary = demo.value(u"detailedSummary"_s).toObject();
            summary.insert(u"todo"_s,
                           QJsonDocument::fromJson(R"([
                {"event": "Add rollback steps to the runbook", "assignee": "Ben Okafor"},
                {"event": "Re-measure cold start after the read switch", "assignee": "Chris Wu"},
                {"event": "Keep newCacheStore off until Thursday", "assignee": "Ana Lopez"}])")
                               .array());
            row.insert(u"detailedSummary"_s, summary);
        }
        rows.append(row);
    }
    ASSERT_TRUE(sync.has_value());
    meetings->setItems(rows);
    // Another meeting first: the one shown at the start was fetched before its tasks changed.
    for (const MeetingListItem &item : m_recordings->state()->meetings())
        if (item.meetingId != sync->meetingId && item.summaryStatus == 1) {
            m_recordings->state()->selectMeeting(item);
            break;
        }
    // Lets the first selection take effect before the second replaces it, otherwise the page might
    // never leave the meeting it already shows.
    pump();
    m_recordings->state()->selectMeeting(*sync);
    waitUntil([&] {
        pump();
        return detail() && detail()->bodyKind() == u"detail"_s;
    });
    ASSERT_NE(detail(), nullptr);
    showTab(MeetingDetailTab::minutes);
    SelectableText *formulas = nullptr;
    for (SelectableText *piece : detail()->findChildren<SelectableText *>())
        if (piece->isVisible() && piece->document()->toPlainText().startsWith(u"Cold start"_s))
            formulas = piece;
    ASSERT_NE(formulas, nullptr);
    // Only the area that contains the formulas is scrolled. The vertical margin of 200 pixels
    // keeps some of the surrounding text in the picture.
    for (QScrollArea *scroll : detail()->findChildren<QScrollArea *>())
        if (scroll->isVisible() && scroll->isAncestorOf(formulas))
            scroll->ensureWidgetVisible(formulas, 0, 200);
    shoot(u"notes-formulas"_s);

    QWidget *edit = nullptr;
    // More than one widget can carry this object name, so the visible one is taken.
    for (QWidget *widget : m_window->findChildren<QWidget *>(u"meeting-minutes-edit-tasks"_s))
        if (widget->isVisible())
            edit = widget;
    ASSERT_NE(edit, nullptr);
    click(edit);
    MeetingMinutesEditorDialog *dialog = nullptr;
    // The pointer is assigned inside the condition, so after the wait it names the dialog found by
    // the last poll, or null if there was none.
    waitUntil([&] {
        pump();
        dialog = m_window->findChild<MeetingMinutesEditorDialog *>();
        return dialog && dialog->isVisible();
    });
    ASSERT_NE(dialog, nullptr);
    // The row indexes used below rely on the three tasks put in above and on their order.
    ASSERT_EQ(dialog->taskEditor()->rows().size(), 3);
    shoot(u"tasks-before"_s);
    QLineEdit *second = dialog->taskEditor()->rows().at(1)->eventField();
    second->setFocus();
    // Moves the cursor to the end without selecting, so the typed text is appended: the task
    // becomes "Re-measure cold start after the read switch (p90 too)".
    second->end(false);
    QTest::keyClicks(second, u" (p90 too)"_s);
    // Index 2 is the third task, "Keep newCacheStore off until Thursday". Rows 0 and 1 keep their
    // places.
    click(dialog->taskEditor()->rows().at(2)->deleteButton());
    shoot(u"tasks-edited"_s);
    click(dialog->titleBar()->saveButton());
    // Saving closes the dialog, so `dialog` and `second` must not be used past this point.
    waitUntil([&] {
        pump();
        return !m_window->findChild<MeetingMinutesEditorDialog *>();
    });
    // Three tasks less the deleted one leaves two. Waiting for that count makes sure the page has
    // redrawn its list from the saved tasks before the last picture.
    waitUntil([&] {
        pump();
        return m_window->findChildren<MeetingTodoRow *>().size() == 2;
    });
    for (QScrollArea *scroll : detail()->findChildren<QScrollArea *>())
        if (auto *row = scroll->findChild<MeetingTodoRow *>(); row && scroll->isVisible())
            scroll->ensureWidgetVisible(row, 0, 200);
    shoot(u"tasks-saved"_s);
    dropShell();
}

} // namespace
} // namespace nolk::test
