/*
 * Binds three row types to one list model template. Each traits specialization gives the model a
 * row's identifying string, its value for a role and the role names, and the aliases at the end
 * name the resulting models. The role numbers are shared by all three row types.
 */
#pragma once

#include "app/models/chat/conversation.h"
#include "app/models/meeting/meeting_list_item.h"
#include "app/models/message_center_item.h"
#include "app/models/shared_list_model.h"

namespace nolk {

enum SharedListRole {
    // Qt::UserRole is the first number Qt leaves to applications, so counting from one above it
    // keeps these roles clear of built-in ones such as Qt::DisplayRole.
    kSharedListIdRole = Qt::UserRole + 1,
    kSharedListTitleRole,
    kSharedListReadRole,
    kSharedListTimeRole,
    kSharedListStatusRole,
};

template<>
struct SharedListRowTraits<Conversation> {
    static QString key(const Conversation &row) { return row.conversationId; }
    static QVariant data(const Conversation &row, int role);
    static QHash<int, QByteArray> roleNames();
};

template<>
struct SharedListRowTraits<MessageCenterItem> {
    static QString key(const MessageCenterItem &row) { return row.messageId; }
    static QVariant data(const MessageCenterItem &row, int role);
    static QHash<int, QByteArray> roleNames();
};

template<>
struct SharedListRowTraits<MeetingListItem> {
    static QString key(const MeetingListItem &row) { return row.meetingId; }
    static QVariant data(const MeetingListItem &row, int role);
    static QHash<int, QByteArray> roleNames();
};

// The sidebar's conversations, the message center's messages and the recordings.
using ConversationListModel = SharedListModel<Conversation>;
using MessageCenterListModel = SharedListModel<MessageCenterItem>;
using MeetingListModel = SharedListModel<MeetingListItem>;

} // namespace nolk
