// The Japanese writing rules that a reader can check.

#include "tools/l10n_gen/l10n_conventions.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <string>

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {
namespace {

bool isKanaOrKanji(char32_t c)
{
    switch (QChar::script(c)) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana: return true;
    default: return false;
    }
}

// Full-width marks that a half-width blank never touches.
bool isJapanesePunctuation(char32_t c)
{
    static const std::u32string marks = U"、。「」『』（）：？！【】〜・";
    return marks.find(c) != std::u32string::npos;
}

bool isOddSpace(char32_t c)
{
    return c == 0x00a0 || c == 0x202f || (c >= 0x200b && c <= 0x200f) || c == 0x2060 || c == 0xfeff
        || (c >= 0x202a && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// The three formatters that keep the zh_CN ASCII colon and blank before their detail.
bool keepsAsciiColon(const QString &key)
{
    static const QSet<QString> keys {u"chatUploadFailedDetail"_s, u"commonOperationFailed"_s,
                                     u"translationConnectionError"_s};
    return keys.contains(key);
}

// Half-width punctuation right beside kana or kanji, where the full-width form belongs.
bool hasHalfWidthPunctuationBesideJapanese(const std::u32string &text, bool asciiColonAllowed)
{
    static const std::u32string ascii = U",.?!:;()";
    for (size_t i = 0; i < text.size(); ++i) {
        if (ascii.find(text[i]) == std::u32string::npos || (text[i] == U':' && asciiColonAllowed))
            continue;
        if ((i > 0 && isKanaOrKanji(text[i - 1])) || (i + 1 < text.size() && isKanaOrKanji(text[i + 1])))
            return true;
    }
    return false;
}

bool hasBlankBesidePunctuation(const std::u32string &text)
{
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != U' ')
            continue;
        if ((i > 0 && isJapanesePunctuation(text[i - 1]))
            || (i + 1 < text.size() && isJapanesePunctuation(text[i + 1])))
            return true;
    }
    return false;
}

} // namespace

void checkJaJpConventions(const LocaleTable &table, Diagnostics &diagnostics)
{
    // Digits joined by a hyphen, an en dash or a tilde: a range, written with 〜.
    static const QRegularExpression range(u"\\d\\s*([-–~～])\\s*\\d"_s);
    for (const Message &message : table.messages) {
        const QString &text = message.text;
        const std::u32string chars = text.toStdU32String();
        const auto fail = [&](const QString &rule) { diagnostics.errors.append(conventionError(message, rule)); };
        const bool asciiColon = keepsAsciiColon(message.key);
        if (hasHalfWidthPunctuationBesideJapanese(chars, asciiColon))
            fail(u"half-width punctuation beside kana or kanji; write 、。？：（）"_s);
        if (!asciiColon && text.contains(u": "))
            fail(u"an ASCII colon and a blank; a prefix ends with \"：\""_s);
        if (text.contains(u'"') || text.contains(u'“') || text.contains(u'”'))
            fail(u"double quotes; quote with 「」"_s);
        if (text.contains(u'!') || text.contains(u'！'))
            fail(u"an exclamation mark"_s);
        if (text.contains(u"  ") || std::any_of(chars.begin(), chars.end(), isOddSpace))
            fail(u"a double blank, or a non-breaking, zero-width or direction character"_s);
        // The joiner for which no code asks is the one text that carries its own blanks.
        if ((text.startsWith(u' ') || text.endsWith(u' ')) && message.key != u"authConsentJoinerWith")
            fail(u"a blank at the start or the end"_s);
        if (hasBlankBesidePunctuation(chars))
            fail(u"a blank beside Japanese punctuation"_s);
        // The heart-rate zones keep the en dash of their bpm ranges.
        for (auto it = range.globalMatch(text); it.hasNext();) {
            const auto match = it.next();
            if (!(match.captured(1) == u"–" && message.key.startsWith(u"calendarHr"))) {
                fail(u"a range not written with \"〜\""_s);
                break;
            }
        }
        if (text.contains(u"...") || text.contains(u"。。。"))
            fail(u"three full stops; the ellipsis is \"…\""_s);
    }
}

} // namespace nolk::l10n_gen
