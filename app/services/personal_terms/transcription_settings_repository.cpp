/*
 * Reads and writes one user's transcription settings over HTTP and turns each reply into a typed
 * value, a flag or an error text. A blank user id is answered without a request. A reply must pass
 * two checks, the transport result and then the JSON envelope, before resContent is read.
 * Parameters are taken by value because they must live in the coroutine frame while a call is
 * suspended.
 */
#include "app/services/personal_terms/transcription_settings_repository.h"

#include "app/common/text/json_text_form.h"
#include "app/network/http/api_http_json.h"
#include "app/services/personal_terms/personal_term_rules.h"
#include "app/services/personal_terms/personal_terms_repository.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

ApiHttpJsonGetArgs userQuery(const QString &user)
{
    return ApiHttpJsonGetArgs {.queryParameters = ApiHttpQuery {{u"userId"_s, user}}};
}

// resContent of a successful answer when it is an object; none otherwise.
std::optional<QJsonObject> contentObjectOf(const ApiHttpResult &result)
{
    // The order matters: value() is read only after isSuccess, and resContent only after the
    // envelope is accepted. A missing resContent is Undefined, which is not an object, so it ends
    // as none too.
    if (!result.isSuccess())
        return std::nullopt;
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope))
        return std::nullopt;
    const QJsonValue content = envelope.value(u"resContent");
    if (!content.isObject())
        return std::nullopt;
    return content.toObject();
}

bool envelopeOk(const ApiHttpResult &result)
{
    return result.isSuccess() && ApiHttpJson::isOk(ApiHttpJson::asMap(result.value()));
}

// Ids travel as JSON numbers, so the text must parse whole as a 64-bit decimal: " 42 " gives 42,
// while "", "4a" and "9223372036854775808" give none.
std::optional<qint64> termId(const QString &id)
{
    bool ok = false;
    const qint64 parsed = id.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

} // namespace

QCoro::Task<std::optional<TranscribeLanguagePreference>>
TranscriptionSettingsRepository::fetchTranscribeLanguage(QString userId) const
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        co_return std::nullopt;
    // The request task is made in its own statement and then moved into co_await, so no
    // temporaries of its arguments sit in the awaiting expression.
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(kLanguagePath.toString(), userQuery(user));
    const std::optional<QJsonObject> content = contentObjectOf(co_await std::move(getting));
    if (!content)
        co_return std::nullopt;
    co_return TranscribeLanguagePreference::fromJson(*content);
}

QCoro::Task<std::optional<TranscribeLanguagePreference>>
TranscriptionSettingsRepository::updateTranscribeLanguage(QString language, QString userId) const
{
    const QString user = userId.trimmed();
    const QString code = language.trimmed();
    if (user.isEmpty() || code.isEmpty())
        co_return std::nullopt;
    QCoro::Task<ApiHttpResult> putting = ApiHttpJson::put(
        kLanguagePath.toString(), QJsonValue(QJsonObject {{u"userId"_s, user}, {u"transcribeLanguage"_s, code}}));
    const std::optional<QJsonObject> content = contentObjectOf(co_await std::move(putting));
    if (!content)
        co_return std::nullopt;
    co_return TranscribeLanguagePreference::fromJson(*content);
}

QCoro::Task<std::optional<AsrHotwordCatalog>>
TranscriptionSettingsRepository::fetchHotwordCategories(QString userId) const
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        co_return std::nullopt;
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(kCategoriesPath.toString(), userQuery(user));
    const std::optional<QJsonObject> content = contentObjectOf(co_await std::move(getting));
    if (!content)
        co_return std::nullopt;
    co_return AsrHotwordCatalog::fromJson(*content);
}

QCoro::Task<bool> TranscriptionSettingsRepository::replaceHotwordCategories(QList<qint64> categoryIds,
                                                                            QString userId) const
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        co_return false;
    // An empty list is not refused: it goes out as an empty array, so a caller can send a
    // selection of no categories.
    QJsonArray ids;
    for (const qint64 id : categoryIds)
        ids.append(id);
    QCoro::Task<ApiHttpResult> putting = ApiHttpJson::put(
        kCategoriesPath.toString(), QJsonValue(QJsonObject {{u"userId"_s, user}, {u"categoryIds"_s, ids}}));
    co_return envelopeOk(co_await std::move(putting));
}

QCoro::Task<std::optional<PersonalTermsGrouped>>
TranscriptionSettingsRepository::fetchPersonalTerms(QString userId) const
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        co_return std::nullopt;
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(kTermsPath.toString(), userQuery(user));
    const ApiHttpResult result = co_await std::move(getting);
    // contentObjectOf is not used here because it would fold two cases into one: a failed call
    // must give none, whereas an accepted reply without an object gives an empty grouping.
    if (!envelopeOk(result))
        co_return std::nullopt;
    const QJsonValue content = ApiHttpJson::asMap(result.value()).value(u"resContent");
    co_return content.isObject() ? PersonalTermsGrouped::fromJson(content.toObject()) : PersonalTermsGrouped {};
}

// The result runs the other way from the sibling calls: holding no value means success, and a held
// text, even an empty one, means the term was not saved.
QCoro::Task<std::optional<QString>> TranscriptionSettingsRepository::updatePersonalTerm(QString id, QString termText,
                                                                                        QString userId) const
{
    const QString user = userId.trimmed();
    const QString text = PersonalTermRules::normalize(termText);
    const std::optional<qint64> parsed = termId(id);
    // The checks run on the normalized text, and both the ASCII and the full-width comma are
    // refused, so "a,b" returns an empty text without a request.
    if (user.isEmpty() || !parsed || text.isEmpty() || text.contains(u',') || text.contains(u'，'))
        co_return QString();
    QCoro::Task<ApiHttpResult> putting
        = ApiHttpJson::put(kTermsPath.toString(),
                           QJsonValue(QJsonObject {{u"userId"_s, user}, {u"id"_s, *parsed}, {u"termText"_s, text}}));
    const ApiHttpResult result = co_await std::move(putting);
    if (!result.isSuccess())
        co_return PersonalTermsRepository::errorMessage(result.error());
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope))
        co_return jsonTextOrEmpty(envelope.value(u"resMessage")).trimmed();
    co_return std::nullopt;
}

QCoro::Task<bool> TranscriptionSettingsRepository::batchDeletePersonalTerms(QStringList ids, QString userId) const
{
    const QString user = userId.trimmed();
    QJsonArray sent;
    for (const QString &id : ids) {
        // Ids that do not parse are skipped rather than failing the batch: "7", "x", " 9 " is sent
        // as [7, 9]. The result then speaks for those two only.
        if (const std::optional<qint64> parsed = termId(id))
            sent.append(*parsed);
    }
    if (user.isEmpty() || sent.isEmpty())
        co_return false;
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(
        kBatchDeletePath.toString(),
        ApiHttpJsonPostArgs {.data = QJsonValue(QJsonObject {{u"userId"_s, user}, {u"ids"_s, sent}})});
    co_return envelopeOk(co_await std::move(posting));
}

} // namespace nolk
