#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QString>

namespace nolk::test {

// The fake gateway's detail route of meeting "m-1", the meeting these tests open.
inline const QString kDetailPath = QStringLiteral("/pellax-meeting/v0/meeting/m-1");

// The object a test writes as JSON text.
inline QJsonObject parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

} // namespace nolk::test
