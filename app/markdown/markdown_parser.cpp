#include "app/markdown/markdown_parser.h"

namespace nolk {

unsigned markdownParserFlags(MarkdownDialect dialect)
{
    // No reader takes "www." autolinks: md4c 0.4.8 finds them in quadratic
    // time, and a long line would hold the window. Underline stays off
    // everywhere: it would turn ordinary `_emphasis_` into another mark.
    constexpr unsigned github = MD_FLAG_TABLES | MD_FLAG_STRIKETHROUGH | MD_FLAG_TASKLISTS;
    switch (dialect) {
    case MarkdownDialect::ChatReply:
        // Replies: URL and e-mail autolinks, no raw HTML (the pre-passes keep
        // the few tags a reply may hold). Formulas come from our own pre-pass,
        // so md4c's LaTeX spans, with other delimiters, stay off.
        return github | MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEEMAILAUTOLINKS | MD_FLAG_NOHTML;
    case MarkdownDialect::Minutes:
        // Minutes and their editor: `$…$` spans are the editor's formulas, and
        // an HTML block reads as the text it is, so that a save writes it back.
        return github | MD_FLAG_LATEXMATHSPANS | MD_FLAG_NOHTMLBLOCKS;
    case MarkdownDialect::Interpretation:
        // The interpretation column shows raw HTML as text, and links as links.
        return github | MD_FLAG_PERMISSIVEURLAUTOLINKS | MD_FLAG_PERMISSIVEEMAILAUTOLINKS;
    case MarkdownDialect::ScheduleText:
        // A schedule's AI texts come from the server and show as plain runs:
        // raw HTML reads as the text it is, and nothing becomes a link.
        return MD_FLAG_NOHTML;
    }
    return github;
}

int parseMarkdown(const QByteArray &utf8, MarkdownDialect dialect, const MD_PARSER &parser, void *userdata)
{
    MD_PARSER withFlags = parser;
    withFlags.abi_version = 0;
    withFlags.flags = markdownParserFlags(dialect);
    return md_parse(utf8.constData(), MD_SIZE(utf8.size()), &withFlags, userdata);
}

} // namespace nolk
