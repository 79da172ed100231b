#include "app/services/push/silent_push_ui.h"

#include "app/models/shared_model_json.h"

using namespace Qt::StringLiterals;

namespace nolk {

std::optional<std::pair<QString, QString>> connectorSilentStatusFromParams(const QJsonObject &params)
{
    const std::optional<QString> appCode = shared_model_json::readOptionalText(params.value(u"appCode"_s));
    const std::optional<QString> status = shared_model_json::readOptionalText(params.value(u"status"_s));
    if (!appCode || !status)
        return std::nullopt;
    return std::pair {*appCode, *status};
}

} // namespace nolk
