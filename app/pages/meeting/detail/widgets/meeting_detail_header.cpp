/*
 * Shows a meeting's title, time line, terms button and more button, and keeps them in step with
 * one Params value. The constructor creates the widgets once; apply() refills them from m_params
 * at the end of construction, on setParams() and on a language or direction change. Menu rows are
 * made apart from that, by buildMenu(), when the popover calls its content builder. m_controller
 * holds the open state, and its changed signal runs onMenuChanged(), which moves the keyboard
 * focus, while eventFilter() handles keys on the rows and the panel.
 */
#include "app/pages/meeting/detail/widgets/meeting_detail_header.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/utils/meeting_detail_formatters.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/display_helpers.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/overlays/nolk_main_navigation_popup.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "app/widgets/business/markdown/line_break_selection_container.h"
#include "app/widgets/business/meeting_feedback_prompt.h"

#include <QtCore/QEvent>
#include <QtCore/QLocale>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// The red dot of unseen terms.
class TermsDot final : public QWidget {
public:
    explicit TermsDot(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"meeting-detail-term-badge"_s);
        setFixedSize(8, 8);
        // Lets mouse events pass through, so a click on the dot reaches the terms button under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(nolk(this).statusDanger);
        painter.drawEllipse(rect());
    }
};

} // namespace

// Most widget pointers have no initial value and are set in the body, so apply(), which uses them,
// must stay the last call.
MeetingDetailHeader::MeetingDetailHeader(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_selection(new SelectionArea(this))
    , m_controller(new NolkPopoverController(this))
{
    setObjectName(u"meeting-detail-header"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(nolkSpace(this).inlineTight()));
    auto *texts = new QWidget;
    auto *column = new QVBoxLayout(texts);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(this).inlineTight()));
    m_title = new NolkSelectableText(QString(), NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold,
                                     texts);
    m_title->setObjectName(u"meeting-detail-title"_s);
    m_meta = new NolkSelectableText(QString(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular,
                                    texts);
    m_meta->setObjectName(u"meeting-detail-meta"_s);
    column->addWidget(m_title);
    column->addWidget(m_meta);
    m_selection->setContent(new LineBreakSelectionContainer(texts));
    // The stretch of 1 gives the texts all spare width; both buttons keep their own size at the
    // trailing edge.
    row->addWidget(m_selection, 1, Qt::AlignTop);

    m_terms = meetingDetailIconButton(u"assets/icons/nolk/terminology.svg"_s, u"meeting-detail-term-entry"_s, this);
    row->addWidget(m_terms, 0, Qt::AlignTop);

    // The button gets no parent here because it is handed to the popover as its anchor; the row
    // then lays out the popover in the button's place.
    m_more = meetingDetailIconButton(u"assets/icons/nolk/ellipsis.svg"_s, u"meeting-detail-more-button"_s, nullptr);
    m_more->setExpandedState(false);
    m_popover = new NolkPopover(m_more, this);
    m_popover->setObjectName(u"meeting-detail-more-popover"_s);
    m_popover->setController(m_controller);
    m_popover->setContentHeight(400);
    // The button's press handler is the one that opens the menu, since it must note the focus
    // before calling open(). A popover opening itself on click or hover would skip that note.
    m_popover->setOpenOnClick(false);
    m_popover->setOpenOnHover(false);
    m_popover->setContentBuilder([this](std::function<void()> close) { return buildMenu(std::move(close)); });
    connect(m_controller, &NolkPopoverController::changed, this, &MeetingDetailHeader::onMenuChanged);
    row->addWidget(m_popover, 0, Qt::AlignTop);
    apply();
}

// QWidget's destructor deletes the children only after m_menuRows and m_panel are gone, so the
// menu is closed here, while onMenuChanged() can still use them.
MeetingDetailHeader::~MeetingDetailHeader()
{
    m_controller->close();
}

// Replaces the whole set and merges nothing: a callback left empty in the new Params removes the
// earlier action.
void MeetingDetailHeader::setParams(Params params)
{
    m_params = std::move(params);
    apply();
}

QString MeetingDetailHeader::titleText() const
{
    return m_title->text();
}

QString MeetingDetailHeader::metaText() const
{
    return m_meta->text();
}

bool MeetingDetailHeader::menuOpen() const
{
    return m_controller->isOpen();
}

void MeetingDetailHeader::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange)
        apply();
    QWidget::changeEvent(event);
}

