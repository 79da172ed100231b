/*
 * Loads a folder of per-locale text files into one in-memory set of catalogues and checks it,
 * adding problems to a shared Diagnostics rather than stopping at the first. The zh_CN folder is
 * read first, because its rows define which keys exist, their parameters and their order; the
 * other locales are then measured against that list. A data file passes through a line filter, a
 * row parser and a folder or pinned-file reader, and a row that fails is reported and dropped.
 * Checks across whole catalogues run only after the tables are filled, and some pass their results
 * on to later ones. The catalogues come back even when errors were found, so the caller has to
 * look at the Diagnostics.
 */
#include "tools/l10n_gen/l10n_catalogue_reader.h"

#include "tools/l10n_gen/l10n_conventions.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

#include <algorithm>
#include <optional>

using namespace Qt::StringLiterals;

namespace nolk::l10n_gen {
namespace {

// Constants count towards this limit as well as named parameters, since both take a {N} slot in
// the pattern.
constexpr int kMaxArguments = 3;

// Looked up for keys and for parameter names. The match is exact and case-sensitive, so "class" is
// refused while "className" passes.
const QSet<QString> &cppKeywords()
{
    static const QSet<QString> keywords {
        u"and"_s, u"auto"_s, u"bool"_s, u"break"_s, u"case"_s, u"catch"_s, u"char"_s, u"class"_s, u"const"_s,
        u"continue"_s, u"default"_s, u"delete"_s, u"do"_s, u"double"_s, u"else"_s, u"enum"_s, u"explicit"_s,
        u"export"_s, u"extern"_s, u"false"_s, u"float"_s, u"for"_s, u"friend"_s, u"goto"_s, u"if"_s, u"inline"_s,
        u"int"_s, u"long"_s, u"mutable"_s, u"namespace"_s, u"new"_s, u"not"_s, u"operator"_s, u"or"_s, u"private"_s,
        u"protected"_s, u"public"_s, u"register"_s, u"return"_s, u"short"_s, u"signed"_s, u"sizeof"_s, u"static"_s,
        u"struct"_s, u"switch"_s, u"template"_s, u"this"_s, u"throw"_s, u"true"_s, u"try"_s, u"typedef"_s,
        u"typename"_s, u"union"_s, u"unsigned"_s, u"using"_s, u"virtual"_s, u"void"_s, u"volatile"_s, u"while"_s,
        u"xor"_s,
        // members of S that keys must not shadow, and names the generated code uses
        u"of"_s, u"maybeOf"_s, u"current"_s, u"load"_s, u"l10n"_s, u"nolk"_s};
    return keywords;
}

// Takes ASCII only, and a lower-case letter first: "chatTitle2" passes, while "ChatTitle", "2chat"
// and "chat_title" do not. The empty text is refused before front() is called, which needs at
// least one character.
bool isIdentifier(QStringView text)
{
    if (text.isEmpty() || text.front() < u'a' || text.front() > u'z')
        return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    });
}

// Decodes a JSON string literal ("..." with \" \\ \/ \b \f \n \r \t \uXXXX);
// empty optional on a malformed one.
std::optional<QString> decodeLiteral(QStringView literal)
{
    // The length test comes first because a lone quote is both the first and the last character
    // and would otherwise pass as a complete literal.
    if (literal.size() < 2 || literal.front() != u'"' || literal.back() != u'"')
        return std::nullopt;
    QString text;
    const QStringView body = literal.mid(1, literal.size() - 2);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        // Control characters have to be written as escapes. A bare quote can still turn up here,
        // because a parameter constant arrives as the whole rest of its part, as in "a"b", without
        // a search for the closing quote.
        if (c.unicode() < 0x20 || c == u'"')
            return std::nullopt;
        if (c != u'\\') {
            text += c;
            continue;
        }
        // A body that ends in a backslash has escaped its own closing quote, so the literal never
        // really ends.
        if (++i >= body.size())
            return std::nullopt;
        switch (body[i].unicode()) {
        case u'"': text += u'"'; break;
        case u'\\': text += u'\\'; break;
        case u'/': text += u'/'; break;
        case u'b': text += u'\b'; break;
        case u'f': text += u'\f'; break;
        case u'n': text += u'\n'; break;
        case u'r': text += u'\r'; break;
        case u't': text += u'\t'; break;
        case u'u': {
            // mid() returns fewer than four characters near the end of the body, so the size has
            // to be tested along with the digits.
            const QStringView digits = body.mid(i + 1, 4);
            const bool isHex = digits.size() == 4 && std::all_of(digits.begin(), digits.end(), [](QChar d) {
                                   return (d >= u'0' && d <= u'9') || (d.toLower() >= u'a' && d.toLower() <= u'f');
                               });
            if (!isHex)
                return std::nullopt;
            text += QChar(char16_t(digits.toUInt(nullptr, 16)));
            // The index stands on the 'u', so four steps reach the last digit and the loop's own
            // step moves past it.
            i += 4;
            break;
        }
        default: return std::nullopt;
        }
    }
    return text;
}

// Index just past the closing quote of the literal that opens at `from`, or -1.
qsizetype literalEnd(QStringView line, qsizetype from)
{
    for (qsizetype i = from + 1; i < line.size(); ++i) {
        if (line[i] == u'\\')
            ++i;
        else if (line[i] == u'"')
            return i + 1;
    }
    return -1;
}

// A high surrogate must be followed at once by a low one. A complete pair is stepped over as a
// whole, otherwise its low half would be taken for a lone one on the next round.
bool hasLoneSurrogate(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate()) {
            if (i + 1 >= text.size() || !text[i + 1].isLowSurrogate())
                return true;
            ++i;
        } else if (text[i].isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

// Cuts a text at its {N} slots.
QList<MessagePiece> piecesOf(const QString &text)
{
    // At most three digits keep toInt() far from overflow. A longer run such as {1234} does not
    // match and stays literal text.
    static const QRegularExpression slotPattern(u"\\{(\\d{1,3})\\}"_s);
    QList<MessagePiece> pieces;
    qsizetype at = 0;
    auto it = slotPattern.globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        // Two slots side by side, or a slot at the very start, leave nothing between them, so no
        // empty literal piece is added.
        if (match.capturedStart() > at)
            pieces.append({-1, text.mid(at, match.capturedStart() - at)});
        pieces.append({match.captured(1).toInt(), QString()});
        at = match.capturedEnd();
    }
    if (at < text.size())
        pieces.append({-1, text.mid(at)});
    return pieces;
}

