/*
 * Converts meeting minutes between markdown, a flat list of blocks, and groups of items. Blocks
 * are the middle form: TopicsReader makes them from markdown line by line, GroupCollector folds
 * them into groups, and the reverse functions unfold groups into blocks and write these out. The
 * `detailInfo` payload joins the same path, as it is first brought to markdown, either taken from
 * a markdown section or built from structured ones. Tables keep their header flags along the way
 * through hint comments in their text.
 */
#include "app/models/meeting/meeting_minutes_topics_markdown.h"

#include "app/models/meeting/meeting_detail_json.h"

#include <QtCore/QJsonArray>
#include <QtCore/QRegularExpression>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

using Block = MeetingMinutesTopicBlock;
using Kind = MeetingMinutesTopicBlockKind;

constexpr QStringView kAlignOpen = u"<!-- align:";
constexpr QStringView kAlignCommentClose = u"-->";

Block textBlock(Kind kind, QString text, MeetingMinutesTextAlign align = MeetingMinutesTextAlign::start)
{
    Block block;
    block.kind = kind;
    block.text = std::move(text);
    block.align = align;
    return block;
}

// The reader calls this once per list line, so the block starts with a single item; the writers
// loop because a block can hold more.
Block listBlock(Kind kind, QString item)
{
    Block block;
    block.kind = kind;
    block.items = {std::move(item)};
    return block;
}

Block tableBlock(MeetingMinutesTableData table)
{
    Block block;
    block.kind = Kind::table;
    block.table = std::move(table);
    return block;
}

// A parsed table, or its text as a paragraph when only separator rows were in it.
Block tableOrParagraph(const MeetingMinutesTableData &table, const QString &text)
{
    if (!table.rows.isEmpty())
        return tableBlock(table);
    return textBlock(Kind::paragraph, text);
}

// The line forms in the order they are tested; the first that fits decides.
class TopicsReader final {
public:
    // Walks the lines once and gathers paragraph and table text until another kind of line closes
    // it. The members are not cleared at the start, so an instance serves one call;
    // markdownToTopicBlocks makes a fresh one each time.
    QList<Block> read(const QString &markdown)
    {
        static const QRegularExpression kOrderedItem(u"^(\\d+)\\.\\s+(.*)$"_s);
        const QStringList lines = markdown.split(u'\n');
        for (const QString &raw : lines) {
            const QString line = raw.trimmed();
            if (line.startsWith(kAlignOpen) && line.endsWith(kAlignCommentClose)) {
                // The text gathered so far is closed first, so it keeps the alignment that was set
                // before this comment.
                closeParagraph();
                // The opening marker ends in a colon and cannot overlap the closing one, so the
                // length here is at least 0.
                const QStringView value = QStringView(line).mid(
                    kAlignOpen.size(), line.size() - kAlignOpen.size() - kAlignCommentClose.size());
                // Any value but "right" counts as left, an empty one included.
                m_align = value.trimmed() == u"right" ? MeetingMinutesTextAlign::right : MeetingMinutesTextAlign::left;
                continue;
            }
            if (MeetingMinutesTableHint::isCommentLine(line)) {
                // The open table stays open: a hint right below a table changes it.
                closeParagraph();
                // The hint goes to the table that is open, or else waits for the next one. Several
                // hints add up until closeTable() takes them.
                m_hint = MeetingMinutesTableHint::parse(line, m_hint);
                continue;
            }
            // Tested before the bar, so "## a | b" is a title and not a table row. The line is
            // already trimmed, so a bare "##" has lost its blank and falls through to plain text.
            if (line.startsWith(u"### "_s) || line.startsWith(u"## "_s)) {
                closeTable();
                closeParagraph();
                const bool subtitle = line.startsWith(u"### "_s);
                m_blocks.append(
                    textBlock(subtitle ? Kind::itemSubtitle : Kind::groupTitle, line.mid(subtitle ? 4 : 3).trimmed()));
                continue;
            }
            // A lone "|" is too short for a row and is handled as ordinary text.
            if (line.contains(u'|') && line.size() >= 2) {
                closeParagraph();
                m_inTable = true;
                m_table += line + u'\n';
                continue;
            }
            // The first line that is not a row ends the table. A blank one has then done its work;
            // any other goes on to the tests below.
            if (m_inTable) {
                closeTable();
                if (line.isEmpty())
                    continue;
            }
            if (line.startsWith(u"- "_s)) {
                closeParagraph();
                m_blocks.append(listBlock(Kind::bulletList, line.mid(2).trimmed()));
                continue;
            }
            // White space is needed after the dot, so "1.5 hours" stays plain text. The number
            // itself is dropped: "7. Plan" keeps "Plan".
            if (const QRegularExpressionMatch ordered = kOrderedItem.match(line); ordered.hasMatch()) {
                closeParagraph();
                m_blocks.append(listBlock(Kind::orderedList, ordered.captured(2)));
                continue;
            }
            if (line.isEmpty()) {
                closeParagraph();
                continue;
            }
            // Adjacent plain lines form one paragraph and keep their line break: "a" and "b"
            // become "a\nb".
            if (!m_paragraph.isEmpty())
                m_paragraph += u'\n';
            m_paragraph += line;
        }
        // The last paragraph or table has no line after it to close it. At most one of the two is
        // pending, because a row closes the paragraph and a plain line closes the table, so their
        // order does not matter.
        closeTable();
        closeParagraph();
        return m_blocks;
    }

private:
    void closeParagraph()
    {
        const QString text = m_paragraph.trimmed();
        m_paragraph.clear();
        // Returning before the reset lets an alignment outlast blank lines and titles until a
        // paragraph uses it.
        if (text.isEmpty())
            return;
        m_blocks.append(textBlock(Kind::paragraph, text, m_align));
        // An alignment holds for one paragraph.
        m_align = MeetingMinutesTextAlign::start;
    }

