#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;
struct FakeResponse;

// The stored memories of the settings' memory panel: list (first page,
// by dimension), detail, update, delete, delete all, export by e-mail and
// whether any memory is held. A queued answer goes to the next request of
// its operation instead.
class FakeUserMemories final {
public:
    static constexpr QStringView kPath = u"/pellax-management/api/user/memory/";

    // The demo memories of every dimension, in Chinese and English, some long.
    static QList<QJsonObject> demoMemories();
    static std::shared_ptr<FakeUserMemories> install(FakeGateway &gateway,
                                                     QList<QJsonObject> memories = demoMemories());

    QList<QJsonObject> &memories() { return m_memories; }
    // The has-data answer's content; by default {"has_data": any memory held}.
    std::optional<QJsonValue> hasDataContent;
    // The dimension each list request asked for, empty for none.
    QStringList askedDimensions;
    QString lastExportEmail;

    // `operation` is "list", "detail", "update", "delete", "delete-all", "export-email" or "has-data".
    void queueAnswer(const QString &operation, FakeResponse answer);
    // An envelope of that code, which the memory calls take only as "OK" or "200".
    void queueCode(const QString &operation, const QString &code);

private:
    FakeUserMemories() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeUserMemories> &self);
    bool takeQueued(const QString &operation, FakeResponse &answer);
    qsizetype indexOf(const QString &itemId) const;

    QList<QJsonObject> m_memories;
    QHash<QString, std::deque<FakeResponse>> m_queued;
};

} // namespace nolk::test
