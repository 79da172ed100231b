#pragma once

// The loose reading rules of push payloads and parameters, shared by the
// dispatcher and the listeners' helpers. None throws.

#include <QtCore/QDateTime>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The value's text form, trimmed; none when absent or empty.
std::optional<QString> silentPushText(const QJsonValue &value);
// An integer as it is, another number truncated, else parsed from its text;
// none when absent, out of range or unreadable.
std::optional<qint64> silentPushInteger(const QJsonValue &value);
// An object as it is, or a non-blank text holding a JSON object; none otherwise.
std::optional<QJsonObject> silentPushObject(const QJsonValue &value);
// The local time of a millisecond epoch value; none when the value cannot be
// read or lies outside the dates the platform can hold.
std::optional<QDateTime> silentPushLocalTime(const QJsonValue &value);

} // namespace nolk