    void closeTable()
    {
        const QString text = m_table.trimmed();
        m_table.clear();
        m_inTable = false;
        // The hint is taken and reset even when no table is pending. A title calls this too, so a
        // hint above a title does not reach a table below it.
        const MeetingMinutesTableHint hint = m_hint;
        m_hint = {};
        if (text.isEmpty())
            return;
        m_blocks.append(
            tableOrParagraph(MeetingMinutesTableData::parse(text, hint.headerRow, hint.headerColumn), text));
    }

    QList<Block> m_blocks;
    MeetingMinutesTextAlign m_align = MeetingMinutesTextAlign::start;
    QString m_paragraph;
    QString m_table;
    bool m_inTable = false;
    MeetingMinutesTableHint m_hint;
};

// Numbers are made from the position, starting at 1: items "a" and "b" of an ordered list give "1.
// a" and "2. b".
QString listText(const Block &block)
{
    QStringList lines;
    for (qsizetype i = 0; i < block.items.size(); ++i) {
        const QString marker = block.kind == Kind::orderedList ? QString::number(i + 1) + u". "_s : u"- "_s;
        lines.append(marker + block.items.at(i));
    }
    return lines.join(u'\n');
}

class GroupCollector final {
public:
    // Keeps one open item and one open group while it walks the blocks. Texts join the open item,
    // and a subtitle, a title or a table closes it. The alignment of a block is not carried into
    // the groups.
    QList<MeetingMinutesGroup> collect(const QList<Block> &blocks)
    {
        for (const Block &block : blocks) {
            switch (block.kind) {
            case Kind::groupTitle:
                // The item has to be closed before the group, as closeGroup() takes over m_items
                // as they are then.
                closeItem();
                closeGroup();
                m_group = block.text;
                break;
            case Kind::itemSubtitle:
                closeItem();
                m_item = MeetingMinutesItem {block.text, {}, {}};
                break;
            case Kind::paragraph:
                // Text without a subtitle above it opens an item with an empty subtitle.
                if (!m_item) {
                    m_item = MeetingMinutesItem {{}, block.text, {}};
                } else {
                    QStringList parts;
                    // Blank parts are skipped, so the first paragraph after a subtitle does not
                    // start with an empty line.
                    for (const QString &part : {m_item->content, block.text}) {
                        if (!part.trimmed().isEmpty())
                            parts.append(part);
                    }
                    m_item->content = parts.join(u"\n\n"_s);
                }
                break;
            case Kind::bulletList:
            case Kind::orderedList:
                // List text joins the item after a blank line; the trim removes that gap when the
                // item had no content yet.
                if (!m_item)
                    m_item = MeetingMinutesItem {{}, listText(block), {}};
                else
                    m_item->content = QString(m_item->content + u"\n\n"_s + listText(block)).trimmed();
                break;
            case Kind::table:
                // A table becomes an item of its own, so text after it starts a new one. Its
                // markdown includes the hint lines, from which parseBlock can restore the flags.
                closeItem();
                m_items.append(MeetingMinutesItem {{}, {}, block.table ? block.table->toMarkdown() : QString()});
                break;
            }
        }
        closeItem();
        // Once a title has been met a group stays open to the end. None here therefore means that
        // there was no title, and the result is one untitled group, even for an empty block list.
        if (m_group)
            closeGroup();
        else
            m_groups.append(MeetingMinutesGroup {{}, m_items});
        return m_groups;
    }

private:
    void closeItem()
    {
        // An item for which hasContent() is false is dropped here.
        if (m_item && m_item->hasContent())
            m_items.append(*m_item);
        m_item.reset();
    }

