/*
 * Runs one photo capture in its own window and reports the outcome through a completion callback.
 * present() lists the cameras, builds the window, opens the first camera and only then shows the
 * window. Frames go from the session straight to the preview; the shutter asks the session for a
 * photo, which returns through photoDelivered and is encoded on a worker. Success, failure and
 * cancelling all meet in finish(), where m_isFinished lets only the first outcome through.
 * m_photoPending is set from the shutter press until the photo has been written or has failed.
 */
#include "host/camera/camera_capture_controller.h"

#include "app/generated/l10n/l10n.h"
#include "host/camera/camera_log_tag.h"
#include "host/camera/camera_photo_encoder.h"
#include "host/camera/camera_preview_view.h"
#include "host/camera/desktop_camera_channel.h"
#include "runtime/log/log.h"
#include "runtime/paths/standard_paths.h"
#include "runtime/ui/window_manager.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QFutureWatcher>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QPushButton>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QSize kWindowSize(720, 560);
constexpr QRect kPreviewFrame(0, 0, 720, 496);
// The bar starts where the preview ends, and 496 + 64 fills the window's height of 560. Change
// these together with the window size, which is fixed.
constexpr QRect kBottomBarFrame(0, 496, 720, 64);
// Inside the bottom bar.
constexpr QRect kCancelFrame(20, 16, 88, 32);
constexpr QRect kShutterFrame(612, 16, 88, 32);
// Starts 16 after Cancel's right edge (20 + 88 + 16 = 124). It is 4 taller than the buttons and
// starts 2 higher, so their centres line up at 32.
constexpr QRect kDevicePickerFrame(124, 14, 240, 36);

// The main window when it is on screen, else the first window that is.
QWidget *sheetParent(const QWidget *except)
{
    // The capture window is a top-level widget too, so it is passed as the exception to keep it
    // from becoming its own parent.
    QWidget *main = WindowManager::instance().window();
    if (main && main != except && main->isVisible())
        return main;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window != except && window->isWindow() && window->isVisible())
            return window;
    }
    return nullptr;
}

} // namespace

CameraCaptureController::CameraCaptureController(CaptureOptions options, Completion completion,
                                                 std::unique_ptr<CameraFrameSource> session, QObject *parent)
    : QObject(parent)
    , m_options(options)
    , m_completion(std::move(completion))
    , m_session(std::move(session))
{
    Q_ASSERT(m_session);
    // The signals are connected here, before present() opens any camera, so that a failure
    // reported during opening is not lost.
    connect(m_session.get(), &CameraFrameSource::openFailed, this, [this](const QString &description) {
        finish(CaptureOutcome::failed(S::current().cameraOpenFailedWith(description)));
    });
    connect(m_session.get(), &CameraFrameSource::photoCaptured, this, &CameraCaptureController::photoDelivered);
    connect(m_session.get(), &CameraFrameSource::photoFailed, this, &CameraCaptureController::photoFailed);
}

CameraCaptureController::~CameraCaptureController()
{
    // Deleting the controller in mid-capture takes the window down but does not call the
    // completion; only finish() does that.
    closeWindow();
}

QDialog *CameraCaptureController::window() const
{
    // Null before present() and again after closeWindow().
    return m_window;
}

CameraPreviewView *CameraCaptureController::previewView() const
{
    return m_previewView;
}

QPushButton *CameraCaptureController::shutterButton() const
{
    return m_shutterButton;
}

QComboBox *CameraCaptureController::devicePicker() const
{
    return m_devicePicker;
}

void CameraCaptureController::present()
{
    // A second call does nothing, whether the window is still up or the capture has ended.
    if (m_isFinished || m_window)
        return;
    // The list is kept because the picker's indexes refer to it.
    m_devices = DesktopCameraChannel::availableDevices();
    if (m_devices.isEmpty()) {
        finish(CaptureOutcome::failed(S::current().cameraNoneFound()));
        return;
    }
    buildWindow();
    // The first camera matches the picker's starting index 0.
    configureSession(m_devices.first());
    // Opening the camera may already have failed and closed the window.
    if (m_window)
        attachWindow();
}

