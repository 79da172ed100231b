// The camera channel end to end on fake cameras: availability, the order of
// its refusals, the capture window's keys and buttons, and one reply per call.
#include "app/generated/l10n/l10n.h"
#include "host/camera/camera_capture_controller.h"
#include "host/camera/camera_preview_view.h"
#include "host/camera/desktop_camera_channel.h"
#include "runtime/paths/standard_paths.h"
#include "tests/integration/host/camera_test_support.h"
#include "tests/integration/host/fake_camera_backend.h"
#include "tests/support/coro_wait.h"

#include <QtCore/QFileInfo>
#include <QtGui/QImageReader>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using test::CameraChannelHarness;
using test::FakeCameraScript;

// The script is shared with the fake backend, so a test can keep the pointer and change devices,
// permission or photo after installing it, even with a window open. A count of 0 gives a script
// without any camera.
std::shared_ptr<FakeCameraScript> cameras(int count)
{
    auto script = std::make_shared<FakeCameraScript>();
    for (int i = 0; i < count; ++i)
        script->devices.append(test::fakeCamera(i));
    // A 16:9 photo: fitted into 512 x 512 it becomes 512 x 288, which the test of the Return key
    // relies on.
    QImage photo(1920, 1080, QImage::Format_RGB32);
    photo.fill(QColor(40, 120, 200));
    script->photo = photo;
    return script;
}

// The key must be the object name of a push button inside the window; for any other name findChild
// gives null, and the callers use the pointer straight away.
QPushButton *button(QDialog *window, const char *key)
{
    return window->findChild<QPushButton *>(QString::fromLatin1(key));
}

// ASSERT_TRUE leaves only this helper, so error() is not read from a success; the calling test
// goes on with its next line.
void expectError(const test::CameraReply &reply, const QString &code, const QString &message)
{
    EXPECT_EQ(reply.count, 1);
    ASSERT_TRUE(reply.result.isError()) << code.toStdString();
    EXPECT_EQ(reply.result.error().code, code);
    EXPECT_EQ(reply.result.error().message, message);
    EXPECT_FALSE(reply.result.error().details.isValid());
}

TEST(CameraChannel, IsAvailableAsksTheCamerasAfreshAndIgnoresAnOpenCapture)
{
    auto script = cameras(0);
    test::installFakeCameras(script);
    CameraChannelHarness channel;

    auto none = channel.call(u"isAvailable"_s);
    ASSERT_TRUE(CameraChannelHarness::answered(none));
    EXPECT_EQ(none->result.value(), QVariant(false));

    // The new list goes in through the shared script with nothing installed again, so the change
    // from false to true shows that the devices are read afresh for the second call. The list
    // passed as arguments makes no difference.
    script->devices = {{"usb-1", u"USB Camera"_s}};
    auto external = channel.call(u"isAvailable"_s, QVariantList {1, 2});
    ASSERT_TRUE(CameraChannelHarness::answered(external));
    EXPECT_EQ(external->result.value(), QVariant(true));

    // This capture stays unanswered: its window is open while isAvailable still answers true. The
    // harness cancels it when the test ends.
    auto capture = channel.call(u"capture"_s);
    ASSERT_NE(test::waitForCaptureWindow(), nullptr);
    auto during = channel.call(u"isAvailable"_s);
    ASSERT_TRUE(CameraChannelHarness::answered(during));
    EXPECT_EQ(during->result.value(), QVariant(true));
    EXPECT_EQ(capture->count, 0);
}

TEST(CameraChannel, AnUnknownMethodIsNotImplemented)
{
    test::installFakeCameras(cameras(1));
    CameraChannelHarness channel;
    // One camera is installed, so the answer turns on the method's name and not on a lack of
    // cameras.
    auto reply = channel.call(u"takePicture"_s);
    ASSERT_TRUE(CameraChannelHarness::answered(reply));
    EXPECT_TRUE(reply->result.isNotImplemented());
    EXPECT_EQ(DesktopCameraChannel::activeSession(), nullptr);
}

