#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

struct ApiHttpError;

// The terms the backend found in a text; none when the request failed, with
// the backend's message then. Neither is set for a blank input.
struct RecognizePersonalTermsResult {
    std::optional<QStringList> terms;
    std::optional<QString> failureMessage;

    friend bool operator==(const RecognizePersonalTermsResult &, const RecognizePersonalTermsResult &) = default;
};

// The answer to starting an extraction from a document.
struct AsrHotwordFileExtractOutcome {
    std::optional<QString> taskId;
    bool pointsNotEnough = false;
    std::optional<QString> failureMessage;

    bool isSuccess() const { return !pointsNotEnough && taskId && !taskId->trimmed().isEmpty(); }
    friend bool operator==(const AsrHotwordFileExtractOutcome &, const AsrHotwordFileExtractOutcome &) = default;
};

// The user's current extraction on the server: "1" running, "2" terms ready,
// anything else (the default "0") nothing running and nothing waiting.
struct AsrHotwordFileResult {
    QString status = QStringLiteral("0");
    QStringList items;
    std::optional<qint64> points; // what the finished extraction used
    std::optional<QString> fileName;
    std::optional<QString> fileUrl;
    std::optional<QString> taskId;

    static AsrHotwordFileResult fromJson(const QJsonObject &json);
    bool isExtracting() const { return status == u"1"; }
    bool isReady() const { return status == u"2"; }

    friend bool operator==(const AsrHotwordFileResult &, const AsrHotwordFileResult &) = default;
};

// The personal-term endpoints of the add-terms dialog: recognition in a typed
// text, the extraction of terms from an uploaded document as a job on the
// server (one per user), and the saving of a batch. Stateless; no call raises.
class PersonalTermsRepository final {
public:
    static constexpr QStringView kRecognizePath = u"/pellax-meeting/v2/meeting/personal-terms/recognize";
    static constexpr QStringView kExtractPath = u"/pellax-meeting/v2/meeting/asr-hotword-file/extract";
    static constexpr QStringView kResultPath = u"/pellax-meeting/v2/meeting/asr-hotword-file/result";
    static constexpr QStringView kCancelPath = u"/pellax-meeting/v2/meeting/asr-hotword-file/cancel";
    static constexpr QStringView kDiscardPath = u"/pellax-meeting/v2/meeting/asr-hotword-file/discard";
    static constexpr QStringView kSavePath = u"/pellax-meeting/v2/meeting/asr-hotword-file/save";

    [[nodiscard]] QCoro::Task<RecognizePersonalTermsResult> recognizePersonalTerms(QString termText,
                                                                                   QString userId) const;
    // None for blank input and for a success without a task id.
    [[nodiscard]] QCoro::Task<std::optional<AsrHotwordFileExtractOutcome>>
    extractAsrHotwordFile(QString fileName, QString fileUrl, QString userId) const;
    [[nodiscard]] QCoro::Task<std::optional<AsrHotwordFileResult>> fetchAsrHotwordFileResult(QString userId) const;
    [[nodiscard]] QCoro::Task<bool> cancelAsrHotwordFile(QString taskId, QString userId) const;
    // None once discarded; else the backend's message, possibly empty.
    [[nodiscard]] QCoro::Task<std::optional<QString>> discardAsrHotwordFile(QString userId) const;
    // The terms added (the ones sent when the answer lists none); none on failure.
    [[nodiscard]] QCoro::Task<std::optional<QStringList>> batchAddPersonalTerms(QStringList terms,
                                                                                QString userId) const;

    // The backend's "resMessage" in the body an HTTP error carries; empty otherwise.
    static QString errorMessage(const ApiHttpError &error);
    // Each element as trimmed text, empty ones dropped; anything but a list gives an empty list.
    static QStringList stringList(const QJsonValue &value);
};

} // namespace nolk
