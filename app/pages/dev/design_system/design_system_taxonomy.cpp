/*
 * Reads the catalogue's JSON resource into one cached structure and serves it to the page's
 * sections. The cache holds the names of texts rather than the texts, so a locale change needs no
 * second read: the accessors resolve names on each call, and only the category list is kept
 * resolved, together with the locale it was built for. Data runs from dsReadTaxonomy through
 * dsTaxonomyData to dsLocalCategories and the public functions. A resource that can't be read
 * still yields one placeholder category.
 */
#include "app/pages/dev/design_system/design_system_taxonomy.h"

#include "app/generated/intl/messages_all.h"
#include "app/generated/l10n/l10n.h"
#include "runtime/log/log.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <QtCore/QHash>

#include <array>
#include <optional>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kDesignSystemTaxonomyTag = u"DesignSystemTaxonomy";
constexpr QStringView kDesignSystemTaxonomyPath = u":/assets/dev/design_system_catalogue.json";

// The order must follow DsGroup, and that of kDsCoverageKeys must follow DsCoverage, since an
// array position is cast straight to the enum and back: "structure" sits at 2 and becomes
// DsGroup::structure.
constexpr std::array<QStringView, 5> kDsGroupKeys {u"foundations", u"interaction", u"structure", u"capability",
                                                   u"workflow"};
constexpr std::array<QStringView, 3> kDsCoverageKeys {u"ready", u"calibrating", u"planned"};

// An unknown or absent key falls to value 0, so an inventory item without a coverage counts as
// ready and a category without a group lands in foundations.
template<typename Enum, size_t N>
Enum dsEnumOf(const std::array<QStringView, N> &keys, const QString &key)
{
    for (size_t i = 0; i < N; ++i)
        if (keys[i] == key)
            return Enum(i);
    return Enum(0);
}

// The data as read: every text is the name of its catalogue key, which the
// public functions resolve in the current locale.
struct DsTaxonomyData {
    QList<DsCategory> categories;
    // The category whose label fills a note's slot, by category and item.
    QList<QStringList> noteCategories;
    QList<QString> headings;
    QJsonObject texts;
    QJsonObject root;
    QList<DsPaletteEntry> palette;
    QStringList semanticRoles;
};

DsTaxonomyData dsReadTaxonomy()
{
    DsTaxonomyData data;
    QFile file(kDesignSystemTaxonomyPath.toString());
    // A failed open is logged and reading goes on: readAll then gives no bytes, the root is an
    // empty object, and the loops below run zero times until the placeholder category is added.
    if (!file.open(QIODevice::ReadOnly)) {
        Log::error(kDesignSystemTaxonomyTag, u"the catalogue's taxonomy is missing"_s);
    }
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    data.texts = root.value(u"texts"_s).toObject();
    data.root = root;
    // Sized up front so that a heading lands at its group's enum position, whatever order the data
    // lists the groups in.
    data.headings = QList<QString>(kDsGroupKeys.size());
    for (const QJsonValue &group : root.value(u"groups"_s).toArray()) {
        const QJsonObject object = group.toObject();
        const auto index = qsizetype(dsEnumOf<DsGroup>(kDsGroupKeys, object.value(u"key"_s).toString()));
        data.headings[index] = object.value(u"heading"_s).toString();
    }
    for (const QJsonValue &value : root.value(u"categories"_s).toArray()) {
        const QJsonObject object = value.toObject();
        DsCategory category;
        category.key = object.value(u"key"_s).toString();
        category.number = object.value(u"number"_s).toString();
        category.group = dsEnumOf<DsGroup>(kDsGroupKeys, object.value(u"group"_s).toString());
        category.label = object.value(u"label"_s).toString();
        category.title = object.value(u"title"_s).toString();
        category.description = object.value(u"description"_s).toString();
        QStringList noteCategories;
        for (const QJsonValue &entry : object.value(u"inventory"_s).toArray()) {
            const QJsonObject item = entry.toObject();
            category.inventory.append({item.value(u"name"_s).toString(), item.value(u"source"_s).toString(),
                                       dsEnumOf<DsCoverage>(kDsCoverageKeys, item.value(u"coverage"_s).toString()),
                                       item.value(u"note"_s).toString()});
            noteCategories.append(item.value(u"noteCategory"_s).toString());
        }
        data.categories.append(std::move(category));
        // Appended in step with categories, because dsLocalCategories reads both lists with the
        // same index; the placeholder below adds its empty entry for the same reason.
        data.noteCategories.append(std::move(noteCategories));
    }
    for (const QJsonValue &value : root.value(u"palette"_s).toArray()) {
        const QJsonObject entry = value.toObject();
        // Parsed as hexadecimal with alpha in the top byte: "ff336699" is opaque, while "336699"
        // would have alpha 0. Text that doesn't parse becomes 0, fully transparent.
        data.palette.append({entry.value(u"name"_s).toString(), entry.value(u"argb"_s).toString().toUInt(nullptr, 16)});
    }
    for (const QJsonValue &value : root.value(u"semanticRoles"_s).toArray())
        data.semanticRoles.append(value.toString());
    // The lookup always has a first category to fall back to.
    if (data.categories.isEmpty()) {
        data.categories.append(DsCategory {u"overview"_s, u"00"_s});
        data.noteCategories.append(QStringList());
    }
    return data;
}