// Busy, then no camera, then the permission; each refusal at once, without a window.
TEST(CameraChannel, RefusalsComeInTheirOrder)
{
    // prompts is the number of permission prompts the call may cause. promptAnswer is the fake's
    // reply to one; where it is true, a prompt shown by mistake would let the capture through and
    // the row would fail.
    struct Case {
        const char *name;
        int cameras;
        CameraAuthorization authorization;
        std::optional<bool> promptAnswer;
        QString code;
        QString message;
        int prompts;
    };
    const QString denied = S::current().cameraPermissionMissing();
    const QString unavailable = S::current().cameraNoneFound();
    // The first two rows set a missing camera against a missing permission: the missing camera
    // decides, and an undecided permission is not even asked for. Only the last row reaches the
    // prompt, whose refusal reads the same as a standing denial.
    const Case cases[] = {
        {"no camera, permission denied", 0, CameraAuthorization::denied, true, u"CAMERA_UNAVAILABLE"_s, unavailable, 0},
        {"no camera, undecided", 0, CameraAuthorization::notDetermined, true, u"CAMERA_UNAVAILABLE"_s, unavailable, 0},
        {"denied", 1, CameraAuthorization::denied, true, u"CAMERA_PERMISSION_DENIED"_s, denied, 0},
        {"restricted", 2, CameraAuthorization::restricted, true, u"CAMERA_PERMISSION_DENIED"_s, denied, 0},
        {"prompt refused", 1, CameraAuthorization::notDetermined, false, u"CAMERA_PERMISSION_DENIED"_s, denied, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto script = cameras(c.cameras);
        script->authorization = c.authorization;
        script->promptAnswer = c.promptAnswer;
        test::installFakeCameras(script);
        CameraChannelHarness channel;
        auto reply = channel.call(u"capture"_s, QVariantMap {{u"maxWidth"_s, 512}});
        ASSERT_TRUE(CameraChannelHarness::answered(reply));
        expectError(*reply, c.code, c.message);
        EXPECT_EQ(script->prompts, c.prompts);
        EXPECT_EQ(script->sourcesCreated, 0);
        EXPECT_EQ(DesktopCameraChannel::activeSession(), nullptr);
    }
}

TEST(CameraChannel, ASecondCaptureIsBusyEvenWithTheCamerasGoneAndLeavesTheWindowAlone)
{
    auto script = cameras(1);
    test::installFakeCameras(script);
    CameraChannelHarness channel;
    // A messenger pair of its own, but the active session is static in DesktopCameraChannel, so
    // both engines compete for the same slot.
    CameraChannelHarness otherEngine;

    auto first = channel.call(u"capture"_s);
    QDialog *window = test::waitForCaptureWindow();
    ASSERT_NE(window, nullptr);
    CameraCaptureController *open = DesktopCameraChannel::activeSession();

    // If the busy check did not come first, the second call would now be refused as
    // CAMERA_UNAVAILABLE or CAMERA_PERMISSION_DENIED.
    script->devices.clear();
    script->authorization = CameraAuthorization::denied;
    for (CameraChannelHarness *engine : {&channel, &otherEngine}) {
        auto second = engine->call(u"capture"_s);
        ASSERT_TRUE(CameraChannelHarness::answered(second));
        expectError(*second, u"CAMERA_BUSY"_s, S::current().cameraWindowBusy());
    }
    // Same controller, still visible, still unanswered: the refused calls neither replaced nor
    // ended the first capture.
    EXPECT_EQ(DesktopCameraChannel::activeSession(), open);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(first->count, 0);
    EXPECT_EQ(script->sourcesCreated, 1);
}

TEST(CameraChannel, ACaptureWaitingForThePromptIsBusyAndOpensOnceGranted)
{
    auto script = cameras(1);
    script->authorization = CameraAuthorization::notDetermined;
    // An empty answer leaves the prompt pending until answerPrompt, which holds the capture
    // between its checks and its window.
    script->promptAnswer.reset();
    auto backend = test::installFakeCameras(script);
    CameraChannelHarness channel;

    auto first = channel.call(u"capture"_s);
    ASSERT_TRUE(test::waitUntil([&] { return script->prompts == 1; }));
    // No window exists yet, so the slot must already be taken while the prompt is pending;
    // otherwise this call would ask a second time.
    auto second = channel.call(u"capture"_s);
    ASSERT_TRUE(CameraChannelHarness::answered(second));
    expectError(*second, u"CAMERA_BUSY"_s, S::current().cameraWindowBusy());
    EXPECT_EQ(script->prompts, 1);

    backend->answerPrompt(true);
    QDialog *window = test::waitForCaptureWindow();
    ASSERT_NE(window, nullptr);
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(CameraChannelHarness::answered(first));
    EXPECT_TRUE(first->result.isSuccess());
    EXPECT_FALSE(first->result.value().isValid());
}

// Escape, the Cancel button and the window's close button all cancel: null, the
// slot cleared, and the next capture opens a window of its own.
TEST(CameraChannel, EveryWayOfClosingTheWindowCancels)
{
    struct Case {
        const char *name;
        std::function<void(QDialog *)> close;
    };
    const Case cases[] = {
        {"Escape", [](QDialog *window) { QTest::keyClick(window, Qt::Key_Escape); }},
        {"Cancel button",
         [](QDialog *window) { QTest::mouseClick(button(window, "camera-cancel-button"), Qt::LeftButton); }},
        {"close button", [](QDialog *window) { window->close(); }},
    };
    auto script = cameras(1);
    test::installFakeCameras(script);
    CameraChannelHarness channel;
    QPointer<CameraCaptureController> previous;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto reply = channel.call(u"capture"_s);
        QPointer<QDialog> window = test::waitForCaptureWindow();
        ASSERT_NE(window, nullptr);
        QPointer<CameraCaptureController> controller = DesktopCameraChannel::activeSession();
        // After a round whose controller has gone, previous is null, as it is at the start, so
        // this asks for a live session.
        EXPECT_NE(controller, previous);
        c.close(window);
        ASSERT_TRUE(CameraChannelHarness::answered(reply));
        EXPECT_TRUE(reply->result.isSuccess());
        EXPECT_FALSE(reply->result.value().isValid());
        EXPECT_EQ(DesktopCameraChannel::activeSession(), nullptr);
        EXPECT_TRUE(!window || !window->isVisible());
        // Nothing later reaches the caller a second time.
        if (test::FakeFrameSource *source
            = qobject_cast<test::FakeFrameSource *>(controller ? controller->session() : nullptr))
            source->deliverPhoto();
        // Queued work runs first, so a second reply set off by the late photo would be counted
        // below.
        QCoreApplication::processEvents();
        EXPECT_EQ(reply->count, 1);
        // The controller may live on for a while after the reply, so its deletion is waited for
        // and not expected at once.
        EXPECT_TRUE(test::waitUntil([&] { return controller.isNull(); }));
        previous = controller;
    }
    // Three rounds, each with one frame source that is stopped once: a way of closing that left
    // the camera on, or stopped it twice, would change the totals.
    EXPECT_EQ(script->sourcesCreated, 3);
    EXPECT_EQ(script->stops, 3);
}

