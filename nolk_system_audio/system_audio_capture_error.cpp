/*
 * Builds the error values for sound server and set-up failures and sorts them into the codes and
 * messages a caller receives. An error is identified by its domain together with its number, since
 * the library's numbers and the program's own are separate sets. The classifier works from these
 * two alone and uses the description only as text for the message.
 */
#include "nolk_system_audio/system_audio_capture_error.h"

#include "nolk_system_audio/pulse_client_library.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// What a user can do when the machine plays through no reachable sound server.
const QString kNoServerHint = u"Start the sound server (PulseAudio, or PipeWire with its PulseAudio "
                              "interface) and make sure PULSE_SERVER, if set, names it."_s;
const QString kNoClientHint = u"Install PulseAudio's client library; the log says why it could not be "
                              "opened."_s;
const QString kAccessHint = u"The sound server refused this program. Check the server's access settings "
                            "(auth-anonymous, auth-group or the cookie of module-native-protocol-unix)."_s;

} // namespace

PulseCaptureError PulseCaptureError::fromPulse(int code)
{
    // The server's numbers only come from the library, so it is open here.
    const PulseClientLibrary *pulse = pulseClientLibrary();
    const char *text = pulse ? pulse->pa_strerror(code) : nullptr;
    // fromUtf8 copies the library's text, so the error does not depend on the library's memory.
    // Without a text the number stands in, as in "PulseAudio error 6".
    return {kPulseDomain, code, text ? QString::fromUtf8(text) : u"PulseAudio error "_s + QString::number(code)};
}

PulseCaptureError PulseCaptureError::noDefaultSink()
{
    return {kOwnDomain, kNoDefaultSink, u"The sound server has no default output sink"_s};
}

PulseCaptureError PulseCaptureError::noMonitor(const QString &sink)
{
    return {kOwnDomain, kNoMonitor, u"The default output sink "_s + sink + u" has no monitor source"_s};
}

PulseCaptureError PulseCaptureError::noClientLibrary()
{
    return {kOwnDomain, kNoClientLibrary, u"The sound server's client library (libpulse.so.0) is not available"_s};
}

QVariantMap PulseCaptureError::details() const
{
    return {{u"underlying"_s, description}, {u"domain"_s, domain}, {u"code"_s, qint64(code)}};
}

CaptureErrorClass classifyPulseCaptureError(const PulseCaptureError &error)
{
    // The domain is tested before the code, so a number counts only within its own set. For
    // example, -2 in kOwnDomain means no monitor and gives "UNSUPPORTED_BACKEND", but -2 in
    // kPulseDomain would fall through to "CAPTURE_ERROR".
    const QString &d = error.description;
    if (error.domain == PulseCaptureError::kOwnDomain
        && (error.code == PulseCaptureError::kNoDefaultSink || error.code == PulseCaptureError::kNoMonitor))
        return {u"UNSUPPORTED_BACKEND"_s, u"Nothing to capture: "_s + d};
    if (error.domain == PulseCaptureError::kOwnDomain && error.code == PulseCaptureError::kNoClientLibrary)
        return {u"UNSUPPORTED_BACKEND"_s, u"No sound server client. "_s + kNoClientHint + u" underlying: "_s + d};
    if (error.domain == PulseCaptureError::kPulseDomain) {
        // Only failures to reach the server or to be let in get a hint of their own. The other
        // library errors leave the switch and share the general answer below.
        switch (error.code) {
        case PA_ERR_CONNECTIONREFUSED:
        case PA_ERR_INVALIDSERVER:
        case PA_ERR_TIMEOUT:
            return {u"UNSUPPORTED_BACKEND"_s,
                    u"No sound server reachable. "_s + kNoServerHint + u" underlying: "_s + d};
        case PA_ERR_ACCESS:
        case PA_ERR_AUTHKEY: return {u"NO_SCREEN_PERMISSION"_s, kAccessHint + u" underlying: "_s + d};
        default: break;
        }
    }
    // Also takes unknown codes of the program's own domain. The number goes into the message
    // because there is no hint here to tell one cause from another.
    return {u"CAPTURE_ERROR"_s,
            u"System audio stream failed: "_s + d + u" (code="_s + QString::number(error.code) + u')'};
}

} // namespace nolk
