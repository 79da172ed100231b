#include "tools/l10n_gen/l10n_conventions.h"

#include <QtCore/QStringList>

#include <array>

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {
namespace {

// A particle whose form depends on whether the word before it ends in a
// consonant, with the form that shows both (the optional part in parentheses).
struct Particle {
    QStringView forms[2];
    QStringView both;
};

const std::array<Particle, 5> &particles()
{
    static const std::array<Particle, 5> list {{
        {{u"으로", u"로"}, u"(으)로"},
        {{u"을", u"를"}, u"을(를)"},
        {{u"이", u"가"}, u"이(가)"},
        {{u"은", u"는"}, u"은(는)"},
        {{u"과", u"와"}, u"과(와)"},
    }};
    return list;
}

bool isHangulSyllable(QChar c)
{
    return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
}

// Whether a Hangul syllable ends in a final consonant (batchim).
bool endsInConsonant(QChar syllable)
{
    return (syllable.unicode() - 0xAC00) % 28 != 0;
}

// Closing marks that may stand between an argument and its particle.
qsizetype closingMarks(QStringView text)
{
    static const QString marks = u"”’\"'」』)"_s;
    qsizetype n = 0;
    while (n < text.size() && marks.contains(text[n]))
        ++n;
    return n;
}

QString where(const Message &message)
{
    return u"%1:%2: %3"_s.arg(message.file).arg(message.line).arg(message.key);
}

void checkColon(const Message &message, Diagnostics &diagnostics)
{
    if (message.text.contains(QChar(0xFF1A)))
        diagnostics.errors.append(
            u"%1 has a full-width colon (U+FF1A); Korean texts write the ASCII colon"_s.arg(where(message)));
}

// After an argument the word before the particle is not known, so both forms stand.
void checkParticlesAfterArguments(const Message &message, Diagnostics &diagnostics)
{
    for (qsizetype i = 1; i < message.pieces.size(); ++i) {
        if (message.pieces[i - 1].slot < 0 || message.pieces[i].slot >= 0)
            continue;
        const QStringView literal = message.pieces[i].text;
        const QStringView rest = literal.mid(closingMarks(literal));
        for (const Particle &particle : particles()) {
            if (rest.startsWith(particle.both))
                break;
            for (const QStringView form : particle.forms) {
                if (!rest.startsWith(form))
                    continue;
                if (rest.size() == form.size() || !isHangulSyllable(rest[form.size()])) {
                    diagnostics.errors.append(u"%1: \"%2\" after {%3} fits only some words; write \"%4\""_s
                                                  .arg(where(message), form.toString())
                                                  .arg(message.pieces[i - 1].slot)
                                                  .arg(particle.both.toString()));
                    return;
                }
            }
        }
    }
}

// After a fixed word the fitting form is known: both forms stand only after an argument.
void checkParticlesAfterFixedWords(const Message &message, Diagnostics &diagnostics)
{
    for (qsizetype i = 0; i < message.pieces.size(); ++i) {
        if (message.pieces[i].slot >= 0)
            continue;
        const QStringView literal = message.pieces[i].text;
        const bool afterArgument = i > 0 && message.pieces[i - 1].slot >= 0;
        for (const Particle &particle : particles()) {
            for (qsizetype at = literal.indexOf(particle.both); at >= 0; at = literal.indexOf(particle.both, at + 1)) {
                if (afterArgument && at == closingMarks(literal))
                    continue;
                diagnostics.errors.append(u"%1: \"%2\" follows a fixed word; write the form that fits it"_s.arg(
                    where(message), particle.both.toString()));
                return;
            }
        }
        // 을 after a vowel and 를 after a consonant: the object particle that
        // does not fit the syllable before it (을 and 를 are no word endings).
        for (qsizetype at = 1; at < literal.size(); ++at) {
            const QChar c = literal[at];
            if ((c != u'을' && c != u'를') || !isHangulSyllable(literal[at - 1]))
                continue;
            if (at + 1 < literal.size() && isHangulSyllable(literal[at + 1]))
                continue;
            const bool consonant = endsInConsonant(literal[at - 1]);
            if (consonant != (c == u'을')) {
                diagnostics.errors.append(u"%1: \"%2%3\" takes \"%4\""_s.arg(where(message))
                                              .arg(literal[at - 1])
                                              .arg(c)
                                              .arg(consonant ? u"을"_s : u"를"_s));
                return;
            }
        }
    }
}

} // namespace

void checkKoreanConventions(const LocaleTable &table, const QSet<QString> &fixedKeys, Diagnostics &diagnostics)
{
    for (const Message &message : table.messages) {
        checkColon(message, diagnostics);
        if (fixedKeys.contains(message.key))
            continue;
        checkParticlesAfterArguments(message, diagnostics);
        checkParticlesAfterFixedWords(message, diagnostics);
    }
}

} // namespace nolk::l10n_gen
