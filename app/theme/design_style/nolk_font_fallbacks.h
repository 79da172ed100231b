#pragma once

#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk {

// Families tried after a role's own family. The macOS families come first;
// the Noto CJK families stand in for them on Linux so that Chinese, Japanese
// and Korean text renders in every locale, the set-up's Thai families (none
// of the others carries the script) draw Thai, Noto Sans Arabic joins its
// letters for the Arabic interface, and the colour emoji family comes
// before the generic ones, whose fonts draw some emoji in black or not at all.
struct NolkFontFallbacks final {
    static inline const QString emoji = QStringLiteral("Noto Color Emoji");
    static inline const QString thai = QStringLiteral("Loma");
    static inline const QString thaiMono = QStringLiteral("Tlwg Mono");
    static inline const QString arabic = QStringLiteral("Noto Sans Arabic");
    static QStringList ui();
    static QStringList mono();
    // A Han character takes the glyph forms of the first CJK family in the
    // list: under a Japanese locale the Japanese Noto families go ahead of the
    // Chinese ones, so that kanji are drawn in their Japanese forms.
    static QStringList forLocale(QStringList families, const QLocale &locale = QLocale());
    // The list without the families not installed that come before an
    // installed one: a character the first family lacks is looked for in each
    // family before the one that has it, and a family not installed is asked of
    // the font configuration, answered by a stand-in without that character, at
    // every size and weight anew (up to a quarter of a millisecond each here:
    // the three PingFang families on a new size's first CJK character). Those
    // after the last installed family, the generic names, stay: only characters
    // that no installed family has reach them. The first family stays in any case.
    static QStringList installedFirst(const QStringList &families);
};

// The default pair of shipped families with their fallback lists.
struct NolkFontSet final {
    static QString uiFamily();
    static QString monoFamily();
    static QStringList uiFallback() { return NolkFontFallbacks::ui(); }
    static QStringList monoFallback() { return NolkFontFallbacks::mono(); }
};

struct NolkFontFamily final {
    static QStringList uiFallback() { return NolkFontSet::uiFallback(); }
};

} // namespace nolk
