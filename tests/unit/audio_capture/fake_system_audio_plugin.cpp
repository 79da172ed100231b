/*
 * Plays the platform end of the system-audio channels for the recorder tests. Each method call is
 * recorded, held back for its scripted delay, then answered by the script, the fixed answers or
 * the built-in capture, in that order. Only the built-in startCapture and stopCapture change
 * `capturing` and run the timer, whose ticks send chunks through the sink that the last listen
 * brought.
 */
#include "tests/unit/audio_capture/fake_system_audio_plugin.h"

#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "runtime/async/sleep.h"
#include "tests/support/fake_audio_recorder.h"

#include <QtCore/QPointer>

using namespace Qt::StringLiterals;

namespace nolk::test {

FakeSystemAudioPlugin::FakeSystemAudioPlugin()
    : m_methods(kSystemAudioChannel.toString(), BinaryMessenger::platform())
    , m_stream(kSystemAudioStreamChannel.toString(), BinaryMessenger::platform())
{
    m_methods.setMethodCallHandler([this](MethodCall call) { return handle(std::move(call)); });
    m_stream.setStreamHandler(StreamHandler {
        .onListen = [this](const QVariant &, EventSink sink) -> std::optional<MethodError> {
            m_sink = std::move(sink);
            listening = true;
            return std::nullopt;
        },
        .onCancel = [this](const QVariant &) -> std::optional<MethodError> {
            m_sink = EventSink {};
            listening = false;
            return std::nullopt;
        },
    });
    connect(&m_timer, &Timer::timeout, this, &FakeSystemAudioPlugin::sendChunk);
}

FakeSystemAudioPlugin::~FakeSystemAudioPlugin()
{
    // Both handlers hold a pointer to this object and are registered with the platform messenger,
    // so they are taken off before it goes.
    m_methods.setMethodCallHandler({});
    m_stream.setStreamHandler(StreamHandler {});
}

QCoro::Task<MethodResult> FakeSystemAudioPlugin::handle(MethodCall call)
{
    const QPointer<FakeSystemAudioPlugin> self(this);
    const QString method = call.method;
    methods.append(method);
    const auto delay = delays.find(method);
    if (delay != delays.end() && delay->second > std::chrono::milliseconds(0)) {
        // The fake may be destroyed during this wait, so nothing of it is touched until the
        // QPointer has been checked. `capturing` changes only after the delay, which is how a late
        // native start is played.
        QCoro::Task<> waiting = sleepFor(delay->second);
        co_await std::move(waiting);
        if (!self)
            co_return MethodResult::notImplemented();
    }
    if (script) {
        if (std::optional<MethodResult> scripted = script(call))
            co_return *scripted;
    }
    const auto answer = answers.find(method);
    if (answer != answers.end()) {
        const MethodResult scripted = answer->second;
        co_return scripted;
    }
    if (method == u"getAvailableBackends")
        co_return MethodResult::success(QVariantList {u"pulseMonitor"_s});
    if (method == u"getCaptureBackend")
        co_return MethodResult::success(capturing ? u"pulseMonitor"_s : u"none"_s);
    if (method == u"startCapture") {
        if (capturing)
            co_return MethodResult::error(u"ALREADY_CAPTURING"_s, u"System audio capture already in progress"_s);
        capturing = true;
        m_timer.setInterval(chunkInterval);
        m_timer.start();
        co_return MethodResult::success(true);
    }
    if (method == u"stopCapture") {
        if (!capturing)
            co_return MethodResult::error(u"NOT_CAPTURING"_s, u"System audio capture is not running"_s);
        capturing = false;
        m_timer.stop();
        co_return MethodResult::success(true);
    }
    co_return MethodResult::success(QVariant());
}

void FakeSystemAudioPlugin::sendChunk()
{
    if (!oddEvents.isEmpty()) {
        m_sink.success(oddEvents.takeFirst());
        return;
    }
    // The first argument is the number of samples sent so far, at two bytes each: after three
    // chunks of 640 bytes, 960. An odd event takes a chunk's place and does not count.
    m_sink.success(fakeAudioTone(chunksSent * (chunkBytes / 2), chunkBytes, 440.0, 4000));
    ++chunksSent;
}

} // namespace nolk::test
