/*
 * Runs the memory import over HTTP in three calls: process sends the source, status asks about the
 * job by its session id, and confirm sends the chosen candidates. The public methods only prepare
 * arguments and hand them by value to free coroutines, so a running request does not depend on the
 * repository object. Process and status share one reading of the answer; confirm has its own,
 * because it also accepts a success without content.
 */
#include "app/network/http/api_http_json.h"
#include "app/services/settings/settings_extras_repository.h"

#include <QtCore/QJsonArray>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString memoryImportPath(QStringView operation)
{
    // The base path ends in a slash, so the operation is given bare: "status" gives
    // ".../memory/import/status".
    return SettingsExtrasRepository::kMemoryImportPath + operation;
}

// None covers a failed request, a refused envelope and a success whose content is not an object. A
// job that itself failed is still a result, with the status failed.
std::optional<MemoryImportProcessResult> memoryImportResultOf(const ApiHttpResult &result)
{
    if (!result.isSuccess())
        return std::nullopt;
    const std::optional<QJsonObject> content = SettingsExtrasRepository::contentMap(ApiHttpJson::asMap(result.value()));
    if (!content)
        return std::nullopt;
    return MemoryImportProcessResult::fromJson(*content);
}

QCoro::Task<std::optional<MemoryImportProcessResult>> memoryImportPostProcess(QJsonObject body)
{
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(memoryImportPath(u"process"), ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    co_return memoryImportResultOf(result);
}

QCoro::Task<std::optional<MemoryImportProcessResult>> memoryImportGetStatus(QString sessionId)
{
    // No request without a job to ask about.
    if (sessionId.isEmpty())
        co_return std::nullopt;
    const ApiHttpQuery query {{u"sessionId"_s, sessionId}};
    QCoro::Task<ApiHttpResult> getting
        = ApiHttpJson::get(memoryImportPath(u"status"), ApiHttpJsonGetArgs {.queryParameters = query});
    const ApiHttpResult result = co_await std::move(getting);
    co_return memoryImportResultOf(result);
}

QCoro::Task<std::optional<MemoryImportConfirmResult>> memoryImportPostConfirm(QJsonObject body)
{
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(memoryImportPath(u"confirm"), ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess())
        co_return std::nullopt;
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (const std::optional<QJsonObject> content = SettingsExtrasRepository::contentMap(envelope))
        co_return MemoryImportConfirmResult::fromJson(*content);
    // contentMap already demands a success code, so what gets through here is a success whose
    // content is missing or not an object. It answers an empty session id and a count of 0.
    if (SettingsExtrasRepository::isOk(envelope))
        co_return MemoryImportConfirmResult {};
    co_return std::nullopt;
}

} // namespace

QJsonObject SettingsExtrasRepository::memoryImportProcessBody(const QString &source, const MemoryImportSource &input)
{
    // Organised in Chinese whatever the interface language: the server's fixed request value.
    QJsonObject body {{u"source"_s, source}, {u"language"_s, u"zh-CN"_s}};
    // Leaves out unset and empty values, so the body has no blank keys. Nothing is trimmed: a text
    // of spaces is still sent.
    const auto put = [&body](const QString &key, const std::optional<QString> &value) {
        if (value && !value->isEmpty())
            body.insert(key, *value);
    };
    put(u"fileUrl"_s, input.fileUrl);
    put(u"fileName"_s, input.fileName);
    put(u"contentType"_s, input.contentType);
    put(u"audioUrl"_s, input.audioUrl);
    put(u"text"_s, input.text);
    return body;
}

QCoro::Task<std::optional<MemoryImportProcessResult>>
SettingsExtrasRepository::importMemoryProcess(QString source, MemoryImportSource input) const
{
    return memoryImportPostProcess(memoryImportProcessBody(source, input));
}

QCoro::Task<std::optional<MemoryImportProcessResult>>
SettingsExtrasRepository::importMemoryStatus(QString sessionId) const
{
    // Trimming first turns an id of blanks into an empty one, which the helper answers with none
    // before any request.
    return memoryImportGetStatus(sessionId.trimmed());
}

QCoro::Task<std::optional<MemoryImportConfirmResult>>
SettingsExtrasRepository::importMemoryConfirm(QStringList selectedIds, QString sessionId) const
{
    QJsonObject body {{u"sessionId"_s, sessionId}};
    // With nothing chosen the key is left out altogether; no empty list is sent.
    if (!selectedIds.isEmpty())
        body.insert(u"selectedIds"_s, QJsonArray::fromStringList(selectedIds));
    return memoryImportPostConfirm(std::move(body));
}

} // namespace nolk
