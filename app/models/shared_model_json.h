#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The tolerant reading rules of the shared list models: an absent or
// mistyped field takes a fixed default, integers also come from numeric texts.
namespace shared_model_json {

// Absent (undefined or null) → empty; otherwise the text form (jsonTextForm), untrimmed.
QString readText(const QJsonValue &value);
// Absent → none; otherwise the trimmed text form, none when empty.
std::optional<QString> readOptionalText(const QJsonValue &value);
// Integers unchanged, reals truncated toward zero, else a decimal text; the default otherwise.
qint64 readInteger(const QJsonValue &value, qint64 fallback);
// Trimmed, the first space made "T", then ISO-8601; no zone means local time.
std::optional<QDateTime> readDateTimeText(const QString &text);
bool isAbsent(const QJsonValue &value);

} // namespace shared_model_json

// Lists by length and element, maps by keys in any order, the rest by value.
bool deepJsonEquals(const QJsonValue &a, const QJsonValue &b);

} // namespace nolk
