/*
 * Lays out the record window and keeps it in step with the session. The constructor builds the
 * widgets once; after that the session's signals lead to refresh(), which reads the state anew and
 * updates the top bar, banners, main column, side slot and window title. A blocking state covers
 * this shell with a panel through a two-page stack, and the shell is then left as it was. User
 * input goes the other way, through handlers and spawned coroutines into the session. Transcript,
 * translation and side columns are mounted from outside, with a simple read-only list standing in
 * for the transcript until then.
 */
#include "app/pages/meeting/record/meeting_record_page.h"

#include "app/services/permissions/meeting_record_permissions.h"

#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/record/meeting_record_blocking_panel.h"
#include "app/pages/meeting/record/meeting_record_desktop_layout.h"
#include "app/pages/meeting/record/meeting_record_desktop_top_bar.h"
#include "app/pages/meeting/record/meeting_speaker_confirmation_bar.h"
#include "app/services/audio/capture/audio_input_device_monitor.h"
#include "app/services/audio/capture/audio_recorder_service.h"
#include "app/services/meeting/recording/meeting_speaker_rename_manager.h"
#include "app/services/meeting/translation/meeting_live_translation_controller.h"
#include "app/services/meeting/translation/meeting_translation_language_prefs.h"
#include "app/services/meeting/translation/realtime_interpret_controller.h"
#include "app/services/permissions/meeting_record_permissions.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_style_painter.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/desktop/nolk_desktop_window_facade.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtGui/QShortcut>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// A replaced view goes out of sight and out of the tab chain at once, not
// only when the event loop gets to deleting it.
void retireView(QWidget *view)
{
    if (!view)
        return;
    view->hide();
    view->deleteLater();
}

// File names are appended directly, so the slash at the end is needed.
const QString kRecordPageIconDir = u"assets/icons/nolk/"_s;

// A box that keeps one child filling it and a floating child at its bottom end.
class MeetingRecordContentBox final : public QWidget {
public:
    // The child is reparented to this box and placed by hand, without a layout, because the
    // floating child has to overlap it.
    void setFill(QWidget *fill)
    {
        m_fill = fill;
        fill->setParent(this);
        place();
    }
    void setFloating(QWidget *floating)
    {
        m_floating = floating;
        floating->setParent(this);
        floating->raise();
        place();
    }
    // Places both children again and may be called repeatedly. The floating child keeps its size
    // hint and sits at the end side: with a width of 800, a gutter of 24 and a child 48 wide, x is
    // 800 - 24 - 48 = 728 from left to right, and 24 from right to left. It is raised last so that
    // the fill cannot cover it.
    void place()
    {
        if (m_fill)
            m_fill->setGeometry(rect());
        if (!m_floating)
            return;
        const NolkSpaceMetrics space = nolkSpace(this);
        const QSize size = m_floating->sizeHint();
        const int end = nolkPx(space.pageGutter());
        const int bottom = nolkPx(space.pageGutter() - space.stackRelated());
        const int x = layoutDirection() == Qt::RightToLeft ? end : width() - end - size.width();
        m_floating->setGeometry(x, height() - bottom - size.height(), size.width(), size.height());
        m_floating->raise();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        place();
    }
    bool event(QEvent *event) override
    {
        // A LayoutRequest arrives when a child's size hint may have changed and a direction change
        // swaps the end side; neither comes with a resize, so resizeEvent() alone would miss them.
        if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::LayoutRequest)
            place();
        return QWidget::event(event);
    }

private:
    QPointer<QWidget> m_fill;
    QPointer<QWidget> m_floating;
};

// The box under the top bar: its bottom border.
class MeetingRecordTopBarBox final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Paints the lowest pixel row only. buildShell() adds one pixel to the bottom margin of
        // this box so that the top bar does not cover the line.
        painter.fillRect(QRect(0, height() - 1, width(), 1), nolk(this).borderDefault);
    }
};

// The idle placeholder's tile: the accent at 10 % under the microphone, dialog corners.
class MeetingRecordIdleTile final : public QWidget {
public:
    MeetingRecordIdleTile() { setObjectName(u"meeting-record-idle-tile"_s); }
    // Scales the accent's own alpha rather than replacing it: an opaque accent gives 0.10, one at
    // 0.5 gives 0.05. It is worked out at each paint, so a theme change needs no more than
    // update().
    QColor fill() const
    {
        QColor fill = nolk(this).actionAccent;
        fill.setAlphaF(fill.alphaF() * 0.10);
        return fill;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        nolkPaintRoundedBox(this, fill(), std::nullopt, nolkShape(this).overlayDialog());
    }
    bool event(QEvent *event) override
    {
        if (nolkIsThemeEvent(event))
            update();
        return QWidget::event(event);
    }
};

// The page's own canvas.
class MeetingRecordCanvas final : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), nolk(this).backgroundCanvas);
    }
};

// A banner's action: its label in the accent colour, dimmed while hovered or pressed.
class MeetingRecordBannerAction final : public NolkPressable {
public:
    MeetingRecordBannerAction(QString label, std::function<void()> onPressed)
        : m_label(std::move(label))
    {
        setSemanticLabel(m_label);
        setOnPressed(std::move(onPressed));
        setFocusPolicy(Qt::StrongFocus);
    }
    QSize sizeHint() const override
    {
        // Measured with the same style that paintControl() draws with; the two must stay together
        // or the label would no longer fit its box.
        const QSizeF size = NolkTextPainter::measure(m_label, style(), -1, 1);
        return {nolkPx(size.width()) + 2, nolkPx(size.height())};
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        // Pressed is tested before hovered, because a control under the pointer is usually both
        // while it is pressed.
        painter.setOpacity(pressed ? 0.68 : (hovered ? 0.88 : 1.0));
        NolkTextPainter::draw(painter, QRectF(rect()), m_label, style(), nolk(this).actionAccent,
                              Qt::AlignLeft | Qt::AlignVCenter, 1);
    }

private:
    NolkTextStyle style() const { return nolkType(this).uiLabel.withWeight(600).withColor(nolk(this).actionAccent); }
    QString m_label;
};

