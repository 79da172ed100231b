#pragma once

#include "app/models/rich_text/rich_text_node.h"
#include "app/models/rich_text/rich_text_runs.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace nolk {

class RichTextMarkdownEncoder;

struct RichTextNodeParserContext {
    bool hasNextSibling = false;
    bool insideTable = false; // some ancestor is a table
};

// Writes one node type as markdown; the encoder writes the node's children.
class RichTextNodeParser {
public:
    virtual ~RichTextNodeParser() = default;
    virtual QString id() const = 0;
    virtual QString transform(const RichTextNode &node, const RichTextMarkdownEncoder &encoder,
                              const RichTextNodeParserContext &context) const = 0;
};

using RichTextNodeParsers = QList<std::shared_ptr<const RichTextNodeParser>>;

// Writes nodes with the first parser whose id is the node's type; a type
// without a parser writes nothing. Outputs are joined without separators.
class RichTextMarkdownEncoder final {
public:
    explicit RichTextMarkdownEncoder(RichTextNodeParsers parsers = standardParsers());

    // The markdown of every registered block type (richTextBlockTypes()).
    static RichTextNodeParsers standardParsers();

    QString convertNodes(const QList<RichTextNode> &nodes, bool insideTable = false) const;
    QString convertNode(const RichTextNode &node, const RichTextNodeParserContext &context) const;

private:
    RichTextNodeParsers m_parsers;
};

// The inline markdown of rich text: bold, italic, strike-through, underline
// (as <u>), code, links and formulas ($...$).
QString richTextDeltaToMarkdown(const RichTextDelta &delta);
// A link's or an image's destination, in angle brackets when it needs them.
QString richTextLinkDestination(const QString &url);
// Every non-empty line of `text` after `prefix`.
QString richTextIndentLines(const QString &text, const QString &prefix);

struct RichTextMarkdownDocument {
    QList<RichTextNode> nodes;
    // The 0-based source line each top-level node begins on, -1 when unknown.
    QList<int> startLines;
    // Top-level texts of 4,096 characters or more, when read compact.
    RichTextLongTexts longTexts;
};

// Whether long top-level texts come as nodes' deltas or compact (one
// string and its runs' lengths): a line of a megabyte as a delta holds a
// string and a map per run, many times its size.
enum class RichTextLongTextForm { delta, compact };

// GitHub-flavoured markdown (tables, task lists, strike-through) with inline
// formulas between dollar signs and <u> underline, read by md4c into nodes.
// Raw HTML other than <u> stays text. A text moved in is let go of once in
// UTF-8, before the read.
RichTextMarkdownDocument richTextDecodeMarkdown(QString markdown,
                                                RichTextLongTextForm longTexts = RichTextLongTextForm::delta);

} // namespace nolk
