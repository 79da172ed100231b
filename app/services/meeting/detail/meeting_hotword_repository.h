#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

namespace nolk {

// The outcome of one hotword call: the value on success, else a message
// ("" when nothing fit for the user came back and the caller says its own).
template<typename T>
struct MeetingHotwordCall {
    std::optional<T> value;
    std::optional<QString> message;

    static MeetingHotwordCall success(T v) { return MeetingHotwordCall {std::move(v), std::nullopt}; }
    static MeetingHotwordCall failure(QString text) { return MeetingHotwordCall {std::nullopt, std::move(text)}; }
    bool isSuccess() const { return value.has_value(); }
};

// A server's failure text, trimmed; "" when it only says success.
QString meetingHotwordFailureText(const QString &text);

// The extraction status of a meeting, by its server code.
enum class MeetingHotwordExtractStatus { none = 0, extracting = 1, unread = 2, read = 3 };
// The status of an integer code or of a text holding one; none otherwise.
std::optional<MeetingHotwordExtractStatus> meetingHotwordExtractStatusTryParse(const QJsonValue &value);

// One proposed term.
struct MeetingAsrHotwordItem {
    qint64 id = 0;
    QString detectedTerm;
    QStringList candidateTerms;
    std::optional<QString> selectedTerm; // none for "", blanks and "null"
    qint64 sortOrder = 0;

    bool isConfirmed() const { return selectedTerm.has_value(); }
    // None for an object without a usable id.
    static std::optional<MeetingAsrHotwordItem> fromJson(const QJsonObject &json);
    friend bool operator==(const MeetingAsrHotwordItem &, const MeetingAsrHotwordItem &) = default;
};

struct MeetingAsrHotwordItemsPage {
    QList<MeetingAsrHotwordItem> terms; // in the server's order
    qint64 consumedPoints = 0;
    std::optional<qint64> hotwordExtractStatus;
    friend bool operator==(const MeetingAsrHotwordItemsPage &, const MeetingAsrHotwordItemsPage &) = default;
};

// The client of the meeting hotword extraction: start it, read the proposed
// terms, confirm a spelling, cancel. Holds no state; no call fails outside
// its result.
class MeetingHotwordRepository final {
public:
    static constexpr QStringView kExtractPath = u"/pellax-meeting/v2/meeting/asr-hotword-items/extract";
    static constexpr QStringView kItemsPath = u"/pellax-meeting/v2/meeting/asr-hotword-items";
    static constexpr QStringView kConfirmPath = u"/pellax-meeting/v2/meeting/asr-hotword-items/confirm";
    static constexpr QStringView kCancelPath = u"/pellax-meeting/v2/meeting/asr-hotword-items/cancel";

    // The task id.
    [[nodiscard]] QCoro::Task<MeetingHotwordCall<QString>> extract(QString meetingId, QString userId) const;
    [[nodiscard]] QCoro::Task<MeetingHotwordCall<MeetingAsrHotwordItemsPage>> fetchItems(QString meetingId,
                                                                                         QString userId) const;
    [[nodiscard]] QCoro::Task<MeetingHotwordCall<bool>> confirm(qint64 id, QString meetingId, QString selectedTerm,
                                                                QString userId) const;
    [[nodiscard]] QCoro::Task<MeetingHotwordCall<bool>> cancel(QString meetingId, QString userId) const;
};

} // namespace nolk