// Keeps the order of the text and any repeats. Callers rely on both to notice swapped or doubled
// slots.
QList<int> slotsOf(const QList<MessagePiece> &pieces)
{
    QList<int> slots;
    for (const MessagePiece &piece : pieces) {
        if (piece.slot >= 0)
            slots.append(piece.slot);
    }
    return slots;
}

// Splits a parameter list at the commas outside quoted constants.
QStringList splitParameters(QStringView list)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QChar c = list[i];
        // An escape is copied as a pair, so that \" inside a constant does not end the quoted
        // state and expose a later comma.
        if (quoted && c == u'\\' && i + 1 < list.size()) {
            current += c;
            current += list[++i];
            continue;
        }
        if (c == u'"')
            quoted = !quoted;
        if (c == u',' && !quoted) {
            parts.append(current.trimmed());
            current.clear();
        } else {
            current += c;
        }
    }
    // No comma follows the last parameter, so it is added after the loop.
    parts.append(current.trimmed());
    return parts;
}

// One row taken apart, written as ~key(parameters) = "text", where the tilde and the parameter
// list are optional. The text and the constants are held decoded, without quotes.
struct ParsedLine {
    bool noAccessor = false;
    bool hasParameters = false;
    QString key;
    QList<Parameter> parameters;
    QString text;
};

// Serves one file, with one parse() call per data row. It remembers the row number, so a caller
// that finds a further problem in a parsed row can report it through fail() at the right place.
// The Diagnostics is held by reference and has to outlive the parser.
class FileParser final {
public:
    FileParser(QString file, Diagnostics &diagnostics)
        : m_file(std::move(file))
        , m_diagnostics(diagnostics)
    {
    }

    // Expects a trimmed row, because spaces before the key are not skipped and would leave the key
    // empty. The scan goes strictly left to right with `at` as the position, and the first problem
    // is reported and ends the row.
    std::optional<ParsedLine> parse(QStringView line, int lineNumber)
    {
        m_line = lineNumber;
        ParsedLine parsed;
        qsizetype at = 0;
        if (line.startsWith(u'~')) {
            parsed.noAccessor = true;
            ++at;
        }
        const qsizetype keyStart = at;
        // Stops at the first character that is not an ASCII letter or digit. With my_key the key
        // is read as "my", and the underscore is then reported as a missing '='.
        while (at < line.size() && line[at].isLetterOrNumber() && line[at].unicode() < 0x80)
            ++at;
        parsed.key = line.mid(keyStart, at - keyStart).toString();
        if (!isIdentifier(parsed.key))
            return fail(u"expected a key in lower camel case (ASCII letters and digits)"_s);
        if (cppKeywords().contains(parsed.key))
            return fail(u"the key \"%1\" is a reserved name"_s.arg(parsed.key));
        // The parenthesis must touch the key. After a space it is left for the '=' test below,
        // which refuses the row.
        if (at < line.size() && line[at] == u'(') {
            const qsizetype close = closingParenthesis(line, at);
            if (close < 0)
                return fail(u"unterminated parameter list"_s);
            parsed.hasParameters = true;
            // parseParameters has already reported the reason, so a second message is not added
            // here.
            if (!parseParameters(line.mid(at + 1, close - at - 1), parsed))
                return std::nullopt;
            at = close + 1;
        }
        while (at < line.size() && line[at].isSpace())
            ++at;
        if (at >= line.size() || line[at] != u'=')
            return fail(u"expected '=' after the key"_s);
        ++at;
        while (at < line.size() && line[at].isSpace())
            ++at;
        if (at >= line.size() || line[at] != u'"')
            return fail(u"expected the text as a quoted string"_s);
        const qsizetype end = literalEnd(line, at);
        if (end < 0)
            return fail(u"unterminated string"_s);
        // Nothing may follow the text, not even a # comment; a comment needs a line of its own.
        if (!line.mid(end).trimmed().isEmpty())
            return fail(u"unexpected characters after the text"_s);
        const auto text = decodeLiteral(line.mid(at, end - at));
        if (!text)
            return fail(u"malformed string (JSON string syntax: \\\" \\\\ \\n \\uXXXX)"_s);
        if (hasLoneSurrogate(*text) || text->contains(QChar(0)))
            return fail(u"the text holds a NUL or a lone surrogate"_s);
        // The compiled tables keep lengths and key numbers in 16 bits.
        if (text->size() > 0xffff)
            return fail(u"the text is longer than 65535 UTF-16 units"_s);
        parsed.text = *text;
        return parsed;
    }

    // Returns nullopt so that parse() can report and leave in one statement. Other callers ignore
    // the result. The position is that of the latest parse() call, so it must be called before the
    // next row is parsed.
    std::nullopt_t fail(const QString &message)
    {
        m_diagnostics.errors.append(u"%1:%2: %3"_s.arg(m_file).arg(m_line).arg(message));
        return std::nullopt;
    }

private:
    // `open` is the index of the opening parenthesis. A ')' inside a quoted constant does not
    // count, so key(="a)") closes at the last parenthesis. Gives -1 when the list or a quoted
    // constant in it never ends.
    static qsizetype closingParenthesis(QStringView line, qsizetype open)
    {
        bool quoted = false;
        for (qsizetype i = open + 1; i < line.size(); ++i) {
            if (quoted && line[i] == u'\\') {
                ++i;
            } else if (line[i] == u'"') {
                quoted = !quoted;
            } else if (line[i] == u')' && !quoted) {
                return i;
            }
        }
        return -1;
    }

