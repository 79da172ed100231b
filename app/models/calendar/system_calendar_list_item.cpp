/*
 * Converts one system calendar between the host's variant map, the stored JSON and the smaller
 * form used for registration. Reading is lenient with texts and flags but strict with the colour,
 * the one field that can make fromJson return none. The writers emit the fields as they stand,
 * without checks of their own.
 */
#include "app/models/calendar/system_calendar_list_item.h"

#include "app/common/text/json_text_form.h"

#include <QtCore/QJsonValue>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

QString listItemText(const QVariantMap &json, const QString &key)
{
    const QVariant value = json.value(key);
    // A string is taken directly; other kinds go through JSON to get the text form the other
    // models use.
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return jsonTextOrEmpty(QJsonValue::fromVariant(value));
}

bool listItemIsTrue(const QVariantMap &json, const QString &key)
{
    const QVariant value = json.value(key);
    // The type is checked first because QVariant's toBool would also accept numbers and texts such
    // as "true".
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

std::optional<SystemCalendarListItem> SystemCalendarListItem::fromJson(const QVariantMap &json)
{
    SystemCalendarListItem item;
    item.id = listItemText(json, u"id"_s);
    item.name = listItemText(json, u"name"_s);
    item.isReadOnly = listItemIsTrue(json, u"isReadOnly"_s);
    item.isDefault = listItemIsTrue(json, u"isDefault"_s);
    const QVariant color = json.value(u"color"_s);
    switch (color.typeId()) {
    // A missing key gives an invalid variant and a JSON null a Nullptr one; both keep the default
    // colour 0.
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: item.color = color.toLongLong(); break;
    case QMetaType::Double: {
        const double number = color.toDouble();
        // The limit lies just under 2^63 (about 9.223e18), so the cast below cannot overflow; NaN
        // and infinity are refused as well.
        if (!std::isfinite(number) || std::fabs(number) >= 9.2e18)
            return std::nullopt;
        // The fraction is dropped towards zero: 255.9 becomes 255.
        item.color = qint64(std::trunc(number));
        break;
    }
    // Text and booleans land here, so even a colour written as "255" fails the reading.
    default: return std::nullopt;
    }
    item.accountName = listItemText(json, u"accountName"_s);
    item.accountType = listItemText(json, u"accountType"_s);
    item.selected = listItemIsTrue(json, u"selected"_s);
    return item;
}

QVariantMap SystemCalendarListItem::toChannelMap() const
{
    return {
        {u"id"_s, id},
        {u"name"_s, name},
        {u"isReadOnly"_s, isReadOnly},
        {u"isDefault"_s, isDefault},
        {u"color"_s, color},
        {u"accountName"_s, accountName},
        {u"accountType"_s, accountType},
        {u"selected"_s, selected},
    };
}

OrderedJsonObject SystemCalendarListItem::toJson() const
{
    OrderedJsonObject json;
    json.insert(u"id"_s, id)
        .insert(u"name"_s, name)
        .insert(u"isReadOnly"_s, isReadOnly)
        .insert(u"isDefault"_s, isDefault)
        .insert(u"color"_s, color)
        .insert(u"accountName"_s, accountName)
        .insert(u"accountType"_s, accountType)
        .insert(u"selected"_s, selected);
    return json;
}

OrderedJsonObject SystemCalendarListItem::toCalendarSyncRegistrationJson() const
{
    // Colour, flags and the selection are left out.
    OrderedJsonObject json;
    json.insert(u"id"_s, id)
        .insert(u"name"_s, name)
        .insert(u"accountName"_s, accountName)
        .insert(u"accountType"_s, accountType);
    return json;
}

SystemCalendarListItem SystemCalendarListItem::copyWith(bool isSelected) const
{
    // The copy leaves this item unchanged, so a list can swap in the edited one.
    SystemCalendarListItem copy = *this;
    copy.selected = isSelected;
    return copy;
}

} // namespace nolk
