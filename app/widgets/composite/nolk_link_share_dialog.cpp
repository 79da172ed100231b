/*
 * Shows an editable share link in a compact dialog and hands back what the user chose to do with
 * it. showNolkLinkShareDialog gives the dialog a builder that makes the heading and the body, then
 * awaits the answer: the e-mail button ends the route with the field's text, while closing
 * dismisses it. Copying leaves the dialog open: it runs as a spawned coroutine, and its success
 * turns the copy button into a confirmation until the text changes.
 */
#include "app/widgets/composite/nolk_link_share_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "runtime/async/spawn.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLineEdit>

using namespace Qt::StringLiterals;

namespace nolk {

namespace {

constexpr auto kLinkShareDialogTag = u"NolkLinkShareDialog";
const QString kLinkShareCopyIcon = u"assets/icons/nolk/copy.svg"_s;
const QString kLinkShareMailIcon = u"assets/icons/nolk/mail-envelope.svg"_s;

} // namespace

// The button comes back without a parent, so the caller must put it into a layout or own it. The
// key becomes its object name.
NolkButton *nolkLinkShareButton(const QString &label, const QString &icon, const QString &key)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key);
    button->setVariant(NolkButtonVariant::secondary);
    button->setSize(NolkControlSize::sm);
    button->setWeight(NolkTextWeight::semibold);
    button->setFullWidth(true);
    button->setAccessoryPlacement(NolkButtonAccessoryPlacement::adjacent);
    button->setLeadingIcon(icon);
    return button;
}

NolkLinkShareDialogBody::NolkLinkShareDialogBody(QString link, NolkLinkCopy onCopy,
                                                 std::function<void(const QString &)> onEmail, QWidget *parent)
    : QWidget(parent)
    , m_link(std::move(link))
    , m_onCopy(std::move(onCopy))
{
    setObjectName(u"nolk-link-share-body"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.insetControl()));
    NolkTextField::Params params;
    params.text = m_link;
    params.shape = NolkTextFieldShape::rectangular;
    // The confirmation speaks of the text that was copied, so an edit takes it back. The callback
    // is set before m_copyButton exists; while m_copied is still false, setCopied returns before
    // it touches the button.
    params.onChanged = [this](const QString &) { setCopied(false); };
    m_field = new NolkTextField(std::move(params));
    m_field->setObjectName(u"nolk-link-share-field"_s);
    column->addWidget(m_field);
    auto *row = new QHBoxLayout;
    row->setSpacing(int(space.stackRelated()));
    const S s = S::of(parent);
    m_copyButton = nolkLinkShareButton(s.shareSheetCopyLink(), kLinkShareCopyIcon, u"nolk-link-share-copy"_s);
    // The text is read at the press, so edits are included. The coroutine gets its own copies of
    // the action and the text and a guarded pointer to the body, because the dialog may close
    // while the copy is running.
    m_copyButton->setOnPressed([this] {
        spawn(kLinkShareDialogTag, u"runCopy"_s,
              runCopy(QPointer<NolkLinkShareDialogBody>(this), m_onCopy, m_field->text()));
    });
    m_emailButton = nolkLinkShareButton(s.chatShareSendEmail(), kLinkShareMailIcon, u"nolk-link-share-email"_s);
    m_emailButton->setOnPressed([this, onEmail = std::move(onEmail)] {
        if (onEmail)
            onEmail(m_field->text());
    });
    row->addWidget(m_copyButton, 1);
    row->addWidget(m_emailButton, 1);
    column->addLayout(row);
}

// Compares with the link last given here, not with the field. If that link was "a" and the user
// has typed "ab", setLink("a") returns early and the typed text stays, while setLink("b") replaces
// it and takes the confirmation back.
void NolkLinkShareDialogBody::setLink(const QString &link)
{
    if (link == m_link)
        return;
    m_link = link;
    m_field->setText(link);
    setCopied(false);
}

void NolkLinkShareDialogBody::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    const S s = S::of(this);
    m_copyButton->setLabel(copied ? s.shareSheetCopied() : s.shareSheetCopyLink());
    m_copyButton->setLeadingIcon(copied ? NolkIcons::check : kLinkShareCopyIcon);
}

// Static, so that nothing after the co_await depends on a live body. The parameters are taken by
// value and stay in the coroutine's frame, which also keeps the closure of onCopy alive until its
// task has finished. An empty onCopy or a false answer leaves the button as it is.
QCoro::Task<> NolkLinkShareDialogBody::runCopy(QPointer<NolkLinkShareDialogBody> self, NolkLinkCopy onCopy,
                                               QString text)
{
    if (!onCopy)
        co_return;
    QCoro::Task<bool> copying = onCopy(std::move(text));
    const bool worked = co_await std::move(copying);
    // A late answer after the dialog closed changes nothing.
    if (self && worked)
        self->setCopied(true);
}

QCoro::Task<std::optional<NolkLinkShareResult>>
showNolkLinkShareDialog(QWidget *context, QString title, QString caption, QString link, NolkLinkCopy onCopy)
{
    NolkDialogOptions options;
    options.dialogWidth = NolkDesktopDialogWidth::compact;
    NolkDialogBuilder build = [title, caption, link, onCopy](NolkDialogRoute &route) -> QWidget * {
        // Both callbacks below reach the route through this guard, so a press that arrives after
        // the route is gone does nothing.
        const QPointer<NolkDialogRoute> guard(&route);
        auto *heading = new QWidget;
        auto *lines = new QVBoxLayout(heading);
        lines->setContentsMargins(0, 0, 0, 0);
        lines->setSpacing(int(nolkSpace(&route).inlineTight()));
        auto *titleText
            = new NolkText(title, NolkTextVariant::titleSmall, NolkTextTone::primary, NolkTextWeight::semibold);
        titleText->setObjectName(u"nolk-link-share-title"_s);
        lines->addWidget(titleText);
        // Trimming only decides whether there is a line: a caption of blanks adds none, any other
        // is shown as given.
        if (!caption.trimmed().isEmpty()) {
            auto *captionText
                = new NolkText(caption, NolkTextVariant::body, NolkTextTone::tertiary, NolkTextWeight::regular);
            captionText->setObjectName(u"nolk-link-share-caption"_s);
            lines->addWidget(captionText);
        }
        NolkDesktopDialogPanelParams panel;
        panel.title = heading;
        panel.onClose = [guard] {
            if (guard)
                guard->dismiss();
        };
        panel.closeLabel = S::of(&route).shareSheetClose();
        // The field's text travels in the result, so the caller receives the link as edited, not
        // the one it passed in.
        panel.body = new NolkLinkShareDialogBody(link, onCopy, [guard](const QString &text) {
            if (guard)
                guard->popWith(NolkLinkShareResult {NolkLinkShareAction::email, text});
        });
        panel.width = NolkDesktopDialogWidth::compact;
        panel.fitContent = true;
        panel.contentSpacingCompact = true;
        auto *content = new NolkDesktopDialogPanel(std::move(panel));
        content->setObjectName(u"assistant-share-dialog"_s);
        return content;
    };
    // Operands of a co_await are built apart: GCC 12 destroys temporaries in them twice.
    QCoro::Task<std::optional<NolkLinkShareResult>> shown
        = showNolkDialog<NolkLinkShareResult>(context, std::move(build), options);
    co_return co_await std::move(shown);
}

} // namespace nolk