// The stand-in list's rows: each text in its own direction, aligned to the window's start.
class MeetingRecordStandInRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    // Separates the direction of the text from the side it is aligned to. The window's direction
    // must be read before option->direction is overwritten with the text's. AlignAbsolute stops
    // the style from mirroring the alignment for right-to-left rows: an Arabic line in a
    // left-to-right window reads from right to left but still starts at the left edge like its
    // neighbours.
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        const bool rtlWindow = option->direction == Qt::RightToLeft;
        option->displayAlignment = Qt::AlignAbsolute | Qt::AlignVCenter | (rtlWindow ? Qt::AlignRight : Qt::AlignLeft);
        option->direction = option->text.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight;
    }
};

// One banner to show. The action link appears only if both the label and the callback are set, so
// a missing handler leaves a plain banner and not a dead link.
struct MeetingRecordBannerSpec {
    QString text;
    NolkTone tone;
    QString icon;
    QString actionLabel;
    std::function<void()> action;
};

} // namespace

MeetingRecordTranscriptPlaceholder::MeetingRecordTranscriptPlaceholder(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(kKey.toString());
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    rebuild();
}

// Called on each refresh, often with nothing changed. Comparing first avoids tearing down and
// rebuilding the widgets every time, which would also restart the spinner.
void MeetingRecordTranscriptPlaceholder::setState(MeetingRecordPhase phase, const std::optional<QString> &statusText)
{
    if (m_built && phase == m_phase && statusText == m_statusText)
        return;
    m_phase = phase;
    m_statusText = statusText;
    rebuild();
}

QString MeetingRecordTranscriptPlaceholder::shownText() const
{
    return m_shown;
}

// Empties the column and fills it for the current phase, between two stretches that centre the
// content vertically. m_shown records the main text for shownText() and has to be set in each
// branch, along with the object name on its label.
void MeetingRecordTranscriptPlaceholder::rebuild()
{
    m_built = true;
    while (QLayoutItem *item = m_column->takeAt(0)) {
        // Spacers and stretches are layout items without a widget; item->widget() is null for them
        // and deleting null does nothing. takeAt() hands over the item itself, so that is deleted
        // as well.
        delete item->widget();
        delete item;
    }
    const S texts = S::current();
    const NolkSpaceMetrics space = nolkSpace(this);
    const NolkColors colors = nolk(this);
    m_column->addStretch(1);
    const auto addText = [this](const QString &text, NolkTextVariant variant) {
        auto *label = new NolkText(text, variant, NolkTextTone::secondary, NolkTextWeight::regular);
        label->setTextAlign(Qt::AlignHCenter);
        m_column->addWidget(label);
        return label;
    };
    switch (m_phase) {
    case MeetingRecordPhase::idle: {
        auto *tile = new MeetingRecordIdleTile;
        const int edge = nolkPx(nolkGeometry(this).navigationShell());
        tile->setFixedSize(edge, edge);
        auto *mic = new NolkIcon(kRecordPageIconDir + u"mic.svg"_s);
        mic->setIconSize(36);
        mic->setColor(colors.actionAccent);
        auto *centerLayout = new QHBoxLayout(tile);
        centerLayout->setContentsMargins(0, 0, 0, 0);
        centerLayout->addWidget(mic, 0, Qt::AlignCenter);
        m_column->addWidget(tile, 0, Qt::AlignHCenter);
        m_column->addSpacing(nolkPx(space.pageGutter()));
        NolkText *title = addText(texts.meetingRecordPreparing(), NolkTextVariant::bodyLarge);
        title->setObjectName(kTextKey.toString());
        m_column->addSpacing(nolkPx(space.stackRelated()));
        QColor faint = colors.textSecondary;
        faint.setAlphaF(faint.alphaF() * 0.6);
        addText(texts.meetingRecordPreparingHint(), NolkTextVariant::caption)->setColor(faint);
        m_shown = texts.meetingRecordPreparing();
        break;
    }
    case MeetingRecordPhase::connecting: {
        auto *spinner = new NolkSpinner;
        spinner->setColor(colors.actionAccent);
        m_column->addWidget(spinner, 0, Qt::AlignHCenter);
        m_column->addSpacing(nolkPx(space.insetCard()));
        // Both a missing and an empty status fall back to the general connecting text, so the
        // spinner never stands without words.
        const QString status = m_statusText.value_or(QString());
        m_shown = status.isEmpty() ? texts.meetingRecordConnecting() : status;
        addText(m_shown, NolkTextVariant::body)->setObjectName(kTextKey.toString());
        break;
    }
    case MeetingRecordPhase::recording:
        m_shown = texts.meetingRecordListening();
        addText(m_shown, NolkTextVariant::body)->setObjectName(kTextKey.toString());
        break;
    case MeetingRecordPhase::paused:
        m_shown = texts.meetingRecordingPausedTitle();
        addText(m_shown, NolkTextVariant::body)->setObjectName(kTextKey.toString());
        break;
    }
    m_column->addStretch(1);
}

