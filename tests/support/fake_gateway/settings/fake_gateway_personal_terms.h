#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>

namespace nolk::test {

class FakeGateway;

// How an extraction that a user starts goes.
enum class FakeTermExtraction {
    staysRunning, // "1" until cancelled or discarded
    finishes, // "1" at the first read, then "2" with terms
    fails, // "1" at the first read, then "3" (failed, nothing waiting)
    noPoints, // refused with "POINTS_NOT_ENOUGH"
};

// The personal-term endpoints under /pellax-meeting/v2/meeting: recognition
// splits the text at commas, enumeration commas, semicolons and line ends and
// answers the pieces in order, a repeated one included and pieces over 30
// characters left out; one extraction job per user; the batch save answers
// the terms it had not saved yet.
class FakePersonalTerms final {
public:
    static constexpr int kPointsUsed = 12;

    // The routes hold it weakly: they answer 503 once the returned owner is gone.
    static std::shared_ptr<FakePersonalTerms> install(FakeGateway &gateway);

    void setNextExtraction(FakeTermExtraction how) { m_next = how; }
    QStringList savedTerms(const QString &userId) const { return m_saved.value(userId); }
    bool hasJob(const QString &userId) const { return m_jobs.contains(userId); }

private:
    struct Job {
        QString taskId;
        QString fileName;
        QString fileUrl;
        FakeTermExtraction how = FakeTermExtraction::finishes;
        int reads = 0;
    };

    FakePersonalTerms() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakePersonalTerms> &self);

    FakeTermExtraction m_next = FakeTermExtraction::finishes;
    QHash<QString, Job> m_jobs;
    QHash<QString, QStringList> m_saved;
    int m_nextTask = 1;
};

} // namespace nolk::test