const DsTaxonomyData &dsTaxonomyData()
{
    static const DsTaxonomyData data = dsReadTaxonomy();
    return data;
}

QString dsLocalText(const QString &key, std::initializer_list<QString> args = {})
{
    return catalogueTextByName(key, args);
}

// The categories with their texts in the current locale.
QList<DsCategory> dsLocalCategories()
{
    const DsTaxonomyData &data = dsTaxonomyData();
    // Works on a copy, so the cached names stay in place for the next locale.
    QList<DsCategory> categories = data.categories;
    QHash<QString, QString> labels;
    for (DsCategory &category : categories) {
        category.label = dsLocalText(category.label);
        category.title = dsLocalText(category.title);
        category.description = dsLocalText(category.description);
        labels.insert(category.key, category.label);
    }
    // A second pass, because a note may refer to a category further down the list, whose label
    // must be resolved first. A key that matches no category fills the slot with an empty string.
    for (qsizetype c = 0; c < categories.size(); ++c) {
        QList<DsInventoryItem> &inventory = categories[c].inventory;
        for (qsizetype i = 0; i < inventory.size(); ++i) {
            const QString shownIn = data.noteCategories[c].value(i);
            inventory[i].note = shownIn.isEmpty() ? dsLocalText(inventory[i].note)
                                                  : dsLocalText(inventory[i].note, {labels.value(shownIn)});
        }
    }
    return categories;
}

} // namespace

const QList<DsCategory> &dsTaxonomy()
{
    // Built again when the locale changes; views read it again on the change.
    static QList<DsCategory> categories;
    static std::optional<QString> builtFor;
    const std::optional<QString> locale = intl::defaultLocale();
    // The emptiness test matters on the first call: with no default locale set, both optionals are
    // empty and compare equal, so the unbuilt list would be returned. The assignment replaces the
    // contents, so a reference to a category must not be kept across a locale change.
    if (categories.isEmpty() || builtFor != locale) {
        categories = dsLocalCategories();
        builtFor = locale;
    }
    return categories;
}

QString dsGroupHeading(DsGroup group)
{
    return dsLocalText(dsTaxonomyData().headings.value(qsizetype(group)));
}

const DsCategory &dsCategoryByKey(const QString &key)
{
    const QList<DsCategory> &categories = dsTaxonomy();
    for (const DsCategory &category : categories)
        if (category.key == key)
            return category;
    // Needs a non-empty list, which the placeholder in dsReadTaxonomy guarantees.
    return categories.first();
}

DsCoverageCounts dsCoverageCounts(const DsCategory &category)
{
    DsCoverageCounts counts;
    for (const DsInventoryItem &item : category.inventory) {
        switch (item.coverage) {
        case DsCoverage::ready: ++counts.ready; break;
        case DsCoverage::calibrating: ++counts.calibrating; break;
        case DsCoverage::planned: ++counts.planned; break;
        }
    }
    return counts;
}

QString dsText(QStringView name, std::initializer_list<QString> args)
{
    return dsLocalText(dsTaxonomyData().texts.value(name).toString(), args);
}

QJsonArray dsDataList(QStringView name)
{
    QJsonArray list = dsTaxonomyData().root.value(name).toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject entry = list.at(i).toObject();
        for (const QString &field : {u"label"_s, u"text"_s}) {
            if (entry.contains(field))
                entry.insert(field, dsLocalText(entry.value(field).toString()));
        }
        // Writing to the local array detaches it from the cached root, which keeps its names. An
        // element that isn't an object is replaced by an empty one.
        list.replace(i, entry);
    }
    return list;
}

const QList<DsPaletteEntry> &dsPalette()
{
    return dsTaxonomyData().palette;
}

const QStringList &dsSemanticRoles()
{
    return dsTaxonomyData().semanticRoles;
}

QString dsCoverageName(DsCoverage coverage)
{
    return kDsCoverageKeys[size_t(coverage)].toString().toUpper();
}

} // namespace nolk
