/*
 * Parses KaTeX's HTML into a tree of nodes in one pass from front to back. The reader moves one
 * index over the text and keeps a stack of open elements: text and start tags become children of
 * the innermost one, and an end tag has to match it and closes it. Classes and style declarations
 * are split up on the way, and entities are decoded. A mismatched or cut-off tag yields no tree at
 * all instead of a partial one.
 */
#include "app/services/math/katex_html.h"

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The hyphen and the colon admit names such as "stroke-width" and "xlink:href".
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':';
}

// Decodes five named entities and numeric ones, so "&#x3b1;" gives the letter alpha. An ampersand
// that starts none of these stays as text, and the scan goes on right after it: "a & b" is
// unchanged.
QString decodeKatexEntities(QStringView text)
{
    if (!text.contains(u'&'))
        return text.toString();
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out.append(text[i]);
            continue;
        }
        const qsizetype end = text.indexOf(u';', i);
        // Ten characters are enough for the longest code point, "&#x10FFFF;", whose semicolon
        // stands nine after the ampersand.
        if (end < 0 || end - i > 10) {
            out.append(text[i]);
            continue;
        }
        const QStringView name = text.sliced(i + 1, end - i - 1);
        char32_t code = 0;
        if (name == u"amp")
            code = u'&';
        else if (name == u"lt")
            code = u'<';
        else if (name == u"gt")
            code = u'>';
        else if (name == u"quot")
            code = u'"';
        else if (name == u"apos")
            code = u'\'';
        else if (name.startsWith(u"#x") || name.startsWith(u"#X"))
            code = char32_t(name.sliced(2).toUInt(nullptr, 16));
        else if (name.startsWith(u'#'))
            code = char32_t(name.sliced(1).toUInt());
        // toUInt() gives 0 for text that is no number, so unknown names, bad digits and a literal
        // zero end up here together with values beyond Unicode.
        if (code == 0 || code > 0x10FFFF) {
            out.append(text[i]);
            continue;
        }
        out.append(QString::fromUcs4(&code, 1));
        // Moves to the semicolon; the loop's own step then passes it.
        i = end;
    }
    return out;
}

// Splits "height:1em;top:-3em" into height with "1em" and top with "-3em". A declaration without a
// colon or a name is dropped, and a repeated name keeps its last value.
QHash<QString, QString> parseStyle(QStringView style)
{
    QHash<QString, QString> out;
    for (QStringView declaration : style.split(u';', Qt::SkipEmptyParts)) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon <= 0)
            continue;
        out.insert(declaration.first(colon).trimmed().toString(), declaration.sliced(colon + 1).trimmed().toString());
    }
    return out;
}

// Serves for one read: read() and readTag() share the index and do not rewind it. The text is a
// view, so it has to outlive the reader.
class KatexHtmlReader final {
public:
    explicit KatexHtmlReader(QStringView html)
        : m_html(html)
    {
    }

    std::optional<KatexNode> read()
    {
        KatexNode root;
        // These pointers lead into the children vectors. They stay valid because new children go
        // to the innermost open element, so a vector does not grow while one of its elements is
        // still open.
        std::vector<KatexNode *> open {&root};
        while (m_at < m_html.size()) {
            if (m_html[m_at] != u'<') {
                const qsizetype next = m_html.indexOf(u'<', m_at);
                const qsizetype end = next < 0 ? m_html.size() : next;
                KatexNode text;
                text.isText = true;
                text.text = decodeKatexEntities(m_html.sliced(m_at, end - m_at));
                open.back()->children.push_back(std::move(text));
                m_at = end;
                continue;
            }
            if (m_html.sliced(m_at).startsWith(u"</")) {
                const qsizetype end = m_html.indexOf(u'>', m_at);
                // A stack of one holds just the root, so there is nothing for an end tag to close.
                if (end < 0 || open.size() < 2)
                    return std::nullopt;
                if (m_html.sliced(m_at + 2, end - m_at - 2).trimmed() != open.back()->tag)
                    return std::nullopt;
                open.pop_back();
                m_at = end + 1;
                continue;
            }
            KatexNode element;
            bool selfClosing = false;
            if (!readTag(element, selfClosing))
                return std::nullopt;
            KatexNode *parent = open.back();
            parent->children.push_back(std::move(element));
            if (!selfClosing)
                open.push_back(&parent->children.back());
        }
        // Something left open at the end means that the text was cut off.
        if (open.size() != 1)
            return std::nullopt;
        return root;
    }

private:
    void skipSpace()
    {
        while (m_at < m_html.size() && m_html[m_at].isSpace())
            ++m_at;
    }

    // Starts on the opening bracket and leaves the index just past the closing one. It returns
    // false for a missing name, an unquoted value or a text that ends inside the tag.
    bool readTag(KatexNode &element, bool &selfClosing)
    {
        ++m_at; // '<'
        const qsizetype nameStart = m_at;
        while (m_at < m_html.size() && isNameChar(m_html[m_at]))
            ++m_at;
        if (m_at == nameStart)
            return false;
        element.tag = m_html.sliced(nameStart, m_at - nameStart).toString();
        for (;;) {
            skipSpace();
            if (m_at >= m_html.size())
                return false;
            if (m_html[m_at] == u'>') {
                ++m_at;
                return true;
            }
            if (m_html[m_at] == u'/') {
                if (m_at + 1 >= m_html.size() || m_html[m_at + 1] != u'>')
                    return false;
                m_at += 2;
                selfClosing = true;
                return true;
            }
            const qsizetype attributeStart = m_at;
            while (m_at < m_html.size() && isNameChar(m_html[m_at]))
                ++m_at;
            if (m_at == attributeStart)
                return false;
            const QString name = m_html.sliced(attributeStart, m_at - attributeStart).toString();
            skipSpace();
            QString value;
            // An attribute without an equals sign is kept with an empty value.
            if (m_at < m_html.size() && m_html[m_at] == u'=') {
                ++m_at;
                skipSpace();
                if (m_at >= m_html.size())
                    return false;
                const QChar quote = m_html[m_at];
                if (quote != u'"' && quote != u'\'')
                    return false;
                const qsizetype end = m_html.indexOf(quote, m_at + 1);
                if (end < 0)
                    return false;
                // Decoded before class and style are split, so the pieces are plain text.
                value = decodeKatexEntities(m_html.sliced(m_at + 1, end - m_at - 1));
                m_at = end + 1;
            }
            if (name == u"class"_s)
                element.classes = value.split(u' ', Qt::SkipEmptyParts);
            else if (name == u"style"_s)
                element.style = parseStyle(value);
            else
                element.attributes.insert(name, value);
        }
    }

    QStringView m_html;
    qsizetype m_at = 0;
};

} // namespace

std::optional<KatexNode> parseKatexHtml(QStringView html)
{
    return KatexHtmlReader(html).read();
}

} // namespace nolk
