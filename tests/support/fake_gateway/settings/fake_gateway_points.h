#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace nolk::test {

class FakeGateway;

// The points service's recording pre-check under /pellax-admin: it answers
// for each user whether a recording may start. A user no test scripted may
// record (a paying account with points left), so the demo user passes.
class FakePointsService final {
public:
    static constexpr QStringView kPrecheckPath = u"/pellax-admin/points/tasks/precheck";

    struct Account {
        bool allowed = true;
        QString accountLevel = QStringLiteral("PRO");
        int availablePoints = 600;
    };

    static std::shared_ptr<FakePointsService> install(FakeGateway &gateway);

    void setAccount(const QString &userId, Account account);
    // What a user no test scripted gets (the demo's billing state); none: may record.
    using AccountSource = std::function<std::optional<Account>(const QString &userId)>;
    void setAccountSource(AccountSource source) { m_source = std::move(source); }
    // Every answer is this envelope's failure (resMessage left out when empty), until cleared.
    void setFailure(std::optional<QString> resCode, QString resMessage = {});

private:
    FakePointsService() = default;

    QHash<QString, Account> m_accounts;
    AccountSource m_source;
    std::optional<QString> m_failureCode;
    QString m_failureMessage;
    bool m_failing = false;
};

} // namespace nolk::test
