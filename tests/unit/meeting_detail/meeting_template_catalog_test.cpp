/*
 * Checks how the template catalog is built from JSON and then queried. Raw JSON literals go
 * through catalogOf, or straight into the fromJson of a group or a definition, and the results are
 * reduced to id lists by idsOf and categoryIds so that order and duplicates are compared too. The
 * cases cover loose input such as padded strings, numbers as ids and entries of the wrong kind,
 * then the category list, the templates of each category, and the comparison of two selections.
 */
#include "app/generated/l10n/l10n.h"
#include "app/models/meeting/meeting_template_catalog.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

// Text that does not parse, or whose top level is not an array, gives an empty array and so an
// empty catalog. A typo in a test literal therefore shows up as missing groups, not as a parse
// error.
MeetingTemplateCatalog catalogOf(const char *json)
{
    return MeetingTemplateCatalog::fromJson(QJsonDocument::fromJson(QByteArray(json)).array());
}

QStringList idsOf(const QList<MeetingTemplateDefinition> &templates)
{
    QStringList ids;
    for (const MeetingTemplateDefinition &definition : templates)
        ids.append(definition.id);
    return ids;
}

// Labels are left out, so the ids can be compared whatever the current language is.
QStringList categoryIds(const MeetingTemplateCatalog &catalog)
{
    QStringList ids;
    for (const MeetingTemplateCategory &category : catalog.categories(S::current()))
        ids.append(category.id);
    return ids;
}

TEST(MeetingTemplateCatalogTest, GroupsFallBackToTheirTemplateTypeAndName)
{
    struct Case {
        const char *name;
        const char *group;
        QString type;
        std::optional<QString> label;
    };
    // Type and label are trimmed, and a number such as 7 becomes the text "7". The template name
    // serves as a label only when the type itself came from templateType: with the business type
    // hr, the name HR is ignored and there is no label. The optional keeps "no label" apart from
    // an empty one.
    const QList<Case> cases {
        {"business type and its description",
         R"({"templateBussinessType": " sales ", "templateBussinessTypeDesc": "销售"})", u"sales"_s, u"销售"_s},
        {"template type and name", R"({"templateType": "meeting", "templateName": "Meetings"})", u"meeting"_s,
         u"Meetings"_s},
        {"the description wins over the name",
         R"({"templateType": "meeting", "templateName": "Meetings", "templateBussinessTypeDesc": "会议"})",
         u"meeting"_s, u"会议"_s},
        {"a blank business type falls back", R"({"templateBussinessType": " ", "templateType": 7})", u"7"_s,
         std::nullopt},
        {"a business type ignores the template name", R"({"templateBussinessType": "hr", "templateName": "HR"})",
         u"hr"_s, std::nullopt},
        {"a blank label is none", R"({"templateBussinessType": "hr", "templateBussinessTypeDesc": "  "})", u"hr"_s,
         std::nullopt},
    };
    for (const Case &c : cases) {
        const MeetingTemplateTypeGroup group
            = MeetingTemplateTypeGroup::fromJson(QJsonDocument::fromJson(QByteArray(c.group)).object());
        EXPECT_EQ(group.type, c.type) << c.name;
        EXPECT_EQ(group.label, c.label) << c.name;
    }
}

TEST(MeetingTemplateCatalogTest, EmptyTypesAndIdsAreDroppedAndTheRestKeepsTheServersOrder)
{
    // Five entries leave three groups. The first two give none, and the template in the first goes
    // with it. In group b the object without an id and the bare 3 are skipped and " 1 " is
    // trimmed, leaving 2 and 1 in the order sent, not sorted. Groups a and c stay although they
    // have no templates.
    const MeetingTemplateCatalog catalog = catalogOf(R"([
        {"templateBussinessType": "", "templates": [{"id": "lost"}]},
        "not an object",
        {"templateBussinessType": "b", "templates": [{"id": "2"}, {"name": "no id"}, 3, {"id": " 1 "}]},
        {"templateBussinessType": "a", "templates": {"id": "x"}},
        {"templateBussinessType": "c"}
    ])");
    ASSERT_EQ(catalog.groups.size(), 3);
    EXPECT_EQ(catalog.groups.at(0).type, u"b"_s);
    EXPECT_EQ(idsOf(catalog.groups.at(0).templates), (QStringList {u"2"_s, u"1"_s}));
    EXPECT_TRUE(catalog.groups.at(1).templates.isEmpty()) << "a template list that is no list";
    EXPECT_TRUE(catalog.groups.at(2).templates.isEmpty());
}