    // Reports one error at most and then returns false. `parsed` may hold the parameters read so
    // far at that point, but parse() discards it.
    bool parseParameters(QStringView list, ParsedLine &parsed)
    {
        // A message without arguments is written without parentheses, so key() is an error and
        // hasParameters implies at least one parameter.
        if (list.trimmed().isEmpty()) {
            fail(u"a parameter list needs at least one parameter"_s);
            return false;
        }
        QSet<QString> names;
        for (const QString &part : splitParameters(list)) {
            Parameter parameter;
            // A leading '=' marks a constant, such as =5 or ="x". It has no name, so the
            // identifier and duplicate tests below do not apply to it.
            if (part.startsWith(u'=')) {
                const QString value = part.mid(1).trimmed();
                parameter.type = Parameter::Type::Constant;
                if (value.startsWith(u'"')) {
                    const auto text = decodeLiteral(value);
                    if (!text) {
                        fail(u"malformed text constant %1"_s.arg(value));
                        return false;
                    }
                    parameter.constant = *text;
                    // Numbers and texts are both stored as strings, so this flag is what tells the
                    // text "5" from the number 5.
                    parameter.constantIsText = true;
                } else {
                    bool isNumber = false;
                    // Reads base 10 and fails on anything that does not fit a signed 64-bit
                    // integer.
                    const qlonglong number = value.toLongLong(&isNumber);
                    if (!isNumber) {
                        fail(u"a constant is an integer or a quoted text, not %1"_s.arg(value));
                        return false;
                    }
                    // Stored in normal form rather than as written, so =007 becomes 7.
                    parameter.constant = QString::number(number);
                }
            } else {
                // Skipping empty parts lets several spaces stand between type and name. An empty
                // part from a stray comma gives no words and ends in the malformed branch.
                const QStringList words = part.split(u' ', Qt::SkipEmptyParts);
                if (words.size() == 2) {
                    if (words[0] == u"int")
                        parameter.type = Parameter::Type::Int;
                    else if (words[0] == u"text")
                        parameter.type = Parameter::Type::Text;
                    else if (words[0] == u"value")
                        parameter.type = Parameter::Type::Value;
                    else {
                        fail(u"unknown parameter type \"%1\" (int, text or value)"_s.arg(words[0]));
                        return false;
                    }
                    parameter.name = words[1];
                } else if (words.size() == 1) {
                    // A name without a type is accepted here, because the parser does not judge
                    // whether the row may leave it out. readDefaults does: only keys without an
                    // accessor may.
                    parameter.name = words[0];
                } else {
                    fail(u"malformed parameter \"%1\""_s.arg(part));
                    return false;
                }
                // Parameter names follow the same rules as keys, reserved words included.
                if (!isIdentifier(parameter.name) || cppKeywords().contains(parameter.name)) {
                    fail(u"the parameter name \"%1\" is not a usable identifier"_s.arg(parameter.name));
                    return false;
                }
                if (names.contains(parameter.name)) {
                    fail(u"the parameter name \"%1\" is used twice"_s.arg(parameter.name));
                    return false;
                }
                names.insert(parameter.name);
            }
            parsed.parameters.append(parameter);
        }
        // Counted after the loop, so a malformed parameter is reported before an overlong list.
        if (parsed.parameters.size() > kMaxArguments) {
            fail(u"at most %1 arguments"_s.arg(kMaxArguments));
            return false;
        }
        return true;
    }

    QString m_file;
    Diagnostics &m_diagnostics;
    int m_line = 0;
};

// A parsed row with the place it came from. The file is the name shown in messages, such as
// zh_CN/chat.txt, not a path to open.
struct RawEntry {
    ParsedLine parsed;
    QString area;
    QString file;
    int line = 0;
};

// Calls `take` with every line of a data file that is neither blank nor a comment, trimmed.
template<typename Take>
bool forEachDataLine(const QString &path, const QString &shownName, Diagnostics &diagnostics, Take take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The failure is recorded here, so the callers do not test the return value to report it
        // again.
        diagnostics.errors.append(u"%1: cannot read: %2"_s.arg(shownName, file.errorString()));
        return false;
    }
    const QString content = QString::fromUtf8(file.readAll());
    // These views point into `content` and die with it when the function returns. `take` has to
    // copy whatever it wants to keep, as parse() does with toString().
    const QList<QStringView> lines = QStringView(content).split(u'\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringView line = lines[i];
        if (line.endsWith(u'\r'))
            line.chop(1);
        const QStringView trimmed = line.trimmed();
        // A # counts only as the first character after trimming. Skipped lines still advance the
        // number, so messages match what an editor shows.
        if (!trimmed.isEmpty() && !trimmed.startsWith(u'#'))
            take(trimmed, int(i + 1));
    }
    return true;
}

// Reads every area file of one locale folder; a key seen twice is an error.
QList<RawEntry> readLocaleFolder(const QDir &folder, const QString &localeName, QStringList *areas,
                                 Diagnostics &diagnostics)
{
    QList<RawEntry> entries;
    // Maps a key to the "file:line" where it was first accepted, across all files of the folder.
    QHash<QString, QString> seenAt;
    // Sorting by name keeps the order of areas and messages independent of the file system.
    const QFileInfoList files = folder.entryInfoList({u"*.txt"_s}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        const QString area = info.completeBaseName();
        const QString shownName = localeName + u'/' + info.fileName();
        // Only the zh_CN pass hands in a list; the other locales pass null. An area is listed even
        // when its file holds no valid row.
        if (areas)
            areas->append(area);
        FileParser parser(shownName, diagnostics);
        forEachDataLine(info.filePath(), shownName, diagnostics, [&](QStringView trimmed, int lineNumber) {
            auto parsed = parser.parse(trimmed, lineNumber);
            if (!parsed)
                return;
            // The file is settled by the key alone: chatMessageTitle has the area "chat" and must
            // stand in chat.txt. A row in the wrong file is dropped, not moved.
            if (CatalogueReader::areaOf(parsed->key) != area) {
                parser.fail(u"the key %1 belongs in %2.txt"_s.arg(parsed->key, CatalogueReader::areaOf(parsed->key)));
                return;
            }
            const QString where = u"%1:%2"_s.arg(shownName).arg(lineNumber);
            if (seenAt.contains(parsed->key)) {
                parser.fail(u"duplicate key %1 (first at %2)"_s.arg(parsed->key, seenAt.value(parsed->key)));
                return;
            }
            seenAt.insert(parsed->key, where);
            // The row is moved out last, because the checks and seenAt above still read its key.
            entries.append({std::move(*parsed), area, shownName, lineNumber});
        });
    }
    return entries;
}

