#pragma once

#include <QtCore/QString>

#include <optional>

// Stand-ins for the chat's message views, which are not built yet; the split
// of a user message for display and editing fills them.
namespace nolk::seam {

enum class UserAttachmentKind { image, file };

// One attachment shown in a sent user message (the fields the split fills;
// the views add what they derive from them).
struct UserAttachmentItem {
    UserAttachmentKind kind = UserAttachmentKind::file;
    QString name;
    QString url;
    QString thumbUrl;
    QString localPath;
    std::optional<qint64> size;
    QString mimeType;

    friend bool operator==(const UserAttachmentItem &, const UserAttachmentItem &) = default;
};

} // namespace nolk::seam