    void closeGroup()
    {
        if (m_group)
            m_groups.append(MeetingMinutesGroup {*m_group, m_items});
        m_items.clear();
        m_group.reset();
    }

    QList<MeetingMinutesGroup> m_groups;
    std::optional<QString> m_group;
    QList<MeetingMinutesItem> m_items;
    std::optional<MeetingMinutesItem> m_item;
};

} // namespace

QList<MeetingMinutesTopicBlock> markdownToTopicBlocks(const QString &markdown)
{
    return TopicsReader().read(markdown);
}

QString topicBlocksToMarkdown(const QList<MeetingMinutesTopicBlock> &blocks)
{
    QString out;
    bool first = true;
    for (const Block &block : blocks) {
        // Each block ends its own line, and this extra break puts an empty line between blocks:
        // title "A" and paragraph "b" give "## A\n\nb".
        if (!first)
            out += u'\n';
        first = false;
        switch (block.kind) {
        case Kind::groupTitle: out += u"## "_s + block.text.trimmed() + u'\n'; break;
        case Kind::itemSubtitle: out += u"### "_s + block.text.trimmed() + u'\n'; break;
        case Kind::paragraph:
            // The start alignment writes no comment, and the reader falls back to it when there is
            // none.
            if (block.align == MeetingMinutesTextAlign::right)
                out += u"<!-- align:right -->\n"_s;
            else if (block.align == MeetingMinutesTextAlign::left)
                out += u"<!-- align:left -->\n"_s;
            out += block.text.trimmed() + u'\n';
            break;
        case Kind::bulletList:
        case Kind::orderedList:
            // Numbering starts at 1 for each block.
            for (qsizetype i = 0; i < block.items.size(); ++i) {
                const QString marker = block.kind == Kind::orderedList ? QString::number(i + 1) + u". "_s : u"- "_s;
                out += marker + block.items.at(i).trimmed() + u'\n';
            }
            break;
        case Kind::table: {
            const QString table = block.table ? block.table->toMarkdown() : QString();
            if (!table.isEmpty())
                out += table + u'\n';
            break;
        }
        }
    }
    return out.trimmed();
}

QList<MeetingMinutesGroup> topicBlocksToGroups(const QList<MeetingMinutesTopicBlock> &blocks)
{
    return GroupCollector().collect(blocks);
}

QList<MeetingMinutesTopicBlock> groupsToTopicBlocks(const QList<MeetingMinutesGroup> &groups)
{
    QList<Block> blocks;
    for (const MeetingMinutesGroup &group : groups) {
        if (const QString title = group.title.trimmed(); !title.isEmpty())
            blocks.append(textBlock(Kind::groupTitle, title));
        for (const MeetingMinutesItem &item : group.items) {
            if (const QString subtitle = item.subtitle.trimmed(); !subtitle.isEmpty())
                blocks.append(textBlock(Kind::itemSubtitle, subtitle));
            // The content stays one paragraph block even if it holds list lines or several
            // paragraphs. Written out as markdown, it is split again by the reader.
            if (const QString content = item.content.trimmed(); !content.isEmpty())
                blocks.append(textBlock(Kind::paragraph, content));
            // parseBlock picks up the hint lines stored with the table. A text without any bar
            // yields no rows and is kept as a paragraph.
            if (const QString table = item.table.trimmed(); !table.isEmpty())
                blocks.append(tableOrParagraph(MeetingMinutesTableData::parseBlock(table), table));
        }
    }
    return blocks;
}

