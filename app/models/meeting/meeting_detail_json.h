#pragma once

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <array>
#include <optional>
#include <utility>

namespace nolk {

// The tolerant readers of the meeting detail and its template notes: they
// never fail, and a value of the wrong JSON type reads as empty. A text form
// keeps integers and reals apart ("3", "2.5").
namespace meeting_detail_json {

// "" for none; otherwise the text form, trimmed.
QString string(const QJsonValue &value);
// An integer as it is, another number truncated, else the text parsed
// (optional sign, decimal digits or "0x" and hexadecimal digits); 0 otherwise.
qint64 integer(const QJsonValue &value);
// None for none and for a text that is empty or does not parse.
std::optional<qint64> integerOrNull(const QJsonValue &value);
// A boolean as it is, a number unless zero, the texts "true" and "1".
bool boolean(const QJsonValue &value);
QJsonArray list(const QJsonValue &value);
QJsonObject map(const QJsonValue &value);
// The elements through string(), empty ones dropped.
QStringList strings(const QJsonValue &value);
QString firstNonEmpty(std::initializer_list<QString> texts);
// The text form of a string, number or boolean; "" for anything else.
QString scalarString(const QJsonValue &value);
// Every scalar found depth first, as text, empty ones dropped.
QStringList flattenText(const QJsonValue &value);
// string(), but "" for a pipeline token or a processing failure.
QString moduleContentString(const QJsonValue &value);
// string() with the empty text as none.
std::optional<QString> optionalString(const QJsonValue &value);

// Whether a JSON number holds an integer.
bool isInteger(const QJsonValue &value);
// The integer forms above, on an already trimmed text.
std::optional<qint64> parseInteger(const QString &text);

// The name of an enumeration value in a table of (name, value) pairs.
template<typename E, std::size_t N>
QString nameIn(const std::array<std::pair<QStringView, E>, N> &table, E value)
{
    for (const auto &[name, entry] : table) {
        if (entry == value)
            return name.toString();
    }
    return {};
}

// The value whose name equals the text exactly.
template<typename E, std::size_t N>
std::optional<E> valueIn(const std::array<std::pair<QStringView, E>, N> &table, QStringView text)
{
    for (const auto &[name, entry] : table) {
        if (text == name)
            return entry;
    }
    return std::nullopt;
}

} // namespace meeting_detail_json
} // namespace nolk
