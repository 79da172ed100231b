/*
 * Turns one entity into its text: a name is looked up in the sorted table, a number is parsed as
 * hex or decimal, and text of neither shape comes back unchanged.
 */
#include "app/markdown/markdown_entities.h"

#include <algorithm>
#include <iterator>
#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

struct NamedEntity {
    QStringView name;
    QStringView text;
};

// Sorted by name.
constexpr NamedEntity kNamedEntities[] = {
#include "app/markdown/markdown_entity_table.inc"
};

} // namespace

QString decodeMarkdownEntity(const QString &entity)
{
    if (entity.size() > 2 && entity.startsWith(u'&') && entity.endsWith(u';') && entity[1] != u'#') {
        const QStringView name = QStringView(entity).sliced(1, entity.size() - 2);
        // lower_bound needs the table in QStringView order and gives the first name not below the
        // key, so equality is still checked.
        const auto found = std::lower_bound(std::begin(kNamedEntities), std::end(kNamedEntities), name,
                                            [](const NamedEntity &entry, QStringView key) { return entry.name < key; });
        if (found != std::end(kNamedEntities) && found->name == name)
            return found->text.toString();
        return entity;
    }
    if (entity.startsWith(u"&#"_s) && entity.endsWith(u';')) {
        bool ok = false;
        const bool hex = entity.size() > 3 && (entity[2] == u'x' || entity[2] == u'X');
        // "&#x4E2D;" has 8 characters, so mid(3, 4) gives "4E2D".
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogates and unparsable digits all end as U+FFFD.
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        return QString(QChar(0xFFFD));
    }
    return entity;
}

} // namespace nolk
