#pragma once

#include <QtCore/QJsonObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk {

// A stored memory as the server sends it; each value is read as text from the
// first of its keys that is present, empty when none is.
struct UserMemoryItem {
    static QString id(const QJsonObject &item);
    // Empty when the memory names no kind; the views then show the fallback.
    static QString typeLabel(const QJsonObject &item);
    static QString content(const QJsonObject &item);
    static QString recordedAt(const QJsonObject &item);
    // What the memory was made from; the memory itself when it has no basis object.
    static QJsonObject basis(const QJsonObject &item);
    static QString source(const QJsonObject &item);
    // The basis's own time, else the memory's.
    static QString recordTime(const QJsonObject &item);
    // Whether a trimmed source already reads as a labelled source.
    static bool sourceIsLabelled(const QString &trimmed);
    // The list filter's values after "all" (the empty text).
    static const QStringList &dimensions();
};

} // namespace nolk
