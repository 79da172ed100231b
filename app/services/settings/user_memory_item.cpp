/*
 * Picks single values out of the JSON of a stored memory. Most readers go through one helper that
 * tries several spellings of a key in order, camelCase before snake_case. The source and its time
 * are looked up in the basis object first chosen by basis(), which falls back to the memory
 * itself.
 */
#include "app/services/settings/user_memory_item.h"

#include <initializer_list>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString userMemoryFirstText(const QJsonObject &object, std::initializer_list<QStringView> keys)
{
    for (const QStringView key : keys) {
        // The first key present wins even if its value is not a string: a number there reads as
        // empty text, and the later keys are not tried.
        if (object.contains(key))
            return object.value(key).toString();
    }
    return {};
}

} // namespace

QString UserMemoryItem::id(const QJsonObject &item)
{
    return userMemoryFirstText(item, {u"itemId", u"item_id"});
}

QString UserMemoryItem::typeLabel(const QJsonObject &item)
{
    return userMemoryFirstText(item, {u"dimensionLabel", u"dimension_label", u"memoryFieldName", u"memory_field_name"});
}

QString UserMemoryItem::content(const QJsonObject &item)
{
    return userMemoryFirstText(item, {u"content"});
}

QString UserMemoryItem::recordedAt(const QJsonObject &item)
{
    return userMemoryFirstText(item, {u"time", u"recordTime", u"record_time", u"createdAt", u"created_at"});
}

QJsonObject UserMemoryItem::basis(const QJsonObject &item)
{
    const QJsonValue basis = item.value(u"generationBasis"_s);
    return basis.isObject() ? basis.toObject() : item;
}

QString UserMemoryItem::source(const QJsonObject &item)
{
    return userMemoryFirstText(basis(item), {u"sourceLabel", u"source_label", u"source"});
}

QString UserMemoryItem::recordTime(const QJsonObject &item)
{
    const QJsonObject from = basis(item);
    // Without a basis object this looks at the memory itself, so recordTime wins over time, the
    // reverse of recordedAt. For {"time":"A","recordTime":"B"} it gives "B", while recordedAt
    // gives "A".
    if (from.contains(u"recordTime"_s) || from.contains(u"record_time"_s))
        return userMemoryFirstText(from, {u"recordTime", u"record_time"});
    return recordedAt(item);
}

// The caller must trim first, as a leading space would hide the prefix. The comparison is
// case-sensitive.
bool UserMemoryItem::sourceIsLabelled(const QString &trimmed)
{
    // Prefixes the server may already have written: compared, never shown.
    return trimmed.startsWith(u"来源"_s) || trimmed.startsWith(u"Source:"_s) || trimmed.startsWith(u"出典"_s);
}

const QStringList &UserMemoryItem::dimensions()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const QStringList values {u"background"_s, u"social"_s, u"goal"_s, u"habit"_s, u"dislike"_s};
    return values;
}

} // namespace nolk
