/*
 * Shows the chooser for copying or exporting a meeting's content, with the choices themselves held
 * in the model. Presses and switches write to the model, and its changed signal runs sync(), which
 * pushes the whole state back into the widgets. The constructor decides from the model's mode
 * which widgets exist, and sync() skips those that were not built. Closing goes through the route,
 * asked for by the panel's close button or by the model, and the coroutine at the end resumes once
 * the dialog is gone.
 */
#include "app/pages/meeting/detail/widgets/meeting_copy_content_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/widgets/meeting_rename_dialog.h"
#include "app/providers/meeting/meeting_copy_content_model.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/desktop_key_sound.h"
#include "app/widgets/base/nolk_checkbox.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_switch.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_popover.h"
#include "runtime/async/spawn.h"

#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingCopyContentViewTag = u"MeetingCopyContentView";

// A row of the chooser: its parts at the start and end, a soft fill under the pointer.
class MeetingCopyChoiceRow final : public NolkPressable {
public:
    MeetingCopyChoiceRow(const QString &label, QWidget *trailing)
    {
        setSemanticLabel(label);
        setFocusPolicy(Qt::StrongFocus);
        const NolkSpaceMetrics space = nolkSpace(this);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(int(space.insetControl()), int(space.insetControl()), int(space.insetControl()),
                                int(space.insetControl()));
        row->setSpacing(int(space.stackRelated()));
        m_label = new NolkText(label, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
        // The label and the trailing widget let mouse events through, so hover and clicks anywhere
        // on the row reach the row itself.
        m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(m_label, 1);
        trailing->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool) override
    {
        // The half-pixel inset puts a one-pixel outline on pixel centres and inside the widget: a
        // 200 by 40 row gives a box from 0.5, 0.5 to 199.5, 39.5.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = nolkShape(this).controlDefault();
        if (hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(nolk(this).backgroundSubtle);
            painter.drawRoundedRect(box, radius, radius);
        }
        // Painted after the hover fill, which would otherwise cover it.
        paintFocusRing(painter, box, radius);
    }

private:
    NolkText *m_label;
};

// The choice row of a content, with its single-choice mark at the end.
class MeetingCopyContentRow final : public QWidget {
public:
    MeetingCopyContentRow(const QString &label, const QString &key)
        : m_mark(new NolkSelectionMark(NolkSelectionMarkKind::single, false))
        , m_row(new MeetingCopyChoiceRow(label, m_mark))
    {
        m_row->setObjectName(key);
        m_row->setSemanticRole(QAccessible::RadioButton);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        // Makes the inner row a direct child of this widget. The dialog keeps only the inner row
        // and gets back here through its parentWidget().
        layout->addWidget(m_row);
    }
    NolkPressable *row() const { return m_row; }
    // Sets the mark and the row together, so that what is drawn and the checked state of the row
    // agree. A busy row keeps its selection but can't be used.
    void setState(bool selected, bool busy)
    {
        m_mark->setSelected(selected);
        m_mark->setDisabled(busy);
        m_row->setCheckedState(selected);
        m_row->setUsable(!busy);
    }

private:
    // Has to stay declared before m_row: members are initialised in declaration order, and m_row's
    // constructor receives this pointer.
    NolkSelectionMark *m_mark;
    MeetingCopyChoiceRow *m_row;
};

} // namespace