// Used only for messages: slots 0 and 2 read as "{0} {2}", and an empty list reads as "none".
QString describeSlots(const QList<int> &slots)
{
    QStringList parts;
    for (int slot : slots)
        parts.append(u"{%1}"_s.arg(slot));
    return parts.isEmpty() ? u"none"_s : parts.join(u' ');
}

// What is wrong with the slots of a translated text, measured against its
// zh_CN row; empty when nothing is.
QString slotProblem(const Message &message, const DefaultMessage &model, const QString &localeName)
{
    // Catches any brace that looks meant as a slot, such as "{ 0}", "{0" or "{1234}". A brace
    // followed by something other than a digit, like {name}, is ordinary text.
    static const QRegularExpression openedSlot(u"\\{\\s*\\d"_s);
    static const QRegularExpression wholeSlot(u"\\{\\d{1,3}\\}"_s);
    for (auto it = openedSlot.globalMatch(message.text); it.hasNext();) {
        const auto match = it.next();
        // The match is anchored at this very brace. Without that, the good slot in "{0 and {1}"
        // would be found further on and hide the broken one.
        if (!wholeSlot
                 .match(message.text, match.capturedStart(), QRegularExpression::NormalMatch,
                        QRegularExpression::AnchorAtOffsetMatchOption)
                 .hasMatch())
            return u"%1 has a malformed argument slot at \"%2\" (write {0}, {1}, {2})"_s.arg(
                message.key, message.text.mid(match.capturedStart(), 6));
    }
    const QList<int> slots = slotsOf(message.pieces);
    if (!model.parameterised && !slots.isEmpty())
        return u"%1 is a plain message and takes no argument slots"_s.arg(message.key);
    // Slots count from 0, so with two parameters {0} and {1} are fine and {2} is the first one
    // outside.
    const auto outside
        = std::find_if(slots.begin(), slots.end(), [&](int slot) { return slot >= model.parameters.size(); });
    if (outside != slots.end()) {
        return u"%1 has no argument {%2}; its zh_CN pattern takes %3"_s.arg(message.key)
            .arg(*outside)
            .arg(describeSlots(slotsOf(model.pieces)));
    }
    // Locales outside this rule may leave out or repeat an argument. An empty text is let through
    // because it stands for one not written yet.
    if (model.parameterised && !message.text.isEmpty() && CatalogueReader::showsEveryArgumentOnce(localeName)) {
        // Sorting allows another word order: "{1} of {0}" passes for two parameters, "{0} {0}"
        // does not. The zh_CN slots need no sorting, as readDefaults accepts them only in
        // ascending order.
        QList<int> sorted = slots;
        std::sort(sorted.begin(), sorted.end());
        const QList<int> expected = slotsOf(model.pieces);
        if (sorted != expected)
            return u"%1 must show each of %2 exactly once, not %3"_s.arg(message.key, describeSlots(expected),
                                                                         describeSlots(slots));
    }
    return {};
}

// Has to run before readLocale, which takes its keys and parameters from the list filled here.
// Rows that break a rule are reported and left out, so translations of such a key are then
// reported as unknown.
void readDefaults(const QDir &folder, Catalogues &catalogues, Diagnostics &diagnostics)
{
    const QString localeName = CatalogueReader::defaultLocale();
    const QList<RawEntry> entries = readLocaleFolder(folder, localeName, &catalogues.areas, diagnostics);
    for (const RawEntry &entry : entries) {
        auto fail = [&](const QString &message) {
            diagnostics.errors.append(u"%1:%2: %3"_s.arg(entry.file).arg(entry.line).arg(message));
        };
        DefaultMessage message;
        message.key = entry.parsed.key;
        message.text = entry.parsed.text;
        message.pieces = piecesOf(entry.parsed.text);
        message.file = entry.file;
        message.line = entry.line;
        message.area = entry.area;
        message.hasAccessor = !entry.parsed.noAccessor;
        message.parameterised = entry.parsed.hasParameters;
        message.parameters = entry.parsed.parameters;
        const QList<int> slots = slotsOf(message.pieces);
        // Without declared parameters a {0} would have no argument to show, so it is refused
        // rather than kept as text.
        if (!message.parameterised && !slots.isEmpty()) {
            fail(u"a plain text has no argument slots; declare the parameters of %1"_s.arg(message.key));
            continue;
        }
        // Builds the slots the pattern must have, 0 up to the number of parameters minus one, and
        // checks the types in the same pass.
        if (message.parameterised) {
            QList<int> expected;
            bool typesOk = true;
            for (int i = 0; i < message.parameters.size(); ++i) {
                expected.append(i);
                const Parameter &parameter = message.parameters[i];
                // A type is required only where an accessor exists. The opposite case below
                // refuses constants for a key without one.
                if (message.hasAccessor && parameter.type == Parameter::Type::Unspecified)
                    typesOk = false;
                if (!message.hasAccessor && parameter.type == Parameter::Type::Constant)
                    typesOk = false;
            }
            if (!typesOk) {
                fail(message.hasAccessor ? u"every parameter of a method needs a type (int, text or value)"_s
                                         : u"a key without a member takes no constants"_s);
                continue;
            }
            // An exact comparison covers missing, repeated, swapped and surplus slots at once. Two
            // parameters expect 0 1, so "{1} {0}" and "{0}" both fail. A malformed slot like "{
            // 0}" fails too, because it is missing from the list.
            if (slots != expected) {
                fail(u"the pattern must use %1 once each and in order, not %2"_s.arg(describeSlots(expected),
                                                                                     describeSlots(slots)));
                continue;
            }
        }
        catalogues.defaults.append(std::move(message));
    }
    // Makes the order depend on the keys alone, not on the files they stand in. Keys are unique by
    // now, so the unstable sort still gives one fixed result.
    std::sort(catalogues.defaults.begin(), catalogues.defaults.end(),
              [](const DefaultMessage &a, const DefaultMessage &b) { return a.key < b.key; });
    // Numbers run from 0 without gaps over the parameterised messages only, in key order, so they
    // must be given after the sort. Adding such a key shifts the numbers of those behind it.
    int formatter = 0;
    for (DefaultMessage &message : catalogues.defaults) {
        if (message.parameterised)
            message.formatterNumber = formatter++;
    }
    // zh_CN gets a table like the other locales, so checks that walk the tables cover it as well.
    LocaleTable table {localeName, {}};
    for (const DefaultMessage &message : catalogues.defaults)
        table.messages.insert(message.key, message);
    catalogues.locales.append(std::move(table));
}

