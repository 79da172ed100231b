#pragma once

#include <QtCore/QJsonValue>
#include <QtCore/QString>

#include <optional>

namespace nolk {

// The one text form of a JSON value, for every reader of loosely typed
// fields (envelopes, list models, style packages, log summaries): text as it
// is, an integer as its digits, a real in its shortest form ("0.1", "5.9"),
// true and false, compact JSON for objects and arrays. Null and absent give
// nothing. Qt holds a whole real as an integer, parsed or made in code, so
// 200.0 reads "200".
std::optional<QString> jsonTextForm(const QJsonValue &value);

// The text form of a loosely typed field, "" for null or absent.
inline QString jsonTextOrEmpty(const QJsonValue &value)
{
    return jsonTextForm(value).value_or(QString());
}

} // namespace nolk