TEST(CameraChannel, ReturnTakesThePhotoAtTheCallersSizeIntoThePrivateFolder)
{
    auto script = cameras(1);
    test::installFakeCameras(script);
    CameraChannelHarness channel;

    auto reply = channel.call(u"capture"_s,
                              QVariantMap {{u"maxWidth"_s, 512}, {u"maxHeight"_s, 512}, {u"imageQuality"_s, 85}});
    QDialog *window = test::waitForCaptureWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(DesktopCameraChannel::activeSession()->options().quality, 85);
    // Return belongs to the shutter even with the focus on Cancel.
    QPushButton *cancel = button(window, "camera-cancel-button");
    // A focused push button in a dialog normally takes Return as a click, which here would cancel
    // and give a null value instead of a path.
    cancel->setFocus();
    QTest::keyClick(cancel, Qt::Key_Return);
    ASSERT_TRUE(CameraChannelHarness::answered(reply));
    ASSERT_TRUE(reply->result.isSuccess());
    EXPECT_EQ(reply->count, 1);

    const QString path = reply->result.value().toString();
    const QFileInfo file(path);
    EXPECT_TRUE(file.isAbsolute());
    EXPECT_EQ(file.absolutePath(), QFileInfo(StandardPaths::privateTemp()).absoluteFilePath());
    EXPECT_TRUE(QRegularExpression(u"^nolk_camera_\\d+\\.jpg$"_s).match(file.fileName()).hasMatch())
        << path.toStdString();
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "jpeg");
    // Width allows 512 / 1920 = 0.267 and height 512 / 1080 = 0.474; the smaller factor counts, so
    // the height is 1080 * 512 / 1920 = 288.
    EXPECT_EQ(reader.size(), QSize(512, 288));
    EXPECT_EQ(script->photoRequests, 1);
    EXPECT_EQ(DesktopCameraChannel::activeSession(), nullptr);
}

