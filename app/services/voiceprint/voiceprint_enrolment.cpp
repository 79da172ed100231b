/*
 * Builds the multipart body that offers a recording as a voiceprint and reads the result code of
 * the answer. The form grows in a single buffer: file header, WAV bytes from the callback, text
 * fields, closing boundary.
 */
#include "app/services/voiceprint/voiceprint_enrolment.h"

#include "app/common/text/json_text_form.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Name and value are written as they are, without escaping, so the boundary must not occur in
// them.
void appendVoiceprintFormField(QByteArray &body, const QByteArray &boundary, const QByteArray &name,
                               const QByteArray &value)
{
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}

} // namespace

VoicePrepareResult voicePrepareResultOf(const QJsonValue &resCode)
{
    // No trimming and no case folding: " ok " is no success here.
    const std::optional<QString> code = jsonTextForm(resCode);
    // An absent code equals none of these texts and ends up as failed.
    if (code == u"OK"_s || code == u"200"_s)
        return VoicePrepareResult::ok;
    if (code == u"NOISY_ENVIRONMENT"_s)
        return VoicePrepareResult::noisy;
    return VoicePrepareResult::failed;
}

std::optional<QByteArray> voiceprintPrepareForm(const QByteArray &boundary, const QByteArray &fileName,
                                                const QString &userId, qint64 wavBytes,
                                                const std::function<bool(QByteArray &form)> &appendWav)
{
    QByteArray body;
    // Room for the WAV plus the text parts around it, to avoid copying the audio as the body
    // grows. It is no limit.
    body.reserve(qsizetype(wavBytes) + 512);
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"" + fileName
        + "\"\r\nContent-Type: audio/wav\r\n\r\n";
    // The partly built form is dropped on failure.
    if (!appendWav(body))
        return std::nullopt;
    // This line break ends the file part; the next boundary has to start on its own line.
    body += "\r\n";
    appendVoiceprintFormField(body, boundary, "userId", userId.toUtf8());
    appendVoiceprintFormField(body, boundary, "type", "1");
    appendVoiceprintFormField(body, boundary, "provider", "qwen");
    // The two dashes after the boundary mark the end of the form.
    body += "--" + boundary + "--\r\n";
    return body;
}

} // namespace nolk
