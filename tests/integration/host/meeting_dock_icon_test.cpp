/*
 * Checks the application icon shown while a meeting process runs: the asset in a rounded square,
 * with a red dot while recording. The first test drives the controller through sequences of arming
 * and recording and reads the result back from the window icon. The other two call the drawing
 * functions directly, for both scales and for the geometry of the dot. The controller is shared by
 * the whole process, so each test, and each case of the first, starts by resetting it and claiming
 * a freshly written launch file.
 */
#include "host/meeting/meeting_multi_process_controller.h"
#include "runtime/clock/clock.h"
#include "tests/integration/host/meeting_process_test_support.h"
#include "tests/support/test_environment.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

using Controller = MeetingMultiProcessController;

// The dot's centre and a point of the asset, in 128-pixel icon coordinates.
constexpr QPoint kDockDotCentre {98, 29};
constexpr QPoint kDockAssetPoint {64, 100};
// Lies outside the icon's square, which begins at 15.36, so it is transparent in a meeting icon
// and opaque green in the application's own. That difference tells the two apart.
constexpr QPoint kDockCanvasCorner {3, 3};

// The bounds leave room for colour shifts in scaling, but full opacity is required, so a
// half-covered edge pixel does not count as the dot.
bool isRecordingRed(QRgb pixel)
{
    return qAlpha(pixel) == 255 && qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80;
}

// What the application shows as its icon at 128 pixels.
QImage shownIcon()
{
    // Converted to unpremultiplied ARGB so that pixels can be compared channel by channel with the
    // expected colours.
    return QGuiApplication::windowIcon().pixmap(QSize(128, 128)).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage applicationOwnIcon()
{
    QImage own(128, 128, QImage::Format_ARGB32);
    own.fill(QColor(u"#30A050"_s));
    return own;
}

class MeetingDockIconTest : public ::testing::Test {
protected:
    // The own icon is set before anything is armed, because disarming is expected to bring it
    // back. The launch file names this very process with the current time and has to be written
    // before it can be claimed.
    void SetUp() override
    {
        Controller::resetForTesting();
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(applicationOwnIcon())));
        writeMeetingJson(meetingLaunchFilePath(),
                         {{u"pid"_s, QCoreApplication::applicationPid()}, {u"timestamp"_s, unixSecondsNow()}});
        ASSERT_TRUE(Controller::shared().claimMeetingLaunchConfig());
    }
    void TearDown() override
    {
        // The controller goes first and the icon is cleared last, so nothing the reset leaves
        // showing carries over into the next test.
        Controller::resetForTesting();
        QGuiApplication::setWindowIcon(QIcon());
    }
};

TEST_F(MeetingDockIconTest, TheIconFollowsTheChromeAndTheRecordingState)
{
    enum class Step { arm, disarm, recordOn, recordOff, assetMissing };
    enum class Shows { own, meeting, meetingWithDot };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        Shows shows;
        bool dotState;
    };
    // Recording may begin before the chrome is armed, and the dot then appears on arming.
    // Disarming ends the recording state too, so arming again shows no dot. With the asset
    // missing, arming still succeeds but the icon stays the application's own.
    const Case cases[] = {
        {"armed", {Step::arm}, Shows::meeting, false},
        {"recording", {Step::arm, Step::recordOn}, Shows::meetingWithDot, true},
        {"recording stopped", {Step::arm, Step::recordOn, Step::recordOff}, Shows::meeting, false},
        {"recording, then disarmed", {Step::recordOn, Step::disarm}, Shows::own, false},
        {"disarmed, then armed again", {Step::recordOn, Step::disarm, Step::arm}, Shows::meeting, false},
        {"armed after recording began", {Step::recordOn, Step::arm}, Shows::meetingWithDot, true},
        {"asset missing", {Step::assetMissing, Step::arm}, Shows::own, false},
    };
    const QString folder = TestEnvironment::root() + u"/dock_icons"_s;
    ASSERT_TRUE(QDir().mkpath(folder));
    // One 128-pixel column for each case, so seven cases make a strip 896 pixels wide for viewing
    // side by side.
    QImage sheet(128 * int(std::size(cases)), 128, QImage::Format_ARGB32);
    sheet.fill(QColor(u"#DDDDDD"_s));
    QPainter sheetPainter(&sheet);
    int column = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Controller::resetForTesting();
        QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(applicationOwnIcon())));
        writeMeetingJson(meetingLaunchFilePath(),
                         {{u"pid"_s, QCoreApplication::applicationPid()}, {u"timestamp"_s, unixSecondsNow()}});
        Controller &controller = Controller::shared();
        ASSERT_TRUE(controller.claimMeetingLaunchConfig());
        for (const Step step : c.steps) {
            switch (step) {
            case Step::arm: EXPECT_TRUE(controller.armMeetingChrome(true)); break;
            case Step::disarm: EXPECT_TRUE(controller.armMeetingChrome(false)); break;
            case Step::recordOn: EXPECT_TRUE(controller.setMeetingDockRecording(true)); break;
            case Step::recordOff: EXPECT_TRUE(controller.setMeetingDockRecording(false)); break;
            case Step::assetMissing: Controller::setDockIconAssetForTesting({}); break;
            }
        }
        EXPECT_EQ(controller.dockRecordingActive, c.dotState);
        const QImage icon = shownIcon();
        icon.save(folder + u'/' + QString::number(column) + u".png"_s);
        // The column advances here, after the file name above has used it, so picture and column
        // carry the same index.
        sheetPainter.drawImage(128 * column++, 0, icon);
        const bool own = icon.pixel(kDockCanvasCorner) == applicationOwnIcon().pixel(kDockCanvasCorner);
        EXPECT_EQ(own, c.shows == Shows::own);
        if (c.shows != Shows::own) {
            EXPECT_EQ(qAlpha(icon.pixel(kDockCanvasCorner)), 0) << "a transparent canvas around the icon";
            EXPECT_EQ(qAlpha(icon.pixel(kDockAssetPoint)), 255) << "the asset inside the rounded square";
        }
        EXPECT_EQ(isRecordingRed(icon.pixel(kDockDotCentre)), c.shows == Shows::meetingWithDot);
    }
    // The painter has to let go of the image before it is saved.
    sheetPainter.end();
    ASSERT_TRUE(sheet.save(folder + u"/sheet.png"_s));
    // Setting this variable keeps a copy at a path of one's choice; whether that copy succeeds
    // does not affect the test.
    if (const QByteArray keep = qgetenv("NOLK_MEETING_ICON_SHEET"); !keep.isEmpty())
        sheet.save(QString::fromLocal8Bit(keep));
    EXPECT_TRUE(QFile::exists(folder + u"/sheet.png"_s));
}

