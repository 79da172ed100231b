#include "app/services/chat/conversation_service.h"

#include "app/models/shared_model_json.h"
#include "app/network/api_http_json.h"
#include "app/services/auth/auth_service.h"
#include "runtime/log/log.h"

#include <QtCore/QJsonArray>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kConversationServiceTag = u"ConversationService";

// A page field of the list answer: absent gives the default, an integral
// number its value, anything else fails the page.
std::optional<qint64> conversationServicePageNumber(const QJsonValue &value, qint64 fallback)
{
    if (shared_model_json::isAbsent(value))
        return fallback;
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

QCoro::Task<std::optional<ConversationPage>> conversationServiceFetchPage(int pageId, QString userId)
{
    const QJsonObject body {
        {u"userId"_s, userId}, {u"pageId"_s, pageId}, {u"pageSize"_s, ConversationService::kPageSize}};
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<ApiHttpResult> posting
        = ApiHttpJson::post(ConversationService::kListPath.toString(), ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::warning(kConversationServiceTag, u"fetchConversations failed: "_s + result.error().describe());
        co_return std::nullopt;
    }
    const QJsonObject envelope = ApiHttpJson::asMap(result.value());
    if (!ApiHttpJson::isOk(envelope))
        co_return std::nullopt;
    co_return ConversationService::readConversationPage(envelope.value(u"resContent"_s), pageId);
}

QCoro::Task<bool> conversationServiceDelete(QString conversationId)
{
    const QJsonObject body {{u"conversationId"_s, conversationId}};
    QCoro::Task<ApiHttpResult> posting = ApiHttpJson::post(ConversationService::kDeletePath.toString(),
                                                           ApiHttpJsonPostArgs {.data = QJsonValue(body)});
    const ApiHttpResult result = co_await std::move(posting);
    if (!result.isSuccess()) {
        Log::warning(kConversationServiceTag, u"deleteConversation failed: "_s + result.error().describe());
        co_return false;
    }
    co_return ApiHttpJson::isOk(ApiHttpJson::asMap(result.value()));
}

QCoro::Task<std::optional<ConversationPage>> conversationServiceNoPage()
{
    co_return std::nullopt;
}

QCoro::Task<bool> conversationServiceRefused()
{
    co_return false;
}

} // namespace

ConversationFirstPageSnapshot conversationFirstPageOf(const ConversationPage &page)
{
    return ConversationFirstPageSnapshot {page.pageContent, page.pageId, page.pageSize, page.totalCount, std::nullopt};
}

ConversationService::ConversationService(std::shared_ptr<AuthService> authService)
    : m_authService(std::move(authService))
{
}

bool ConversationService::signedIn() const
{
    return m_authService && m_authService->session().has_value();
}

std::optional<ConversationPage> ConversationService::readConversationPage(const QJsonValue &content,
                                                                          int requestedPageId)
{
    if (!shared_model_json::isAbsent(content) && !content.isObject())
        return std::nullopt;
    const QJsonObject map = content.toObject();
    const QJsonValue rows = map.value(u"pageContent"_s);
    if (!shared_model_json::isAbsent(rows) && !rows.isArray())
        return std::nullopt;
    ConversationPage page;
    const QJsonArray array = rows.toArray();
    for (const QJsonValue &entry : array) {
        if (!entry.isObject())
            return std::nullopt;
        std::optional<Conversation> row = Conversation::fromJson(entry.toObject());
        if (!row)
            return std::nullopt;
        page.pageContent.append(std::move(*row));
    }
    const std::optional<qint64> pageId = conversationServicePageNumber(map.value(u"pageId"_s), requestedPageId);
    const std::optional<qint64> pageSize = conversationServicePageNumber(map.value(u"pageSize"_s), kPageSize);
    const std::optional<qint64> totalCount = conversationServicePageNumber(map.value(u"totalCount"_s), 0);
    if (!pageId || !pageSize || !totalCount)
        return std::nullopt;
    page.pageId = *pageId;
    page.pageSize = *pageSize;
    page.totalCount = *totalCount;
    return page;
}

QCoro::Task<std::optional<ConversationPage>> ConversationService::fetchConversations(int pageId, QString userId) const
{
    if (!signedIn())
        return conversationServiceNoPage();
    return conversationServiceFetchPage(pageId, std::move(userId));
}

QCoro::Task<bool> ConversationService::deleteConversation(QString conversationId) const
{
    if (!signedIn())
        return conversationServiceRefused();
    return conversationServiceDelete(std::move(conversationId));
}

} // namespace nolk