TEST(MeetingTemplateCatalogTest, TemplatesReadGeneratedLooselyAndNameThemselvesByTheirId)
{
    // Numbers count as true when they are not zero, so 2.5 is true. Of the strings, TRUE in
    // capitals and a padded 1 are accepted, but yes is not.
    const QList<std::pair<QJsonValue, bool>> generated {
        {true, true}, {1, true},         {u"TRUE"_s, true},     {u" 1 "_s, true}, {false, false},
        {0, false},   {u"yes"_s, false}, {QJsonValue(), false}, {2.5, true},
    };
    for (const auto &[value, expected] : generated) {
        QJsonObject json {{u"id"_s, u"t"_s}};
        // The null entry stands for a missing key: it is left out of the object instead of being
        // written as an explicit null.
        if (!value.isNull())
            json.insert(u"generated"_s, value);
        // The value is wrapped in an array for the failure message because a QJsonDocument holds
        // an array or an object, not a bare value.
        EXPECT_EQ(MeetingTemplateDefinition::fromJson(json).generated, expected)
            << QJsonDocument(QJsonArray {value}).toJson(QJsonDocument::Compact).toStdString();
    }
    // A numeric id becomes text, and the blank name makes displayName fall back to that id.
    const MeetingTemplateDefinition definition = MeetingTemplateDefinition::fromJson(
        {{u"id"_s, 12}, {u"name"_s, u"  "_s}, {u"description"_s, u"  周报  "_s}, {u"ownerId"_s, u"u-1"_s}});
    EXPECT_EQ(definition.id, u"12"_s);
    EXPECT_EQ(definition.displayName(), u"12"_s);
    EXPECT_EQ(definition.displayDescription(), u"周报"_s);
    EXPECT_EQ(MeetingTemplateDefinition::fromJson({{u"id"_s, u"w"_s}, {u"name"_s, u" 周报 "_s}}).displayName(),
              u"周报"_s);
}

TEST(MeetingTemplateCatalogTest, CategoriesListRecommendedAllAndEachOtherType)
{
    const S s = S::current();
    struct Case {
        const char *name;
        const char *catalog;
        QStringList ids;
        bool recommended;
    };
    // The recommended category is listed only if a recommended group has templates, and then it
    // comes before __all__. In the third case the first recommended group is empty, so the second
    // one counts. Other groups are listed even without templates, as hr is.
    const QList<Case> cases {
        {"no recommended group",
         R"([{"templateBussinessType": "sales", "templates": [{"id": "1"}]}])",
         {u"__all__"_s, u"sales"_s},
         false},
        {"an empty recommended group counts as none",
         R"([{"templateBussinessType": "recommended", "templates": []}, {"templateBussinessType": "hr"}])",
         {u"__all__"_s, u"hr"_s},
         false},
        {"recommended first, the first with templates",
         R"([{"templateBussinessType": "hr"}, {"templateBussinessType": "recommended", "templates": []},
             {"templateBussinessType": "recommended", "templates": [{"id": "9"}]}])",
         {u"recommended"_s, u"__all__"_s, u"hr"_s},
         true},
        {"a server group named default stays a type",
         R"([{"templateBussinessType": "default"}])",
         {u"__all__"_s, u"default"_s},
         false},
    };
    for (const Case &c : cases) {
        const MeetingTemplateCatalog catalog = catalogOf(c.catalog);
        EXPECT_EQ(categoryIds(catalog), c.ids) << c.name;
        EXPECT_EQ(catalog.hasRecommendedTemplates(), c.recommended) << c.name;
    }

    const MeetingTemplateCatalog labelled = catalogOf(R"([
        {"templateBussinessType": "recommended", "templates": [{"id": "1"}]},
        {"templateBussinessType": "hr", "templateBussinessTypeDesc": " 人事 "}])");
    // The order is recommended, all, hr, and the indexes below depend on it. Expected texts come
    // from the same s, so the checks hold in any language.
    const QList<MeetingTemplateCategory> categories = labelled.categories(s);
    EXPECT_EQ(categories.at(0).label, s.meetingTemplateRecommended()) << "a recommended group without a label";
    EXPECT_EQ(categories.at(1).label, s.meetingTemplateCategoryAll());
    EXPECT_EQ(categories.at(2).label, u"人事"_s);
    // A label sent by the server wins over the built-in text for recommended, after trimming.
    EXPECT_EQ(catalogOf(R"([{"templateBussinessType": "recommended", "templateBussinessTypeDesc": " 推荐 ",
                             "templates": [{"id": "1"}]}])")
                  .categories(s)
                  .at(0)
                  .label,
              u"推荐"_s);
}