void MeetingDetailHeader::apply()
{
    const S s = S::of(this);
    const MeetingDetail &detail = m_params.detail;
    m_title->setText(meetingDisplayTitle(s, detail.title));
    // The title's selection is a keyboard stop: it is called by the title.
    m_selection->setAccessibleName(m_title->text());
    QStringList meta;
    // A start time of 0 or less counts as unknown: the line then holds the duration alone, and
    // join() adds no separator.
    if (detail.startTime > 0)
        meta.append(formatMeetingCreatedAt(s, QDateTime::fromMSecsSinceEpoch(detail.startTime).toLocalTime(),
                                           QLocale().name()));
    meta.append(formatArchiveDurationMs(s, detail.totalDuration));
    m_meta->setText(meta.join(u" · "_s));

    m_terms->setSemanticLabel(s.meetingTermsEntryA11y());
    m_terms->setToolTip(s.meetingTermsEntryA11y());
    m_terms->setOnPressed(m_params.onOpenTerms);
    // The mark is made anew on each call. The pointer must be reset because neither branch below
    // may run, and the next call would then delete the same widget twice.
    delete m_termsMark;
    m_termsMark = nullptr;
    // Extraction wins over unseen terms: with both flags set, the spinner shows and the dot does
    // not.
    if (m_params.termsExtracting) {
        auto *spinner = new NolkSpinner(m_terms);
        spinner->setObjectName(u"meeting-detail-term-loading"_s);
        spinner->setSpinnerSize(10);
        spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_termsMark = spinner;
    } else if (m_params.termsUnseen) {
        m_termsMark = new TermsDot(m_terms);
    }
    if (m_termsMark) {
        m_termsMark->adjustSize();
        const bool rtl = layoutDirection() == Qt::RightToLeft;
        // Puts the mark in the top trailing corner. With a button hint 32 wide and a dot of 8, x
        // is 24 left to right and 0 right to left. The hint is used because width() is not settled
        // before the first layout.
        const int x = rtl ? 0 : m_terms->sizeHint().width() - m_termsMark->width();
        m_termsMark->move(x, 0);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        m_termsMark->show();
    }

    m_more->setSemanticLabel(s.meetingDetailMoreActions());
    m_more->setToolTip(s.commonMore());
    // While sharing runs, the button has no handler, so pressing it does not open the menu.
    if (m_params.shareBusy)
        m_more->setOnPressed({});
    else
        m_more->setOnPressed([this] {
            // Focus on the button is taken as the sign of a keyboard opening. It is read before
            // open(), because onMenuChanged() depends on the flag when the change is reported.
            m_openedFromKeyboard = m_more->hasFocus();
            m_controller->open();
        });
    m_popover->setSemanticLabel(s.meetingDetailMoreActions());
    m_popover->setPlacement(layoutDirection() == Qt::RightToLeft ? NolkPopoverPlacement::bottomStart
                                                                 : NolkPopoverPlacement::bottomEnd);
}

