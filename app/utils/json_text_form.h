#pragma once

#include "app/network/api_http_json.h"

namespace nolk {

// The text form of a loosely typed server field, "" for null or absent.
inline QString jsonTextOrEmpty(const QJsonValue &value)
{
    return jsonTextForm(value).value_or(QString());
}

} // namespace nolk
