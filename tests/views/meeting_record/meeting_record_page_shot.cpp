// Renders the record window's page over a real session into PNGs for a
// person to look at: recording with live transcript lines, banners and the
// entry reminder, a start refusal's panel and the stop dialog, at 1280 and
// 960 wide, light and dark, zh_CN and en_US, and right to left.
// QT_QPA_PLATFORM=offscreen NOLK_RECORD_SHOT_DIR=<dir> meeting_record_page_shot
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_desktop_top_bar.h"
#include "app/pages/meeting/record/meeting_record_dialogs.h"
#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_dialogs.h"
#include "tests/support/coro_wait.h"
#include "tests/support/shot_support.h"
#include "tests/views/meeting_record/meeting_record_page_test_support.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLayout>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {
namespace {

struct RecordShotLook {
    QString locale; // "en_US" or "zh_CN"
    Brightness brightness;
    Qt::LayoutDirection direction;
    int width;
};

class MeetingRecordPageShot : public RecordPageFixture {
protected:
    void SetUp() override
    {
        RecordPageFixture::SetUp();
        m_dir = shotFolder("NOLK_RECORD_SHOT_DIR");
        ASSERT_FALSE(m_dir.isEmpty()) << "set NOLK_RECORD_SHOT_DIR";
        (void)test::waitFor(NolkDesignStyleCatalog::ensureLoaded());
    }
    void useLook(const RecordShotLook &l)
    {
        const QStringList parts = l.locale.split(u'_');
        ASSERT_TRUE(test::waitFor(S::load(UiLocale {parts.at(0), std::nullopt, parts.at(1)})));
        look(l.brightness, l.direction, QSize(l.width, l.width == 1280 ? 800 : 720));
        QApplication::setLayoutDirection(l.direction);
        m_name = l.locale + u"-"_s + QString::number(l.width) + u"-"_s + brightnessName(l.brightness) + u"-"_s
            + directionName(l.direction);
    }
    void shoot(const QString &scene)
    {
        settle();
        const QString path = m_dir + u"/record-"_s + scene + u"-"_s + m_name + u".png"_s;
        saveShot(*window, path, 300ms);
        m_shots.append(path);
    }
    void reset()
    {
        dismissAllNolkDialogs();
        settle();
        if (page) {
            window->layout()->removeWidget(page);
            delete page;
            page = nullptr;
        }
        session.reset();
        settle();
    }
    void recordingScene()
    {
        scheduleTitle = u"Design review · Q3 roadmap"_s;
        makePage();
        ASSERT_TRUE(startRecording());
        session->presentEntryReminder();
        sendTranscript(u"s-1"_s, u"Ann"_s,
                       S::current().meetingRecordingTitle()
                           + u": Good morning everyone, let us start with the roadmap."_s);
        sendTranscript(u"s-2"_s, u"Bo"_s, u"The first milestone moves to the second week of July."_s);
        sendTranscript(u"s-3"_s, u"Ann"_s, u"会议纪要将在结束后自动生成。"_s);
        advance(1500ms);
        session->setRealtimeOffline(true);
        advance(200ms);
        shoot(u"recording"_s);
        reset();
    }
    void blockingScene()
    {
        permissionsHost->setAnswer([](const MethodCall &) { return MethodResult::success(u"denied"_s); });
        makePage();
        spawnGate();
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(20ms);
            return session->blockingKind().has_value();
        }));
        shoot(u"blocking"_s);
        reset();
        permissionsHost->setAnswer([](const MethodCall &) { return MethodResult::success(u"granted"_s); });
    }
    void stopDialogScene()
    {
        makePage();
        ASSERT_TRUE(startRecording());
        QWidget *stop = page->topBar()->stopButton();
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, stop->mapTo(window.get(), stop->rect().center()));
        ASSERT_TRUE(waitUntil([&] {
            clock->advance(20ms);
            return !NolkDialogRoute::openRoutes().isEmpty();
        }));
        advance(400ms);
        shoot(u"stop-dialog"_s);
        reset();
    }

    QString m_dir;
    QString m_name;
    QStringList m_shots;
};

TEST_F(MeetingRecordPageShot, EveryLook)
{
    const QList<RecordShotLook> looks {
        {u"en_US"_s, Brightness::Light, Qt::LeftToRight, 1280}, {u"en_US"_s, Brightness::Dark, Qt::LeftToRight, 1280},
        {u"zh_CN"_s, Brightness::Light, Qt::LeftToRight, 1280}, {u"zh_CN"_s, Brightness::Dark, Qt::LeftToRight, 1280},
        {u"en_US"_s, Brightness::Light, Qt::LeftToRight, 960},  {u"zh_CN"_s, Brightness::Dark, Qt::LeftToRight, 960},
        {u"en_US"_s, Brightness::Light, Qt::RightToLeft, 1280}, {u"en_US"_s, Brightness::Dark, Qt::RightToLeft, 960},
    };
    for (const RecordShotLook &l : looks) {
        useLook(l);
        recordingScene();
    }
    for (const RecordShotLook &l : {looks.at(0), looks.at(5), looks.at(6)}) {
        useLook(l);
        blockingScene();
        stopDialogScene();
    }
    writeShotSheet(m_shots, 3, QSize(640, 400), m_dir + u"/record-sheet.png"_s);
}

} // namespace
} // namespace nolk::test
