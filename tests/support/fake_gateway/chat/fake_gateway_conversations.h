#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;

// The conversation list and delete endpoints: the list pages the rows the
// test set (newest first, as given), a delete removes the row.
class FakeConversationService final {
public:
    static constexpr QStringView kListPath = u"/pellax-management/api/v0/conversations/list";
    static constexpr QStringView kDeletePath = u"/pellax-sysagent/v0/conversation/delete-chat";

    static std::shared_ptr<FakeConversationService> install(FakeGateway &gateway, QJsonArray rows = {});

    void setRows(QJsonArray rows) { m_rows = std::move(rows); }
    const QJsonArray &rows() const { return m_rows; }
    // The total the list reports instead of the row count.
    void setTotalCount(std::optional<int> total) { m_totalCount = total; }
    // List pages answer a server error (resCode "500") while set.
    void setFailing(bool failing) { m_failing = failing; }
    void setRefusingDeletes(bool refusing) { m_refusingDeletes = refusing; }
    void setDelay(std::chrono::milliseconds delay) { m_delay = delay; }
    // The pageId of every list request, in order.
    const QList<int> &requestedPages() const { return m_requestedPages; }
    const QStringList &deletedIds() const { return m_deletedIds; }

private:
    FakeConversationService() = default;

    QJsonArray m_rows;
    std::optional<int> m_totalCount;
    bool m_failing = false;
    bool m_refusingDeletes = false;
    std::chrono::milliseconds m_delay {0};
    QList<int> m_requestedPages;
    QStringList m_deletedIds;
};

// `count` conversation rows "c-0" … newest first, one minute apart from
// `newestMs`, every third one unread, titled with `tag`.
QJsonArray fakeConversationRows(int count, qint64 newestMs, const QString &tag = QStringLiteral("Chat"));

// The demo user's conversations: enough to page through.
void addConversationDemoRoutes(FakeGateway &gateway);

} // namespace nolk::test
