#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringView>

namespace nolk {

// The folder of drawn diagrams (pictures and parse errors), kept to a total
// size the way the chat's picture caches are: each use is noted in an index,
// and once a new file is kept the least recently used go until all fit.
// Blocking file work: the renderer runs it in order on a thread of its own.
class DiagramDiskCache final {
public:
    // A thousand diagrams of 100 KB; the chat's own pictures get 200 MiB.
    static constexpr qint64 kMaxTotalBytes = 104857600;
    static constexpr QStringView kIndexName = u".lru_access.json";

    explicit DiagramDiskCache(QString folder, qint64 maxTotalBytes = kMaxTotalBytes);

    // The file was read now: it goes after the others. Nothing when it is not there.
    void touch(const QString &name, qint64 nowMs) const;
    // Writes the file whole or not at all, then trims the folder; an empty
    // text when kept, else what failed.
    QString keep(const QString &name, const QByteArray &bytes, qint64 nowMs) const;

private:
    QString m_folder;
    qint64 m_maxTotalBytes;
};

} // namespace nolk
