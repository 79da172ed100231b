#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <functional>
#include <optional>

namespace nolk {

// How the backend judged a recording offered as a voiceprint.
enum class VoicePrepareResult { ok, noisy, failed };

// The prepare answer's resCode compared exactly, as text: "OK" or "200" (the
// number 200 too) is ok, "NOISY_ENVIRONMENT" noisy, anything else failed.
VoicePrepareResult voicePrepareResultOf(const QJsonValue &resCode);

// The prepare request's form: "file" (the WAV as `fileName`), "userId",
// "type" "1" and "provider" "qwen", in that order, between `boundary` lines.
// `appendWav` appends the WAV's `wavBytes` bytes to the form in place, so a
// recording read from its file is held once; none when it fails.
std::optional<QByteArray> voiceprintPrepareForm(const QByteArray &boundary, const QByteArray &fileName,
                                                const QString &userId, qint64 wavBytes,
                                                const std::function<bool(QByteArray &form)> &appendWav);

} // namespace nolk
