/*
 * Chooses which desktop recorder gets built and puts the gaps in a capture into words. Creation
 * goes through a replaceable factory, with the macOS recorder as the default. The health text is
 * built from the track and reason names, so a change to those names changes it too.
 */
#include "app/services/audio/capture/desktop_audio_recorder.h"

#include "app/services/audio/capture/macos_audio_recorder.h"
#include "runtime/testing/test_hooks.h"

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

DesktopAudioRecorder::Factory &desktopAudioRecorderFactory()
{
    static auto *const factory = new DesktopAudioRecorder::Factory;
    return *factory;
}

} // namespace

std::shared_ptr<DesktopAudioRecorder> DesktopAudioRecorder::create()
{
    // An empty std::function tests as false, so the default below applies until a factory is set.
    if (const Factory &factory = desktopAudioRecorderFactory())
        return factory();
    return std::make_shared<MacosAudioRecorder>();
}

QString desktopCaptureTrackName(DesktopCaptureTrack track)
{
    return track == DesktopCaptureTrack::microphone ? u"microphone"_s : u"systemAudio"_s;
}

QString desktopCaptureGapReasonName(DesktopCaptureGapReason reason)
{
    switch (reason) {
    case DesktopCaptureGapReason::micOnlyRequested: return u"micOnlyRequested"_s;
    case DesktopCaptureGapReason::noBackend: return u"noBackend"_s;
    case DesktopCaptureGapReason::pluginMissing: return u"pluginMissing"_s;
    case DesktopCaptureGapReason::startTimedOut: return u"startTimedOut"_s;
    case DesktopCaptureGapReason::unsupported: return u"unsupported"_s;
    case DesktopCaptureGapReason::permissionRefused: return u"permissionRefused"_s;
    case DesktopCaptureGapReason::micPermissionDenied: return u"micPermissionDenied"_s;
    case DesktopCaptureGapReason::micStartFailed: return u"micStartFailed"_s;
    }
    // Reached only by a value outside the cases above; a new reason without its own case would
    // also be reported as noBackend.
    return u"noBackend"_s;
}

std::optional<DesktopCaptureGap> DesktopCaptureHealth::gap(DesktopCaptureTrack track) const
{
    // If a track is listed twice, the first entry wins.
    for (const DesktopCaptureGap &gap : gaps) {
        if (gap.track == track)
            return gap;
    }
    return std::nullopt;
}

QString DesktopCaptureHealth::toString() const
{
    if (gaps.isEmpty())
        return u"complete"_s;
    QStringList parts;
    for (const DesktopCaptureGap &gap : gaps) {
        QString part = desktopCaptureTrackName(gap.track) + u" missing: "_s + desktopCaptureGapReasonName(gap.reason);
        // A microphone gap with reason startTimedOut and detail "3s" reads "microphone missing:
        // startTimedOut (3s)"; without a detail the brackets are left out.
        if (!gap.detail.isEmpty())
            part += u" ("_s + gap.detail + u')';
        parts.append(part);
    }
    return parts.join(u"; "_s);
}

void DesktopAudioRecorder::setFactoryForTesting(Factory factory)
{
    desktopAudioRecorderFactory() = std::move(factory);
    static bool pending = false;
    // The hook empties the factory again on reset, so a test's recorder does not carry over into
    // the next test.
    TestHooks::onResetOnce(pending, [] { desktopAudioRecorderFactory() = {}; });
}

} // namespace nolk
