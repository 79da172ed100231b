/*
 * Talks to the server about personal terms: recognising them in text, running, polling, cancelling
 * and discarding a file extraction, and saving a batch. The methods follow one pattern: trim the
 * inputs and give up without a request if a needed one is blank, await the HTTP call, then check
 * the transport result and after it the envelope's own code, as a delivered answer can still
 * report a failure. The object keeps no state between calls; how a failure is expressed differs by
 * method, so read the return value with care.
 */
#include "app/services/personal_terms/personal_terms_repository.h"

#include "app/common/text/json_text_form.h"
#include "app/network/http/api_http_json.h"

#include <QtCore/QJsonArray>

#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Blank text counts as missing, so callers need to test only for nullopt.
std::optional<QString> personalTermsText(const QJsonValue &value)
{
    const QString text = jsonTextOrEmpty(value).trimmed();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The envelope's message, trimmed; empty when missing.
QString personalTermsMessage(const QJsonObject &envelope)
{
    return jsonTextOrEmpty(envelope.value(u"resMessage")).trimmed();
}

// Not a coroutine itself: it passes on the task of the post, which the caller awaits.
QCoro::Task<ApiHttpResult> personalTermsPost(QStringView path, QJsonObject body)
{
    return ApiHttpJson::post(path.toString(), ApiHttpJsonPostArgs {.data = QJsonValue(std::move(body))});
}

} // namespace

AsrHotwordFileResult AsrHotwordFileResult::fromJson(const QJsonObject &json)
{
    AsrHotwordFileResult result;
    // A missing or blank status leaves the member's default in place.
    if (const std::optional<QString> status = personalTermsText(json.value(u"status")))
        result.status = *status;
    result.items = PersonalTermsRepository::stringList(json.value(u"items"));
    const QJsonValue points = json.value(u"points");
    // Points may come as a number or as text. A fraction is cut towards zero, so 12.9 gives 12,
    // while the text "12.9" is no whole number and leaves the default, as a missing or null value
    // does.
    if (points.isDouble() && std::isfinite(points.toDouble())) {
        result.points = qint64(std::trunc(points.toDouble()));
    } else if (!points.isUndefined() && !points.isNull()) {
        bool ok = false;
        const qint64 parsed = jsonTextOrEmpty(points).trimmed().toLongLong(&ok);
        if (ok)
            result.points = parsed;
    }
    result.fileName = personalTermsText(json.value(u"fileName"));
    result.fileUrl = personalTermsText(json.value(u"fileUrl"));
    result.taskId = personalTermsText(json.value(u"taskId"));
    return result;
}

// toArray() gives an empty array for anything that isn't one, so a missing list and an empty list
// look the same to callers. Blank elements are dropped; order and duplicates are kept.
QStringList PersonalTermsRepository::stringList(const QJsonValue &value)
{
    QStringList terms;
    for (const QJsonValue &element : value.toArray()) {
        const QString text = jsonTextOrEmpty(element).trimmed();
        if (!text.isEmpty())
            terms.append(text);
    }
    return terms;
}

QString PersonalTermsRepository::errorMessage(const ApiHttpError &error)
{
    // Without a response there is no server message to show. The empty string lets the caller use
    // its own wording, as analyzeManual does.
    if (!error.response)
        return {};
    return personalTermsMessage(ApiHttpJson::asMap(*error.response));
}

QCoro::Task<RecognizePersonalTermsResult> PersonalTermsRepository::recognizePersonalTerms(QString termText,
                                                                                          QString userId) const
{
    const QString user = userId.trimmed();
    const QString text = termText.trimmed();
    // Neither terms nor a message is set here, which a caller sees as a failure without a text.
    if (user.isEmpty() || text.isEmpty())
        co_return RecognizePersonalTermsResult {};
    QCoro::Task<ApiHttpResult> posting
        = personalTermsPost(kRecognizePath, QJsonObject {{u"userId"_s, user}, {u"termText"_s, text}});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return RecognizePersonalTermsResult {.failureMessage = errorMessage(result.error())};
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope))
        co_return RecognizePersonalTermsResult {.failureMessage = personalTermsMessage(envelope)};
    // The terms are set even when the list is empty; that is how a caller tells "nothing
    // recognised" from a failure.
    co_return RecognizePersonalTermsResult {.terms = stringList(envelope.value(u"resContent"))};
}

