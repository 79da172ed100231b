/*
 * Plays a camera and its permission prompt from a script shared with the test. The script says how
 * opening, photos and the prompt turn out, and counts what was asked for. Results are sent on a
 * later turn of the event loop or held until the test releases them.
 */
#include "tests/integration/host/fake_camera_backend.h"

#include "host/camera/desktop_camera_channel.h"

#include <QtCore/QMetaObject>

#include <qcoro/qcorosignal.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

FakeFrameSource::FakeFrameSource(std::shared_ptr<FakeCameraScript> script)
    : m_script(std::move(script))
{
}

void FakeFrameSource::open(const CameraDeviceInfo &device)
{
    // Recorded before the error check, so failed attempts count too.
    m_script->opened.append(device.id);
    if (!m_script->openError.isEmpty()) {
        // As a real camera: the failure comes on a later turn.
        QMetaObject::invokeMethod(
            this, [this] { Q_EMIT openFailed(m_script->openError); }, Qt::QueuedConnection);
        return;
    }
    m_running = m_script->runs;
}

void FakeFrameSource::stop()
{
    ++m_script->stops;
    m_running = false;
}

void FakeFrameSource::capturePhoto()
{
    ++m_script->photoRequests;
    // A held photo waits until deliverPhoto() is called directly.
    if (!m_script->holdPhoto)
        QMetaObject::invokeMethod(
            this, [this] { deliverPhoto(); }, Qt::QueuedConnection);
}

void FakeFrameSource::deliverPhoto()
{
    // The script is read at delivery, so a test can still change the outcome after the request.
    if (!m_script->photoError.isEmpty())
        Q_EMIT photoFailed(m_script->photoError);
    else
        Q_EMIT photoCaptured(m_script->photo);
}

FakeCameraBackend::FakeCameraBackend(std::shared_ptr<FakeCameraScript> script)
    : m_script(std::move(script))
{
}

QCoro::Task<bool> FakeCameraBackend::requestAccess()
{
    ++m_script->prompts;
    if (m_script->promptAnswer)
        co_return *m_script->promptAnswer;
    // The prompt stays open until the test answers it.
    std::shared_ptr<Prompt> prompt = std::make_shared<Prompt>();
    // The coroutine keeps its own share of the prompt, which therefore outlives the member being
    // cleared.
    m_prompt = prompt;
    co_await qCoro(&prompt->answered, &SignalLatch::fired);
    co_return prompt->granted;
}

void FakeCameraBackend::answerPrompt(bool granted)
{
    if (!m_prompt)
        return;
    // Cleared before firing, so a second answer does nothing and a prompt opened by the resumed
    // code is not lost.
    const std::shared_ptr<Prompt> prompt = std::exchange(m_prompt, nullptr);
    prompt->granted = granted;
    prompt->answered.fire();
}

std::unique_ptr<CameraFrameSource> FakeCameraBackend::createFrameSource()
{
    ++m_script->sourcesCreated;
    auto source = std::make_unique<FakeFrameSource>(m_script);
    // Not owned: valid only while the caller keeps the source.
    m_lastSource = source.get();
    return source;
}

std::shared_ptr<FakeCameraBackend> installFakeCameras(std::shared_ptr<FakeCameraScript> script)
{
    auto backend = std::make_shared<FakeCameraBackend>(std::move(script));
    DesktopCameraChannel::setBackendForTesting(backend);
    return backend;
}

CameraDeviceInfo fakeCamera(int index)
{
    return {"fake-camera-"_ba + QByteArray::number(index), u"Fake Camera "_s + QString::number(index)};
}

} // namespace nolk::test
