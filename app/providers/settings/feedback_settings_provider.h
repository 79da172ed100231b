#pragma once

#include "app/providers/quiet_async_notifier.h"
#include "runtime/state/async_notifier_provider.h"

#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>

#include <qcoro/qcorotask.h>

namespace nolk {

// What the Feedback entry shows: the user's feedback in server order and the
// support address the server names (trimmed, empty without one).
struct FeedbackSettings {
    QList<QJsonObject> items;
    QString supportEmail;

    friend bool operator==(const FeedbackSettings &, const FeedbackSettings &) = default;
};

// One feedback item's fields as the panel reads them; a missing key reads as
// empty text and a number as its digits.
struct FeedbackItemView {
    bool replied = false;
    QString content;
    QString reply;
    QString createTime;
    QString replyTime;

    static FeedbackItemView of(const QJsonObject &item);
};

// The user's feedback and the support address, loaded together. A failed
// request reads as an empty list or no address, never as an error.
class FeedbackSettingsNotifier final : public QuietAsyncNotifier<FeedbackSettings> {
public:
    // Sends the feedback; on success the list loads again.
    [[nodiscard]] QCoro::Task<bool> submit(QString content);

protected:
    void watchInputs(Ref &ref) override;
    [[nodiscard]] QCoro::Task<AsyncResult<FeedbackSettings>> fetch(Ref ref) override;
};

extern const AsyncNotifierProvider<FeedbackSettingsNotifier> feedbackSettingsProvider;

} // namespace nolk
