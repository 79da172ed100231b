/*
 * Keeps each user's transcription language, hotword categories and personal terms, and serves the
 * routes that read and change them. The handlers reach a user's state through settingsOf, which
 * fills in demo values at first use, so a read can create a user as well as a write. The batch
 * save in the extraction routes feeds the same term list through addListed. Changes made by a PUT,
 * a delete or a save show up in the next GET.
 */
#include "tests/support/fake_gateway/fake_gateway.h"
#include "tests/support/fake_gateway/settings/fake_gateway_personal_terms.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

constexpr QStringView kFakeSettingsBase = u"/pellax-meeting/v2/meeting/";

QString fakeSettingsPath(QStringView tail)
{
    return kFakeSettingsBase + tail;
}

// The type must equal one of the two group names that fakeCategoriesContent loops over; a row with
// another type would appear in no group.
struct FakeCategory {
    qint64 id;
    const char16_t *type;
    const char16_t *name;
    int sortOrder;
};

// Two groups, each listed by the server in its own order.
const FakeCategory kFakeCategories[] = {
    {11, u"industry", u"Internet & software", 2},
    {12, u"industry", u"Finance", 1},
    {13, u"industry", u"Healthcare", 3},
    {14, u"industry", u"Education", 3},
    {21, u"function", u"Product management", 1},
    {22, u"function", u"Engineering", 2},
    {23, u"function", u"Sales", 3},
    {24, u"function", u"Legal", 4},
};

// Chinese terms go under the initial of their reading, as the server does.
const QPair<QString, QString> kFakeChineseInitials[] = {
    {u"声纹识别"_s, u"S"_s},
    {u"季度经营分析"_s, u"J"_s},
    {u"飞书"_s, u"F"_s},
};

// The table of Chinese terms is tried first, then the upper-cased first character. gRPC goes under
// G and 声纹识别 under S, while 5G, @mention, an empty term and a Chinese term outside the table go
// under "#".
QString fakeGroupKey(const QString &term)
{
    for (const auto &[text, key] : kFakeChineseInitials) {
        if (text == term)
            return key;
    }
    const QChar first = term.isEmpty() ? QChar() : term.at(0).toUpper();
    return first >= u'A' && first <= u'Z' ? QString(first) : u"#"_s;
}

// Builds industryGroup and functionGroup, each with all its categories and the names of the chosen
// ones. With {12, 22} chosen, Finance gets the number 0 and Engineering the text "0", and the two
// relateLists hold just those names. An id that is not in the table has no effect.
QJsonObject fakeCategoriesContent(const QList<qint64> &selected)
{
    QJsonObject content;
    for (const char16_t *type : {u"industry", u"function"}) {
        QJsonArray data;
        QJsonArray names;
        for (const FakeCategory &category : kFakeCategories) {
            if (QStringView(category.type) != QStringView(type))
                continue;
            const bool chosen = selected.contains(category.id);
            // "related" 0 marks a chosen category, 1 the others; as text for the function group.
            const QJsonValue related
                = QStringView(type) == u"function" ? QJsonValue(chosen ? u"0"_s : u"1"_s) : QJsonValue(chosen ? 0 : 1);
            // Rows keep the table's order, which is not the sort order: Finance has sortOrder "1"
            // but comes second, and Healthcare and Education share "3". A reader that wants them
            // sorted has to do it.
            data.append(QJsonObject {{u"id"_s, category.id},
                                     {u"type"_s, QString::fromUtf16(type)},
                                     {u"name"_s, QString::fromUtf16(category.name)},
                                     {u"related"_s, related},
                                     {u"sortOrder"_s, QString::number(category.sortOrder)}});
            if (chosen)
                names.append(QString::fromUtf16(category.name));
        }
        content.insert(QString::fromUtf16(type) + u"Group"_s,
                       QJsonObject {{u"data"_s, data}, {u"relateList"_s, names}});
    }
    return content;
}

} // namespace

// Returns the user's settings, creating them for any id not seen before, an empty one included.
// The reference points into a QHash, so a later call that inserts another user may invalidate it;
// finish with it first.
FakePersonalTerms::Settings &FakePersonalTerms::settingsOf(const QString &userId)
{
    auto found = m_settings.find(userId);
    if (found != m_settings.end())
        return *found;
    Settings settings;
    // Replaces the struct's own default, "system", so a new user starts with a fixed language.
    settings.language = u"ja-JP"_s;
    settings.categoryIds = {12, 22};
    // The id counter is shared by all users and never goes back, so an id belongs to one user's
    // term. The first user gets 101 to 115 for these fifteen terms, and the next term created for
    // anyone gets 116.
    for (const QString &term :
         {u"Nolk"_s, u"OKR"_s, u"Kubernetes"_s, u"Azure DevOps"_s, u"Bitbucket"_s, u"Confluence"_s, u"Datadog"_s,
          u"gRPC"_s, u"Zendesk"_s, u"5G"_s, u"3D Touch"_s, u"声纹识别"_s, u"季度经营分析"_s, u"飞书"_s, u"@mention"_s})
        settings.terms.append({m_nextTermId++, term});
    return *m_settings.insert(userId, settings);
}

// Appends the term unless the very same text is listed. The comparison is case-sensitive, so "okr"
// is added next to "OKR", unlike the edit route, which ignores case.
void FakePersonalTerms::addListed(const QString &userId, const QString &term)
{
    Settings &settings = settingsOf(userId);
    for (const auto &[id, text] : settings.terms) {
        if (text == term)
            return;
    }
    settings.terms.append({m_nextTermId++, term});
}