// Needs catalogues.defaults complete and sorted. Appends one table with the accepted rows, and
// does so even when the locale has errors, so that the later checks can still look at the rest.
void readLocale(const QDir &folder, const QString &localeName, Catalogues &catalogues, Diagnostics &diagnostics)
{
    // The pointers lead into catalogues.defaults, so that list must not grow or be reordered while
    // they are used.
    QHash<QString, const DefaultMessage *> defaults;
    for (const DefaultMessage &message : catalogues.defaults)
        defaults.insert(message.key, &message);
    LocaleTable table {localeName, {}};
    for (const RawEntry &entry : readLocaleFolder(folder, localeName, nullptr, diagnostics)) {
        auto fail = [&](const QString &message) {
            diagnostics.errors.append(u"%1:%2: %3"_s.arg(entry.file).arg(entry.line).arg(message));
        };
        if (entry.parsed.noAccessor || entry.parsed.hasParameters) {
            fail(u"only zh_CN declares parameters and members; write key = \"text\""_s);
            continue;
        }
        // value() gives a null pointer for an unknown key, which marks a row zh_CN does not have
        // or whose zh_CN row was refused.
        const DefaultMessage *model = defaults.value(entry.parsed.key);
        if (!model) {
            fail(u"the key %1 is not in zh_CN"_s.arg(entry.parsed.key));
            continue;
        }
        Message message {entry.parsed.key, entry.parsed.text, piecesOf(entry.parsed.text), entry.file, entry.line};
        // A row refused here does not enter the table, so its key also counts as missing below
        // unless it is an allowed gap.
        if (const QString problem = slotProblem(message, *model, localeName); !problem.isEmpty()) {
            fail(problem);
            continue;
        }
        table.messages.insert(message.key, std::move(message));
    }
    const QStringList gaps = CatalogueReader::allowedGaps(localeName);
    QStringList missing;
    // Walks the zh_CN list instead of the hash, which keeps the reported keys in alphabetical
    // order from run to run.
    for (const DefaultMessage &model : catalogues.defaults) {
        if (!table.messages.contains(model.key) && !gaps.contains(model.key))
            missing.append(model.key);
    }
    if (!missing.isEmpty()) {
        // Lists ten keys at most while the count stays exact: 12 missing keys are shown as ten
        // names followed by ", ...".
        const QStringList shown = missing.mid(0, 10);
        diagnostics.errors.append(
            u"%1: %2 keys missing: %3%4"_s.arg(localeName)
                .arg(missing.size())
                .arg(shown.join(u", "_s), missing.size() > shown.size() ? u", ..."_s : QString()));
    }
    catalogues.locales.append(std::move(table));
}

// zh_CN is every text's fallback, so an empty zh_CN text is an error; another
// locale's empty text only shows the zh_CN one until it is written.
void checkEmptyTexts(const Catalogues &catalogues, Diagnostics &diagnostics)
{
    for (const LocaleTable &table : catalogues.locales) {
        // Gathers the keys first, so a locale gives one message with a count and up to three
        // examples rather than one per text.
        QStringList empty;
        for (const Message &message : table.messages) {
            if (message.text.isEmpty())
                empty.append(message.key);
        }
        if (empty.isEmpty())
            continue;
        const QStringList shown = empty.mid(0, 3);
        const QString listed = shown.join(u", "_s) + (empty.size() > shown.size() ? u", ..."_s : QString());
        if (table.localeName == CatalogueReader::defaultLocale()) {
            diagnostics.errors.append(u"%1: %2 empty texts (%3)"_s.arg(table.localeName).arg(empty.size()).arg(listed));
        } else {
            diagnostics.warnings.append(
                u"%1: %2 empty texts, they show the zh_CN text until written (%3)"_s.arg(table.localeName)
                    .arg(empty.size())
                    .arg(listed));
        }
    }
}

// Null when the locale has no table, which is the case when it has no folder. The pointer leads
// into catalogues.locales and holds only as long as that list is unchanged.
const LocaleTable *tableOf(const Catalogues &catalogues, const QString &localeName)
{
    for (const LocaleTable &table : catalogues.locales) {
        if (table.localeName == localeName)
            return &table;
    }
    return nullptr;
}

// Keeps a message on one line by writing a line break as \n. Other characters, quotes among them,
// appear as they are.
QString shownText(const QString &text)
{
    QString shown = text;
    shown.replace(u'\n', u"\\n"_s);
    return u'"' + shown + u'"';
}

