/*
 * Finds a display name for this computer from two replaceable sources, the desktop's pretty name
 * and the host name. The sources are read afresh on each request, and a pure rule then chooses
 * between their results, so the choice can be tested without touching the system.
 */
#include "app/utils/desktop_computer_name.h"

#include "runtime/testing/test_hooks.h"

#include <QtCore/QFile>
#include <QtCore/QSysInfo>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Empty means the system's own sources are used.
std::optional<DesktopComputerNameSources> &sourcesOverride()
{
    static std::optional<DesktopComputerNameSources> sources;
    return sources;
}

// machine-info is a shell-style assignment list; the value may be quoted.
std::optional<QString> readPrettyHostName(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.startsWith(u"PRETTY_HOSTNAME="_s))
            continue;
        // 16 is the length of "PRETTY_HOSTNAME=".
        QString value = line.mid(16).trimmed();
        // Only a matching outer pair is removed, and the size check keeps a lone quote from
        // counting as both ends. "Desk 1" in quotes has 8 characters; the middle 6 remain.
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        // The first assignment wins. An empty value is returned as an empty string, which the rule
        // below treats like a missing name.
        return value;
    }
    return std::nullopt;
}

} // namespace

QString desktopHostNameFallback(const QString &hostName)
{
    const QString trimmed = hostName.trimmed();
    if (trimmed.isEmpty())
        return u"Computer"_s;
    // The ending has 6 characters: "studio.LOCAL" gives "studio".
    if (trimmed.endsWith(u".local"_s, Qt::CaseInsensitive))
        return trimmed.chopped(6);
    return trimmed;
}

QString resolveDesktopComputerNameFrom(const std::optional<QString> &computerName, const QString &hostName)
{
    if (computerName) {
        if (const QString trimmed = computerName->trimmed(); !trimmed.isEmpty())
            return trimmed;
    }
    return desktopHostNameFallback(hostName);
}

DesktopComputerNameSources DesktopComputerNameSources::system()
{
    return {[] { return readPrettyHostName(u"/etc/machine-info"_s); }, [] { return QSysInfo::machineHostName(); }};
}

void DesktopComputerNameSources::setForTesting(std::optional<DesktopComputerNameSources> sources)
{
    // Only a replacement needs undoing; passing nothing restores the system sources right here.
    if (sources) {
        static bool undoPending = false;
        TestHooks::onResetOnce(undoPending, [] { sourcesOverride().reset(); });
    }
    sourcesOverride() = std::move(sources);
}

QCoro::Task<QString> resolveDesktopComputerName()
{
    const DesktopComputerNameSources sources = sourcesOverride().value_or(DesktopComputerNameSources::system());
    // Nothing is awaited, so the file is read on the calling thread before the caller gets its
    // task back.
    co_return resolveDesktopComputerNameFrom(sources.computerName(), sources.hostName());
}

} // namespace nolk