MeetingCopyContentDialog::MeetingCopyContentDialog(NolkDialogRoute &route, MeetingCopyContentModel *model,
                                                   QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_model(model)
{
    setObjectName(u"meeting-copy-content-dialog"_s);
    const S s = S::of(&route);
    const NolkSpaceMetrics space = nolkSpace(this);
    // Read once, so the set of widgets is fixed for the dialog's lifetime. In copy mode the option
    // and format fields stay null, and code using them has to test for that.
    const bool exporting = model->exporting();

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(space.inlineTight()));
    auto *transcript = new MeetingCopyContentRow(s.meetingClipboardTranscript(), u"meeting-copy-content-transcript"_s);
    m_transcriptRow = transcript->row();
    // The press changes only the model; the row's mark follows when the model reports the change
    // and sync() runs.
    m_transcriptRow->setOnPressed([this] {
        if (m_model)
            m_model->select(MeetingDetailTab::transcript);
    });
    column->addWidget(transcript);
    if (exporting) {
        m_options = new QWidget;
        auto *switches = new QVBoxLayout(m_options);
        switches->setContentsMargins(int(space.insetCard()), int(space.insetControl()), int(space.insetCard()),
                                     int(space.insetControl()));
        switches->setSpacing(int(space.stackRelated()));
        m_timestamp = new NolkSwitch(model->includeTimestamp(), s.meetingExportTimestamp(), true, [this](bool on) {
            if (m_model)
                m_model->setIncludeTimestamp(on);
        });
        m_timestamp->setObjectName(u"meeting-export-timestamp"_s);
        m_speaker = new NolkSwitch(model->includeSpeaker(), s.meetingExportSpeaker(), true, [this](bool on) {
            if (m_model)
                m_model->setIncludeSpeaker(on);
        });
        m_speaker->setObjectName(u"meeting-export-speaker"_s);
        switches->addWidget(m_timestamp);
        switches->addWidget(m_speaker);
        auto *tinted = new NolkSurface(NolkSurfaceVariant::subtle, m_options);
        tinted->setBorderRadius(nolkShape(this).containerCompact());
        // The switches' layout already has its own margins, so the surface adds none.
        tinted->setPadding(QMargins());
        // From here the field means the tinted surface around the switches, so hiding it in sync()
        // hides the background along with them.
        m_options = tinted;
        m_options->setObjectName(u"meeting-export-transcript-options"_s);
        column->addWidget(m_options);
    }
    m_transcriptSeparator = new NolkDivider(Qt::Horizontal);
    column->addWidget(m_transcriptSeparator);
    auto *minutes = new MeetingCopyContentRow(s.meetingDetailedMinutes(), u"meeting-copy-content-minutes"_s);
    m_minutesRow = minutes->row();
    m_minutesRow->setOnPressed([this] {
        if (m_model)
            m_model->select(MeetingDetailTab::minutes);
    });
    column->addWidget(minutes);
    if (exporting) {
        column->addWidget(new NolkDivider(Qt::Horizontal));
        auto *trailing = new QWidget;
        auto *end = new QHBoxLayout(trailing);
        end->setContentsMargins(0, 0, 0, 0);
        end->setSpacing(int(space.inlineTight()));
        m_formatValue = new NolkText(MeetingCopyContentModel::formatLabel(model->format()), NolkTextVariant::body,
                                     NolkTextTone::secondary, NolkTextWeight::regular);
        end->addWidget(m_formatValue);
        auto *chevron = new NolkIcon(NolkIcons::chevronRight);
        chevron->setMatchTextDirection(true);
        end->addWidget(chevron);
        m_formatRow = new MeetingCopyChoiceRow(s.meetingExportFormat(), trailing);
        m_formatRow->setObjectName(u"meeting-export-format"_s);
        m_formatRow->setExpandedState(false);
        m_formatMenu = new NolkPopover(m_formatRow);
        m_formatMenu->setObjectName(u"meeting-export-format-menu"_s);
        m_formatMenu->setSemanticLabel(s.meetingExportFormat());
        // The side is picked from the layout direction at construction, which puts the menu at the
        // start for right-to-left and at the end otherwise.
        m_formatMenu->setPlacement(layoutDirection() == Qt::RightToLeft ? NolkPopoverPlacement::topStart
                                                                        : NolkPopoverPlacement::topEnd);
        // Owned by the dialog as its QObject parent; the popover and the row's callback hold only
        // the bare pointer.
        auto *controller = new NolkPopoverController(this);
        m_formatMenu->setController(controller);
        m_formatRow->setOnPressed([this, controller] {
            if (m_model && !m_model->busy())
                controller->open();
        });
        // Follows the controller rather than the press, so the row's expanded state is also reset
        // when the menu closes.
        connect(controller, &NolkPopoverController::changed, this,
                [this, controller] { m_formatRow->setExpandedState(controller->isOpen()); });
        // The popover was built around the format row, so it is the popover that goes into the
        // column.
        column->addWidget(m_formatMenu);
    }

    NolkDesktopDialogPanelParams panel;
    panel.title = new NolkDesktopDialogPanelTitle(exporting ? s.meetingMoreExport() : s.meetingMoreCopy());
    panel.closeLabel = s.shareSheetClose();
    panel.onClose = [this] {
        if (m_route)
            m_route->dismiss();
    };
    panel.body = body;
    NolkDesktopDialogAction primary;
    primary.label = exporting ? s.meetingMoreExport() : s.meetingClipboardCopy();
    primary.key = u"meeting-copy-content-primary"_s;
    // A starting value only; the sync() at the end of the constructor sets it from the model.
    primary.disabled = true;
    // Starts the model's work and leaves the dialog open. It closes when the model emits
    // closeRequested.
    primary.onPressed = [this] {
        if (m_model)
            spawn(kMeetingCopyContentViewTag, u"primary"_s, m_model->runPrimary());
    };
    panel.primaryAction = primary;
    panel.width = NolkDesktopDialogWidth::compact;
    panel.fitContent = true;
    m_panel = new NolkDesktopDialogPanel(std::move(panel), this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_panel);

    connect(model, &MeetingCopyContentModel::changed, this, &MeetingCopyContentDialog::sync);
    connect(model, &MeetingCopyContentModel::closeRequested, this, [this] {
        if (m_route)
            m_route->dismiss();
    });
    // Needs the panel and both content rows to exist, so it comes last. Without it the format menu
    // would have no entries, and a selection already in the model would not show until its next
    // change.
    sync();
}

