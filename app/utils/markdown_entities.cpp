/*
 * Decodes one whole entity, from its "&" to its ";", trying a few case-sensitive names first and
 * then numeric references; other text comes back unchanged.
 */
#include "app/utils/markdown_entities.h"

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {

QString decodeMarkdownEntity(const QString &entity)
{
    static const std::pair<QStringView, QStringView> kNamed[] = {
        {u"&amp;", u"&"},   {u"&lt;", u"<"},   {u"&gt;", u">"},
        {u"&quot;", u"\""}, {u"&apos;", u"'"}, {u"&nbsp;", u"\u00a0"},
    };
    for (const auto &[name, value] : kNamed) {
        if (entity == name)
            return value.toString();
    }
    if (entity.startsWith(u"&#"_s) && entity.endsWith(u';')) {
        bool ok = false;
        const bool hex = entity.size() > 3 && (entity[2] == u'x' || entity[2] == u'X');
        // Cuts off "&#" or "&#x" and the ";": "&#x41;" has 6 characters, so mid(3, 2) gives "41",
        // which is 65, "A".
        const uint code = entity.mid(hex ? 3 : 2, entity.size() - (hex ? 4 : 3)).toUInt(&ok, hex ? 16 : 10);
        // Zero, surrogates, values past Unicode's end and digits that fail to parse, as in "&#;",
        // become U+FFFD.
        if (ok && code > 0 && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
            const char32_t c = code;
            return QString::fromUcs4(&c, 1);
        }
        return QString(QChar(0xFFFD));
    }
    return entity;
}

} // namespace nolk
