#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace nolk {

// Families tried after a role's own family. The macOS families come first;
// the Noto CJK families stand in for them on Linux so that Chinese, Japanese
// and Korean text renders in every locale, Noto Sans Arabic joins its letters
// for the Arabic interface, and the colour emoji family comes
// before the generic ones, whose fonts draw some emoji in black or not at all.
struct NolkFontFallbacks final {
    static inline const QString emoji = QStringLiteral("Noto Color Emoji");
    static inline const QString arabic = QStringLiteral("Noto Sans Arabic");
    static QStringList ui();
    static QStringList mono();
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
