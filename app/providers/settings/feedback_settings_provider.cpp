/*
 * Loads the user's feedback list and the support address side by side and turns raw feedback items
 * into fields a panel can show. The fetch depends on the user id alone, so a change of user loads
 * both again. A successful submit invalidates the holder, and the new item arrives with the next
 * fetch instead of being added by hand.
 */
#include "app/providers/settings/feedback_settings_provider.h"

#include "app/common/text/json_text_form.h"
#include "app/providers/app_state_seams.h"
#include "app/providers/auth_state_provider.h"
#include "app/services/settings/settings_extras_repository.h"
#include "runtime/state/provider_container.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The first key wins unless it is missing or empty, then the fallback key is read: with
// "replyContent" empty and "reply" set to "Thanks", the result is "Thanks". Without a fallback key
// the result is empty text.
QString feedbackText(const QJsonObject &item, const QString &key, const QString &fallback = {})
{
    const std::optional<QString> text = jsonTextForm(item.value(key));
    if (text && !text->isEmpty())
        return *text;
    return fallback.isEmpty() ? QString() : jsonTextOrEmpty(item.value(fallback));
}

} // namespace

// Must stay above the registration below: statics of one source file are initialised from top to
// bottom, and the registration uses this provider while the program starts.
const AsyncNotifierProvider<FeedbackSettingsNotifier> feedbackSettingsProvider {u"feedbackSettingsProvider"_s};

// The settings refreshes reach the holder through the app state's seam.
const bool feedbackSettingsRegistered
    = seam::registerNeighbourHolder(seam::NeighbourHolder::feedbackSettings, feedbackSettingsProvider);

FeedbackItemView FeedbackItemView::of(const QJsonObject &item)
{
    FeedbackItemView view;
    // Compared in upper case, so "replied" and "REPLIED" both count; a missing status counts as
    // not replied.
    view.replied = jsonTextOrEmpty(item.value(u"status"_s)).toUpper() == u"REPLIED"_s;
    view.content = jsonTextOrEmpty(item.value(u"content"_s));
    view.reply = feedbackText(item, u"replyContent"_s, u"reply"_s);
    view.createTime = feedbackText(item, u"createTime"_s, u"createdAt"_s);
    view.replyTime = feedbackText(item, u"replyTime"_s, u"replyAt"_s);
    return view;
}

void FeedbackSettingsNotifier::watchInputs(Ref &ref)
{
    ref.watchSelect(authStateProvider, [](const AuthState &state) { return state.userId; });
}

QCoro::Task<AsyncResult<FeedbackSettings>> FeedbackSettingsNotifier::fetch(Ref)
{
    const SettingsExtrasRepository extras;
    // Both requests run at once; the state is built when both are in.
    QCoro::Task<std::optional<QList<QJsonObject>>> listing = extras.fetchFeedbacks();
    QCoro::Task<std::optional<QString>> configuring = extras.fetchSupportEmail();
    const std::optional<QList<QJsonObject>> items = co_await std::move(listing);
    const std::optional<QString> address = co_await std::move(configuring);
    co_return FeedbackSettings {items.value_or(QList<QJsonObject> {}), address.value_or(QString()).trimmed()};
}

QCoro::Task<bool> FeedbackSettingsNotifier::submit(QString content)
{
    // Held by the coroutine itself, so the check after the await works without touching the
    // notifier, which may be gone by then.
    const Ref ref = this->ref();
    const SettingsExtrasRepository extras;
    QCoro::Task<bool> sending = extras.submitFeedback(std::move(content));
    const bool sent = co_await std::move(sending);
    if (sent && ref.isAlive())
        ref.invalidateSelf();
    co_return sent;
}

} // namespace nolk
