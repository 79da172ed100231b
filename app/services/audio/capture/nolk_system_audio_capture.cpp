/*
 * Drives the platform's system-audio plug-in over a method channel and turns its answers and PCM
 * events into typed results and Qt signals. startCapture waits until the plug-in answers, attaches
 * the PCM stream, starts the native capture and asks for its backend; a failure after the attach
 * undoes what was begun. stopCapture ends the native capture, then detaches the stream and clears
 * the state. The coroutines share their flags across suspension points, so code that resumes
 * checks a Guard before it touches a member, and a start compares stop generations to learn that a
 * stop came in between.
 */
#include "app/services/audio/capture/nolk_system_audio_capture.h"

#include "nolk_system_audio/nolk_system_audio_channels.h"
#include "runtime/async/guard.h"
#include "runtime/async/sleep.h"
#include "runtime/clock/clock.h"
#include "runtime/log/log.h"

#include <QtCore/QMetaType>
#include <QtCore/QMutex>
#include <QtCore/QSet>

using namespace Qt::StringLiterals;

namespace nolk {

// Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
inline namespace nolk_system_audio_capture_internal {

constexpr auto kNolkSystemAudioCaptureTag = u"NolkSystemAudioCapture";

// ensureNativeReady yields just a bool, so startCapture has no failed answer to quote. This fixed
// text has the same form as the one invokeMethod builds.
const QString kMissingPluginMessage
    = u"No implementation found for method getCaptureBackend on channel com.tarvex.nolk_desktop/system_audio"_s;

// Each unknown name once per process: a plug-in newer than this client says it at every query.
void logUnknownBackendOnce(const QString &name)
{
    static QMutex mutex;
    static QSet<QString> logged;
    {
        // The lock covers the check and the insert together, so two threads with the same new name
        // cannot both log it. It is released before the log write.
        const QMutexLocker locker(&mutex);
        if (logged.contains(name))
            return;
        logged.insert(name);
    }
    Log::warning(kNolkSystemAudioCaptureTag, u"unknown system-audio backend \""_s + name + u"\" ignored"_s);
}

} // namespace nolk_system_audio_capture_internal

QString nolkSystemAudioBackendPreferenceName(NolkSystemAudioBackendPreference preference)
{
    // There is no default label, so a compiler can warn about an enumerator left out here. The
    // return after the switch serves automatic and a value outside the enumeration.
    switch (preference) {
    case NolkSystemAudioBackendPreference::coreAudioTap: return u"coreAudioTap"_s;
    case NolkSystemAudioBackendPreference::screenCaptureKit: return u"screenCaptureKit"_s;
    case NolkSystemAudioBackendPreference::automatic: break;
    }
    return u"auto"_s;
}

QVariantMap NolkSystemAudioConfig::toMap() const
{
    // Widened to qint64, so the variants hold 64-bit integers and not int. The default config
    // becomes sampleRate 16000, channels 1, preferredBackend "auto".
    return {{u"sampleRate"_s, qint64(sampleRate)},
            {u"channels"_s, qint64(channels)},
            {u"preferredBackend"_s, nolkSystemAudioBackendPreferenceName(preferredBackend)}};
}

QString nolkSystemAudioBackendName(NolkSystemAudioBackend backend)
{
    switch (backend) {
    case NolkSystemAudioBackend::coreAudioTap: return u"coreAudioTap"_s;
    case NolkSystemAudioBackend::screenCaptureKit: return u"screenCaptureKit"_s;
    case NolkSystemAudioBackend::wasapiLoopback: return u"wasapiLoopback"_s;
    case NolkSystemAudioBackend::pulseMonitor: return u"pulseMonitor"_s;
    case NolkSystemAudioBackend::none: break;
    }
    return u"none"_s;
}

NolkSystemAudioBackend nolkSystemAudioBackendFrom(const QString &text)
{
    // Searches the names of nolkSystemAudioBackendName, so both directions share one spelling. A
    // new backend has to join this list too, or its name reads as none. The text "none" and an
    // unknown text give the same value; a caller that must tell them apart has to look at the
    // text.
    for (NolkSystemAudioBackend backend :
         {NolkSystemAudioBackend::coreAudioTap, NolkSystemAudioBackend::screenCaptureKit,
          NolkSystemAudioBackend::wasapiLoopback, NolkSystemAudioBackend::pulseMonitor}) {
        if (nolkSystemAudioBackendName(backend) == text)
            return backend;
    }
    return NolkSystemAudioBackend::none;
}

NolkSystemAudioPermissionOutcome NolkSystemAudioPermissionOutcome::fromPlatform(const QVariant &answer)
{
    if (answer.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = answer.toMap();
        // The type is tested first because QVariant::toBool also converts numbers and strings: a
        // "granted" of 1 or "true" counts as false here. A missing key gives an invalid variant
        // and so false as well.
        const auto isTrue = [&map](const QString &key) {
            const QVariant entry = map.value(key);
            return entry.typeId() == QMetaType::Bool && entry.toBool();
        };
        return {isTrue(u"granted"_s), isTrue(u"invokedSystemPrompt"_s)};
    }
    // A bare bool says nothing about a prompt, so invokedSystemPrompt stays false.
    if (answer.typeId() == QMetaType::Bool)
        return {answer.toBool(), false};
    return {};
}

NolkSystemAudioException NolkSystemAudioException::fromPlatform(const MethodError &error)
{
    return {error.code, error.message.isEmpty() ? u"system audio capture failed"_s : error.message, error.details};
}

QString NolkSystemAudioException::diagnosticMessage() const
{
    // From here to NOT_CAPTURING the fixed text wins and the plug-in's own message is not shown.
    if (code == u"UNSUPPORTED_OS")
        return u"System audio requires macOS 13.0+"_s;
    if (code == u"UNSUPPORTED_BACKEND")
        return u"Selected system audio backend is unsupported"_s;
    if (code == u"NO_SCREEN_PERMISSION")
        return u"Screen / system audio recording permission not granted"_s;
    if (code == u"NO_AUDIO_CAPTURE_PERMISSION")
        return u"System audio recording permission not granted"_s;
    if (code == u"ALREADY_CAPTURING")
        return u"System audio capture already in progress"_s;
    if (code == u"NOT_CAPTURING")
        return u"System audio capture is not running"_s;
    // This code covers many causes, so the message is preferred. The fallback serves exceptions
    // built directly with an empty message, as fromPlatform fills in a text of its own.
    if (code == u"CAPTURE_ERROR")
        return message.isEmpty() ? u"System audio capture failed"_s : message;
    // A code not listed above shows its message or, without one, the code itself: code X gives
    // "System audio capture error (X)".
    return message.isEmpty() ? u"System audio capture error ("_s + code + u')' : message;
}

QString NolkSystemAudioException::toString() const
{
    return u"NolkSystemAudioException("_s + code + u"): "_s + diagnosticMessage();
}

NolkSystemAudioError NolkSystemAudioError::plugin(NolkSystemAudioException exception)
{
    return {Kind::plugin, std::move(exception), {}};
}

NolkSystemAudioError NolkSystemAudioError::missingPlugin(QString text)
{
    return {Kind::missingPlugin, {}, std::move(text)};
}

NolkSystemAudioError NolkSystemAudioError::other(QString text)
{
    return {Kind::other, {}, std::move(text)};
}

QString NolkSystemAudioError::toString() const
{
    switch (kind) {
    case Kind::plugin: return exception.toString();
    case Kind::missingPlugin: return u"MissingPluginException("_s + text + u')';
    case Kind::other: break;
    }
    return text;
}

NolkSystemAudioCapture::NolkSystemAudioCapture(QObject *parent)
    : QObject(parent)
    , m_methods(kSystemAudioChannel.toString())
    , m_stream(kSystemAudioStreamChannel.toString())
{
}

NolkSystemAudioCapture::~NolkSystemAudioCapture() = default;

// Folds the three outcomes of a channel call into one result: a value, a plug-in error or a
// missing plug-in. The method name is taken by value so that it lives in the coroutine frame and
// can still be quoted after the suspension.
QCoro::Task<NolkSystemAudioResult<QVariant>> NolkSystemAudioCapture::invokeMethod(QString method, QVariant arguments)
{
    // Nothing of this object is touched after the call: the caller may be gone by then.
    const QString channel = m_methods.name();
    QCoro::Task<MethodResult> calling = m_methods.invokeMethod(method, std::move(arguments));
    const MethodResult result = co_await std::move(calling);
    if (result.isSuccess())
        co_return result.value();
    if (result.isError())
        co_return NolkSystemAudioError::plugin(NolkSystemAudioException::fromPlatform(result.error()));
    co_return NolkSystemAudioError::missingPlugin(u"No implementation found for method "_s + method + u" on channel "_s
                                                  + channel);
}

// Probes with getCaptureBackend until something answers, and ignores what the answer says. Only
// the not-implemented outcome is retried, every 50 ms up to the 3000 ms deadline, so about 60
// attempts at most.
QCoro::Task<bool> NolkSystemAudioCapture::ensureNativeReady()
{
    const Guard guard(this);
    // A monotonic clock, so that a change of the system time neither shortens nor stretches the
    // wait.
    const std::chrono::milliseconds deadline = Clock::current().monotonic() + kReadyDeadline;
    int attempts = 0;
    for (;;) {
        ++attempts;
        QCoro::Task<MethodResult> calling = m_methods.invokeMethod(u"getCaptureBackend"_s);
        const MethodResult result = co_await std::move(calling);
        if (!guard)
            co_return false;
        if (result.isSuccess()) {
            if (attempts > 1)
                Log::info(kNolkSystemAudioCaptureTag,
                          u"native ready after "_s + QString::number(attempts) + u" attempts"_s);
            co_return true;
        }
        // An error answer: the plug-in is there.
        if (result.isError())
            co_return true;
        // Tested after the call, so at least one attempt is made, and an answer that comes in
        // after the deadline still counts as ready.
        if (Clock::current().monotonic() >= deadline) {
            Log::warning(kNolkSystemAudioCaptureTag,
                         u"native not ready after "_s + QString::number(kReadyDeadline.count()) + u"ms ("_s
                             + QString::number(attempts) + u" attempts)"_s);
            co_return false;
        }
        QCoro::Task<> waiting = sleepFor(kReadyRetry);
        co_await std::move(waiting);
        if (!guard)
            co_return false;
    }
}

// Accepts a chunk as a byte array or as a list of integers, one per byte. Other types, and a list
// with one unsuitable element, become a pcmError; no part of such a list is emitted.
void NolkSystemAudioCapture::handlePcmEvent(const QVariant &event)
{
    if (event.typeId() == QMetaType::QByteArray) {
        Q_EMIT pcmChunk(event.toByteArray());
        return;
    }
    if (event.typeId() == QMetaType::QVariantList) {
        const QVariantList values = event.toList();
        QByteArray bytes;
        bytes.reserve(values.size());
        bool integers = true;
        for (const QVariant &value : values) {
            bool ok = false;
            const qint64 number = value.toLongLong(&ok);
            // toLongLong would parse a string such as "12" without complaint, hence the separate
            // test for strings.
            if (!ok || value.typeId() == QMetaType::QString) {
                integers = false;
                break;
            }
            // Keeps the low eight bits, so signed and unsigned bytes come out alike: -1 and 255
            // both give 0xff.
            bytes.append(static_cast<char>(number & 0xff));
        }
        if (integers) {
            Q_EMIT pcmChunk(bytes);
            return;
        }
    }
    const QString error = u"Unexpected audio data type: "_s + QString::fromLatin1(event.typeName());
    Log::warning(kNolkSystemAudioCaptureTag, u"stream attach error: "_s + error);
    Q_EMIT pcmError(error);
}

QCoro::Task<> NolkSystemAudioCapture::attachPcmStream()
{
    // The stream channel holds the callbacks and may call them after this object is destroyed; the
    // QPointer is null by then. After the co_await below no member is touched, so this coroutine
    // needs no Guard.
    const QPointer<NolkSystemAudioCapture> self(this);
    m_pcmStreamAttached = true;
    EventListener listener {
        .onEvent =
            [self](const QVariant &event) {
                if (self)
                    self->handlePcmEvent(event);
            },
        .onError =
            [self](const MethodError &error) {
                Log::warning(kNolkSystemAudioCaptureTag,
                             u"stream attach error: "_s + error.code + u": "_s + error.message);
                if (self)
                    Q_EMIT self->pcmError(error.code + u": "_s + error.message);
            },
        .onEnd = [] {},
    };
    QCoro::Task<MethodResult> listening = m_stream.listen(QVariant(), std::move(listener));
    const MethodResult listened = co_await std::move(listening);
    // A failed listen is logged and not returned, so startCapture goes on to the native start.
    if (!listened.isSuccess())
        Log::warning(kNolkSystemAudioCaptureTag,
                     u"stream attach error: "_s
                         + (listened.isError() ? listened.error().code + u": "_s + listened.error().message
                                               : u"not implemented"_s));
}

// Can run twice on startCapture's failure path, once directly and once through stopNativeQuietly;
// without a listening stream it sends no cancel. The answer to the cancel is dropped, and no
// member is touched after it.
QCoro::Task<> NolkSystemAudioCapture::detachPcmStream()
{
    m_pcmStreamAttached = false;
    if (!m_stream.isListening())
        co_return;
    QCoro::Task<MethodResult> cancelling = m_stream.cancel();
    co_await std::move(cancelling);
}

// Clean-up for a start that failed after the native side was running. Unlike stopCapture it leaves
// m_stopGeneration alone and drops the plug-in's answer, because startCapture already has the
// error to report.
QCoro::Task<> NolkSystemAudioCapture::stopNativeQuietly()
{
    const Guard guard(this);
    QCoro::Task<MethodResult> stopping = m_methods.invokeMethod(u"stopCapture"_s);
    co_await std::move(stopping);
    if (!guard)
        co_return;
    QCoro::Task<> detaching = detachPcmStream();
    co_await std::move(detaching);
    if (!guard)
        co_return;
    m_capturing = false;
    m_nativeStarted = false;
    m_backend = NolkSystemAudioBackend::none;
}

// Each co_await lets other calls on this object run, or the object be destroyed, so the guard is
// checked after every one that is followed by member access. A destroyed client ends the start
// with an error of kind other.
QCoro::Task<NolkSystemAudioResult<void>> NolkSystemAudioCapture::startCapture(NolkSystemAudioConfig config)
{
    if (m_capturing)
        co_return NolkSystemAudioResult<void>::success();
    const Guard guard(this);
    m_config = config;
    // Taken before the first suspension, so that a stop at any later point is noticed. If it is 4
    // here and stopCapture makes it 5, the comparison below fails the start.
    const quint64 stopGeneration = m_stopGeneration;
    QCoro::Task<bool> readying = ensureNativeReady();
    const bool ready = co_await std::move(readying);
    if (!guard)
        co_return NolkSystemAudioError::other(u"system audio client released"_s);
    if (!ready)
        co_return NolkSystemAudioError::missingPlugin(kMissingPluginMessage);
    // Attached before the native start, so that the first buffer finds the plug-in's sink.
    QCoro::Task<> attaching = attachPcmStream();
    co_await std::move(attaching);
    if (!guard)
        co_return NolkSystemAudioError::other(u"system audio client released"_s);

    std::optional<NolkSystemAudioError> failure;
    QCoro::Task<NolkSystemAudioResult<QVariant>> starting = invokeMethod(u"startCapture"_s, config.toMap());
    const NolkSystemAudioResult<QVariant> started = co_await std::move(starting);
    if (!guard)
        co_return NolkSystemAudioError::other(u"system audio client released"_s);
    if (!started) {
        // Only a bool true counts as started; an answer of another type is treated like false.
        failure = started.error();
    } else if (started.value().typeId() != QMetaType::Bool || !started.value().toBool()) {
        failure = NolkSystemAudioError::plugin({u"CAPTURE_ERROR"_s, u"startCapture returned false"_s, {}});
    } else {
        // Set before the backend query, so that a stopCapture arriving during that query sends a
        // native stop and does not return early. The clean-up below relies on it too.
        m_nativeStarted = true;
        QCoro::Task<NolkSystemAudioResult<NolkSystemAudioBackend>> asking = fetchCaptureBackend();
        const NolkSystemAudioResult<NolkSystemAudioBackend> backend = co_await std::move(asking);
        if (!guard)
            co_return NolkSystemAudioError::other(u"system audio client released"_s);
        // The capture counts as running only once this query is answered: an error here fails the
        // start and the native side is stopped again. An unknown backend name is no error and
        // gives none.
        if (!backend)
            failure = backend.error();
        else if (stopGeneration != m_stopGeneration)
            // A stop came while this start was out: what it started ends here.
            failure = NolkSystemAudioError::plugin({u"CAPTURE_ERROR"_s, u"startCapture overtaken by a stop"_s, {}});
        else
            m_capturing = true;
    }
    if (!failure)
        co_return NolkSystemAudioResult<void>::success();

    QCoro::Task<> detaching = detachPcmStream();
    co_await std::move(detaching);
    if (!guard)
        co_return *failure;
    // False when the native start itself failed, or when a stopCapture finished in the meantime
    // and already cleared it; no further native stop is sent then.
    if (m_nativeStarted) {
        QCoro::Task<> stopping = stopNativeQuietly();
        co_await std::move(stopping);
    }
    co_return *failure;
}

QCoro::Task<NolkSystemAudioResult<void>> NolkSystemAudioCapture::stopCapture()
{
    // Counted even when there is nothing to stop yet: a start still waiting for the plug-in has
    // set neither flag, and this is how it learns of the stop.
    ++m_stopGeneration;
    if (!m_capturing && !m_nativeStarted)
        co_return NolkSystemAudioResult<void>::success();
    const Guard guard(this);
    // Read before the suspension, since the flag may change meanwhile. If just the native side was
    // started, an answer of false is accepted; after a full capture it is an error.
    const bool wasCapturing = m_capturing;
    QCoro::Task<NolkSystemAudioResult<QVariant>> stopping = invokeMethod(u"stopCapture"_s);
    const NolkSystemAudioResult<QVariant> stopped = co_await std::move(stopping);
    if (!guard)
        co_return NolkSystemAudioResult<void>::success();
    std::optional<NolkSystemAudioError> failure;
    if (!stopped)
        failure = stopped.error();
    else if (wasCapturing && (stopped.value().typeId() != QMetaType::Bool || !stopped.value().toBool()))
        failure = NolkSystemAudioError::plugin({u"CAPTURE_ERROR"_s, u"stopCapture returned false"_s, {}});
    // The stream stays attached until the native stop has answered, so chunks sent up to then can
    // still be emitted. Detaching and the reset below happen even when the stop failed; the
    // failure is returned last.
    QCoro::Task<> detaching = detachPcmStream();
    co_await std::move(detaching);
    if (!guard)
        co_return NolkSystemAudioResult<void>::success();
    m_capturing = false;
    m_nativeStarted = false;
    m_backend = NolkSystemAudioBackend::none;
    if (failure)
        co_return *failure;
    co_return NolkSystemAudioResult<void>::success();
}

// Also refreshes the value that backend() returns. If the client is gone by the time the answer
// arrives, the caller still gets the result and only that update is skipped.
QCoro::Task<NolkSystemAudioResult<NolkSystemAudioBackend>> NolkSystemAudioCapture::fetchCaptureBackend()
{
    const Guard guard(this);
    QCoro::Task<NolkSystemAudioResult<QVariant>> asking = invokeMethod(u"getCaptureBackend"_s);
    const NolkSystemAudioResult<QVariant> answer = co_await std::move(asking);
    if (!answer)
        co_return answer.error();
    const NolkSystemAudioBackend backend = nolkSystemAudioBackendFrom(answer.value().toString());
    if (guard)
        m_backend = backend;
    co_return backend;
}

QCoro::Task<NolkSystemAudioResult<QList<NolkSystemAudioBackend>>> NolkSystemAudioCapture::fetchAvailableBackends()
{
    const Guard guard(this);
    QCoro::Task<NolkSystemAudioResult<QVariant>> asking = invokeMethod(u"getAvailableBackends"_s);
    const NolkSystemAudioResult<QVariant> answer = co_await std::move(asking);
    if (!answer)
        co_return answer.error();
    QList<NolkSystemAudioBackend> backends;
    QStringList unknown;
    const QVariantList names = answer.value().toList();
    for (const QVariant &entry : names) {
        const QString name = entry.toString();
        const NolkSystemAudioBackend backend = nolkSystemAudioBackendFrom(name);
        // An answer of "coreAudioTap", "none", "" and "foo" gives one backend and the unknown name
        // "foo"; "none" and empty entries are passed over silently.
        if (backend != NolkSystemAudioBackend::none) {
            backends.append(backend);
        } else if (!name.isEmpty() && name != u"none") {
            logUnknownBackendOnce(name);
            unknown.append(name);
        }
    }
    // Replaced as a whole by each successful query, so names from an earlier answer do not pile
    // up. A failed query leaves the list as it was.
    if (guard)
        m_lastUnknownBackends = unknown;
    co_return backends;
}

QCoro::Task<NolkSystemAudioResult<NolkSystemAudioPermissionOutcome>> NolkSystemAudioCapture::requestPermissions()
{
    // Sends the config of the last start that got past the capturing check, or the defaults if
    // there was none. It is read before the suspension, so no Guard is needed.
    QCoro::Task<NolkSystemAudioResult<QVariant>> asking = invokeMethod(u"requestPermissions"_s, m_config.toMap());
    const NolkSystemAudioResult<QVariant> answer = co_await std::move(asking);
    if (!answer)
        co_return answer.error();
    co_return NolkSystemAudioPermissionOutcome::fromPlatform(answer.value());
}

// The outcome is dropped, so a caller cannot tell whether the settings opened.
QCoro::Task<> NolkSystemAudioCapture::openSystemAudioSettings()
{
    QCoro::Task<MethodResult> opening = m_methods.invokeMethod(u"openSystemAudioSettings"_s);
    co_await std::move(opening);
}

QCoro::Task<NolkSystemAudioResult<QVariantMap>> NolkSystemAudioCapture::fetchAccessDiagnostics()
{
    QCoro::Task<NolkSystemAudioResult<QVariant>> asking = invokeMethod(u"getAccessDiagnostics"_s);
    const NolkSystemAudioResult<QVariant> answer = co_await std::move(asking);
    if (!answer)
        co_return answer.error();
    // An answer that is not convertible to a map gives an empty map, not an error.
    co_return answer.value().toMap();
}

} // namespace nolk
