#pragma once

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace nolk::test {

class FakeGateway;
class FakeUserMemories;

// The memory import jobs: process starts a job that answers PROCESSING for a
// few status requests and then organises its source into new, duplicate and
// sensitive items, or fails; confirm adds the chosen items to the stored
// memories. A pasted text gives one item per line: a line already held is a
// duplicate, one that names a password, an ID card or a phone number is
// sensitive; a file or a voice note gives a fixed set of every kind.
class FakeMemoryImport final {
public:
    static constexpr QStringView kPath = u"/pellax-management/api/user/memory/import/";

    static std::shared_ptr<FakeMemoryImport> install(FakeGateway &gateway, std::shared_ptr<FakeUserMemories> memories);

    // PROCESSING answers before the result, the process answer included.
    int processingAnswers = 2;
    // The next jobs end FAILED.
    bool failJobs = false;
    // The next process requests answer a failure envelope.
    bool refuseProcess = false;
    // The next confirmations answer a failure envelope.
    bool refuseConfirm = false;

    QList<QJsonObject> processBodies;
    QStringList statusSessions;
    QList<QJsonObject> confirmBodies;

private:
    struct Job {
        QString source;
        QList<QJsonObject> items;
        int answered = 0;
        bool fails = false;
    };

    FakeMemoryImport() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakeMemoryImport> &self);
    QJsonObject answer(const QString &sessionId);
    QList<QJsonObject> organise(const QString &sessionId, const QJsonObject &body) const;

    std::shared_ptr<FakeUserMemories> m_memories;
    QHash<QString, Job> m_jobs;
    int m_nextSession = 1;
};

} // namespace nolk::test
