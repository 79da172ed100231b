#pragma once

#include "host/camera/camera_frame_source.h"
#include "runtime/async/signal_latch.h"

#include <QtCore/QPointer>
#include <QtGui/QImage>

#include <memory>
#include <optional>

namespace nolk::test {

// What the fake cameras do, and what was asked of them.
struct FakeCameraScript {
    QList<CameraDeviceInfo> devices;
    CameraAuthorization authorization = CameraAuthorization::authorized;
    // The user's answer to the permission prompt; none keeps the prompt open.
    std::optional<bool> promptAnswer = true;

    QString openError; // set: opening a camera fails with it
    bool runs = true; // false: the camera opens but never delivers
    QImage photo; // what the shutter takes; a null image holds no data
    QString photoError; // set: the photo fails with it
    bool holdPhoto = false; // true: the photo waits for deliverPhoto()

    // Filled by the fakes.
    QList<QByteArray> opened;
    int sourcesCreated = 0;
    int prompts = 0;
    int photoRequests = 0;
    int stops = 0;
};

class FakeFrameSource final : public CameraFrameSource {
    Q_OBJECT
public:
    explicit FakeFrameSource(std::shared_ptr<FakeCameraScript> script);

    void open(const CameraDeviceInfo &device) override;
    void stop() override;
    bool isRunning() const override { return m_running; }
    void capturePhoto() override;

    // Answers the photo asked for with the script's photo or error.
    void deliverPhoto();
    void showFrame(const QImage &frame) { Q_EMIT frameArrived(frame); }

private:
    std::shared_ptr<FakeCameraScript> m_script;
    bool m_running = false;
};

// The camera backend over the script. No camera exists on the test machines.
class FakeCameraBackend final : public CameraBackend {
public:
    explicit FakeCameraBackend(std::shared_ptr<FakeCameraScript> script);

    QList<CameraDeviceInfo> availableDevices() const override { return m_script->devices; }
    CameraAuthorization authorizationStatus() const override { return m_script->authorization; }
    [[nodiscard]] QCoro::Task<bool> requestAccess() override;
    std::unique_ptr<CameraFrameSource> createFrameSource() override;

    // Answers an open permission prompt.
    void answerPrompt(bool granted);
    // The latest session made, while it exists.
    FakeFrameSource *lastSource() const { return m_lastSource; }

private:
    std::shared_ptr<FakeCameraScript> m_script;
    struct Prompt {
        SignalLatch answered;
        bool granted = false;
    };
    std::shared_ptr<Prompt> m_prompt;
    QPointer<FakeFrameSource> m_lastSource;
};

// Installs a fake backend for this test and returns it.
std::shared_ptr<FakeCameraBackend> installFakeCameras(std::shared_ptr<FakeCameraScript> script);

CameraDeviceInfo fakeCamera(int index);

} // namespace nolk::test
