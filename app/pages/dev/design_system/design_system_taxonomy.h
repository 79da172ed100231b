#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtGui/QRgb>

#include <initializer_list>

namespace nolk {

// The five layers of the design-system catalogue, in the sidebar's order.
enum class DsGroup { foundations, interaction, structure, capability, workflow };

// The state of an inventory entry; shown upper-cased ("READY", ...).
enum class DsCoverage { ready, calibrating, planned };

// One component, pattern or token a category stands for.
struct DsInventoryItem {
    QString name;
    // "token", "primitive", "component", "pattern" or "workflow".
    QString source;
    DsCoverage coverage = DsCoverage::ready;
    QString note;
};

// One category of the catalogue: where the sidebar lists it and what its section shows.
struct DsCategory {
    QString key;
    QString number;
    DsGroup group = DsGroup::foundations;
    QString label;
    QString title;
    QString description;
    QList<DsInventoryItem> inventory;
};

struct DsCoverageCounts {
    int ready = 0;
    int calibrating = 0;
    int planned = 0;
};

// The 25 categories in catalogue order, read once from the page's data
// (":/assets/dev/design_system_catalogue.json"), which names each text by its
// catalogue key; the texts are in the current locale. Palette names, semantic
// roles, type tokens and inventory names are identifiers, not texts.
const QList<DsCategory> &dsTaxonomy();
// The sidebar heading of a group ("01 · ...").
QString dsGroupHeading(DsGroup group);
// The first category with `key`; the first category ("overview") when none has it.
const DsCategory &dsCategoryByKey(const QString &key);
DsCoverageCounts dsCoverageCounts(const DsCategory &category);
// A fixed text of the catalogue page by its name in the data ("back", "inventoryTitle", ...),
// with `args` in its slots.
QString dsText(QStringView name, std::initializer_list<QString> args = {});
// Another list of the page's data by its name ("typeRoles", "toneSpecimens"), its
// "label" and "text" fields in the current locale.
QJsonArray dsDataList(QStringView name);
// One primitive colour of the fallback palette.
struct DsPaletteEntry {
    QString name;
    QRgb argb = 0;
};
// The 62 primitive colours, in the catalogue's order.
const QList<DsPaletteEntry> &dsPalette();
// The dotted names of the semantic colours the catalogue lists ("background.canvas", ...).
const QStringList &dsSemanticRoles();
// "READY", "CALIBRATING" or "PLANNED".
QString dsCoverageName(DsCoverage coverage);

} // namespace nolk