void CameraCaptureController::buildWindow()
{
    // The window starts without a parent; attachWindow() looks for one just before showing it.
    // CustomizeWindowHint drops the default decorations, leaving the title and the close button
    // named here.
    auto *window
        = new QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    window->setObjectName(u"camera-capture-window"_s);
    window->setWindowTitle(S::current().cameraCaptureTitle());
    window->setFixedSize(kWindowSize);
    window->setSizeGripEnabled(false);

    auto *preview = new CameraPreviewView(window);
    preview->setGeometry(kPreviewFrame);
    // Frames bypass the controller, so closeWindow() has to cut this connection separately from
    // its own.
    connect(m_session.get(), &CameraFrameSource::frameArrived, preview, &CameraPreviewView::setFrame);

    auto *bar = new QWidget(window);
    bar->setObjectName(u"camera-bottom-bar"_s);
    bar->setGeometry(kBottomBarFrame);

    auto *cancel = new QPushButton(S::current().commonCancel(), bar);
    cancel->setObjectName(u"camera-cancel-button"_s);
    cancel->setGeometry(kCancelFrame);
    // Return belongs to the shutter whichever button has the focus.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &CameraCaptureController::handleCancel);

    auto *shutter = new QPushButton(S::current().cameraShutter(), bar);
    shutter->setObjectName(u"camera-shutter-button"_s);
    shutter->setGeometry(kShutterFrame);
    shutter->setAutoDefault(false);
    shutter->setDefault(true);
    connect(shutter, &QPushButton::clicked, this, &CameraCaptureController::handleShutter);

    if (m_devices.size() >= 2) {
        auto *picker = new QComboBox(bar);
        picker->setObjectName(u"camera-device-picker"_s);
        picker->setGeometry(kDevicePickerFrame);
        for (const CameraDeviceInfo &device : std::as_const(m_devices))
            picker->addItem(device.name);
        picker->setCurrentIndex(0);
        // Connected only after the picker is filled, because adding the first item already changes
        // the current index and would open the camera a first time from here.
        connect(picker, &QComboBox::currentIndexChanged, this, &CameraCaptureController::handleDeviceChanged);
        m_devicePicker = picker;
    }

    // Escape and the close button both reject the dialog.
    connect(window, &QDialog::rejected, this, &CameraCaptureController::windowWillClose);
    // A parent window that goes takes its sheet with it.
    connect(window, &QObject::destroyed, this, [this] {
        // The guarded m_window is already null when destroyed is emitted, so finish() stops the
        // camera and reports, and closeWindow() returns at once.
        if (!m_isFinished)
            finish(CaptureOutcome::cancelled());
    });

    // The window owns these widgets through Qt's parent links. The members are guarded pointers
    // that turn null when it is deleted.
    m_window = window;
    m_previewView = preview;
    m_shutterButton = shutter;
}