TEST(MeetingTemplateCatalogTest, EachCategoryListsItsTemplates)
{
    const MeetingTemplateCatalog catalog = catalogOf(R"([
        {"templateBussinessType": "sales", "templates": [{"id": "1"}, {"id": "2"}]},
        {"templateBussinessType": "recommended", "templates": [{"id": "2"}, {"id": "5"}]},
        {"templateBussinessType": "hr", "templates": [{"id": "3"}, {"id": "2"}]},
        {"templateBussinessType": "hr", "templates": [{"id": "4"}]}])");
    EXPECT_EQ(idsOf(catalog.templatesForCategory(u"recommended"_s)), (QStringList {u"2"_s, u"5"_s}));
    // The groups are joined in catalog order with the recommended one skipped: 1 and 2 from sales,
    // 3 and 2 from the first hr group, 4 from the second. Template 5 is only recommended, so it is
    // missing here.
    EXPECT_EQ(idsOf(catalog.templatesForCategory(u"__all__"_s)), (QStringList {u"1"_s, u"2"_s, u"3"_s, u"2"_s, u"4"_s}))
        << "all but the recommended, a template in two groups twice";
    // Template 4 sits in the second hr group, so it can be reached through __all__ but not through
    // hr.
    EXPECT_EQ(idsOf(catalog.templatesForCategory(u"hr"_s)), (QStringList {u"3"_s, u"2"_s})) << "the first group";
    EXPECT_TRUE(catalog.templatesForCategory(u"missing"_s).isEmpty());
    EXPECT_TRUE(catalog.isRecommendedTemplate(u"2"_s)) << "listed in another group too";
    EXPECT_FALSE(catalog.isRecommendedTemplate(u"1"_s));
    EXPECT_FALSE(MeetingTemplateCatalog {}.isRecommendedTemplate(u"2"_s));
    EXPECT_TRUE(MeetingTemplateCatalog {}.templatesForCategory(u"recommended"_s).isEmpty());
}

TEST(MeetingTemplateCatalogTest, SelectionsCompareAsTheRequestWouldSendThem)
{
    struct Case {
        QJsonValue candidate;
        QJsonValue current;
        bool same;
    };
    // Values are compared after trimming, and numbers by value, so 12 equals both "12" and "12.0".
    // Two nulls are not the same selection, so having nothing selected never matches a candidate.
    const QList<Case> cases {
        {u"12"_s, 12, true},
        {12, u"12.0"_s, true},
        {u" default "_s, u"default"_s, true},
        {u"12"_s, u"13"_s, false},
        {u"abc"_s, u" abc "_s, true},
        {u""_s, u""_s, false},
        {u"12"_s, QJsonValue(), false},
        {QJsonValue(), QJsonValue(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(isSameMeetingTemplateSelection(c.candidate, c.current), c.same)
            << QJsonDocument(QJsonArray {c.candidate, c.current}).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace
} // namespace nolk::test
