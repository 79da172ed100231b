#pragma once

#include <QtCore/QString>

#include <qcoro/qcorotask.h>

class QUrl;

namespace nolk {

// A schedule's links may come from another party's invitation: web and mail
// links open, and the links of the meeting apps (Zoom, Teams, Feishu/Lark,
// Tencent Meeting, DingTalk); file:, data:, javascript: and the rest do not.
bool scheduleLinkAllowed(const QUrl &url);

enum class ScheduleLinkOpen { opened, refused, failed };
// Opens an attachment's or a meeting's link with the desktop's handler;
// `refused` for a link of a scheme the schedule may not open, `failed` when
// the link is blank or the desktop did not open it.
[[nodiscard]] QCoro::Task<ScheduleLinkOpen> openScheduleLink(QString link);

} // namespace nolk
