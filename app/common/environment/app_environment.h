#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

namespace nolk {

// One backend deployment. Values compare by name; the order of `values()` is
// the order every lookup walks.
class AppEnvironment final {
public:
    enum class Id { pro, canal, pre, dev };

    static const AppEnvironment pro;
    static const AppEnvironment canal;
    static const AppEnvironment pre;
    static const AppEnvironment dev;
    static const QList<AppEnvironment> &values();

    // The first value whose name equals `name`; `dev` when none does.
    static AppEnvironment fromName(const QString &name);

    Id id() const { return m_id; }
    QString name() const;
    // From the deployment settings of this process.
    QString shareSiteUrl() const;
    QString shareHost() const;

    bool operator==(const AppEnvironment &other) const { return m_id == other.m_id; }

private:
    constexpr explicit AppEnvironment(Id id)
        : m_id(id)
    {
    }
    Id m_id;
};

} // namespace nolk