// Texts that other code joins, compares or sends must stay as the pinned file
// of their locale has them; a locale without a folder has nothing to check yet.
// Gives the pinned keys of each locale.
PinnedKeys checkPinnedTexts(const QDir &root, const Catalogues &catalogues, Diagnostics &diagnostics)
{
    PinnedKeys pinnedKeys;
    const QFileInfoList files = root.entryInfoList({u"*.pinned"_s}, QDir::Files, QDir::Name);
    for (const QFileInfo &info : files) {
        // The locale is the file name without its suffix, as in ko_KR.pinned.
        const QString localeName = info.completeBaseName();
        if (!CatalogueReader::supportedLocales().contains(localeName)) {
            diagnostics.errors.append(u"%1: %2 is not a supported locale"_s.arg(info.fileName(), localeName));
            continue;
        }
        const QList<Message> pinned
            = CatalogueReader::readPinnedTexts(info.filePath(), catalogues.defaults, diagnostics);
        // Done before the table is looked up, so the result also covers a locale that has pinned
        // texts but no folder.
        for (const Message &text : pinned)
            pinnedKeys[localeName].insert(text.key);
        const LocaleTable *table = tableOf(catalogues, localeName);
        if (!table)
            continue;
        for (const Message &text : pinned) {
            const auto found = table->messages.constFind(text.key);
            if (found == table->messages.cend())
                continue; // reported as a missing key
            // The comparison is exact, so a difference in spaces or punctuation alone is an error.
            if (found->text != text.text) {
                diagnostics.errors.append(u"%1:%2: %3 must read %4 (%5:%6), not %7"_s.arg(found->file)
                                              .arg(found->line)
                                              .arg(text.key, shownText(text.text), text.file)
                                              .arg(text.line)
                                              .arg(shownText(found->text)));
            }
        }
    }
    return pinnedKeys;
}

// identical.keys: "key" or "key except LOCALE ..."; every other locale's text
// of such a key is the zh_CN one. Gives each key with the locales it excepts.
QHash<QString, QStringList> checkIdenticalTexts(const QDir &root, const Catalogues &catalogues,
                                                Diagnostics &diagnostics)
{
    const QString name = u"identical.keys"_s;
    QHash<QString, QStringList> identical;
    // The file is optional. Without it no key counts as identical, and checkTextsWithoutCjk then
    // exempts nothing.
    if (!root.exists(name))
        return identical;
    QHash<QString, const DefaultMessage *> defaults;
    for (const DefaultMessage &message : catalogues.defaults)
        defaults.insert(message.key, &message);
    QSet<QString> seen;
    forEachDataLine(root.filePath(name), name, diagnostics, [&](QStringView trimmed, int lineNumber) {
        const QStringList words = trimmed.toString().split(u' ', Qt::SkipEmptyParts);
        auto fail = [&](const QString &message) {
            diagnostics.errors.append(u"%1:%2: %3"_s.arg(name).arg(lineNumber).arg(message));
        };
        // words[0] exists because blank lines never get this far.
        const DefaultMessage *model = defaults.value(words[0]);
        if (!model)
            return fail(u"the key %1 is not in zh_CN"_s.arg(words[0]));
        if (seen.contains(model->key))
            return fail(u"duplicate key %1"_s.arg(model->key));
        // Kept apart from `identical` so that a key counts as seen even when the rest of its row
        // is refused below.
        seen.insert(model->key);
        // A bare key is fine, and so is "except" with at least one locale; "key except" with
        // nothing behind it is not.
        if (words.size() > 1 && (words[1] != u"except" || words.size() == 2))
            return fail(u"expected \"key\" or \"key except LOCALE ...\""_s);
        // For a bare key this starts past the end and gives an empty list, meaning no locale is
        // excepted.
        const QStringList excepted = words.mid(2);
        for (const QString &localeName : excepted) {
            if (!CatalogueReader::supportedLocales().contains(localeName))
                return fail(u"%1 is not a supported locale"_s.arg(localeName));
        }
        // Reached only when the whole row is valid, so a row with an unknown locale gives the key
        // no exemption later on.
        identical.insert(model->key, excepted);
        for (const LocaleTable &table : catalogues.locales) {
            if (table.localeName == CatalogueReader::defaultLocale() || excepted.contains(table.localeName))
                continue;
            const auto found = table.messages.constFind(model->key);
            // an empty text shows the zh_CN one, which is the right one here
            if (found == table.messages.cend() || found->text.isEmpty() || found->text == model->text)
                continue;
            diagnostics.errors.append(u"%1:%2: %3 reads the same in every catalogue: %4, not %5"_s.arg(found->file)
                                          .arg(found->line)
                                          .arg(model->key, shownText(model->text), shownText(found->text)));
        }
    });
    return identical;
}

// Letters of the Chinese, Japanese and Korean scripts; their punctuation does not count.
bool hasCjkLetter(QStringView text)
{
    // Works on whole code points, because rarer Han characters lie above U+FFFF and half a
    // surrogate pair has no script of its own.
    for (const char32_t c : text.toUcs4()) {
        switch (QChar::script(c)) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
        case QChar::Script_Bopomofo: return true;
        default: break;
        }
    }
    return false;
}

// A text left in (or copied from) zh_CN reads as Chinese in an English table:
// only the texts that are the same in every catalogue (a language's own name)
// may be written in those scripts.
void checkTextsWithoutCjk(const Catalogues &catalogues, const QHash<QString, QStringList> &identical,
                          Diagnostics &diagnostics)
{
    for (const LocaleTable &table : catalogues.locales) {
        if (!CatalogueReader::writesNoCjkText(table.localeName))
            continue;
        for (const Message &message : table.messages) {
            const auto same = identical.constFind(message.key);
            // A key of identical.keys is exempt only where the locale is not excepted. A locale
            // named after "except" writes its own text, so that text is checked like any other.
            if ((same != identical.cend() && !same->contains(table.localeName)) || !hasCjkLetter(message.text))
                continue;
            diagnostics.errors.append(
                u"%1:%2: %3 is written in Chinese, Japanese or Korean letters (%4); only a text of "
                "identical.keys may be"_s.arg(message.file)
                    .arg(message.line)
                    .arg(message.key, shownText(message.text)));
        }
    }
}