QCoro::Task<std::optional<AsrHotwordFileExtractOutcome>>
PersonalTermsRepository::extractAsrHotwordFile(QString fileName, QString fileUrl, QString userId) const
{
    const QString user = userId.trimmed();
    const QString url = fileUrl.trimmed();
    const QString name = fileName.trimmed();
    if (user.isEmpty() || url.isEmpty() || name.isEmpty())
        co_return std::nullopt;
    QCoro::Task<ApiHttpResult> posting = personalTermsPost(
        kExtractPath, QJsonObject {{u"userId"_s, user}, {u"fileUrl"_s, url}, {u"fileName"_s, name}});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return AsrHotwordFileExtractOutcome {.failureMessage = errorMessage(result.error())};
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    // Tested before isOk so that a lack of points becomes an outcome of its own instead of a
    // general failure message.
    if (ApiHttpJson::resCode(envelope) == u"POINTS_NOT_ENOUGH"_s)
        co_return AsrHotwordFileExtractOutcome {.pointsNotEnough = true};
    if (ApiHttpJson::isOk(envelope)) {
        const std::optional<QString> taskId
            = personalTermsText(envelope.value(u"resContent").toObject().value(u"taskId"));
        // An accepted extraction without a task id gives nullopt, the same as blank input, since
        // the id is what cancelAsrHotwordFile needs.
        if (!taskId)
            co_return std::nullopt;
        co_return AsrHotwordFileExtractOutcome {.taskId = taskId};
    }
    // A blank message becomes nullopt here, while the transport failure above can carry an empty
    // string; treat both as having no text.
    co_return AsrHotwordFileExtractOutcome {.failureMessage = personalTermsText(envelope.value(u"resMessage"))};
}

// Looks the extraction up by user alone, with no task id. Nullopt covers blank input, a failed
// request and a refusing envelope alike, so a caller can't tell them apart.
QCoro::Task<std::optional<AsrHotwordFileResult>>
PersonalTermsRepository::fetchAsrHotwordFileResult(QString userId) const
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        co_return std::nullopt;
    QCoro::Task<ApiHttpResult> getting = ApiHttpJson::get(
        kResultPath.toString(), ApiHttpJsonGetArgs {.queryParameters = ApiHttpQuery {{u"userId"_s, user}}});
    const ApiHttpResult result = co_await std::move(getting);
    if (!result.isSuccess())
        co_return std::nullopt;
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope))
        co_return std::nullopt;
    // If resContent is missing or no object, fromJson gets an empty object and returns a result
    // with its defaults, not nullopt.
    co_return AsrHotwordFileResult::fromJson(envelope.value(u"resContent").toObject());
}

QCoro::Task<bool> PersonalTermsRepository::cancelAsrHotwordFile(QString taskId, QString userId) const
{
    const QString user = userId.trimmed();
    const QString task = taskId.trimmed();
    if (user.isEmpty() || task.isEmpty())
        co_return false;
    QCoro::Task<ApiHttpResult> posting
        = personalTermsPost(kCancelPath, QJsonObject {{u"userId"_s, user}, {u"taskId"_s, task}});
    const ApiHttpResult result = co_await std::move(posting);
    // isSuccess() must come first: value() is read only for a result that has one.
    co_return result.isSuccess() && ApiHttpJson::isOk(ApiHttpJson::asMap(result.value()));
}

// The result reads the other way round from the other calls: nullopt means the discard succeeded,
// and a string, even an empty one, means it failed. A blank user therefore gives an empty string.
QCoro::Task<std::optional<QString>> PersonalTermsRepository::discardAsrHotwordFile(QString userId) const
{
    const QString user = userId.trimmed();
    if (user.isEmpty())
        co_return QString();
    QCoro::Task<ApiHttpResult> posting = personalTermsPost(kDiscardPath, QJsonObject {{u"userId"_s, user}});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return errorMessage(result.error());
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (ApiHttpJson::isOk(envelope))
        co_return std::nullopt;
    co_return personalTermsMessage(envelope);
}

QCoro::Task<std::optional<QStringList>> PersonalTermsRepository::batchAddPersonalTerms(QStringList terms,
                                                                                       QString userId) const
{
    const QString user = userId.trimmed();
    QStringList cleaned;
    // Terms are only trimmed and blank ones dropped, so "a" and "  " send just "a". Inner white
    // space and duplicates are not touched, and the rules of PersonalTermRules are not applied
    // again.
    for (const QString &term : std::as_const(terms)) {
        if (const QString text = term.trimmed(); !text.isEmpty())
            cleaned.append(text);
    }
    if (user.isEmpty() || cleaned.isEmpty())
        co_return std::nullopt;
    QCoro::Task<ApiHttpResult> posting = personalTermsPost(
        kSavePath, QJsonObject {{u"userId"_s, user}, {u"terms"_s, QJsonArray::fromStringList(cleaned)}});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return std::nullopt;
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope))
        co_return std::nullopt;
    const QStringList added = stringList(envelope.value(u"resContent"));
    // The server's list wins when it has entries: if three terms were sent and one comes back,
    // that one is returned. If it has none, the sent terms stand in, so a successful save never
    // gives an empty list.
    co_return added.isEmpty() ? cleaned : added;
}

} // namespace nolk