QList<MeetingMinutesGroup> groupsFromTopicsMarkdown(const QString &markdown)
{
    return topicBlocksToGroups(markdownToTopicBlocks(markdown));
}

QString meetingGroupsToMarkdown(const QList<MeetingMinutesGroup> &groups)
{
    return topicBlocksToMarkdown(groupsToTopicBlocks(groups));
}

// A single object counts as a list of one. Elements of an array that are not objects are skipped,
// and any other value gives an empty list.
QList<QJsonObject> normalizeDetailInfoMaps(const QJsonValue &detailInfo)
{
    QList<QJsonObject> maps;
    if (detailInfo.isObject()) {
        maps.append(detailInfo.toObject());
    } else if (detailInfo.isArray()) {
        const QJsonArray list = detailInfo.toArray();
        for (const QJsonValue &element : list) {
            if (element.isObject())
                maps.append(element.toObject());
        }
    }
    return maps;
}

namespace {

// The shape of `detailInfo` holds texts; any other scalar reads as its text,
// objects and arrays as nothing, so an odd payload never fails the detail.
QString detailInfoText(const QJsonObject &map, const QString &key)
{
    return meeting_detail_json::scalarString(map.value(key));
}

bool isMarkdownSection(const QJsonObject &map)
{
    // The type is compared trimmed but with its case, so "Markdown" is a structured section.
    return detailInfoText(map, u"type"_s) == u"markdown"_s;
}

} // namespace

QList<MeetingMinutesTopicBlock> detailInfoJsonToTopicBlocks(const QList<QJsonObject> &sections)
{
    QList<Block> blocks;
    for (const QJsonObject &section : sections) {
        // Markdown sections hold finished text and have no part in the structured form.
        if (isMarkdownSection(section))
            continue;
        if (const QString title = detailInfoText(section, u"title"_s); !title.isEmpty())
            blocks.append(textBlock(Kind::groupTitle, title));
        // A missing `items` or one of another type reads as an empty list, which leaves just the
        // title of the section.
        const QJsonArray items = meeting_detail_json::list(section.value(u"items"_s));
        for (const QJsonValue &element : items) {
            if (!element.isObject())
                continue;
            const QJsonObject item = element.toObject();
            if (const QString subtitle = detailInfoText(item, u"subtitle"_s); !subtitle.isEmpty())
                blocks.append(textBlock(Kind::itemSubtitle, subtitle));
            if (const QString content = detailInfoText(item, u"content"_s); !content.isEmpty())
                blocks.append(textBlock(Kind::paragraph, content));
            if (const QString table = detailInfoText(item, u"table"_s); !table.isEmpty())
                blocks.append(tableOrParagraph(MeetingMinutesTableData::parseBlock(table), table));
        }
    }
    return blocks;
}

QString detailInfoToTopicsMarkdown(const QJsonValue &detailInfo)
{
    const QList<QJsonObject> maps = normalizeDetailInfoMaps(detailInfo);
    if (maps.isEmpty())
        return {};
    // The first markdown section decides. If it has content, that is the result and the structured
    // sections are ignored; if it is empty, the search stops and the structured ones are used,
    // without looking at later markdown sections.
    for (const QJsonObject &map : maps) {
        if (!isMarkdownSection(map))
            continue;
        if (const QString content = detailInfoText(map, u"content"_s); !content.isEmpty())
            return content;
        break;
    }
    QList<QJsonObject> sections;
    for (const QJsonObject &map : maps) {
        if (!isMarkdownSection(map))
            sections.append(map);
    }
    if (sections.isEmpty())
        return {};
    return topicBlocksToMarkdown(detailInfoJsonToTopicBlocks(sections));
}

QList<MeetingMinutesGroup> parseMeetingMinutesGroups(const QJsonValue &detailInfo)
{
    // Structured sections take the detour through markdown as well, so both shapes of the payload
    // are grouped by the same reader.
    const QString markdown = detailInfoToTopicsMarkdown(detailInfo);
    // Without this return an empty payload would give one untitled, empty group instead of none.
    if (markdown.isEmpty())
        return {};
    return groupsFromTopicsMarkdown(markdown);
}

} // namespace nolk
