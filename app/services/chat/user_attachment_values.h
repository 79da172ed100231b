#pragma once

#include "app/models/chat/chat_message.h"

#include <QtCore/QString>

namespace nolk {

// What the full-screen preview opens (the full-size picture first) and what
// the tile shows (the thumbnail first); empty when there is none.
QString userAttachmentPreviewUrl(const UserAttachmentItem &item);
QString userAttachmentDisplayUrl(const UserAttachmentItem &item);

// The file card's second line: the extension of the name ("report.pdf" gives
// "PDF"), else the MIME subtype, and the size ("PDF · 1.5 KB"); "-" for neither.
QString userAttachmentTypeLabel(const UserAttachmentItem &item);
QString userAttachmentSubtitle(const UserAttachmentItem &item);

} // namespace nolk