// Builds a new panel from the current m_params. Each row holds its own copy of its action, so a
// later setParams() does not alter rows already built.
QWidget *MeetingDetailHeader::buildMenu(std::function<void()> close)
{
    const S s = S::of(this);
    m_menuRows.clear();
    // Every entry closes the menu first, then acts.
    const auto entry = [this, close](const QString &label, const QString &icon, const std::function<void()> &action,
                                     bool enabled = true, const QString &reason = {}, bool destructive = false,
                                     const QString &key = {}) -> QWidget * {
        NolkMainNavigationPopupMenuItemParams params;
        params.label = label;
        params.icon = u"assets/icons/nolk/"_s + icon;
        // An entry without a callback is disabled even if its flag allows it: an empty onShare
        // gives a disabled share row although shareBusy is false.
        params.enabled = enabled && static_cast<bool>(action);
        params.disabledReason = reason;
        params.destructive = destructive;
        params.onTap = [close, action] {
            close();
            if (action)
                action();
        };
        auto *item = new NolkMainNavigationPopupMenuItem(std::move(params));
        if (!key.isEmpty())
            item->setObjectName(key);
        item->row()->setFocusPolicy(Qt::TabFocus);
        item->row()->installEventFilter(this);
        // Disabled rows stay out of the list, so arrow keys and the first focus pass over them.
        if (item->row()->itemEnabled())
            m_menuRows.append(item->row());
        return item;
    };
    // The caller's reason comes first and the general text fills in when none is given.
    const QString editReason = m_params.editMinutesDisabledReason.value_or(s.meetingMinutesEditDisabledUnavailable());
    const QString templateReason
        = m_params.changeTemplateDisabledReason.value_or(s.meetingTemplateChangeDisabledUnavailable());
    // A braced list is evaluated from left to right, so entry() appends to m_menuRows in the order
    // shown on screen, and the arrow keys follow that order.
    const QList<QWidget *> rows {
        entry(s.meetingMoreShare(), u"share.svg"_s, m_params.onShare, !m_params.shareBusy, {}, false,
              u"meeting-detail-share"_s),
        entry(s.meetingMoreCopy(), u"copy.svg"_s, m_params.onCopy, true, {}, false, u"meeting-detail-copy"_s),
        entry(s.meetingMoreExport(), u"download.svg"_s, m_params.onExport, true, {}, false, u"meeting-detail-export"_s),
        new NolkMainNavigationPopupDivider,
        entry(s.meetingMoreRename(), u"pencil.svg"_s, m_params.onRename, true, {}, false, u"meeting-detail-rename"_s),
        entry(s.meetingMinutesEditTitle(), u"doc.svg"_s, m_params.onEditMinutes, m_params.canEditMinutes,
              m_params.canEditMinutes ? QString() : editReason, false, u"meeting-detail-edit-minutes"_s),
        entry(s.meetingMoreTemplate(), u"refresh.svg"_s, m_params.onChangeTemplate,
              m_params.canChangeTemplate && m_params.onChangeTemplate,
              m_params.canChangeTemplate && m_params.onChangeTemplate ? QString() : templateReason, false,
              u"meeting-detail-change-template"_s),
        new NolkMainNavigationPopupDivider,
        entry(s.meetingMoreSettings(), u"sliders.svg"_s, m_params.onOpenTranscriptionSettings, true, {}, false,
              u"meeting-detail-transcription-settings"_s),
        entry(s.meetingMoreDelete(), u"trash.svg"_s, m_params.onDelete, true, {}, true, u"meeting-detail-delete"_s),
    };
    auto *panel = new NolkMainNavigationPopupPanel(rows, 240);
    panel->setObjectName(u"meeting-detail-more-menu"_s);
    panel->setAccessibleName(s.meetingDetailMoreActions());
    panel->setLayoutDirection(layoutDirection());
    // Watches the panel besides its rows, so Escape and the arrows also work when a key event goes
    // to the panel itself.
    panel->installEventFilter(this);
    m_panel = panel;
    return panel;
}

// Runs on opening and closing alike. Opening may move the focus into the menu; closing drops the
// row pointers and may give the focus back to the button.
void MeetingDetailHeader::onMenuChanged()
{
    const bool open = m_controller->isOpen();
    m_more->setExpandedState(open);
    if (open) {
        // Opened from the keyboard, the keyboard moves into the menu.
        if (m_openedFromKeyboard && !m_menuRows.isEmpty())
            m_menuRows.constFirst()->setFocus(Qt::TabFocusReason);
        return;
    }
    // Must be asked before m_panel is cleared. With no focus widget at all, isAncestorOf() gets
    // null and answers false.
    const bool hadFocus = m_panel && m_panel->isAncestorOf(QApplication::focusWidget());
    m_panel = nullptr;
    m_menuRows.clear();
    // A menu opened by mouse that never held the focus leaves it where it is, so closing does not
    // pull it away from another widget.
    if (hadFocus || m_openedFromKeyboard)
        m_more->setFocus(Qt::OtherFocusReason);
    m_openedFromKeyboard = false;
}

void MeetingDetailHeader::focusMenuRow(int step)
{
    nolkFocusMenuRow(m_menuRows, step);
}

// Returning true ends the event here. Tab is therefore taken before Qt's own focus change and
// steps through the rows like Down; Shift+Tab arrives as Key_Backtab and steps like Up. Other keys
// go on to the row.
bool MeetingDetailHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && m_controller->isOpen()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Escape: m_controller->close(); return true;
        case Qt::Key_Down:
        case Qt::Key_Tab: focusMenuRow(1); return true;
        case Qt::Key_Up:
        case Qt::Key_Backtab: focusMenuRow(-1); return true;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nolk