TEST(CameraChannel, TheShutterCannotBePressedTwiceForOnePhoto)
{
    auto script = cameras(1);
    // The fake keeps the photo back until deliverPhoto, which leaves time to press the shutter
    // again while the first request is open.
    script->holdPhoto = true;
    auto backend = test::installFakeCameras(script);
    CameraChannelHarness channel;

    auto reply = channel.call(u"capture"_s);
    QDialog *window = test::waitForCaptureWindow();
    ASSERT_NE(window, nullptr);
    QPushButton *shutter = button(window, "camera-shutter-button");
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_FALSE(shutter->isEnabled());
    // With the shutter disabled, both the key and the click must be ignored: a second request
    // would raise photoRequests to 2.
    QTest::keyClick(window, Qt::Key_Return);
    QTest::mouseClick(shutter, Qt::LeftButton);
    EXPECT_EQ(script->photoRequests, 1);
    EXPECT_EQ(reply->count, 0);

    backend->lastSource()->deliverPhoto();
    ASSERT_TRUE(CameraChannelHarness::answered(reply));
    EXPECT_TRUE(reply->result.isSuccess());
    EXPECT_EQ(script->photoRequests, 1);
}

// Every failure of the window closes it and reaches the caller once as CAMERA_FAILED.
TEST(CameraChannel, FailuresOfTheCaptureAreCameraFailedWithTheirMessage)
{
    // arrange changes the script before it is installed. pressShutter is false where the failure
    // already comes on opening, with no key needed.
    struct Case {
        const char *name;
        std::function<void(FakeCameraScript &)> arrange;
        bool pressShutter;
        QString message;
    };
    const Case cases[] = {
        {"camera cannot be opened", [](FakeCameraScript &s) { s.openError = u"device busy"_s; }, false,
         S::current().cameraOpenFailedWith(u"device busy"_s)},
        {"camera not running", [](FakeCameraScript &s) { s.runs = false; }, true, S::current().cameraNotReady()},
        {"photo fails", [](FakeCameraScript &s) { s.photoError = u"sensor fault"_s; }, true,
         S::current().cameraCaptureFailedWith(u"sensor fault"_s)},
        {"photo without data", [](FakeCameraScript &s) { s.photo = QImage(); }, true,
         S::current().cameraCaptureNoPhotoData()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto script = cameras(1);
        c.arrange(*script);
        test::installFakeCameras(script);
        CameraChannelHarness channel;
        auto reply = channel.call(u"capture"_s);
        // An opening that fails ends the capture by itself, perhaps before a window could be seen,
        // so only the other rows wait for one.
        if (c.pressShutter) {
            QDialog *window = test::waitForCaptureWindow();
            ASSERT_NE(window, nullptr);
            QTest::keyClick(window, Qt::Key_Return);
        }
        ASSERT_TRUE(CameraChannelHarness::answered(reply));
        expectError(*reply, u"CAMERA_FAILED"_s, c.message);
        EXPECT_EQ(DesktopCameraChannel::activeSession(), nullptr);
        QCoreApplication::processEvents();
        EXPECT_EQ(reply->count, 1);
    }
}

TEST(CameraCaptureWindow, OneCameraHasNoMenuAndShowsTheLiveImage)
{
    test::installFakeCameras(cameras(1));
    CameraChannelHarness channel;
    auto reply = channel.call(u"capture"_s);
    QDialog *window = test::waitForCaptureWindow();
    ASSERT_NE(window, nullptr);

    EXPECT_EQ(window->windowTitle(), S::current().cameraCaptureTitle());
    EXPECT_EQ(window->size(), QSize(720, 560));
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    EXPECT_EQ(window->findChild<QComboBox *>(), nullptr);
    EXPECT_EQ(button(window, "camera-cancel-button")->text(), S::current().commonCancel());
    EXPECT_EQ(button(window, "camera-shutter-button")->text(), S::current().cameraShutter());
    // Relative to the button's parent: 612 + 88 = 700, which ends 20 pixels short of the window's
    // width of 720.
    EXPECT_EQ(button(window, "camera-shutter-button")->geometry(), QRect(612, 16, 88, 32));

    auto *preview = window->findChild<CameraPreviewView *>(u"camera-preview-view"_s);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->geometry(), QRect(0, 0, 720, 496));
    QImage frame(64, 48, QImage::Format_RGB32);
    frame.fill(Qt::red);
    auto *source = qobject_cast<test::FakeFrameSource *>(DesktopCameraChannel::activeSession()->session());
    ASSERT_NE(source, nullptr);
    source->showFrame(frame);
    EXPECT_EQ(preview->frame(), frame);
    // The whole frame, aspect kept: a 4:3 image in the 720 x 496 view has bars left and right.
    const QImage shown = preview->grab().toImage();
    // At the full height of 496 the image is 496 * 4 / 3 = 661 wide, leaving bars of about 29
    // pixels: x = 360 is in the image, x = 5 in the left bar.
    EXPECT_EQ(shown.pixelColor(360, 248), QColor(Qt::red));
    EXPECT_EQ(shown.pixelColor(5, 248), QColor(Qt::black));
}