// params.session must not be null, as it is dereferenced at once, and it must outlive the page,
// which keeps a reference. It is read from m_params because params has already been moved from.
MeetingRecordPage::MeetingRecordPage(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
    , m_session(*m_params.session)
{
    setObjectName(kKey.toString());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget;
    layout->addWidget(m_stack);
    m_shell = buildShell();
    m_stack->addWidget(m_shell);
    m_blockingHost = new MeetingRecordCanvas;
    auto *blockingLayout = new QVBoxLayout(m_blockingHost);
    blockingLayout->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_blockingHost);

    // The signals are connected only after the shell is built, since the slots use its widgets
    // without checking them. New transcript rows and resets refresh just the main column, the part
    // that depends on the rows.
    connect(&m_session, &MeetingRecordPageState::changed, this, &MeetingRecordPage::refresh);
    connect(&m_session.transcriptModel(), &QAbstractItemModel::rowsInserted, this,
            &MeetingRecordPage::refreshMainColumn);
    connect(&m_session.transcriptModel(), &QAbstractItemModel::modelReset, this, &MeetingRecordPage::refreshMainColumn);
    connect(&m_session, &MeetingRecordPageState::scrollToEndRequested, this, [this](bool transcript, bool) {
        if (transcript && m_standInList)
            m_standInList->scrollToBottom();
    });
    connect(&m_session.speakerRename(), &MeetingSpeakerRenameManager::changed, this, &MeetingRecordPage::refresh);
    if (m_params.recorder)
        connect(m_params.recorder, &AudioRecorderService::desktopCaptureHealthChanged, this,
                &MeetingRecordPage::refresh);

    // Space pauses and resumes unless a text field has the focus (it takes the key first).
    auto *space = new QShortcut(QKeySequence(Qt::Key_Space), this);
    // Limits the key to moments when the focus is in the page or one of its children, so Space in
    // another window of the program does not pause the recording.
    space->setContext(Qt::WidgetWithChildrenShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        const MeetingRecordPhase phase = m_session.phase();
        // The shortcut calls the session directly, past the top bar's buttons, so it needs its own
        // tests. It does nothing under a blocking panel, while a stop is being finalised, or
        // before recording has begun.
        if (m_session.blockingKind() || m_session.finalizing())
            return;
        if (phase == MeetingRecordPhase::recording || phase == MeetingRecordPhase::paused)
            onPauseOrResume();
    });
    refresh();
}

MeetingRecordPage::~MeetingRecordPage() = default;

// Stacks the top bar, banners, tab row and grid from top to bottom; only the grid stretches, so it
// takes the remaining height. Most texts and states set here are provisional, and the refresh() at
// the end of the constructor fills them from the session.
QWidget *MeetingRecordPage::buildShell()
{
    auto *shell = new MeetingRecordCanvas;
    shell->setObjectName(kShellKey.toString());
    const NolkSpaceMetrics space = nolkSpace(this);
    const int section = nolkPx(space.sectionDefault());
    auto *column = new QVBoxLayout(shell);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *topBox = new MeetingRecordTopBarBox;
    auto *topLayout = new QVBoxLayout(topBox);
    const int control = nolkPx(space.insetControl());
    topLayout->setContentsMargins(section, control, section, control + 1);
    m_topBar = new MeetingRecordDesktopTopBar;
    topLayout->addWidget(m_topBar);
    column->addWidget(topBox);

    m_banners = new QWidget;
    m_banners->setObjectName(kBannersKey.toString());
    auto *bannerLayout = new QVBoxLayout(m_banners);
    bannerLayout->setContentsMargins(section, nolkPx(space.stackRelated()), section, 0);
    bannerLayout->setSpacing(nolkPx(space.stackRelated()));
    // Starts hidden, which matches the empty m_bannerSignature: as long as there is nothing to
    // show, refreshBanners() returns early and never touches this box.
    m_banners->hide();
    column->addWidget(m_banners);

    m_tabs = new QWidget;
    m_tabs->setObjectName(kTabsKey.toString());
    auto *tabLayout = new QHBoxLayout(m_tabs);
    const int related = nolkPx(space.stackRelated());
    tabLayout->setContentsMargins(section, related, section, related);
    // A click only reports the tab to the session. The shown content follows when the session
    // signals a change and refreshMainColumn() runs, so the session stays the one source of the
    // chosen tab.
    auto *segments = new NolkSegmentedControl<MeetingArtifactTab>({
        .value = m_session.artifactTab(),
        .options = {MeetingArtifactTab::transcript, MeetingArtifactTab::translation},
        .onChanged = [this](const MeetingArtifactTab &tab) { m_session.setArtifactTab(tab); },
        .labelOf =
            [](const MeetingArtifactTab &tab) {
                const S s = S::current();
                return tab == MeetingArtifactTab::transcript ? s.meetingArtifactTranscript()
                                                             : s.meetingArtifactTranslation();
            },
        .enabledOf = {},
        .leadingOf = {},
        .size = NolkSegmentedSize::compact,
    });
    segments->setObjectName(u"meeting-record-tab-control"_s);
    m_tabControl = segments;
    m_shownTab = m_session.artifactTab();
    tabLayout->addWidget(segments);
    tabLayout->addStretch(1);
    m_languageButton = new NolkButton(QString());
    m_languageButton->setObjectName(kLanguageButtonKey.toString());
    m_languageButton->setVariant(NolkButtonVariant::ghost);
    m_languageButton->setSize(NolkControlSize::xs);
    m_languageButton->setWeight(NolkTextWeight::semibold);
    m_languageButton->setLeadingIcon(kRecordPageIconDir + u"globe.svg"_s);
    m_languageButton->setFocusPolicy(Qt::StrongFocus);
    m_languageButton->setOnPressed([this] {
        spawn(u"MeetingRecordPage", u"onOpenTranslationLanguageDialog"_s, m_session.onOpenTranslationLanguageDialog());
    });
    tabLayout->addWidget(m_languageButton);
    column->addWidget(m_tabs);

    m_grid = new MeetingRecordDesktopGrid;
    // buildMainColumn() creates m_speakerDivider, so this must come before the divider is given to
    // the grid below. The extension there is the difference of two insets: with a section gap of
    // 24 and a card inset of 16, the line runs 8 further.
    m_grid->setMainView(buildMainColumn());
    // A window resize moves the side slot: the floating panel goes with it.
    connect(m_grid, &MeetingRecordDesktopGrid::laidOut, this, &MeetingRecordPage::placeSideOverlay);
    // The speaker bar's divider runs on to the window's start edge.
    m_grid->setMainDividerExtension(m_speakerDivider, space.sectionDefault() - space.insetCard());
    column->addWidget(m_grid, 1);
    return shell;
}

