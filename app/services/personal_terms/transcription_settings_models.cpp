/*
 * Builds the transcription settings models from the backend's JSON and answers questions about
 * them. Reading is tolerant: an element that lacks what it needs is left out and the rest is kept.
 * The catalog sorts its categories into two lists by type, and a new selection is made as a
 * changed copy, so the catalog in hand stays as it was. Personal terms are read into groups by
 * key, and the ordered view of those groups also feeds the set of normalized terms.
 */
#include "app/services/personal_terms/transcription_settings_models.h"

#include "app/common/text/json_text_form.h"
#include "app/services/personal_terms/personal_term_rules.h"

#include <QtCore/QJsonArray>
#include <QtCore/QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

const QString kFunctionType = u"function"_s;
const QString kIndustryType = u"industry"_s;
const QString kOtherGroup = u"#"_s;

QString trimmedText(const QJsonValue &value)
{
    return jsonTextOrEmpty(value).trimmed();
}

// None unless the whole trimmed text is a 64-bit integer: "12" gives 12, while an empty text,
// "1.5" and "abc" give none.
std::optional<qint64> integerOf(const QJsonValue &value)
{
    bool ok = false;
    const qint64 parsed = trimmedText(value).toLongLong(&ok);
    return ok ? std::optional<qint64>(parsed) : std::nullopt;
}

void sortCategories(QList<AsrHotwordCategory> &list)
{
    // Equal sortOrder falls back to the id, so the order does not depend on the answer's: (2, id
    // 9), (1, id 5), (1, id 3) becomes 3, 5, 9.
    std::stable_sort(list.begin(), list.end(), [](const AsrHotwordCategory &a, const AsrHotwordCategory &b) {
        return a.sortOrder != b.sortOrder ? a.sortOrder < b.sortOrder : a.id < b.id;
    });
}

QList<PersonalTermItem> termsOf(const QJsonValue &value)
{
    QList<PersonalTermItem> items;
    if (!value.isArray())
        return items;
    for (const QJsonValue &element : value.toArray()) {
        if (!element.isObject())
            continue;
        PersonalTermItem item = PersonalTermItem::fromJson(element.toObject());
        if (!item.termText.isEmpty())
            items.append(std::move(item));
    }
    return items;
}

bool isLetterKey(const QString &key)
{
    // Upper case only: a key "a" is not a letter key and is listed after "#".
    return key.size() == 1 && key.at(0) >= u'A' && key.at(0) <= u'Z';
}

} // namespace

TranscribeLanguagePreference TranscribeLanguagePreference::fromJson(const QJsonObject &json)
{
    TranscribeLanguagePreference preference;
    const QString language = trimmedText(json.value(u"transcribeLanguage"));
    // A missing language becomes "system", which also turns followSystem on below.
    preference.transcribeLanguage = language.isEmpty() ? u"system"_s : language;
    preference.resolvedLanguage = trimmedText(json.value(u"resolvedLanguage"));
    const QJsonValue follow = json.value(u"followSystem");
    // "system" wins over a followSystem of false. The other way round, "en" with followSystem true
    // keeps "en" here, but selectedId gives "system".
    preference.followSystem = (follow.isBool() && follow.toBool()) || preference.transcribeLanguage == u"system";
    return preference;
}

std::optional<AsrHotwordCategory> AsrHotwordCategory::fromJson(const QJsonObject &json)
{
    const std::optional<qint64> id = integerOf(json.value(u"id"));
    AsrHotwordCategory category;
    category.name = trimmedText(json.value(u"name"));
    category.type = trimmedText(json.value(u"type"));
    if (!id || category.name.isEmpty() || category.type.isEmpty())
        return std::nullopt;
    category.id = *id;
    const QJsonValue related = json.value(u"related");
    // "related" 0 marks the chosen category; 1 and a missing value do not.
    category.selected = (related.isDouble() && related.toDouble() == 0) || jsonTextOrEmpty(related) == u"0";
    // A missing or unreadable sortOrder counts as 0 and so comes before positive ones.
    category.sortOrder = integerOf(json.value(u"sortOrder")).value_or(0);
    return category;
}

AsrHotwordCatalog AsrHotwordCatalog::fromJson(const QJsonObject &content)
{
    AsrHotwordCatalog catalog;
    // The loop visits the values only; the keys of the groups play no part.
    for (const QJsonValue &group : content) {
        if (!group.isObject())
            continue;
        const QJsonObject object = group.toObject();
        QList<AsrHotwordCategory> categories;
        // toArray gives an empty array for anything else, so a group without a proper list is
        // skipped below.
        for (const QJsonValue &element : object.value(u"data").toArray()) {
            if (!element.isObject())
                continue;
            if (std::optional<AsrHotwordCategory> category = AsrHotwordCategory::fromJson(element.toObject()))
                categories.append(std::move(*category));
        }
        if (categories.isEmpty())
            continue;
        QStringList names;
        for (const QJsonValue &name : object.value(u"relateList").toArray()) {
            const QString text = trimmedText(name);
            if (!text.isEmpty())
                names.append(text);
        }
        // The first valid category decides for the whole group. A group of neither known type is
        // dropped, along with its names.
        const QString type = categories.constFirst().type;
        if (type == kIndustryType) {
            catalog.industries.append(categories);
            catalog.industryNames.append(names);
        } else if (type == kFunctionType) {
            catalog.functions.append(categories);
            catalog.functionNames.append(names);
        }
    }
    // Sorted once all groups are read, since several groups can add to the same list.
    sortCategories(catalog.industries);
    sortCategories(catalog.functions);
    return catalog;
}

