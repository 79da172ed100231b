#pragma once

#include <QtCore/QByteArray>

#include <md4c.h>

namespace nolk {

// The readers of markdown in the app, each with md4c's flags for a reason of
// its own (see markdownParserFlags).
enum class MarkdownDialect {
    ChatReply,
    Minutes,
    Interpretation,
    ScheduleText,
};

unsigned markdownParserFlags(MarkdownDialect dialect);

// Runs md4c over utf8 with the dialect's flags; parser gives the callbacks,
// its flags are ignored. md4c 0.4.8 may read a byte past text that stops
// inside a link, which is why this takes a QByteArray: it always ends in a NUL.
int parseMarkdown(const QByteArray &utf8, MarkdownDialect dialect, const MD_PARSER &parser, void *userdata);

// The same for a reader with the member functions enterBlock(type, detail),
// leaveBlock(type), enterSpan(type, detail), leaveSpan(type) and
// text(type, data, size), each returning md4c's int (non-zero stops).
template<typename Reader>
int parseMarkdown(const QByteArray &utf8, MarkdownDialect dialect, Reader &reader)
{
    MD_PARSER parser {};
    parser.enter_block = [](MD_BLOCKTYPE type, void *detail, void *self) {
        return static_cast<Reader *>(self)->enterBlock(type, detail);
    };
    parser.leave_block
        = [](MD_BLOCKTYPE type, void *, void *self) { return static_cast<Reader *>(self)->leaveBlock(type); };
    parser.enter_span = [](MD_SPANTYPE type, void *detail, void *self) {
        return static_cast<Reader *>(self)->enterSpan(type, detail);
    };
    parser.leave_span
        = [](MD_SPANTYPE type, void *, void *self) { return static_cast<Reader *>(self)->leaveSpan(type); };
    parser.text = [](MD_TEXTTYPE type, const MD_CHAR *text, MD_SIZE size, void *self) {
        return static_cast<Reader *>(self)->text(type, text, size);
    };
    return parseMarkdown(utf8, dialect, parser, &reader);
}

} // namespace nolk