// Any value other than transcript gives the minutes row.
NolkPressable *MeetingCopyContentDialog::contentRow(MeetingDetailTab content) const
{
    return content == MeetingDetailTab::transcript ? m_transcriptRow : m_minutesRow;
}

void MeetingCopyContentDialog::sync()
{
    if (!m_model)
        return;
    const bool busy = m_model->busy();
    // With nothing selected the optional is empty and equals neither tab, so both rows are
    // unmarked.
    const std::optional<MeetingDetailTab> &selected = m_model->selectedContent();
    // The cast is unchecked and relies on the row's parent being its MeetingCopyContentRow.
    // Putting another widget between the two would make it undefined behaviour.
    static_cast<MeetingCopyContentRow *>(m_transcriptRow->parentWidget())
        ->setState(selected == MeetingDetailTab::transcript, busy);
    static_cast<MeetingCopyContentRow *>(m_minutesRow->parentWidget())
        ->setState(selected == MeetingDetailTab::minutes, busy);
    // True only in export mode with the transcript chosen, since the options box does not exist in
    // copy mode.
    const bool options = m_options && selected == MeetingDetailTab::transcript;
    if (m_options) {
        m_options->setVisible(options);
        m_timestamp->setValue(m_model->includeTimestamp());
        m_timestamp->setEnabledState(!busy);
        m_speaker->setValue(m_model->includeSpeaker());
        m_speaker->setEnabledState(!busy);
    }
    // The divider and the options box take turns between the two content rows. In copy mode the
    // divider is always the one shown.
    m_transcriptSeparator->setVisible(!options);
    if (m_formatRow) {
        m_formatRow->setUsable(!busy);
        m_formatValue->setText(MeetingCopyContentModel::formatLabel(m_model->format()));
        // The entries are rebuilt on each run so that the selected one follows the model's format.
        QList<NolkPopoverAction> actions;
        for (const QStringView format : MeetingCopyContentModel::kFormats) {
            NolkPopoverAction action;
            action.label = MeetingCopyContentModel::formatLabel(format);
            action.selected = m_model->format() == format;
            action.choiceRow = true;
            // The callback outlives this loop, so it owns a copy of the format's text instead of
            // the view.
            action.onSelected = [this, value = format.toString()] {
                if (m_model)
                    m_model->setFormat(value);
            };
            actions.append(action);
        }
        m_formatMenu->setActions(actions);
    }
    // Disabled only when idle with nothing to run. While busy with canRun() false, the panel's
    // flag is off, and the button itself is set to loading and not usable.
    m_panel->setPrimaryDisabled(!m_model->canRun() && !busy);
    if (NolkButton *button = m_panel->primaryButton()) {
        button->setLoading(busy);
        button->setUsable(m_model->canRun());
    }
}

QCoro::Task<> showMeetingCopyContentDialog(QWidget *context, MeetingCopyContentModel *model)
{
    // Guarded before the first wait, because the dialog may outlast the caller's hold on the
    // model.
    const QPointer<MeetingCopyContentModel> shared(model);
    const NolkDialogBuilder build
        = [shared](NolkDialogRoute &route) -> QWidget * { return new MeetingCopyContentDialog(route, shared); };
    QCoro::Task<std::optional<QVariant>> presenting
        = presentMeetingDetailDialog(context, build, NolkDesktopDialogWidth::compact, true);
    // The answer is dropped: the choice was already acted on through the model, and the caller
    // only learns that the dialog has ended.
    co_await std::move(presenting);
    DesktopKeyboardFocus::scheduleKeyboardStateSync();
}

} // namespace nolk
