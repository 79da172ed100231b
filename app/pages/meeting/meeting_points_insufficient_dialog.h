#pragma once

#include "app/services/meeting/meeting_entry_points_gate.h"

#include <qcoro/qcorotask.h>

class QWidget;

namespace nolk {

// Offers the ways out when the account may not record: a plan for a free
// account; credits or a plan for a paying one. Not dismissed by a click beside it.
class MeetingPointsInsufficientDialog final {
public:
    static constexpr QStringView kPanelKey = u"meeting-points-insufficient-dialog";
    static constexpr QStringView kPrimaryKey = u"meeting-points-gate-primary";
    static constexpr QStringView kSecondaryKey = u"meeting-points-gate-secondary";
    static constexpr QStringView kCancelKey = u"meeting-points-gate-cancel";
    static constexpr QStringView kGlyphKey = u"meeting-points-gate-glyph";

    // cancel when the dialog closes without a choice.
    [[nodiscard]] static QCoro::Task<MeetingPointsGateDialogResult> show(QWidget *context,
                                                                         MeetingPointsInsufficientVariant variant);
};

} // namespace nolk
