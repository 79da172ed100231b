/*
 * Prepares the built-in text and the arguments of a message and hands both to the engine's lookup,
 * which picks the catalogue's text or the built-in one. The argumentText overloads turn values
 * into the strings that fill the slots.
 */
#include "app/generated/l10n/l10n_lookup.h"

#include "app/generated/intl/messages_all.h"

#include <QtCore/QLocale>
#include <QtCore/QVariant>

#include <span>

namespace nolk::l10n {

QString lookupText(int key, QStringView builtIn)
{
    // The string borrows the caller's characters and may be returned as it is, so they must
    // outlive the result.
    return intl::lookupMessage(QString::fromRawData(builtIn.constData(), builtIn.size()), key, {});
}

QString lookupFormat(int key, std::initializer_list<PatternPiece> pattern, std::initializer_list<QString> args)
{
    const std::span<const QString> arguments(args.begin(), args.size());
    qsizetype length = 0;
    // A slot that is not negative must be below the number of arguments, as it indexes them
    // directly.
    for (const PatternPiece &piece : pattern)
        length += piece.slot < 0 ? piece.text.size() : arguments[piece.slot].size();
    QString builtIn;
    builtIn.reserve(length);
    for (const PatternPiece &piece : pattern) {
        if (piece.slot < 0)
            builtIn.append(piece.text);
        else
            builtIn.append(arguments[piece.slot]);
    }
    return intl::lookupMessage(builtIn, key, arguments);
}

QString argumentText(qint64 value)
{
    return QString::number(value);
}

QString argumentText(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // Shortest decimal notation that reads back the same: 1.5, 0.25, 2.
        return QString::number(value.toDouble(), 'f', QLocale::FloatingPointShortest);
    // The character types print as numbers: a char 'A' gives "65".
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long: return QString::number(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong: return QString::number(value.toULongLong());
    default: break;
    }
    return value.toString();
}

} // namespace nolk::l10n