const QList<AsrHotwordCategory> &AsrHotwordCatalog::categoriesOf(const QString &type) const
{
    // Any type other than "function" is answered with the industries; namesOf and withSelection
    // choose the same way.
    return type == kFunctionType ? functions : industries;
}

const QStringList &AsrHotwordCatalog::namesOf(const QString &type) const
{
    return type == kFunctionType ? functionNames : industryNames;
}

AsrHotwordCatalog AsrHotwordCatalog::withSelection(const QString &type, const QList<qint64> &ids) const
{
    AsrHotwordCatalog next = *this;
    QList<AsrHotwordCategory> &categories = type == kFunctionType ? next.functions : next.industries;
    QStringList &names = type == kFunctionType ? next.functionNames : next.industryNames;
    names.clear();
    // The names follow the order of the list, not of ids: with categories 3 and 5 in the list, ids
    // of 5, 3 give the name of 3 first. An id that no category has is ignored.
    for (AsrHotwordCategory &category : categories) {
        category.selected = ids.contains(category.id);
        if (category.selected)
            names.append(category.name);
    }
    return next;
}

QList<qint64> AsrHotwordCatalog::categoryIdsReplacing(const QString &type, const QList<qint64> &ids) const
{
    // The save covers both types at once, so the other type's choice has to be sent along or it
    // would be missing from the list. With function 7 selected, saving industries 3, 3, 4 gives 7,
    // 3, 4; industries selected before appear only if ids holds them.
    QList<qint64> sent;
    for (const AsrHotwordCategory &category : categoriesOf(type == kFunctionType ? kIndustryType : kFunctionType)) {
        if (category.selected && !sent.contains(category.id))
            sent.append(category.id);
    }
    for (const qint64 id : ids) {
        if (!sent.contains(id))
            sent.append(id);
    }
    return sent;
}

PersonalTermItem PersonalTermItem::fromJson(const QJsonObject &json)
{
    PersonalTermItem item;
    item.id = jsonTextOrEmpty(json.value(u"id"));
    item.termText = trimmedText(json.value(u"termText"));
    item.source = jsonTextForm(json.value(u"source"));
    return item;
}

PersonalTermsGrouped PersonalTermsGrouped::fromJson(const QJsonObject &content)
{
    PersonalTermsGrouped grouped;
    // The last loop below walks every key again, letters and "#" included; this set keeps a group
    // from being added twice.
    QSet<QString> stored;
    const auto read = [&](const QString &key) {
        if (stored.contains(key))
            return;
        QList<PersonalTermItem> items = termsOf(content.value(key));
        // A key whose value is no list, or holds no item with text, leaves no group behind.
        if (items.isEmpty())
            return;
        stored.insert(key);
        grouped.groups.append({key, std::move(items)});
    };
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter)
        read(QString(QChar(letter)));
    read(kOtherGroup);
    for (auto it = content.begin(); it != content.end(); ++it)
        read(it.key());
    return grouped;
}

// groups is a public list that can be changed after reading, so order and empty groups are dealt
// with again here: "#", "B", "A" comes out as A, B, "#".
QList<PersonalTermsGroup> PersonalTermsGrouped::orderedEntries() const
{
    QList<PersonalTermsGroup> ordered;
    ordered.reserve(groups.size());
    // Finds the first group with the key, so of two groups under one letter only the first is
    // considered.
    const auto find = [this](const QString &key) -> const PersonalTermsGroup * {
        for (const PersonalTermsGroup &group : groups) {
            if (group.first == key)
                return &group;
        }
        return nullptr;
    };
    for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
        if (const PersonalTermsGroup *group = find(QString(QChar(letter))); group && !group->second.isEmpty())
            ordered.append(*group);
    }
    if (const PersonalTermsGroup *group = find(kOtherGroup); group && !group->second.isEmpty())
        ordered.append(*group);
    for (const PersonalTermsGroup &group : groups) {
        if (!group.second.isEmpty() && !isLetterKey(group.first) && group.first != kOtherGroup)
            ordered.append(group);
    }
    return ordered;
}

bool PersonalTermsGrouped::isEmpty() const
{
    // True with no groups at all and also when each group's list is empty.
    return std::all_of(groups.begin(), groups.end(),
                       [](const PersonalTermsGroup &group) { return group.second.isEmpty(); });
}

QSet<QString> PersonalTermsGrouped::normalizedTerms() const
{
    QSet<QString> terms;
    for (const PersonalTermsGroup &group : orderedEntries()) {
        // Terms that differ only in white space fall together in the set, so it can be smaller
        // than the number of items.
        for (const PersonalTermItem &item : group.second)
            terms.insert(PersonalTermRules::normalize(item.termText));
    }
    return terms;
}

} // namespace nolk
