// Renders the recordings page with a finished demo meeting open in its detail
// page into PNGs for a person to look at, light and dark: the header, the
// knowledge tab, the more menu, the rename dialog and the delete
// confirmation, a failed, a regenerating and an outdated tab, the
// unavailable and error states.
// QT_QPA_PLATFORM=xcb (or offscreen) NOLK_DETAIL_SHOT_DIR=<dir> [NOLK_DETAIL_SHOT_LOCALE=en_US] meeting_detail_shot
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/meeting_detail_page.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_header.h"
#include "app/pages/meeting/recording/recording_page.h"
#include "app/pages/meeting/recording/widgets/recording_list_views.h"
#include "app/providers/meeting_detail_page_state.h"
#include "app/providers/recording_page_state.h"
#include "app/services/meeting/recordings/meeting_service.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_chip.h"
#include "app/widgets/base/nolk_dialogs.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/business/meeting_mind_map_image.h"
#include "tests/support/coro_wait.h"
#include "tests/support/fake_gateway_meeting.h"
#include "tests/support/fake_gateway_meeting_detail.h"
#include "tests/support/shot_support.h"
#include "tests/views/shell/shell_page_test_support.h"

#include <QtCore/QJsonArray>
#include <QtGui/QAccessible>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

class MeetingDetailShot : public ShellPageTest {
protected:
    void SetUp() override
    {
        ShellPageTest::SetUp();
        m_dir = shotFolder("NOLK_DETAIL_SHOT_DIR");
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_DETAIL_SHOT_DIR";
        const QStringList locale = qEnvironmentVariable("NOLK_DETAIL_SHOT_LOCALE").split(u'_');
        if (locale.size() == 2) {
            ASSERT_TRUE(test::waitFor(S::load(UiLocale {locale.at(0), std::nullopt, locale.at(1)})));
            m_localeName = u"-"_s + locale.join(u'_');
        }
        (void)test::waitFor(NolkDesignStyleCatalog::ensureLoaded());
        installDemoData();
        addMeetingDetailDemoRoutes(gateway, meetings);
    }
    void TearDown() override
    {
        if (!m_localeName.isEmpty())
            (void)test::waitFor(S::load(UiLocale {u"zh"_s, std::nullopt, u"CN"_s}));
        ShellPageTest::TearDown();
    }
    void shoot(const QString &step)
    {
        pump();
        saveShot(*m_window,
                 m_dir + u"/detail"_s + m_localeName + u"-"_s + step + u"-"_s + brightnessName(m_brightness)
                     + u".png"_s,
                 300ms);
    }
    MeetingDetailPage *detail() const { return qobject_cast<MeetingDetailPage *>(m_recordings->detailPane()); }
    QWidget *named(const QString &name) const
    {
        for (QWidget *top : QApplication::topLevelWidgets())
            for (QWidget *widget : top->findChildren<QWidget *>())
                if (widget->isVisible() && QAccessible::queryAccessibleInterface(widget)
                    && QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name) == name)
                    return widget;
        return nullptr;
    }
    void showTab(MeetingDetailTab tab) { click(named(MeetingDetailTabLabel::label(tab, S::current()))); }
    // The demo's first finished meeting with knowledge, opened from the list.
    void openFinishedMeeting()
    {
        m_recordings = find<RecordingPage>(u"meeting-recording-root"_s);
        ASSERT_NE(m_recordings, nullptr);
        waitUntil([&] { return !m_recordings->state()->meetings().isEmpty(); });
        for (const MeetingListItem &item : m_recordings->state()->meetings()) {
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
        MeetingDetailPageState *state = detail()->state();
        QJsonObject raw = fakeDemoMeetingDetail(meetings->meeting(state->meetingId()));
        for (auto it = extra.begin(); it != extra.end(); ++it)
            raw.insert(it.key(), it.value());
        state->_applyDetailResult(MeetingDetailResult {MeetingDetail::fromJson(raw), std::nullopt, false}, true);
        pump();
    }

    QString m_dir;
    QString m_localeName;
    Brightness m_brightness = Brightness::Light;
    RecordingPage *m_recordings = nullptr;
};

TEST_F(MeetingDetailShot, Detail)
{
    for (const Brightness brightness : {Brightness::Light, Brightness::Dark}) {
        m_brightness = brightness;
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
        dismissAllNolkDialogs();
        advance(1s);
        click(detail()->header()->moreButton());
        click(named(s.meetingMoreDelete()));
        shoot(u"delete"_s);
        dismissAllNolkDialogs();
        advance(1s);
        applyChanged({{u"knowledge"_s, QJsonObject {{u"status"_s, u"Failed"_s}}}});
        shoot(u"knowledge-failed"_s);
        applyChanged({});
        detail()->state()->setRegeneratingTabs({MeetingDetailTab::knowledge});
        pump();
        shoot(u"knowledge-retrying"_s);
        detail()->state()->setRegeneratingTabs({});
        detail()->state()->setArtifactsStale(true);
        pump();
        shoot(u"knowledge-stale"_s);
        showTab(MeetingDetailTab::insight);
        applyChanged({{u"aiInsight"_s, u"Transcribing"_s}});
        shoot(u"insight-processing"_s);
        detail()->state()->_applyDetailResult(MeetingDetailResult {std::nullopt, std::nullopt, true}, false);
        pump();
        shoot(u"unavailable"_s);
        detail()->state()->_applyDetailResult(MeetingDetailResult {std::nullopt, s.meetingDetailLoadFailed(), false},
                                              false);
        pump();
        shoot(u"error"_s);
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
        waitUntil([&] {
            pump();
            return image->phase() == MeetingMindMapImage::Phase::ready;
        });
        shoot(u"minutes-top"_s);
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
        if (auto *page = m_window->findChild<MeetingMindMapFullscreen *>())
            page->close();
        pump();
        dropShell();
    }
}

} // namespace
} // namespace nolk::test
