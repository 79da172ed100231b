/*
 * Asks the user how to go on when the account may not record, and turns the button pressed into a
 * result. show() gives the dialog host a builder; the builder makes the panel, and the panel's
 * body takes its texts and its primary result from the variant. The buttons and the panel's close
 * end the route with a result, which resumes the waiting coroutine. A route that ends without a
 * result counts as cancel.
 */
#include "app/pages/meeting/meeting_points_insufficient_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"

#include <QtCore/QPointer>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// What differs between the variants. The primary result travels with its label, so that the two
// are changed together.
struct PointsGateDialogTexts {
    QString icon;
    QString title;
    QString message;
    QString primary;
    MeetingPointsGateDialogResult primaryResult;
    // Empty: no secondary button.
    QString secondary;
};

PointsGateDialogTexts pointsGateDialogTexts(const S &s, MeetingPointsInsufficientVariant variant)
{
    // The subscription variant offers the plans and nothing else besides cancel. Other variants
    // fall through to the credits texts, where the primary button means the recording pack and the
    // plans move to the secondary one.
    if (variant == MeetingPointsInsufficientVariant::subscriptionRequired)
        return {u"assets/icons/nolk/nav-waveform.svg"_s,  s.meetingGateSubscriptionTitle(),
                s.meetingGateSubscriptionMessage(),       s.meetingGateSubscriptionPrimary(),
                MeetingPointsGateDialogResult::openPlans, QString()};
    return {u"assets/icons/nolk/points.svg"_s,
            s.meetingGateCreditsTitle(),
            s.meetingGateCreditsMessage(),
            s.meetingGateCreditsPrimary(),
            MeetingPointsGateDialogResult::openRecordingPack,
            s.meetingGateCreditsSecondary()};
}

NolkButton *pointsGateButton(const QString &label, NolkButtonVariant variant, QStringView key,
                             QPointer<NolkDialogRoute> route, MeetingPointsGateDialogResult result)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key.toString());
    button->setVariant(variant);
    button->setFullWidth(true);
    // The handler holds the route weakly: a press that comes after the route is gone does nothing.
    button->setOnPressed([route, result] {
        if (route)
            route->popWith(result);
    });
    return button;
}

QWidget *buildPointsGateBody(NolkDialogRoute &route, MeetingPointsInsufficientVariant variant)
{
    const PointsGateDialogTexts texts = pointsGateDialogTexts(S::of(&route), variant);
    const NolkSpaceMetrics space = nolkSpace(&route);
    // The buttons can outlast the route's usefulness, so they get this guarded pointer and not the
    // reference.
    const QPointer<NolkDialogRoute> guard(&route);
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(nolkPx(space.stackRelated()));

    auto *glyph = new NolkStatusGlyph(texts.icon, NolkTone::warning, false, texts.title);
    glyph->setObjectName(MeetingPointsInsufficientDialog::kGlyphKey.toString());
    column->addWidget(glyph, 0, Qt::AlignHCenter);
    auto *title
        = new NolkText(texts.title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
    title->setTextAlign(Qt::AlignHCenter);
    title->setHeading(true);
    column->addWidget(title);
    auto *message
        = new NolkText(texts.message, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
    message->setTextAlign(Qt::AlignHCenter);
    column->addWidget(message);
    column->addSpacing(nolkPx(space.inlineTight()));

    column->addWidget(pointsGateButton(texts.primary, NolkButtonVariant::primary,
                                       MeetingPointsInsufficientDialog::kPrimaryKey, guard, texts.primaryResult));
    // This button answers openPlans whatever its label says, so a variant that fills in a
    // secondary text must mean the plans by it.
    if (!texts.secondary.isEmpty())
        column->addWidget(pointsGateButton(texts.secondary, NolkButtonVariant::secondary,
                                           MeetingPointsInsufficientDialog::kSecondaryKey, guard,
                                           MeetingPointsGateDialogResult::openPlans));
    // Gives the same result as the panel's close, in both variants.
    column->addWidget(pointsGateButton(S::of(&route).meetingCancel(), NolkButtonVariant::ghost,
                                       MeetingPointsInsufficientDialog::kCancelKey, guard,
                                       MeetingPointsGateDialogResult::cancel));
    return body;
}

} // namespace

QCoro::Task<MeetingPointsGateDialogResult>
MeetingPointsInsufficientDialog::show(QWidget *context, MeetingPointsInsufficientVariant variant)
{
    NolkDialogOptions options;
    options.barrierDismissible = false;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    // The variant is captured by value, so the builder does not depend on when the host calls it.
    NolkDialogBuilder build = [variant](NolkDialogRoute &route) -> QWidget * {
        const QPointer<NolkDialogRoute> guard(&route);
        NolkDesktopDialogPanelParams panel;
        panel.onClose = [guard] {
            if (guard)
                guard->popWith(MeetingPointsGateDialogResult::cancel);
        };
        panel.body = buildPointsGateBody(route, variant);
        // The route's options and the panel are each told the width; change the two together.
        panel.width = NolkDesktopDialogWidth::compact;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(kPanelKey.toString());
        return content;
    };
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<MeetingPointsGateDialogResult>> shown
        = showNolkDialog<MeetingPointsGateDialogResult>(context, std::move(build), options);
    const std::optional<MeetingPointsGateDialogResult> result = co_await std::move(shown);
    // An empty result means that the route ended without popWith() from a handler here. Callers
    // get cancel for it and need no case of their own.
    co_return result.value_or(MeetingPointsGateDialogResult::cancel);
}

} // namespace nolk
