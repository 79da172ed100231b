#pragma once

#include "app/models/meeting/meeting_minutes_table_data.h"

#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

namespace nolk {

// The main topics of the minutes in their small markdown dialect, as flat
// blocks and as titled groups of items, and the conversions between the
// three and from the backend's structured form. Nothing here fails on odd
// text: unknown lines are paragraph text.

enum class MeetingMinutesTopicBlockKind { groupTitle, itemSubtitle, paragraph, bulletList, orderedList, table };

// `start`: no alignment was given.
enum class MeetingMinutesTextAlign { start, left, right };

struct MeetingMinutesTopicBlock {
    MeetingMinutesTopicBlockKind kind = MeetingMinutesTopicBlockKind::paragraph;
    QString text; // headings and paragraphs
    MeetingMinutesTextAlign align = MeetingMinutesTextAlign::start; // paragraphs only
    QStringList items; // list blocks
    std::optional<MeetingMinutesTableData> table; // table blocks

    friend bool operator==(const MeetingMinutesTopicBlock &, const MeetingMinutesTopicBlock &) = default;
};

struct MeetingMinutesItem {
    QString subtitle;
    QString content; // paragraphs and list lines, parts apart by a blank line
    QString table; // one table's markdown with its hint lines; empty without

    bool hasContent() const { return !subtitle.isEmpty() || !content.isEmpty() || !table.isEmpty(); }
    friend bool operator==(const MeetingMinutesItem &, const MeetingMinutesItem &) = default;
};

struct MeetingMinutesGroup {
    QString title; // empty for an untitled group
    QList<MeetingMinutesItem> items;

    friend bool operator==(const MeetingMinutesGroup &, const MeetingMinutesGroup &) = default;
};

QList<MeetingMinutesTopicBlock> markdownToTopicBlocks(const QString &markdown);
QString topicBlocksToMarkdown(const QList<MeetingMinutesTopicBlock> &blocks);
// Always at least one group: text without a group title gives one untitled group.
QList<MeetingMinutesGroup> topicBlocksToGroups(const QList<MeetingMinutesTopicBlock> &blocks);
QList<MeetingMinutesTopicBlock> groupsToTopicBlocks(const QList<MeetingMinutesGroup> &groups);
QList<MeetingMinutesGroup> groupsFromTopicsMarkdown(const QString &markdown);
QString meetingGroupsToMarkdown(const QList<MeetingMinutesGroup> &groups);

// The backend's `detailInfo`: one map or a list of maps, in the markdown
// form {type "markdown", title, content} or the section form {title, items}.
QList<QJsonObject> normalizeDetailInfoMaps(const QJsonValue &detailInfo);
QList<MeetingMinutesTopicBlock> detailInfoJsonToTopicBlocks(const QList<QJsonObject> &sections);
// Empty when there are no topics.
QString detailInfoToTopicsMarkdown(const QJsonValue &detailInfo);
// Empty when there are no topics.
QList<MeetingMinutesGroup> parseMeetingMinutesGroups(const QJsonValue &detailInfo);

} // namespace nolk
