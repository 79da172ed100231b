/*
 * Pins down the one text form that a JSON value takes and the places that must agree on it. A
 * shared table of JSON texts is decoded through Qt and sent through jsonTextForm, the shared model
 * reader and the design style package, with the same text expected from each. Further tests
 * compare the hand-written JSON output with Qt's own and apply the form to the result codes of API
 * envelopes.
 */
#include "app/common/text/json_text_form.h"
#include "app/common/text/ordered_json.h"
#include "app/models/shared_model_json.h"
#include "app/network/http/api_http_json.h"
#include "app/theme/design_style/nolk_design_style_package.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <gtest/gtest.h>

#include <limits>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// A value as the server's JSON decodes it, so integers and reals keep their kinds.
QJsonValue decoded(const char *json)
{
    // The brackets let a bare scalar be parsed as a document, whose top level is an array or
    // object. Malformed text gives an empty array and so an undefined value, which the caller
    // asserts against.
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray("[") + json + "]");
    return document.array().at(0);
}

// No text (null) is kept apart from empty text (""). Strings keep their blanks, and containers
// become compact JSON. 9007199254740993 is 2^53 + 1, which a double cannot hold, so that row fails
// if integers ever pass through one.
const struct TextFormCase {
    const char *json;
    std::optional<QString> text;
} kTextFormCases[] = {
    {"0.1", u"0.1"_s},
    {"5.9", u"5.9"_s},
    {"-2.5", u"-2.5"_s},
    {"1e-7", u"1e-07"_s},
    {"200", u"200"_s},
    // The decoder keeps no zero fraction: a whole real in the text is an integer.
    {"200.0", u"200"_s},
    {"1e20", u"1e+20"_s},
    {"-3", u"-3"_s},
    {"0", u"0"_s},
    {"9007199254740993", u"9007199254740993"_s},
    {"-9223372036854775808", u"-9223372036854775808"_s},
    {"true", u"true"_s},
    {"false", u"false"_s},
    {"null", std::nullopt},
    {R"("")", u""_s},
    {R"(" OK ")", u" OK "_s},
    {R"("0.10000000000000001")", u"0.10000000000000001"_s},
    {R"({"a":[1,0.1,{"b":null}]})", uR"({"a":[1,0.1,{"b":null}]})"_s},
    {"[]", u"[]"_s},
};

TEST(JsonTextFormTest, EachKindOfValueHasOneTextForm)
{
    for (const TextFormCase &c : kTextFormCases) {
        const QJsonValue value = decoded(c.json);
        ASSERT_FALSE(value.isUndefined()) << c.json;
        EXPECT_EQ(jsonTextForm(value), c.text) << c.json;
        EXPECT_EQ(jsonTextOrEmpty(value), c.text.value_or(QString())) << c.json;
    }
    // Undefined, which is what looking up a missing key gives, has no text form either; the
    // variant for display turns it into an empty string.
    EXPECT_EQ(jsonTextForm(QJsonValue(QJsonValue::Undefined)), std::nullopt);
    EXPECT_EQ(jsonTextForm(QJsonValue(0.1 + 0.2)), u"0.30000000000000004"_s) << "shortest, not rounded";
    EXPECT_EQ(jsonTextForm(QJsonValue(200.0)), u"200"_s) << "a whole real made in code is held as an integer too";
    EXPECT_EQ(jsonTextOrEmpty(QJsonObject().value(u"missing"_s)), QString());
}

TEST(JsonTextFormTest, AnOrderedObjectWritesEachValueAsQtDoes)
{
    QString every;
    // Covers ASCII from 1 to 127, and with it the control characters, the quote and the backslash
    // that need escaping.
    for (char16_t c = 1; c < 0x80; ++c)
        every += QChar(c);
    const QJsonValue values[] = {
        true,
        false,
        QJsonValue::Null,
        0,
        -7,
        qint64(9007199254740993),
        1.5,
        -0.1,
        1e300,
        u""_s,
        u"plain"_s,
        u"q\"uote and back\\slash"_s,
        every,
        u"会议 · 😀 é"_s,
        u"a\u0001b"_s,
        QString(QChar(0xd800)),
        QJsonArray {1, u"x"_s},
        QJsonObject {{u"k"_s, u"v"_s}},
    };
    for (const QJsonValue &value : values) {
        // Qt writes the value inside an array, and the brackets are cut off to get the bare value:
        // "[true]" has 6 bytes, so 4 bytes from offset 1 leave "true". The list includes a lone
        // surrogate, whose output must match Qt's too.
        const QByteArray qt = QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact);
        EXPECT_EQ(jsonValueText(value), qt.mid(1, qt.size() - 2)) << qt.toStdString();
    }
}

TEST(JsonTextFormTest, ListModelsAndStylePackagesReadTheSameForm)
{
    for (const TextFormCase &c : kTextFormCases) {
        const QJsonValue value = decoded(c.json);
        EXPECT_EQ(shared_model_json::readText(value), c.text.value_or(QString())) << c.json;
        const QJsonObject root {{u"_meta"_s, QJsonObject {{u"stylePackId"_s, value}}}};
        const NolkDesignStylePackage package = NolkDesignStylePackage::fromJson(NolkDesignStyleId::classic, root);
        // A null id has no text to compare with, so that row just has to parse.
        if (c.text) {
            EXPECT_EQ(package.stylePackId(), *c.text) << c.json;
        }
    }
}

TEST(JsonTextFormTest, EnvelopeCodesHaveOneSuccessRuleAndOneStrictRule)
{
    // The lenient rule trims, ignores letter case and takes 200 as text or number; 200.0 passes
    // because it is decoded as the integer 200. The strict rule accepts the text "OK" as it stands
    // and nothing else in this table, so " ok " passes the first rule and fails the second.
    const struct {
        const char *code;
        bool success;
        bool exactly;
    } cases[] = {
        {R"("OK")", true, true}, {R"(" ok ")", true, false}, {R"("ok")", true, false}, {R"("200")", true, false},
        {"200", true, false},    {"200.0", true, false},     {"0", false, false},      {R"("FAIL")", false, false},
        {"true", false, false},  {"null", false, false},
    };
    for (const auto &c : cases) {
        const QJsonValue code = decoded(c.code);
        EXPECT_EQ(isApiSuccess(code), c.success) << c.code;
        EXPECT_EQ(ApiHttpJson::isOk(QJsonObject {{u"resCode"_s, code}}), c.success) << c.code;
        EXPECT_EQ(isApiSuccessExactly(code), c.exactly) << c.code;
    }
    // A missing code is no success under either rule, and an envelope without resCode is treated
    // the same way.
    EXPECT_FALSE(isApiSuccess(std::optional<QString>()));
    EXPECT_FALSE(isApiSuccessExactly(std::optional<QString>()));
    EXPECT_FALSE(ApiHttpJson::isOk(QJsonObject()));
}

} // namespace
} // namespace nolk::test
