/*
 * Parses the small CSS-like text forms used for design-style values: colours, one box shadow, font
 * weights, letter spacing and font families. The shadow parser hands its colour part to the colour
 * parser; the others work independently. Bad input does not throw: a colour yields no value, a
 * shadow the caller's fallback, and weights and bundled families a fixed default. No state is kept
 * between calls apart from constant patterns and lists.
 */
#include "app/theme/design_style/nolk_design_style_grammar.h"

#include <QtCore/QRegularExpression>

#include <cmath>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

std::optional<int> hexPair(QStringView digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok, 16);
    // Number parsing accepts a sign, so "+F" would otherwise pass as 15.
    if (!ok || digits.startsWith(u'+') || digits.startsWith(u'-'))
        return std::nullopt;
    return value;
}

// Takes the digits after '#', in 3, 6 or 8 places; other lengths give no value. In the short form
// each digit is doubled: 0af becomes 00, AA, FF.
std::optional<QColor> parseHash(QStringView hex)
{
    for (const QChar c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c.toLatin1())) || c.unicode() > 0x7f)
            return std::nullopt;
    }
    if (hex.size() == 3) {
        int channels[3];
        for (int i = 0; i < 3; ++i) {
            const QString doubled = QString(hex.at(i)) + hex.at(i);
            const auto v = hexPair(doubled);
            if (!v)
                return std::nullopt;
            channels[i] = *v;
        }
        return QColor(channels[0], channels[1], channels[2]);
    }
    if (hex.size() != 6 && hex.size() != 8)
        return std::nullopt;
    // Alpha comes last, as in CSS, unlike nolkArgb where it leads. Six digits leave it at 255;
    // 11223380 sets it to 0x80, or 128/255.
    int pairs[4] = {0, 0, 0, 255};
    for (int i = 0; i < hex.size() / 2; ++i) {
        const auto v = hexPair(hex.mid(i * 2, 2));
        if (!v)
            return std::nullopt;
        pairs[i] = *v;
    }
    QColor color(pairs[0], pairs[1], pairs[2]);
    color.setAlphaF(pairs[3] / 255.0);
    return color;
}

// The colour pattern admits any run of digits and dots, so text such as "1.2.3" gets this far and
// is refused here.
std::optional<double> parseDecimal(const QString &text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

} // namespace

std::optional<QColor> parseNolkCssColor(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (text == u"transparent")
        return QColor(0, 0, 0, 0);
    if (text.startsWith(u'#'))
        return parseHash(QStringView(text).mid(1));

    static const QRegularExpression rgba(
        u"^rgba?\\(\\s*([0-9.]+)\\s*,\\s*([0-9.]+)\\s*,\\s*([0-9.]+)\\s*(?:,\\s*([0-9.]+)\\s*)?\\)$"_s,
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = rgba.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    int channels[3];
    for (int i = 0; i < 3; ++i) {
        const auto v = parseDecimal(match.captured(i + 1));
        if (!v)
            return std::nullopt;
        // Rounds, then keeps the low eight bits, so values above 255 wrap instead of clamping: 300
        // gives 44.
        channels[i] = static_cast<int>(static_cast<long long>(std::llround(*v)) & 0xff);
    }
    double alpha = 1;
    // The fourth number is optional for both rgb() and rgba(); without it the colour is opaque.
    if (match.hasCaptured(4) && !match.captured(4).isEmpty()) {
        const auto v = parseDecimal(match.captured(4));
        if (!v)
            return std::nullopt;
        alpha = std::clamp(*v, 0.0, 1.0);
    }
    QColor color(channels[0], channels[1], channels[2]);
    color.setAlphaF(alpha);
    return color;
}

// Empty text and "none" mean no shadow and give an empty list; the fallback is for text that does
// not parse. "0px 4px 12px #000" gives offset (0, 4) and blur 12. A spread length or a second
// shadow ends up in the colour part, fails there and gives the fallback.
NolkShadowList parseNolkBoxShadows(const QString &input, const NolkShadowList &fallback)
{
    const QString text = input.trimmed();
    if (text.isEmpty() || text == u"none")
        return {};
    static const QRegularExpression shadow(
        u"^(-?\\d+(?:\\.\\d+)?)px\\s+(-?\\d+(?:\\.\\d+)?)px\\s+(-?\\d+(?:\\.\\d+)?)px\\s+(.+)$"_s);
    const QRegularExpressionMatch match = shadow.match(text);
    if (!match.hasMatch())
        return fallback;
    const auto color = parseNolkCssColor(match.captured(4));
    if (!color)
        return fallback;
    NolkShadow s;
    s.color = *color;
    s.offset = QPointF(match.captured(1).toDouble(), match.captured(2).toDouble());
    s.blurRadius = match.captured(3).toDouble();
    return {s};
}

// Accepts whole hundreds from 100 to 900 and five lower-case names; the rest becomes 400,
// including "650" and "600.0", which is not an integer in text form.
int parseNolkFontWeight(const QString &text)
{
    if (text.isEmpty())
        return 400;
    bool isInt = false;
    const qlonglong n = text.toLongLong(&isInt);
    if (isInt)
        return (n >= 100 && n <= 900 && n % 100 == 0) ? static_cast<int>(n) : 400;
    if (text == u"light")
        return 300;
    if (text == u"regular")
        return 400;
    if (text == u"medium")
        return 500;
    if (text == u"semibold")
        return 600;
    if (text == u"bold")
        return 700;
    return 400;
}

std::optional<qreal> parseNolkLetterSpacing(const std::optional<double> &value, const std::optional<qreal> &fontSize)
{
    if (!value)
        return std::nullopt;
    const double v = *value;
    if (!fontSize)
        return v;
    const double magnitude = std::abs(v);
    // A magnitude strictly between 0 and 1 is a fraction of the font size: -0.02 at size 16 gives
    // -0.32, while 1.5 stays 1.5.
    if (magnitude > 0 && magnitude < 1)
        return v * *fontSize;
    return v;
}

QString resolveFamilyRef(const QString &reference, const QHash<QString, QString> &familyMap)
{
    static const QString prefix = u"$family."_s;
    if (!reference.startsWith(prefix))
        return reference;
    const QString key = reference.mid(prefix.size());
    if (const auto it = familyMap.constFind(key); it != familyMap.constEnd())
        return *it;
    // An unknown key falls back to the "interface" entry, or to an empty string if the map lacks
    // that too.
    return familyMap.value(u"interface"_s);
}

// Returns the first family in the comma-separated list that is in the shipped set, matching case
// exactly once quotes are removed. "Helvetica, 'Roboto Flex', Inter" gives Roboto, because
// Helvetica is skipped and Roboto Flex is mapped to Roboto.
QString resolveBundledFontFamily(const QString &list, bool mono)
{
    static const QStringList shipped {u"Inter"_s, u"JetBrains Mono"_s, u"Lobster"_s, u"Oswald"_s, u"Roboto"_s};
    const QString trimmed = list.trimmed();
    if (!trimmed.isEmpty()) {
        for (const QString &part : trimmed.split(u',')) {
            QString entry = part.trimmed();
            entry.remove(u'"');
            entry.remove(u'\'');
            if (entry.isEmpty())
                continue;
            if (entry == u"Roboto Flex")
                entry = u"Roboto"_s;
            if (shipped.contains(entry))
                return entry;
        }
    }
    return mono ? u"JetBrains Mono"_s : u"Inter"_s;
}

} // namespace nolk
