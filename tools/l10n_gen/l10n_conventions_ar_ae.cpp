/*
 * Checks the writing rules of a right-to-left locale at two levels. The parsed text of each
 * message goes through problemsOf, which looks at its code points, and the raw line it came from
 * is read again from the data folder to find invisible characters that the parsed text can't tell
 * from escapes. Both kinds of finding go to the same error list, each with file, line and key.
 */
#include "tools/l10n_gen/l10n_conventions.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QHash>

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {

namespace {

constexpr char32_t kLeftToRightIsolate = 0x2066;
constexpr char32_t kPopDirectionalIsolate = 0x2069;
constexpr char32_t kShadda = 0x0651;

bool isArabicIndicDigit(char32_t c)
{
    return (c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9);
}

// Marks, embeddings and overrides a screen must not meet; the two isolates are allowed.
bool isForbiddenDirectionalMark(char32_t c)
{
    return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) || c == 0x2067 || c == 0x2068;
}

// Fathatan to kasra: the vowels that follow the shadda on the same letter.
bool isShortVowel(char32_t c)
{
    return c >= 0x064B && c <= 0x0650;
}

bool isArabicLetter(char32_t c)
{
    // Both tests are needed: digits such as U+06F0 belong to the Arabic script but are not
    // letters.
    return QChar::script(c) == QChar::Script_Arabic && QChar::isLetter(c);
}

QString codePoint(char32_t c)
{
    // Padded to four digits, so 0x64B becomes "U+064B".
    return u"U+"_s + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
}

// What is wrong with one text, in reading order; empty when it keeps every convention.
QStringList problemsOf(const QString &text)
{
    QStringList problems;
    int isolates = 0;
    // The count alone would miss a wrong order: U+2069 before U+2066 goes from 0 to -1 and back to
    // 0, and only this flag keeps the error.
    bool unbalanced = false;
    bool arabic = false;
    char32_t previous = 0;
    // Walking UTF-32 keeps a character outside the basic plane as one code point instead of two
    // surrogates.
    for (const char32_t c : text.toUcs4()) {
        if (isArabicIndicDigit(c))
            problems.append(u"the Arabic-Indic digit %1 (write 0-9)"_s.arg(codePoint(c)));
        else if (isForbiddenDirectionalMark(c))
            problems.append(
                u"the directional mark %1 (only the isolates U+2066 and U+2069 may stand)"_s.arg(codePoint(c)));
        else if (c == kLeftToRightIsolate)
            ++isolates;
        else if (c == kPopDirectionalIsolate && isolates-- == 0)
            unbalanced = true;
        else if (c == kShadda && isShortVowel(previous))
            problems.append(
                u"the short vowel %1 before the shadda (the shadda comes first)"_s.arg(codePoint(previous)));
        else if (c == 0x201C || c == 0x201D)
            problems.append(u"the curly quote %1 (use \u00AB \u00BB or ASCII quotes)"_s.arg(codePoint(c)));
        arabic = arabic || isArabicLetter(c);
        // Only the code point directly before counts: U+064E then U+0651 is reported, the reverse
        // order passes.
        previous = c;
    }
    // Reported at most once per text, after the loop, since an isolate left open shows only at the
    // end.
    if (unbalanced || isolates > 0)
        problems.append(u"an unbalanced isolate (each U+2066 is closed by one U+2069)"_s);
    if (arabic && text.contains(u'?'))
        problems.append(u"an ASCII \"?\" in an Arabic text (use \u061F)"_s);
    return problems;
}

// Format characters (isolates, marks, joiners) are invisible in an editor: the
// data file names them by their escape, so the line shows what the text holds.
QString invisibleCharacterIn(QStringView line)
{
    for (const char32_t c : line.toUcs4()) {
        // This also catches the two allowed isolates: they may be in the text, but the file has to
        // spell them as escapes.
        if (QChar::category(c) == QChar::Other_Format)
            return codePoint(c);
    }
    return {};
}

} // namespace

void checkArAeConventions(const LocaleTable &table, const QString &dataDir, Diagnostics &diagnostics)
{
    // Keeps the lines of each file, so that messages sharing a file read it once. A file that
    // can't be opened is kept as an empty list and is not tried again.
    QHash<QString, QStringList> linesOfFile;
    for (const Message &message : table.messages) {
        const QString where = u"%1:%2: %3"_s.arg(message.file).arg(message.line).arg(message.key);
        for (const QString &problem : problemsOf(message.text))
            diagnostics.errors.append(u"%1 has %2"_s.arg(where, problem));
        auto lines = linesOfFile.find(message.file);
        if (lines == linesOfFile.end()) {
            QFile file(QDir(dataDir).filePath(message.file));
            QStringList read;
            if (file.open(QIODevice::ReadOnly))
                read = QString::fromUtf8(file.readAll()).split(u'\n');
            lines = linesOfFile.insert(message.file, read);
        }
        // Line numbers start at 1. With an empty list every line is out of range, so only the raw
        // line test is skipped; the errors from the text stand.
        if (message.line < 1 || message.line > lines->size())
            continue;
        // Names the first invisible character of the line only; another one shows up on the next
        // run.
        if (const QString invisible = invisibleCharacterIn(lines->at(message.line - 1)); !invisible.isEmpty())
            diagnostics.errors.append(u"%1 holds %2 as itself; write it as a \\u escape"_s.arg(where, invisible));
    }
}

} // namespace nolk::l10n_gen