// Not const, because asking for an unknown user creates the demo list.
QStringList FakePersonalTerms::listedTerms(const QString &userId)
{
    QStringList terms;
    for (const auto &[id, text] : settingsOf(userId).terms)
        terms.append(text);
    return terms;
}

void FakePersonalTerms::routeSettings(FakeGateway &gateway, const std::shared_ptr<FakePersonalTerms> &self)
{
    const std::weak_ptr<FakePersonalTerms> weak = self;
    gateway.route("GET", fakeSettingsPath(u"transcribe-language"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        const QString language = terms->settingsOf(request.query.queryItemValue(u"userId"_s)).language;
        // "system" is answered as zh-CN with followSystem true. Any other language resolves to
        // itself, such as ja-JP with followSystem false.
        const bool follow = language == u"system";
        return FakeResponse::envelope(QJsonObject {{u"transcribeLanguage"_s, language},
                                                   {u"resolvedLanguage"_s, follow ? u"zh-CN"_s : language},
                                                   {u"followSystem"_s, follow}});
    });
    gateway.route("PUT", fakeSettingsPath(u"transcribe-language"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        const QJsonObject body = request.json().object();
        // A missing or non-text value becomes an empty string and is refused like a blank one,
        // before the user's settings are touched.
        const QString language = body.value(u"transcribeLanguage"_s).toString().trimmed();
        if (language.isEmpty())
            return FakeResponse::envelope(QJsonValue::Null, u"BAD_REQUEST"_s, u"no language"_s);
        // Stored trimmed and not checked against a list of languages, so the next GET returns
        // whatever was sent.
        terms->settingsOf(body.value(u"userId"_s).toString()).language = language;
        const bool follow = language == u"system";
        return FakeResponse::envelope(QJsonObject {{u"transcribeLanguage"_s, language},
                                                   {u"resolvedLanguage"_s, follow ? u"zh-CN"_s : language},
                                                   {u"followSystem"_s, follow}});
    });
    gateway.route("GET", fakeSettingsPath(u"asr-hotword-categories"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        return FakeResponse::envelope(
            fakeCategoriesContent(terms->settingsOf(request.query.queryItemValue(u"userId"_s)).categoryIds));
    });
    gateway.route("PUT", fakeSettingsPath(u"asr-hotword-categories"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        const QJsonObject body = request.json().object();
        QList<qint64> ids;
        for (const QJsonValue &id : body.value(u"categoryIds"_s).toArray())
            ids.append(id.toInteger());
        // The sent ids replace the whole selection instead of adding to it; an empty or missing
        // array clears it.
        terms->settingsOf(body.value(u"userId"_s).toString()).categoryIds = ids;
        return FakeResponse::envelope(true);
    });
    gateway.route("GET", fakeSettingsPath(u"personal-terms"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        // Only letters that have terms get a group. Within a group the terms keep the list's
        // order, so "#" holds 5G, 3D Touch and @mention at first. The hash's own order does not
        // matter, since QJsonObject sorts its keys.
        QHash<QString, QJsonArray> groups;
        for (const auto &[id, text] : terms->settingsOf(request.query.queryItemValue(u"userId"_s)).terms)
            groups[fakeGroupKey(text)].append(QJsonObject {{u"id"_s, id}, {u"termText"_s, text}, {u"source"_s, 1}});
        QJsonObject content;
        for (auto it = groups.begin(); it != groups.end(); ++it)
            content.insert(it.key(), it.value());
        return FakeResponse::envelope(content);
    });
    gateway.route("PUT", fakeSettingsPath(u"personal-terms"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        const QJsonObject body = request.json().object();
        Settings &settings = terms->settingsOf(body.value(u"userId"_s).toString());
        const qint64 id = body.value(u"id"_s).toInteger();
        const QString text = body.value(u"termText"_s).toString();
        // The clash check runs over the whole list before anything is written, so a refused edit
        // changes nothing. The edited term is skipped, which lets "OKR" become "okr". A text that
        // clashes is answered TERM_EXISTS even when the id is unknown.
        for (const auto &[other, existing] : settings.terms) {
            if (other != id && existing.compare(text, Qt::CaseInsensitive) == 0)
                return FakeResponse::envelope(QJsonValue::Null, u"TERM_EXISTS"_s, u"This term already exists"_s);
        }
        // Bound without const so that the assignment reaches the stored pair. The term keeps its
        // id and position, but its new text may put it in another group at the next GET.
        for (auto &[known, existing] : settings.terms) {
            if (known == id) {
                existing = text;
                return FakeResponse::envelope(true);
            }
        }
        return FakeResponse::envelope(QJsonValue::Null, u"NOT_FOUND"_s, u"No such term"_s);
    });
    gateway.route("POST", fakeSettingsPath(u"personal-terms/batch-delete"), [weak](const RecordedRequest &request) {
        const std::shared_ptr<FakePersonalTerms> terms = weak.lock();
        if (!terms)
            return FakeResponse::error(503);
        const QJsonObject body = request.json().object();
        Settings &settings = terms->settingsOf(body.value(u"userId"_s).toString());
        QList<qint64> ids;
        for (const QJsonValue &id : body.value(u"ids"_s).toArray())
            ids.append(id.toInteger());
        // Ids that are not in this user's list are passed over and the answer is still true. An id
        // that is no integer reads as 0, which matches nothing because term ids start at 101.
        settings.terms.removeIf([&ids](const QPair<qint64, QString> &term) { return ids.contains(term.first); });
        return FakeResponse::envelope(true);
    });
}

} // namespace nolk::test
