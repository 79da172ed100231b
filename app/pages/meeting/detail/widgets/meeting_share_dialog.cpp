/*
 * Offers the parts of a meeting to share as check boxes, with one button that copies the link and
 * one that passes it on for email. The model holds the selection and the link's state: user
 * actions go to it, and its changed signal runs sync(), which brings that state back to the boxes
 * and buttons. Copying runs in the model and leaves the dialog open, while email closes the route
 * with the link as its value. showMeetingShareDialog() returns that link, or none when the dialog
 * closed without one.
 */
#include "app/pages/meeting/detail/widgets/meeting_share_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/widgets/meeting_rename_dialog.h"
#include "app/providers/meeting/meeting_share_dialog_model.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/desktop_key_sound.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/composite/nolk_link_share_dialog.h"
#include "runtime/async/spawn.h"

#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingShareDialogViewTag = u"MeetingShareDialogView";
// Used twice: for the button as built, and in sync() to replace the check icon once the copied
// state ends.
const QString kShareCopyIcon = u"assets/icons/nolk/copy.svg"_s;
const QString kShareMailIcon = u"assets/icons/nolk/mail-envelope.svg"_s;

// StrongFocus lets the button take focus by Tab as well as by click.
NolkButton *shareButton(const QString &label, const QString &icon, const QString &key)
{
    NolkButton *button = nolkLinkShareButton(label, icon, key);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

} // namespace

// The model must not be null here, as its options are read directly; the handlers and sync() test
// m_model before they use it.
MeetingShareDialogBody::MeetingShareDialogBody(MeetingShareDialogModel *model,
                                               std::function<void(const QString &link)> onEmail, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"meeting-share-dialog-body"_s);
    const S s = S::of(parent ? parent : this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.insetCard()));

    auto *options = new QWidget;
    auto *optionColumn = new QVBoxLayout(options);
    optionColumn->setContentsMargins(0, 0, 0, 0);
    optionColumn->setSpacing(int(space.stackRelated()));
    for (const MeetingShareOption &option :
         meetingShareDialogOptions(s, model->hasRealtimeInterpretation(), model->hasTranslation())) {
        // Copied out of the option because the handler outlives this pass of the loop, and the
        // option reference does not.
        const MeetingShareModule module = option.module;
        auto *box = new NolkCheckbox(model->selected().contains(module), option.label, [this, module](bool checked) {
            if (m_model)
                m_model->_toggle(module, checked);
        });
        box->setObjectName(u"meeting-share-option-"_s + meetingShareModuleName(module));
        box->setShape(NolkCheckboxShape::circle);
        box->setSize(NolkCheckboxSize::standard);
        box->setLabelTone(NolkTextTone::primary);
        // A locked option still shows its value but cannot be changed, and NoFocus keeps Tab from
        // stopping on it.
        box->setEnabledState(!option.locked);
        box->setFocusPolicy(option.locked ? Qt::NoFocus : Qt::StrongFocus);
        optionColumn->addWidget(box);
        // sync() finds the box of each module through this map.
        m_boxes.insert(module, box);
    }
    column->addWidget(new NolkSurface(NolkSurfaceVariant::subtle, options));

    auto *row = new QHBoxLayout;
    row->setSpacing(int(space.stackRelated()));
    m_copy = shareButton(s.shareSheetCopyLink(), kShareCopyIcon, u"nolk-link-share-copy"_s);
    m_copy->setOnPressed([this] {
        if (m_model)
            spawn(kMeetingShareDialogViewTag, u"copy"_s, m_model->_copyLink());
    });
    m_email = shareButton(s.chatShareSendEmail(), kShareMailIcon, u"nolk-link-share-email"_s);
    // linkUsable() is tested again at the press, so a link that became unusable since the last
    // sync() is not passed on. onEmail is moved into the handler, so code below must not use it.
    m_email->setOnPressed([this, onEmail = std::move(onEmail)] {
        if (m_model && m_model->linkUsable() && onEmail)
            onEmail(m_model->shareUrl());
    });
    row->addWidget(m_copy, 1);
    row->addWidget(m_email, 1);
    column->addLayout(row);

    // The connection ends with this widget, its receiver. The direct sync() after it gives the
    // buttons their first state without waiting for a change.
    connect(model, &MeetingShareDialogModel::changed, this, &MeetingShareDialogBody::sync);
    sync();
}

void MeetingShareDialogBody::sync()
{
    if (!m_model)
        return;
    // The model's selection wins: a box whose toggle the model did not take returns to the model's
    // value here.
    for (auto it = m_boxes.constBegin(); it != m_boxes.constEnd(); ++it)
        it.value()->setValue(m_model->selected().contains(it.key()));
    const S s = S::of(this);
    const bool copied = m_model->linkCopied();
    // Label and icon are both set on each run, so the button goes back to its copy look when
    // linkCopied() turns false.
    m_copy->setLabel(copied ? s.shareSheetCopied() : s.shareSheetCopyLink());
    m_copy->setLeadingIcon(copied ? NolkIcons::check : kShareCopyIcon);
    // Loading follows the refresh and usability follows linkUsable(); the two buttons share both
    // states.
    const bool refreshing = m_model->linkRefreshing();
    for (NolkButton *button : {m_copy, m_email}) {
        button->setLoading(refreshing);
        button->setUsable(m_model->linkUsable());
    }
}

QCoro::Task<std::optional<QString>> showMeetingShareDialog(QWidget *context, MeetingShareDialogModel *model)
{
    const QPointer<MeetingShareDialogModel> shared(model);
    const NolkDialogBuilder build = [shared](NolkDialogRoute &route) -> QWidget * {
        // The panel's handlers test this guard, so a press after the route is gone does nothing.
        const QPointer<NolkDialogRoute> guard(&route);
        const S s = S::of(&route);
        NolkDesktopDialogPanelParams panel;
        panel.title = new NolkDesktopDialogPanelTitle(s.meetingShareTitle());
        panel.closeLabel = s.shareSheetClose();
        panel.onClose = [guard] {
            if (guard)
                guard->dismiss();
        };
        // Closes the dialog with the link as its result; sending the email is left to whoever
        // awaits showMeetingShareDialog().
        panel.body = new MeetingShareDialogBody(shared, [guard](const QString &link) {
            if (guard)
                guard->popWith(link);
        });
        panel.width = NolkDesktopDialogWidth::compact;
        panel.fitContent = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"meeting-share-dialog"_s);
        return content;
    };
    QCoro::Task<std::optional<QVariant>> presenting
        = presentMeetingDetailDialog(context, build, NolkDesktopDialogWidth::compact, true);
    const std::optional<QVariant> result = co_await std::move(presenting);
    // Placed before the return so that it runs however the dialog closed, with a link or without.
    DesktopKeyboardFocus::scheduleKeyboardStateSync();
    co_return nolkDialogResultAs<QString>(result);
}

} // namespace nolk