// Covers the zh_CN patterns too. Absent and empty texts are skipped, since they are dealt with by
// the checks for missing keys and empty texts.
void checkDatePatterns(const Catalogues &catalogues, Diagnostics &diagnostics)
{
    for (const LocaleTable &table : catalogues.locales) {
        for (const QString &key : CatalogueReader::datePatternKeys()) {
            const auto found = table.messages.constFind(key);
            if (found == table.messages.cend() || found->text.isEmpty())
                continue;
            if (const QString problem = CatalogueReader::datePatternError(found->text); !problem.isEmpty()) {
                diagnostics.errors.append(
                    u"%1:%2: %3 is no valid date pattern: %4"_s.arg(found->file).arg(found->line).arg(key, problem));
            }
        }
    }
}

// The keys of a locale's pinned file; what is wrong in the file is reported by checkPinnedTexts.
QSet<QString> pinnedKeysOf(const QDir &root, const QString &localeName, const Catalogues &catalogues)
{
    QSet<QString> keys;
    const QString path = root.filePath(localeName + u".pinned"_s);
    if (!QFileInfo::exists(path))
        return keys;
    // The file is parsed a second time just for its keys. Reporting into a throwaway object keeps
    // the same errors from appearing twice.
    Diagnostics ignored;
    for (const Message &text : CatalogueReader::readPinnedTexts(path, catalogues.defaults, ignored))
        keys.insert(text.key);
    return keys;
}

// Each locale's own writing rules (l10n_conventions_<locale>.cpp).
void checkLocaleConventions(const QDir &root, const Catalogues &catalogues, Diagnostics &diagnostics)
{
    // A locale without a branch passes through unchecked here. The rules for es_MX, fil_PH and
    // ar_AE are called from read(), because they need the whole set of catalogues or the data
    // folder.
    for (const LocaleTable &table : catalogues.locales) {
        if (table.localeName == u"ko_KR")
            checkKoreanConventions(table, pinnedKeysOf(root, table.localeName, catalogues), diagnostics);
        else if (table.localeName == u"th_TH")
            checkThaiConventions(table, diagnostics);
        else if (table.localeName == u"vi_VN")
            checkConventionsViVn(table, diagnostics);
        else if (table.localeName == u"zh_HK")
            checkConventionsZhHk(table, diagnostics);
        else if (table.localeName == u"id_ID")
            checkIdIdConventions(table, diagnostics);
        else if (table.localeName == u"ja_JP")
            checkJaJpConventions(table, diagnostics);
    }
}

} // namespace

// Lies outside the unnamed namespace, so other source files can link to it and word their findings
// alike. It only builds the message; adding it to a Diagnostics is up to the caller.
QString conventionError(const Message &message, const QString &rule)
{
    return u"%1:%2: %3 breaks a rule of its locale: %4 (%5)"_s.arg(message.file)
        .arg(message.line)
        .arg(message.key, rule, shownText(message.text));
}

const QStringList &CatalogueReader::supportedLocales()
{
    // read() loads the locales in this order, so it also sets the order of the tables. Folder and
    // file names have to match these spellings.
    static const QStringList locales {u"zh_CN"_s, u"ar_AE"_s, u"en_US"_s, u"es_MX"_s, u"fil_PH"_s, u"id_ID"_s,
                                      u"ja_JP"_s, u"ko_KR"_s, u"th_TH"_s, u"vi_VN"_s, u"zh_HK"_s};
    return locales;
}

QString CatalogueReader::defaultLocale()
{
    return u"zh_CN"_s;
}

// These keys may be absent from the locale without an error. If one is present after all, its row
// is checked like any other.
QStringList CatalogueReader::allowedGaps(const QString &localeName)
{
    if (localeName == u"ar_AE")
        return {u"meetingRecordingChooseAudioFile"_s, u"meetingRecordingUploadDuplicateMessage"_s,
                u"meetingRecordingUploadFailedTitle"_s, u"meetingRecordingUploadSource"_s};
    return {};
}

// Takes the leading run of lower-case letters and digits, up to the first capital:
// "chatMessageTitle" gives "chat" and "settings" gives itself. Changing this moves keys to other
// files, as readLocaleFolder compares the result with the file name.
QString CatalogueReader::areaOf(QStringView key)
{
    qsizetype end = 0;
    while (end < key.size() && ((key[end] >= u'a' && key[end] <= u'z') || (key[end] >= u'0' && key[end] <= u'9')))
        ++end;
    return key.left(end).toString();
}

// Read by slotProblem, so the rule applies to pinned texts of the locale as well as to its
// ordinary rows.
bool CatalogueReader::showsEveryArgumentOnce(const QString &localeName)
{
    return localeName == u"en_US";
}

// Decides which tables checkTextsWithoutCjk looks at.
bool CatalogueReader::writesNoCjkText(const QString &localeName)
{
    return localeName == u"en_US";
}

const QStringList &CatalogueReader::datePatternKeys()
{
    static const QStringList keys {u"chatMessageFullDatePattern"_s, u"chatMessageMonthDayPattern"_s};
    return keys;
}

// Gives an empty string for a valid pattern, otherwise the first problem. The scan treats text in
// single quotes as literal and expects each ASCII letter outside them to be a pattern letter.
QString CatalogueReader::datePatternError(QStringView pattern)
{
    // The pattern letters of the date formatter (LDML, without the skeleton-only j, J and C).
    static const QString fieldLetters = u"GyYuUrQqMLwWdDFgEecabBhHKkmsSAzZOvVXx"_s;
    bool hasField = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern[i];
        if (c == u'\'') {
            if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
                ++i; // '' is a literal quote
                continue;
            }
            // Looks for the quote that ends the literal. In "d 'de' MMMM" it opens at index 2 and
            // closes at 5, so the letters of "de" are not tested as pattern letters.
            qsizetype close = i + 1;
            while (close < pattern.size()) {
                if (pattern[close] == u'\'') {
                    // A doubled quote inside quoted text is a literal quote and does not end it,
                    // so 'o''clock' is a single stretch.
                    if (close + 1 < pattern.size() && pattern[close + 1] == u'\'') {
                        close += 2;
                        continue;
                    }
                    break;
                }
                ++close;
            }
            if (close >= pattern.size())
                return u"unterminated quoted text"_s;
            // Puts the index on the closing quote; the loop's step then carries on behind it.
            i = close;
            continue;
        }
        // Only ASCII letters have a meaning in a pattern. Digits, punctuation and characters like
        // those in "M月d日" stand for themselves.
        const bool asciiLetter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        if (!asciiLetter)
            continue;
        if (!fieldLetters.contains(c))
            return u"'%1' is no pattern letter (quote literal words)"_s.arg(c);
        hasField = true;
    }
    // A pattern of literals alone would show the same text for every date. The empty pattern ends
    // here too, though checkDatePatterns leaves it out beforehand.
    return hasField ? QString() : u"no date field"_s;
}

