#include "app/services/push/silent_push_ui.h"

#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

struct ConnectorStatusCase {
    const char *name;
    const char *params;
    std::optional<std::pair<QString, QString>> expected;
};

TEST(SilentPushUiTest, ConnectorStatusNeedsBothPresentTexts)
{
    const ConnectorStatusCase cases[] = {
        {"both", R"({"appCode":"feishu","status":"connected"})", std::pair {u"feishu"_s, u"connected"_s}},
        {"trimmed", R"({"appCode":"  zoom ","status":" expired\n"})", std::pair {u"zoom"_s, u"expired"_s}},
        {"numbers in their text form", R"({"appCode":42,"status":1})", std::pair {u"42"_s, u"1"_s}},
        {"blank status", R"({"appCode":"zoom","status":"  "})", std::nullopt},
        {"missing app code", R"({"status":"connected"})", std::nullopt},
        {"null app code", R"({"appCode":null,"status":"connected"})", std::nullopt},
        {"empty params", "{}", std::nullopt},
    };
    for (const ConnectorStatusCase &c : cases) {
        const QJsonObject params = QJsonDocument::fromJson(c.params).object();
        EXPECT_EQ(connectorSilentStatusFromParams(params), c.expected) << c.name;
    }
}

} // namespace
} // namespace nolk
