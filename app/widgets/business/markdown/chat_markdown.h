#pragma once

#include "app/markdown/chat_markdown_document.h"
#include "app/widgets/business/markdown/meeting_minutes_m08_markdown_styles.h"

#include <QtCore/QFutureWatcher>
#include <QtWidgets/QWidget>

#include <chrono>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace nolk {

class NolkTheme;
class SelectableText;

// Fills a piece with inline runs: marks, inline code, links (http(s) and
// mailto only), formulas as KaTeX lays them out (copied as their source);
// server text is never read as markup.
void fillChatMarkdownText(SelectableText *piece, const ChatMarkdownRuns &runs, const NolkTextStyle &style,
                          const NolkMarkdownConfig &config, Qt::Alignment alignment = Qt::AlignLeft);
// A link tapped in the piece opens in the browser.
void opensChatMarkdownLinks(SelectableText *piece);
// The whole text of `view` as copying all of it gives it, when it is a long
// paragraph's view: only its pieces near the view have widgets. None for any
// other widget.
std::optional<QString> chatMarkdownLongTextCopy(const QWidget *view);
// Brings a piece filled with `built` up to `runs`, as filling it with `runs`
// in the same style and alignment would: the text before the first change
// stays as it is.
void refillChatMarkdownText(SelectableText *piece, const ChatMarkdownRuns &built, const ChatMarkdownRuns &runs,
                            const NolkTextStyle &style, const NolkMarkdownConfig &config);

// The view of one block: paragraphs and headings as selectable text (split
// around images and block formulas), code, quotes, lists, tables and rules.
QWidget *buildChatMarkdownBlockView(const ChatMarkdownBlock &block, const NolkMarkdownConfig &config, QWidget *parent);

// Brings a view that buildChatMarkdownBlockView made for `built` up to
// `block` in place, as that would build it for `block`: a growing block
// keeps its widgets. False when the view must be built again.
bool updateChatMarkdownBlockView(QWidget *view, const ChatMarkdownBlock &built, const ChatMarkdownBlock &block,
                                 const NolkMarkdownConfig &config);

// Brings the views of a container's blocks (from `from` on, in the layout of
// `view`) up to `blocks` in place, each as updateChatMarkdownBlockView does.
// False when the container must be built again.
bool updateChatMarkdownChildViews(QWidget *view, const std::vector<ChatMarkdownBlock> &built,
                                  const std::vector<ChatMarkdownBlock> &blocks, size_t from,
                                  const NolkMarkdownConfig &config);

// Markdown text everywhere in the chat: a reply's text blocks and the
// read-only minutes (softLineBreaks on). The text runs through the pre-passes
// and md4c, and shows as one view per top-level block, each limited to the
// given width, with inlineTight above and below. A growing text keeps the
// views of its settled blocks (see ChatMarkdownBlockStream); every other
// view is brought up to its block in place, or built again when that cannot be.
class ChatMarkdown final : public QWidget {
    Q_OBJECT
public:
    explicit ChatMarkdown(QWidget *parent = nullptr);
    ChatMarkdown(const QString &text, bool softLineBreaks, QWidget *parent = nullptr);
    ~ChatMarkdown() override;

    QString text() const { return m_text; }
    void setText(const QString &text);
    // Reads `text` and leaves its block views to buildNextViews, so that a
    // long reply can be built a few views at a time between other work. A
    // text from kReadInBackgroundFrom characters on is read on a worker:
    // blocksRead tells when its views can be built. Any other change
    // (setText, completeBuild) waits for the read and builds what is left first.
    void setTextInParts(const QString &text);
    static constexpr qsizetype kReadInBackgroundFrom = 256 * 1024;
    // Builds the next views, at least one, until `deadline` (the runtime
    // clock's monotonic time); true once every block has its view. Nothing
    // is built while the text is read.
    bool buildNextViews(std::chrono::milliseconds deadline);
    void completeBuild();
    bool isComplete() const { return !m_inParts && !m_read; }
    bool isReading() const { return m_read != nullptr; }
    bool softLineBreaks() const { return m_stream.softLineBreaks(); }
    void setSoftLineBreaks(bool softLineBreaks);

    // The top-level block views, in order.
    QList<QWidget *> blockViews() const;
    const ChatMarkdownBlocks &blocks() const { return m_stream.blocks(); }
    // The renderer configuration of this view's theme.
    static NolkMarkdownConfig config(const QWidget *context);

Q_SIGNALS:
    // The blocks of a text read on a worker arrived; their views are still to build.
    void blocksRead();

protected:
    bool event(QEvent *event) override;

private:
    // Takes the blocks of the read under way, waiting for them if need be.
    void takeRead();
    void sync(qsizetype kept, bool rebuildAll);
    void ensureConfig();
    // The group that holds view `index`, made when it is the first of its group.
    QWidget *groupFor(qsizetype index);
    void applySpacing();

    QString m_text;
    ChatMarkdownBlockStream m_stream;
    QVBoxLayout *m_layout;
    std::vector<QWidget *> m_views;
    // The views sit in groups of kViewsPerGroup, so that a change to the last
    // views lays out their group and the groups, not every view of a long reply.
    static constexpr qsizetype kViewsPerGroup = 32;
    std::vector<QWidget *> m_groups;
    // The blocks of the views after the settled ones, to see which changed.
    std::vector<ChatMarkdownBlock> m_tailModels;
    qsizetype m_settledViews = 0;
    NolkMarkdownConfig m_config;
    const NolkTheme *m_builtFor = nullptr;
    bool m_configReady = false;
    // Read, with views still to build.
    bool m_inParts = false;
    // The read of a long text on a worker, until its blocks are taken.
    QFutureWatcher<ChatMarkdownBlockStream> *m_read = nullptr;
};

} // namespace nolk
