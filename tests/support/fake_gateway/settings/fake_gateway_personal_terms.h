#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPair>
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
// the terms it had not saved yet and lists them. The transcription settings
// (language, hotword categories, the term list, its edit and batch delete)
// are kept per user.
class FakePersonalTerms final {
public:
    static constexpr int kPointsUsed = 12;

    // The routes hold it weakly: they answer 503 once the returned owner is gone.
    static std::shared_ptr<FakePersonalTerms> install(FakeGateway &gateway);

    void setNextExtraction(FakeTermExtraction how) { m_next = how; }
    QStringList savedTerms(const QString &userId) const { return m_saved.value(userId); }
    // The user's list as the personal-terms routes hold it, in the order kept.
    QStringList listedTerms(const QString &userId);
    bool hasJob(const QString &userId) const { return m_jobs.contains(userId); }

private:
    struct Job {
        QString taskId;
        QString fileName;
        QString fileUrl;
        FakeTermExtraction how = FakeTermExtraction::finishes;
        int reads = 0;
    };

    // One user's transcription settings: a demo language, two category
    // groups and terms under many letters, "#" and Chinese, made on first use.
    struct Settings {
        QString language = QStringLiteral("system");
        QList<qint64> categoryIds;
        QList<QPair<qint64, QString>> terms;
    };

    FakePersonalTerms() = default;
    static void route(FakeGateway &gateway, const std::shared_ptr<FakePersonalTerms> &self);
    static void routeSettings(FakeGateway &gateway, const std::shared_ptr<FakePersonalTerms> &self);
    Settings &settingsOf(const QString &userId);
    void addListed(const QString &userId, const QString &term);

    FakeTermExtraction m_next = FakeTermExtraction::finishes;
    QHash<QString, Job> m_jobs;
    QHash<QString, QStringList> m_saved;
    QHash<QString, Settings> m_settings;
    qint64 m_nextTermId = 101;
    int m_nextTask = 1;
};

} // namespace nolk::test