TEST_F(MeetingDockIconTest, BothScalesAreDrawnAndTheDotKeepsItsPlace)
{
    const QImage asset = QImage(64, 64, QImage::Format_ARGB32_Premultiplied);
    for (const qreal scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        QImage filled = asset;
        // Plain blue, so any red found in the bitmap must come from the dot. The fill also gives
        // the pixels defined values, which a new QImage lacks.
        filled.fill(Qt::blue);
        const QImage bitmap = renderMeetingDockIcon(filled, true, scale);
        EXPECT_EQ(bitmap.width(), qRound(128 * scale));
        // The pixel size grows with the scale while the logical size stays 128, so the bitmap must
        // carry its device pixel ratio.
        EXPECT_EQ(bitmap.deviceIndependentSize(), QSizeF(128, 128));
        // The centre of the 12-point dot at (92.64, 23.36) is (98.64, 29.36). At scale 2 that
        // rounds to pixel (197, 59).
        const QPoint dot(qRound(98.64 * scale), qRound(29.36 * scale));
        EXPECT_TRUE(isRecordingRed(bitmap.pixel(dot)));
        // The white ring just outside the dot: one point wide, whole pixels only at scale 2.
        if (scale == 2.0) {
            // At scale 2 the dot's top edge is at 46.72 and the ring reaches up to 44.72, so row
            // 45 lies wholly inside the ring.
            const QRgb ring = bitmap.pixel(197, 45);
            EXPECT_GT(qRed(ring), 220);
            EXPECT_GT(qGreen(ring), 220);
            EXPECT_GT(qBlue(ring), 220);
        }
        // The rounded corner of the icon is clipped away.
        EXPECT_EQ(qAlpha(bitmap.pixel(qRound(16 * scale), qRound(16 * scale))), 0);
        EXPECT_EQ(qAlpha(bitmap.pixel(qRound(64 * scale), qRound(64 * scale))), 255);
    }
}

TEST_F(MeetingDockIconTest, TheDotRectangleForEveryContext)
{
    const QRectF icon(15.36, 15.36, 97.28, 97.28);
    struct Case {
        const char *name;
        QRectF iconRect;
        QSizeF canvas;
        bool flipped;
        QRectF expected;
    };
    // The icon's right edge is 15.36 + 97.28 = 112.64; the dot ends 8 short of it and is 12 wide,
    // so x is 92.64. Flipped means y grows downwards, giving y = 15.36 + 8 = 23.36; otherwise the
    // top is the larger y, giving 112.64 - 20 = 92.64. Results are kept on the canvas: 50 - 12 =
    // 38 is the largest position there, and negative ones become 0.
    const Case cases[] = {
        {"flipped (Qt)", icon, {128, 128}, true, {92.64, 23.36, 12, 12}},
        {"unflipped", icon, {128, 128}, false, {92.64, 92.64, 12, 12}},
        {"canvas smaller than the dot's place", icon, {50, 50}, false, {38, 38, 12, 12}},
        {"icon beyond the origin", QRectF(-40, -40, 20, 20), {128, 128}, true, {0, 0, 12, 12}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF dot = meetingRecordingDotRect(c.iconRect, c.canvas, c.flipped);
        // Compared with a tolerance because values such as 15.36 have no exact binary form.
        EXPECT_NEAR(dot.x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(dot.y(), c.expected.y(), 1e-9);
        EXPECT_EQ(dot.size(), QSizeF(12, 12));
    }

    // Painted through an upside-down transform, the dot still sits at the visual top right.
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which could pass for the dot by chance.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // Together these map y to 128 - y. The dot has to be placed at logical y 92.64 to land at
    // 23.36 in the image, so the drawing must take the painter's transform into account.
    painter.translate(0, 128);
    painter.scale(1, -1);
    drawRecordingRedDot(&painter, icon, QSizeF(128, 128));
    painter.end();
    EXPECT_TRUE(isRecordingRed(image.pixel(kDockDotCentre)));
    // A null painter is accepted and must simply do nothing.
    drawRecordingRedDot(nullptr, icon, QSizeF(128, 128));
}

} // namespace
} // namespace nolk::test
