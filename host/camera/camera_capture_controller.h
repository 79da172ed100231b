#pragma once

#include "host/camera/camera_capture_options.h"
#include "host/camera/camera_frame_source.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

class QComboBox;
class QDialog;
class QImage;
class QPushButton;

namespace nolk {

class CameraPreviewView;

// Runs one capture: the window with the live image, the camera menu, the
// shutter and Cancel, and the photo written as JPEG. Reports exactly one
// outcome; never reused.
class CameraCaptureController final : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(CaptureOutcome outcome)>;

    // The window is made by present(), not here.
    CameraCaptureController(CaptureOptions options, Completion completion, std::unique_ptr<CameraFrameSource> session,
                            QObject *parent = nullptr);
    ~CameraCaptureController() override;

    // Finds the cameras, shows the window (a sheet on the main window when
    // one is visible) and starts the first camera.
    void present();

    void handleCancel();
    void handleShutter();
    void handleDeviceChanged(int index);

    const CaptureOptions &options() const { return m_options; }
    bool isFinished() const { return m_isFinished; }
    const QList<CameraDeviceInfo> &devices() const { return m_devices; }
    CameraFrameSource *session() const { return m_session.get(); }
    QDialog *window() const;
    CameraPreviewView *previewView() const;
    QPushButton *shutterButton() const;
    // Only with two or more cameras.
    QComboBox *devicePicker() const;

private:
    void buildWindow();
    void attachWindow();
    void windowWillClose();
    void configureSession(const CameraDeviceInfo &device);
    void photoDelivered(const QImage &photo);
    void photoFailed(const QString &description);
    void stopSession();
    void closeWindow();
    void finish(CaptureOutcome outcome);
    void setShutterEnabled(bool enabled);

    CaptureOptions m_options;
    Completion m_completion;
    std::unique_ptr<CameraFrameSource> m_session;
    QPointer<QDialog> m_window;
    QPointer<CameraPreviewView> m_previewView;
    QPointer<QPushButton> m_shutterButton;
    QPointer<QComboBox> m_devicePicker;
    QList<CameraDeviceInfo> m_devices;
    bool m_photoPending = false;
    bool m_isFinished = false;
};

} // namespace nolk