TEST(CameraCaptureWindow, TwoCamerasOfferAMenuThatSwitchesWithoutClosing)
{
    auto script = cameras(2);
    test::installFakeCameras(script);
    CameraChannelHarness channel;
    auto reply = channel.call(u"capture"_s);
    QDialog *window = test::waitForCaptureWindow();
    ASSERT_NE(window, nullptr);

    auto *picker = window->findChild<QComboBox *>(u"camera-device-picker"_s);
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->count(), 2);
    EXPECT_EQ(picker->itemText(0), u"Fake Camera 0"_s);
    EXPECT_EQ(picker->itemText(1), u"Fake Camera 1"_s);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(script->opened, (QList<QByteArray> {"fake-camera-0"}));

    picker->setFocus();
    // Key_Down on a closed combo box moves to the next entry without opening the list, so this one
    // key is the whole switch.
    QTest::keyClick(picker, Qt::Key_Down);
    EXPECT_EQ(picker->currentIndex(), 1);
    EXPECT_EQ(script->opened, (QList<QByteArray> {"fake-camera-0", "fake-camera-1"}));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(reply->count, 0);
    // The switch is a second open with no stop in between.
    EXPECT_EQ(script->stops, 0);
}

TEST(CameraCaptureWindow, IsASheetOnAVisibleWindowAndFreeWithoutOne)
{
    test::installFakeCameras(cameras(1));
    CameraChannelHarness channel;
    {
        // No window of the application is visible yet, so the dialog has no parent. It is closed
        // and answered before the next part, which needs a free slot.
        auto reply = channel.call(u"capture"_s);
        QDialog *window = test::waitForCaptureWindow();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->parentWidget(), nullptr);
        EXPECT_TRUE(window->isWindow());
        window->close();
        ASSERT_TRUE(CameraChannelHarness::answered(reply));
    }
    QWidget main;
    main.resize(900, 700);
    main.show();
    auto reply = channel.call(u"capture"_s);
    QDialog *window = test::waitForCaptureWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->parentWidget(), &main);
    EXPECT_TRUE(window->isWindow());
    EXPECT_EQ(window->windowModality(), Qt::WindowModal);
    window->close();
    ASSERT_TRUE(CameraChannelHarness::answered(reply));
    EXPECT_TRUE(reply->result.isSuccess());
}

// Drives the controller without the channel, which would have refused an empty device list
// earlier. It stands for cameras that vanish between that check and present().
TEST(CameraCaptureController, CamerasGoneAtShowingFailWithoutAWindow)
{
    auto script = cameras(0);
    test::installFakeCameras(script);
    std::vector<CaptureOutcome> outcomes;
    // outcomes is declared before the controller because the callback holds a reference to it
    // until the controller is gone.
    CameraCaptureController controller(
        CaptureOptions {}, [&](CaptureOutcome outcome) { outcomes.push_back(outcome); },
        std::make_unique<test::FakeFrameSource>(script));
    controller.present();
    // Checked with no wait: the failure must be reported within present() itself.
    ASSERT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(outcomes.front(), CaptureOutcome::failed(S::current().cameraNoneFound()));
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_TRUE(script->opened.isEmpty());
    // A finished controller does not start again.
    script->devices = {test::fakeCamera(0)};
    // A camera is available again, so only the finished state keeps present() from opening it and
    // handleCancel() from reporting a second outcome.
    controller.present();
    controller.handleCancel();
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_EQ(controller.window(), nullptr);
}

} // namespace
} // namespace nolk