// Builds, from top to bottom, the content with the floating mark button, the entry reminder and
// the speaker bar. The content is a stack whose first page is the transcript slot; a translation
// column joins it later as another page.
QWidget *MeetingRecordPage::buildMainColumn()
{
    const NolkSpaceMetrics space = nolkSpace(this);
    m_mainColumn = new QWidget;
    m_mainColumn->setObjectName(u"meeting-record-main-column"_s);
    auto *column = new QVBoxLayout(m_mainColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *content = new MeetingRecordContentBox;
    m_contentBox = content;
    m_mainStack = new QStackedWidget;
    m_transcriptSlot = new QWidget;
    auto *slotLayout = new QVBoxLayout(m_transcriptSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    // The read-only stand-in until the transcript column is mounted.
    m_standIn = new QStackedWidget;
    m_placeholder = new MeetingRecordTranscriptPlaceholder;
    m_standIn->addWidget(m_placeholder);
    m_standInList = new QListView;
    m_standInList->setObjectName(kTranscriptStandInKey.toString());
    // The view does not own its model: the rows stay with the session, and a transcript column
    // mounted later can go on using them after this list is gone.
    m_standInList->setModel(&m_session.transcriptModel());
    m_standInList->setWordWrap(true);
    m_standInList->setUniformItemSizes(false);
    m_standInList->setFrameShape(QFrame::NoFrame);
    m_standInList->setSelectionMode(QAbstractItemView::NoSelection);
    m_standInList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_standInList->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_standInList->setSpacing(nolkPx(space.inlineTight()));
    m_standInList->setAccessibleName(S::current().meetingArtifactTranscript());
    // A view does not take ownership of its delegate either, so the list is given as the parent to
    // have the delegate deleted with it.
    m_standInList->setItemDelegate(new MeetingRecordStandInRowDelegate(m_standInList));
    applyStandInLook();
    // The text starts on the column grid; the scroll bar runs in the end padding.
    m_standInBox = new QWidget;
    auto *listLayout = new QVBoxLayout(m_standInBox);
    listLayout->setContentsMargins(nolkPx(space.insetCard()), 0, 0, 0);
    listLayout->addWidget(m_standInList);
    m_standIn->addWidget(m_standInBox);
    slotLayout->addWidget(m_standIn);
    m_mainStack->addWidget(m_transcriptSlot);
    content->setFill(m_mainStack);

    m_mark = new NolkIconButton(kRecordPageIconDir + u"flag.svg"_s, S::current().meetingMarkMoment());
    m_mark->setObjectName(kMarkKey.toString());
    m_mark->setSize(NolkControlSize::lg);
    m_mark->setToolTip(S::current().meetingMarkMoment());
    m_mark->setFocusPolicy(Qt::StrongFocus);
    auto *markSurface = new NolkSurface(NolkSurfaceVariant::elevated, m_mark);
    markSurface->setPadding(QMargins(0, 0, 0, 0));
    // Half the control's height as the radius rounds the ends fully: a square button 40 high gets
    // a radius of 20 and looks like a circle.
    markSurface->setBorderRadius(nolkControlHeight(NolkControlSize::lg) / 2);
    markSurface->setFillRole(&NolkColors::backgroundSurface);
    m_markBox = markSurface;
    content->setFloating(m_markBox);
    column->addWidget(content, 1);

    auto *reminder = new QWidget;
    auto *reminderLayout = new QHBoxLayout(reminder);
    const int card = nolkPx(space.insetCard());
    reminderLayout->setContentsMargins(card, nolkPx(space.stackRelated()), card, 0);
    m_reminder = reminder;
    m_reminder->hide();
    column->addWidget(m_reminder);

    m_speakerBox = new QWidget;
    auto *speakerLayout = new QVBoxLayout(m_speakerBox);
    speakerLayout->setContentsMargins(0, nolkPx(space.stackRelated()), 0, 0);
    speakerLayout->setSpacing(0);
    m_speakerDivider = new NolkDivider(Qt::Horizontal, nolk(this).borderDefault);
    speakerLayout->addWidget(m_speakerDivider);
    auto *barBox = new QWidget;
    auto *barLayout = new QVBoxLayout(barBox);
    barLayout->setContentsMargins(card, card, nolkPx(space.sectionDefault()), card);
    // Points into the session, and the callbacks below keep it. This rests on the session
    // outliving the page, as the page's own reference does.
    MeetingSpeakerRenameManager *rename = &m_session.speakerRename();
    m_speakerBar = new MeetingSpeakerConfirmationBar({
        .candidates = rename->candidates(),
        .onCandidate =
            [rename](const MeetingSpeakerCandidate &candidate) {
                spawn(u"MeetingRecordPage", u"applyCandidateToLastSegment"_s,
                      rename->applyCandidateToLastSegment(candidate));
            },
        .onManualName =
            [rename](const QString &name) {
                spawn(u"MeetingRecordPage", u"applyManualNameToLastSegment"_s,
                      rename->applyManualNameToLastSegment(name));
            },
    });
    barLayout->addWidget(m_speakerBar);
    speakerLayout->addWidget(barBox);
    column->addWidget(m_speakerBox);
    return m_mainColumn;
}

// Style sheets hold fixed colours and sizes, so event() calls this again when the theme changes.
// The padding at the end keeps the text clear of the gutter while the scroll bar stays at the
// edge.
void MeetingRecordPage::applyStandInLook()
{
    // Null once a real transcript column has been mounted; theme events still arrive after that.
    if (!m_standInList)
        return;
    const NolkColors colors = nolk(this);
    m_standInList->setStyleSheet(
        u"QListView { background: transparent; color: %1; } QListView::item { padding-right: %2px; }"_s.arg(
            colors.textPrimary.name(QColor::HexArgb), QString::number(nolkPx(nolkSpace(this).pageGutter()))));
}

bool MeetingRecordPage::event(QEvent *event)
{
    if (nolkIsThemeEvent(event) || event->type() == QEvent::Polish)
        applyStandInLook();
    // The banners and the blocking panel are rebuilt only when their remembered state differs, and
    // a change of language alone does not alter the blocking kind. Forgetting that state forces
    // new texts. The refresh is queued so that it runs after this event has been dealt with.
    if (event->type() == QEvent::LanguageChange) {
        m_bannerSignature.clear();
        m_blockingShown.reset();
        QMetaObject::invokeMethod(this, &MeetingRecordPage::refresh, Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

bool MeetingRecordPage::isShellShown() const
{
    return m_stack->currentWidget() == m_shell;
}

QList<QWidget *> MeetingRecordPage::banners() const
{
    // Takes direct children only, so a banner's own labels and action link are not counted as
    // banners.
    return m_banners->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

// Safe to repeat, as the steps read the session afresh and the costly ones compare before they
// rebuild. The blocking state goes first, since it decides which page is in front; while it lasts
// the hidden shell is skipped, and the title is still updated.
void MeetingRecordPage::refresh()
{
    refreshBlocking();
    if (m_session.blockingKind()) {
        refreshWindowTitle();
        return;
    }
    refreshTopBar();
    refreshBanners();
    refreshMainColumn();
    refreshSide();
    refreshWindowTitle();
}

// Either sign is enough: the recorder says outright that system audio is unavailable, or its
// capture health lists that track as missing. Without a recorder nothing is known and no warning
// is raised. The top bar and the banners both ask here, so they cannot disagree.
bool MeetingRecordPage::systemAudioUnavailable() const
{
    if (!m_params.recorder)
        return false;
    return m_params.recorder->isDesktopSystemAudioUnavailable()
        || m_params.recorder->desktopCaptureHealth().isMissing(DesktopCaptureTrack::systemAudio);
}

void MeetingRecordPage::onPauseOrResume()
{
    spawn(u"MeetingRecordPage", u"onPauseOrResume"_s, m_session.onPauseOrResume());
}

// Ends according to how far the session has come. Before recording has started there is nothing to
// confirm, so the page leaves at once with 0 for needSave. When recording or paused it asks
// through confirmStop. A stop that is already being finalised must not be started again.
void MeetingRecordPage::onEnd()
{
    if (m_session.finalizing())
        return;
    const MeetingRecordPhase phase = m_session.phase();
    if (phase == MeetingRecordPhase::idle || phase == MeetingRecordPhase::connecting) {
        if (m_params.handlers.leave)
            m_params.handlers.leave(0);
        return;
    }
    if (m_params.handlers.confirmStop)
        m_params.handlers.confirmStop();
}

// Under a blocking panel, going back is swallowed, except for the handoff kind; the other kinds
// have to be answered with the panel's buttons. With no blocking state the request is passed on.
void MeetingRecordPage::handleBackRequest()
{
    const std::optional<MeetingRecordBlockingKind> kind = m_session.blockingKind();
    if (kind && kind != MeetingRecordBlockingKind::handoff)
        return;
    if (m_params.handlers.handleBack)
        m_params.handlers.handleBack();
}

// Fills a fresh model on each call instead of changing the old one, so no value of an earlier
// phase can linger. The bar gets plain values and callbacks and needs no knowledge of the session.
void MeetingRecordPage::refreshTopBar()
{
    const MeetingRecordPhase phase = m_session.phase();
    const bool active = phase == MeetingRecordPhase::recording || phase == MeetingRecordPhase::paused;
    MeetingRecordTopBarModel model;
    model.elapsedText = m_session.durationText();
    model.voiceLevels = m_session.voiceLevels();
    model.isRecording = phase == MeetingRecordPhase::recording;
    model.isPaused = phase == MeetingRecordPhase::paused;
    model.busy = m_session.finalizing();
    model.onPauseOrResume = [this] { onPauseOrResume(); };
    model.onStop = [this] { onEnd(); };
    model.scheduleTitle = m_params.scheduleTitle;
    // While connecting, the placeholder in the content area already shows the status text, so it
    // is left out here to avoid saying it twice.
    model.statusLine = phase == MeetingRecordPhase::connecting ? std::nullopt : m_session.statusText();
    model.startTimeText = m_session.recordingStartedAtText();
    model.inputDevices = m_session.knownInputDevices();
    model.currentDevice = m_session.selectedInputDevice();
    // Before the user has picked a device the session has none selected; the recorder's resolved
    // device then tells the user what is really in use.
    if (!model.currentDevice && m_params.recorder)
        model.currentDevice = m_params.recorder->resolvedInputDevice();
    model.onSelectMic = [this] { spawn(u"MeetingRecordPage", u"onSelectMicInput"_s, m_session.onSelectMicInput()); };
    model.micSwitching = m_session.micSwitchInProgress();
    model.microphoneAvailable = !m_session.micUnavailable();
    model.showSystemAudioIndicator = active;
    model.systemAudioAvailable = !systemAudioUnavailable();
    m_topBar->setModel(std::move(model));
}

// Collects the banners that apply, then rebuilds the row only if the set differs from the one
// shown. At most five appear at once, one from each group: device notice, system audio,
// microphone, storage and realtime connection. Within a group the order of the tests is the
// priority.
void MeetingRecordPage::refreshBanners()
{
    const S texts = S::current();
    QList<MeetingRecordBannerSpec> specs;
    const QString switched = m_session.micSwitchedBannerText().value_or(QString());
    const QString reappeared = m_session.micReappearedBannerText().value_or(QString());
    // A switch to another microphone outranks the return of an earlier one. If both texts are set,
    // only the switch is shown, as a warning; the return alone is shown as a success.
    const QString deviceNotice = switched.isEmpty() ? reappeared : switched;
    if (!deviceNotice.isEmpty()) {
        const bool restored = switched.isEmpty();
        specs.append({deviceNotice,
                      restored ? NolkTone::success : NolkTone::warning,
                      restored ? u"check.svg"_s : u"mic.svg"_s,
                      QString(),
                      {}});
    }
    if (systemAudioUnavailable())
        specs.append({texts.meetingSystemAudioUnavailableBanner(), NolkTone::warning, u"speak-mute.svg"_s,
                      texts.meetingPermissionOpenSettings(), m_params.handlers.openSystemAudioSettings});
    // Low volume is tested only when the microphone is there, since a missing one would be silent
    // anyway and the advice would mislead.
    if (m_session.micUnavailable())
        specs.append({texts.meetingMicUnavailableBanner(), NolkTone::warning, u"mic.svg"_s, QString(), {}});
    else if (m_session.lowVolumeActive())
        specs.append({texts.meetingLowVolumeBanner(), NolkTone::warning, u"mic.svg"_s, QString(), {}});
    if (m_session.storageAlert() == MeetingLocalStorageAlert::warning)
        specs.append({texts.meetingStorageWarningBanner(), NolkTone::warning, u"warning.svg"_s, QString(), {}});
    else if (m_session.storageAlert() == MeetingLocalStorageAlert::unknown)
        specs.append({texts.meetingStorageUnknownBanner(), NolkTone::warning, u"warning.svg"_s, QString(), {}});
    // One connection banner at most, the most specific cause first. If the session is offline and
    // speech recognition is degraded as well, only the offline banner appears. The first three
    // cases offer a retry; the last two have none.
    if (m_session.realtimeOffline() && m_session.realtimeRetryFailed())
        specs.append({texts.meetingRealtimeRetryFailedBanner(), NolkTone::warning, u"wifi-off.svg"_s,
                      texts.meetingRetry(), m_params.handlers.realtimeBannerRetry});
    else if (m_session.realtimeOffline())
        specs.append({texts.meetingNetworkDisconnectedBanner(), NolkTone::warning, u"wifi-off.svg"_s,
                      texts.meetingRetry(), m_params.handlers.realtimeBannerRetry});
    else if (m_session.realtimeServiceUnavailable())
        specs.append({texts.meetingRealtimeServiceUnavailableBanner(), NolkTone::warning, u"wifi-off.svg"_s,
                      texts.meetingRetry(), m_params.handlers.realtimeBannerRetry});
    else if (m_session.asrDegraded())
        specs.append(
            {texts.meetingRealtimeServiceUnavailableBanner(), NolkTone::warning, u"wifi-off.svg"_s, QString(), {}});
    else if (m_session.interpretErrorShown() && m_session.realtimeInterpret().isEnabled())
        specs.append(
            {texts.meetingRealtimeServiceUnavailableBanner(), NolkTone::warning, u"warning.svg"_s, QString(), {}});

    // Refreshes come with each session change, so rebuilding each time would make banners flicker
    // and take the focus from an action link. Text, icon and tone identify a banner here. The
    // action is not compared, so a new kind of banner that differs only in its action needs it
    // added to the signature.
    QStringList signature;
    for (const MeetingRecordBannerSpec &spec : specs)
        signature.append(spec.text + u'|' + spec.icon + u'|' + QString::number(int(spec.tone)));
    if (signature == m_bannerSignature)
        return;
    m_bannerSignature = signature;
    auto *layout = static_cast<QVBoxLayout *>(m_banners->layout());
    // The old banners are deleted at once rather than retired, so banners() does not count them
    // next to the new ones.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int index = 0;
    for (const MeetingRecordBannerSpec &spec : specs) {
        QWidget *action = nullptr;
        if (!spec.actionLabel.isEmpty() && spec.action)
            action = new MeetingRecordBannerAction(spec.actionLabel, spec.action);
        auto *banner
            = new NolkBanner(spec.text, spec.tone, std::nullopt, kRecordPageIconDir + spec.icon, action, m_banners);
        banner->setObjectName(u"meeting-record-banner-"_s + QString::number(index++));
        layout->addWidget(banner);
    }
    m_banners->setVisible(!specs.isEmpty());
}

// Brings the shell or the blocking panel to the front. A panel is kept as long as kind and message
// stay the same, which preserves its focus and loading state across refreshes; otherwise it is
// replaced by a new one.
void MeetingRecordPage::refreshBlocking()
{
    const std::optional<MeetingRecordBlockingKind> kind = m_session.blockingKind();
    if (!kind) {
        retireView(m_blocking);
        m_blocking = nullptr;
        m_blockingShown.reset();
        m_stack->setCurrentWidget(m_shell);
        return;
    }
    std::optional<QString> message = m_session.blockingMessageOverride();
    // Takes a copy of the message, which is compared now and stored after the build; the original
    // is moved into the panel's parameters further down.
    const std::pair<MeetingRecordBlockingKind, std::optional<QString>> shown {*kind, message};
    if (m_blocking && m_blockingShown == shown) {
        m_stack->setCurrentWidget(m_blockingHost);
        return;
    }
    retireView(m_blocking);
    MeetingRecordBlockingPanel::Params params;
    params.kind = *kind;
    params.onPrimary = m_params.handlers.blockingPrimary;
    params.onSecondary = m_params.handlers.blockingSecondary;
    // While finalising, the primary button shows progress and cannot be pressed, so the work is
    // not started a second time.
    params.primaryLoading = *kind == MeetingRecordBlockingKind::finalizing;
    params.primaryEnabled = *kind != MeetingRecordBlockingKind::finalizing;
    params.message = std::move(message);
    m_blocking = new MeetingRecordBlockingPanel(std::move(params));
    m_blockingHost->layout()->addWidget(m_blocking);
    m_blockingShown = shown;
    m_stack->setCurrentWidget(m_blockingHost);
    // The keyboard lands on the panel's first working button; the shell's
    // focused control has just gone out of sight.
    for (NolkButton *button : {m_blocking->primaryButton(), m_blocking->secondaryButton()}) {
        if (button && button->isInteractive()) {
            button->setFocus(Qt::OtherFocusReason);
            break;
        }
    }
}

void MeetingRecordPage::refreshMainColumn()
{
    // Needed although refresh() makes the same test, because the transcript model's signals call
    // this method directly.
    if (m_session.blockingKind())
        return;
    const bool onTranslation = m_session.artifactTab() == MeetingArtifactTab::translation;
    // m_shownTab is what the control displays. It is written only on a difference, so a change
    // made by the session reaches the control and a plain refresh does not disturb it.
    if (m_shownTab != m_session.artifactTab()) {
        m_shownTab = m_session.artifactTab();
        m_tabControl->setValue(m_shownTab);
    }
    m_languageButton->setLabel(meetingTranslationDirectionLabel(S::current(), m_session.liveTranslation().target()));
    m_languageButton->setVisible(onTranslation);
    // The translation tab can be chosen before its column has been mounted; the transcript slot
    // then stays in view instead of an empty page.
    if (onTranslation && m_translationColumn)
        m_mainStack->setCurrentWidget(m_translationColumn);
    else
        m_mainStack->setCurrentWidget(m_transcriptSlot);
    // Placeholders given out by makeColumnPlaceholder() belong to the mounted columns. One that
    // was destroyed with its column leaves a null entry, which is skipped.
    for (const QPointer<MeetingRecordTranscriptPlaceholder> &placeholder : std::as_const(m_columnPlaceholders))
        if (placeholder)
            placeholder->setState(m_session.phase(), m_session.statusText());
    if (m_standIn) {
        m_placeholder->setState(m_session.phase(), m_session.statusText());
        const bool hasRows = m_session.transcriptModel().rowCount() > 0;
        m_standIn->setCurrentWidget(hasRows ? m_standInBox : static_cast<QWidget *>(m_placeholder));
    }
    const bool onTranscript = !onTranslation;
    const bool markEnabled = m_session.phase() == MeetingRecordPhase::recording && !m_session.finalizing();
    m_markBox->setVisible(onTranscript);
    const MeetingTranscriptModel &model = m_session.transcriptModel();
    bool lastIsMark = false;
    // Walks back from the end to the last real segment, since the model also holds rows of other
    // kinds. With the rows segment, marked segment, other, it skips row 2, reads row 1 and finds
    // the mark. If there is no segment at all, the button stays unselected.
    for (int row = model.rowCount() - 1; row >= 0; --row) {
        const QModelIndex index = model.index(row);
        if (index.data(MeetingTranscriptModel::RowKindRole).toInt() != int(MeetingTranscriptModel::RowKind::Segment))
            continue;
        lastIsMark = index.data(MeetingTranscriptModel::MarkRole).toBool();
        break;
    }
    m_mark->setSelected(lastIsMark && !m_session.markPending());
    // The button stays visible but loses its handler when a mark makes no sense: when not
    // recording, while finalising, or while an earlier mark is still pending.
    m_mark->setOnPressed(markEnabled && !m_session.markPending()
                             ? std::function<void()>([this] { m_session.onMarkTap(); })
                             : std::function<void()>());
    const bool showReminder = onTranscript && m_session.entryReminderVisible();
    // The search for an existing toast means it is made once; later the surrounding box is just
    // shown and hidden.
    if (showReminder && !m_reminder->findChild<NolkToast *>()) {
        // Made when first shown, so that it takes the window's theme.
        auto *toast = new NolkToast({.message = S::current().meetingRecordEntryReminder(),
                                     .tone = std::nullopt,
                                     .iconAsset = {},
                                     .actionLabel = {},
                                     .onAction = {}});
        toast->setObjectName(kEntryReminderKey.toString());
        static_cast<QHBoxLayout *>(m_reminder->layout())->addWidget(toast, 0, Qt::AlignHCenter);
    }
    m_reminder->setVisible(showReminder);
    m_speakerBox->setVisible(onTranscript);
    m_speakerBar->setCandidates(m_session.speakerRename().candidates());
    // The mark button has no layout to position it, so its place is worked out again after its box
    // may have been shown or changed.
    static_cast<MeetingRecordContentBox *>(m_contentBox)->place();
}

// The side column belongs to the transcript tab only; on the translation tab the slot is emptied
// and the column hidden, but it stays in m_sideColumn to be put back later.
void MeetingRecordPage::refreshSide()
{
    const bool onTranslation = m_session.artifactTab() == MeetingArtifactTab::translation;
    QWidget *side = onTranslation ? nullptr : m_sideColumn.data();
    if (m_grid->sideView() != side || (side && m_sideOverlay)) {
        if (m_sideColumn && !side)
            m_sideColumn->hide();
        m_grid->setSideView(side, m_sideIsInterpretColumn);
    }
    if (m_sideOverlay) {
        m_sideOverlay->setVisible(side != nullptr);
        if (side) {
            m_sideOverlay->setParent(m_grid);
            placeSideOverlay();
        }
    }
}

// Also runs whenever the grid has been laid out. The slot's rectangle is in the grid's
// coordinates, so it is meaningful only while the overlay is a child of the grid; a hidden overlay
// needs no place.
void MeetingRecordPage::placeSideOverlay()
{
    if (!m_sideOverlay || m_sideOverlay->parentWidget() != m_grid || m_sideOverlay->isHidden())
        return;
    m_sideOverlay->setGeometry(m_grid->sideSlotRect());
    m_sideOverlay->raise();
}

// Remembers the last title, so frequent refreshes do not set it again and again. A page that is
// its own window skips the Qt call. The facade gets a copy of its own, because the spawned call
// may go on after this method has returned.
void MeetingRecordPage::refreshWindowTitle()
{
    const QString title = m_session.windowTitle();
    if (title == m_windowTitle)
        return;
    m_windowTitle = title;
    if (QWidget *top = window(); top && top != this)
        top->setWindowTitle(title);
    if (isVisible())
        spawn(u"MeetingRecordPage", u"setCurrentWindowTitle"_s,
              NolkDesktopWindowFacade::setCurrentWindowTitle(QString(title)));
}

void MeetingRecordPage::setTranscriptColumn(QWidget *column)
{
    if (!column)
        return;
    auto *layout = m_transcriptSlot->layout();
    if (m_standIn) {
        layout->removeWidget(m_standIn);
        retireView(m_standIn);
        m_standIn = nullptr;
        m_standInList = nullptr;
        m_standInBox = nullptr;
        m_placeholder = nullptr;
    }
    layout->addWidget(column);
    refresh();
}

MeetingRecordTranscriptPlaceholder *MeetingRecordPage::makeColumnPlaceholder()
{
    auto *placeholder = new MeetingRecordTranscriptPlaceholder;
    placeholder->setState(m_session.phase(), m_session.statusText());
    m_columnPlaceholders.append(placeholder);
    return placeholder;
}

// The page takes over the column and retires the previous one, so the argument must not be the
// column already mounted. Null removes it, and the translation tab falls back to the transcript
// slot.
void MeetingRecordPage::setTranslationColumn(QWidget *column)
{
    retireView(m_translationColumn);
    m_translationColumn = column;
    if (column)
        m_mainStack->addWidget(column);
    refresh();
}

// Unlike a replaced translation column, the old side column is only taken out of the grid and
// hidden, not deleted, so its owner can mount it again. Passing the same column with another
// isInterpretColumn goes on to refresh() without this step.
void MeetingRecordPage::setSideColumn(QWidget *column, bool isInterpretColumn)
{
    if (m_sideColumn == column && m_sideIsInterpretColumn == isInterpretColumn)
        return;
    if (m_sideColumn && m_sideColumn != column) {
        m_grid->setSideView(nullptr, false);
        m_sideColumn->hide();
    }
    m_sideColumn = column;
    m_sideIsInterpretColumn = isInterpretColumn;
    refresh();
}

// The previous overlay is hidden but not deleted; it stays with whoever made it. Null takes the
// overlay away.
void MeetingRecordPage::setFloatingSideOverlay(QWidget *overlay)
{
    if (m_sideOverlay == overlay)
        return;
    if (m_sideOverlay && m_sideOverlay != overlay)
        m_sideOverlay->hide();
    m_sideOverlay = overlay;
    refresh();
}

// Binds the page's handlers to a session. The callbacks may be called after the session has been
// destroyed, so they hold a guarded pointer and then do nothing. The waiting calls are spawned, as
// a handler cannot wait. leave is passed through unchanged: the caller must see to the lifetime of
// whatever it captures.
MeetingRecordPageHandlers meetingRecordSessionHandlers(MeetingRecordPageState &page,
                                                       std::function<void(int needSave)> leave)
{
    const QPointer<MeetingRecordPageState> session(&page);
    MeetingRecordPageHandlers handlers;
    handlers.confirmStop = [session] {
        if (session)
            spawn(u"MeetingRecordPage", u"confirmStop"_s, session->confirmStop());
    };
    handlers.leave = std::move(leave);
    handlers.handleBack = [session] {
        if (session)
            session->handleBack();
    };
    handlers.blockingPrimary = [session] {
        if (session)
            spawn(u"MeetingRecordPage", u"onBlockingPrimary"_s, session->onBlockingPrimary());
    };
    handlers.blockingSecondary = [session] {
        if (session)
            spawn(u"MeetingRecordPage", u"onBlockingSecondary"_s, session->onBlockingSecondary());
    };
    handlers.realtimeBannerRetry = [session] {
        if (session)
            spawn(u"MeetingRecordPage", u"onRealtimeBannerRetry"_s, session->onRealtimeBannerRetry());
    };
    // Needs no session, so it works without the guard the others have.
    handlers.openSystemAudioSettings = [] {
        spawn(u"MeetingRecordPage", u"openSystemAudioSettings"_s, MeetingRecordPermissions::openSystemAudioSettings());
    };
    return handlers;
}

} // namespace nolk