// Rows have the plain form of a translated text and go through the same parser and slot check, but
// may hold keys of any area in one file. Only valid rows are returned, in file order.
QList<Message> CatalogueReader::readPinnedTexts(const QString &path, const QList<DefaultMessage> &defaults,
                                                Diagnostics &diagnostics)
{
    // Holds pointers into `defaults`, which stays unchanged during the call.
    QHash<QString, const DefaultMessage *> models;
    for (const DefaultMessage &message : defaults)
        models.insert(message.key, &message);
    const QString shownName = QFileInfo(path).fileName();
    // slotProblem needs the locale to choose its rules, and the file name is the only place it is
    // given.
    const QString localeName = QFileInfo(path).completeBaseName();
    FileParser parser(shownName, diagnostics);
    QList<Message> pinned;
    QHash<QString, int> seenAt;
    forEachDataLine(path, shownName, diagnostics, [&](QStringView trimmed, int lineNumber) {
        auto parsed = parser.parse(trimmed, lineNumber);
        if (!parsed)
            return;
        if (parsed->noAccessor || parsed->hasParameters) {
            parser.fail(u"write key = \"text\""_s);
            return;
        }
        const DefaultMessage *model = models.value(parsed->key);
        if (!model) {
            parser.fail(u"the key %1 is not in zh_CN"_s.arg(parsed->key));
            return;
        }
        if (seenAt.contains(parsed->key)) {
            parser.fail(u"duplicate key %1 (first at line %2)"_s.arg(parsed->key).arg(seenAt.value(parsed->key)));
            return;
        }
        // A line number is enough here, since a pinned file is read on its own.
        seenAt.insert(parsed->key, lineNumber);
        Message message {parsed->key, parsed->text, piecesOf(parsed->text), shownName, lineNumber};
        if (const QString problem = slotProblem(message, *model, localeName); !problem.isEmpty()) {
            parser.fail(problem);
            return;
        }
        pinned.append(std::move(message));
    });
    return pinned;
}

// The order of the steps carries data: the defaults come first, then the locales, then the checks
// over all tables, where the pinned and identical keys found by one check feed the ones after it.
Catalogues CatalogueReader::read(const QString &dataDir, Diagnostics &diagnostics)
{
    Catalogues catalogues;
    const QDir root(dataDir);
    // Nothing else can be checked without the zh_CN keys, so this is the one problem that ends the
    // reading early, with empty catalogues.
    if (!root.exists(defaultLocale())) {
        diagnostics.errors.append(u"%1: no %2 folder"_s.arg(dataDir, defaultLocale()));
        return catalogues;
    }
    readDefaults(QDir(root.filePath(defaultLocale())), catalogues, diagnostics);
    // Exactly 65535 keys still pass. Going over is recorded as an error, but the other checks run
    // all the same.
    if (catalogues.defaults.size() > 0xffff)
        diagnostics.errors.append(u"more than 65535 keys"_s);
    // Goes by the supported list rather than the directory. A locale that has no folder yet is
    // skipped without a message.
    for (const QString &localeName : supportedLocales()) {
        if (localeName != defaultLocale() && root.exists(localeName))
            readLocale(QDir(root.filePath(localeName)), localeName, catalogues, diagnostics);
    }
    // Finds folders the loop above never visits, for example a misspelt locale, whose texts would
    // otherwise be ignored silently.
    const QStringList folders = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &folder : folders) {
        if (!supportedLocales().contains(folder))
            diagnostics.errors.append(u"%1: %2 is not a supported locale"_s.arg(dataDir, folder));
    }
    checkEmptyTexts(catalogues, diagnostics);
    const PinnedKeys pinned = checkPinnedTexts(root, catalogues, diagnostics);
    // Has to come before checkTextsWithoutCjk, which needs the result to know which texts are
    // exempt.
    const QHash<QString, QStringList> identical = checkIdenticalTexts(root, catalogues, diagnostics);
    checkTextsWithoutCjk(catalogues, identical, diagnostics);
    checkDatePatterns(catalogues, diagnostics);
    checkLocaleConventions(root, catalogues, diagnostics);
    checkEsMxConventions(catalogues, pinned, diagnostics);
    checkFilPhConventions(catalogues, pinned, diagnostics);
    // Runs only when the locale has a table, as the check takes it by reference.
    if (const LocaleTable *arabic = tableOf(catalogues, u"ar_AE"_s))
        checkArAeConventions(*arabic, dataDir, diagnostics);
    return catalogues;
}

// Counts accepted zh_CN rows only. Two sums hold: plain and parameterised make up all keys, and so
// do getters, methods and catalogueOnly. A parameterised key without an accessor, for instance,
// adds one each to keys, parameterised and catalogueOnly.
CatalogueCounts CatalogueReader::countsOf(const Catalogues &catalogues)
{
    CatalogueCounts counts;
    for (const DefaultMessage &message : catalogues.defaults) {
        ++counts.keys;
        if (message.parameterised) {
            ++counts.parameterised;
            if (message.hasAccessor)
                ++counts.methods;
        } else {
            ++counts.plain;
            if (message.hasAccessor)
                ++counts.getters;
        }
        if (!message.hasAccessor)
            ++counts.catalogueOnly;
    }
    return counts;
}

} // namespace nolk::l10n_gen