void CameraCaptureController::attachWindow()
{
    if (QWidget *parent = sheetParent(m_window)) {
        // Passing the flags keeps the dialog a window of its own; setParent() without them would
        // embed it in the parent. Changing the parent also hides a widget, so show() comes last.
        m_window->setParent(parent, m_window->windowFlags());
        // Must be set before show(), since a change of modality has no effect on a visible window.
        m_window->setWindowModality(Qt::WindowModal);
        m_window->show();
        return;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void CameraCaptureController::handleCancel()
{
    finish(CaptureOutcome::cancelled());
}

void CameraCaptureController::windowWillClose()
{
    if (!m_isFinished)
        finish(CaptureOutcome::cancelled());
}

void CameraCaptureController::handleShutter()
{
    if (m_isFinished || m_photoPending)
        return;
    setShutterEnabled(false);
    // A press before the camera is running ends the whole capture with an error; it does not wait
    // for the camera.
    if (!m_session->isRunning()) {
        setShutterEnabled(true);
        finish(CaptureOutcome::failed(S::current().cameraNotReady()));
        return;
    }
    // Set before the request, because a session that answers at once would otherwise have its
    // photo dropped by the test in photoDelivered.
    m_photoPending = true;
    m_session->capturePhoto();
}

void CameraCaptureController::handleDeviceChanged(int index)
{
    // A combo box reports -1 when nothing is selected.
    if (m_isFinished || index < 0 || index >= m_devices.size())
        return;
    configureSession(m_devices.at(index));
}

// Serves both the first camera and each later switch. A failure arrives through the openFailed
// signal, not as a return value.
void CameraCaptureController::configureSession(const CameraDeviceInfo &device)
{
    m_session->open(device);
}

void CameraCaptureController::photoDelivered(const QImage &photo)
{
    // A photo counts only while a shutter press is waiting for it; one that arrives after
    // cancelling is ignored.
    if (m_isFinished || !m_photoPending)
        return;
    if (photo.isNull()) {
        m_photoPending = false;
        setShutterEnabled(true);
        finish(CaptureOutcome::failed(S::current().cameraCaptureNoPhotoData()));
        return;
    }
    // Scaling, encoding and writing run on a worker; the window stays responsive.
    const CaptureOptions options = m_options;
    const QString folder = StandardPaths::privateTemp();
    // The watcher is a child of the controller, so if the controller goes first the handler below
    // no longer runs.
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        const std::optional<QString> path = watcher->result();
        watcher->deleteLater();
        // The user may have cancelled while the file was being written. finish() then ignores this
        // result, and setShutterEnabled copes with a button that is gone.
        m_photoPending = false;
        setShutterEnabled(true);
        if (path)
            finish(CaptureOutcome::captured(*path));
        else
            finish(CaptureOutcome::failed(S::current().cameraCaptureEncodeFailed()));
    });
    // Set after the finished signal is connected, so that a quick worker cannot end unnoticed. The
    // worker holds its own copies of photo, options and folder and never touches the controller.
    watcher->setFuture(
        QtConcurrent::run([photo, options, folder] { return CameraPhotoEncoder::writeJPEG(photo, options, folder); }));
}

void CameraCaptureController::photoFailed(const QString &description)
{
    if (m_isFinished || !m_photoPending)
        return;
    m_photoPending = false;
    setShutterEnabled(true);
    finish(CaptureOutcome::failed(S::current().cameraCaptureFailedWith(description)));
}

void CameraCaptureController::setShutterEnabled(bool enabled)
{
    // The button is null before the window is built and after it is deleted.
    if (m_shutterButton)
        m_shutterButton->setEnabled(enabled);
}

void CameraCaptureController::stopSession()
{
    m_session->stop();
}

void CameraCaptureController::closeWindow()
{
    if (!m_window)
        return;
    // The member is emptied first, so a nested call finds no window and returns.
    QPointer<QDialog> window = std::exchange(m_window, nullptr);
    // Closing it from here reports nothing.
    disconnect(window, nullptr, this, nullptr);
    // The preview lives on until the deferred deletion below, so frames are cut off from it here
    // before it is cleared.
    disconnect(m_session.get(), &CameraFrameSource::frameArrived, nullptr, nullptr);
    if (m_previewView)
        m_previewView->clear();
    window->hide();
    // Deletion is deferred because this can run inside a click on one of the window's own buttons,
    // which must outlive its signal.
    window->deleteLater();
}

void CameraCaptureController::finish(CaptureOutcome outcome)
{
    if (m_isFinished)
        return;
    // Set before stopping and closing, so that a signal raised by either finds the capture already
    // finished and reports nothing more.
    m_isFinished = true;
    stopSession();
    closeWindow();
    if (outcome.kind == CaptureOutcome::Kind::failed)
        Log::warning(kDesktopCameraLogTag, u"capture failed: "_s + outcome.text);
    // The callback is taken out of the member before it runs, so a call back into the controller
    // cannot trigger it again. The outcome is moved only here, after the log has read its text.
    if (m_completion)
        std::exchange(m_completion, {})(std::move(outcome));
}

} // namespace nolk
