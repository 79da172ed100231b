#pragma once

#include <QtCore/QString>
#include <QtCore/QStringView>

#include <initializer_list>

class QVariant;

// What the generated getters and methods of S call; nothing else should.
namespace nolk::l10n {

// A stretch of a method's built-in pattern: literal text, or the argument at `slot`.
struct PatternPiece {
    QStringView text;
    int slot = -1;
};

constexpr PatternPiece text(QStringView literal)
{
    return {literal, -1};
}

constexpr PatternPiece slot(int index)
{
    return {{}, index};
}

// `builtIn` is a string literal: it is read in place, never copied.
QString lookupText(int key, QStringView builtIn);
// Builds the built-in text from `pattern` and `args` (at every call, as the
// catalogue may not answer), then looks the key up with the same arguments.
QString lookupFormat(int key, std::initializer_list<PatternPiece> pattern, std::initializer_list<QString> args);

// An argument's plain text form: decimal digits without grouping, a text
// unchanged, a fractional number in decimal notation (1.5).
QString argumentText(qint64 value);
QString argumentText(const QVariant &value);

} // namespace nolk::l10n
