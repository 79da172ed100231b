/*
 * Shows a meeting's translation, swapping one body widget between a pick list of target languages,
 * a loading spinner and a bilingual list, according to the controller's state. Controller signals
 * do no drawing themselves: they mark what changed and start a short single-shot timer, and
 * flush() then reads the controller again, updates header and banner, and either replaces the body
 * or refreshes the rows concerned. The bilingual body builds its rows in steps from a timer and
 * groups them in blocks, which a hand-placed stack puts one under another. The coroutine at the
 * end asks for another target in a dialog and hands the choice to the controller, checking after
 * the wait that both page and controller still exist.
 */
#include "app/pages/meeting/detail/widgets/meeting_detail_translation_tab.h"

#include "app/generated/intl/intl_locale.h"
#include "app/generated/l10n/l10n.h"
#include "app/pages/meeting/detail/widgets/meeting_detail_artifact_shell.h"
#include "app/pages/meeting/detail/widgets/nolk_translation_turn.h"
#include "app/pages/meeting/record/translation/meeting_translation_language_dialog.h"
#include "app/services/meeting/detail/meeting_detail_translation_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/business/markdown/line_break_selection_container.h"
#include "runtime/async/spawn.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLocale>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kMeetingDetailTranslationTabTag = u"MeetingDetailTranslationTab";
constexpr qreal kPickRowDisabledOpacity = 0.42;

// Returns a scroll area without a parent, which the caller has to put in a layout; the content
// belongs to it from setWidget() on. Being resizable, it gives the content the viewport's width,
// so text wraps instead of running under a horizontal bar that is switched off.
QScrollArea *verticalScroll(QWidget *content, const QString &label)
{
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the page's own background show through the viewport.
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAccessibleName(label);
    scroll->setWidget(content);
    return scroll;
}

// A thin rule closing one transcript entry of the pick list.
class TranslationPickDivider final : public QWidget {
public:
    TranslationPickDivider() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), nolk(this).borderSubtle);
    }
};

} // namespace

// A disabled row takes no focus and is marked unusable, which paintControl() turns into a dimmed
// drawing.
MeetingTranslationTargetPickRow::MeetingTranslationTargetPickRow(QString label, std::function<void()> onTap,
                                                                 bool disabled, QWidget *parent)
    : NolkPressable(parent)
    , m_label(std::move(label))
{
    // The label parameter was moved from in the initialiser list, so the member has to be read
    // here.
    setSemanticLabel(m_label);
    setSemanticRole(QAccessible::RadioButton);
    // Stays unchecked here: a choice is reported through onTap, and paintControl() draws just an
    // empty circle.
    setCheckedState(false);
    setFocusPolicy(disabled ? Qt::NoFocus : Qt::StrongFocus);
    setOnPressed(std::move(onTap));
    setUsable(!disabled);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Must agree with the positions in paintControl(). A label 100 wide gives 16 + 8 + 100 + 16 = 140;
// there the circle ends at 24, the text starts at 32 and gets 140 - 24 - 16 = 100, exactly its
// width. The height is at least 36: a font height of 18 gives 34 and is raised to 36, one of 24
// gives 40.
QSize MeetingTranslationTargetPickRow::sizeHint() const
{
    const QFontMetrics metrics(nolkVariantStyle(nolkType(this), NolkTextVariant::body).font());
    return {16 + 8 + metrics.horizontalAdvance(m_label) + 16, std::max(36, metrics.height() + 16)};
}

void MeetingTranslationTargetPickRow::paintControl(QPainter &painter, bool hovered, bool pressed)
{
    const NolkColors colors = nolk(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Set ahead of the drawing, so that the hover tint, the circle and the label fade together.
    painter.setOpacity(usable() ? nolkStateOpacity(false, pressed, false) : kPickRowDisabledOpacity);
    // Half a pixel in on each side, so that a one-pixel stroke along this box falls on whole
    // pixels and is not cut at the widget's edge.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (hovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(colors.backgroundSubtle);
        painter.drawRoundedRect(box, 8, 8);
    }
    const QRectF circle(8, (height() - 16) / 2.0, 16, 16);
    painter.setPen(QPen(colors.borderStrong, 1.5));
    painter.setBrush(Qt::NoBrush);
    // A pen is centred on its path: moving the 1.5 wide outline in by 0.75 keeps its outer edge
    // within the 16 by 16 circle.
    painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    painter.setFont(nolkVariantStyle(nolkType(this), NolkTextVariant::body).font());
    painter.setPen(colors.textPrimary);
    painter.drawText(QRectF(circle.right() + 8, 0, width() - circle.right() - 16, height()),
                     Qt::AlignVCenter | Qt::AlignLeading, m_label);
    paintFocusRing(painter, box, 8);
}

// Puts the transcript on the left and the targets on the right. The items are read once, here, and
// nothing listens for later changes, so flush() builds a new body when the items are reset while
// this one is showing.
MeetingDetailTranslationPickTargetBody::MeetingDetailTranslationPickTargetBody(
    const QList<MeetingTranslationTurnItem> &items, std::function<void(MeetingTranslationTarget)> onSelected,
    std::optional<MeetingTranslationTarget> detectedSource, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"meeting-detail-translation-pick"_s);
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *columns = new QWidget;
    auto *row = new QHBoxLayout(columns);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(space.sectionDefault()));

    auto *left = new QVBoxLayout;
    left->setSpacing(int(space.inlineTight()));
    left->addWidget(new NolkSelectableText(s.meetingTranslationAsrSourceTitle(), NolkTextVariant::body,
                                           NolkTextTone::primary, NolkTextWeight::semibold));
    if (detectedSource)
        left->addWidget(new NolkSelectableText(meetingTranslationDetectedSourceLabel(s, detectedSource),
                                               NolkTextVariant::caption, NolkTextTone::tertiary,
                                               NolkTextWeight::regular));
    for (const MeetingTranslationTurnItem &item : items) {
        left->addSpacing(int(space.inlineTight()));
        left->addWidget(new NolkSelectableText(item.speakerName, NolkTextVariant::body, NolkTextTone::primary,
                                               NolkTextWeight::medium));
        left->addWidget(new NolkSelectableText(item.sourceText, NolkTextVariant::body, NolkTextTone::primary,
                                               NolkTextWeight::regular));
        left->addWidget(new TranslationPickDivider);
    }
    left->addStretch(1);

    auto *right = new QVBoxLayout;
    right->setSpacing(int(space.inlineTight()));
    right->addWidget(new NolkSelectableText(s.meetingTranslationChooseTarget(), NolkTextVariant::body,
                                            NolkTextTone::primary, NolkTextWeight::semibold));
    for (const MeetingTranslationTarget target : meeting_translation_target::all()) {
        // An empty optional equals no target, so without a detected source each row can be chosen;
        // with one, the row for the meeting's own language is disabled.
        const bool disabled = detectedSource == target;
        std::function<void()> tap;
        if (!disabled)
            tap = [onSelected, target] {
                if (onSelected)
                    onSelected(target);
            };
        auto *pick
            = new MeetingTranslationTargetPickRow(meetingTranslationTargetLabel(s, target), std::move(tap), disabled);
        pick->setObjectName(u"meeting-detail-translation-target-"_s + meeting_translation_target::apiCode(target));
        right->addWidget(pick);
        m_rows.append(pick);
    }
    right->addStretch(1);
    // The stretch factors share the width 5 to 4: of 900 pixels left after the spacing, the
    // transcript gets about 500 and the targets about 400.
    row->addLayout(left, 5);
    row->addLayout(right, 4);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, int(space.sectionDefault()));
    column->addWidget(new LineBreakSelectionContainer(new MeetingDetailWidthLimit(columns, true), false));
    column->addStretch(1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(verticalScroll(content, s.meetingTranslationChooseTarget()));
}

// The list's blocks one under another at their heights for the width, with
// no layout: a block joining, or the list laid out at its old height before
// it grows, moves no other block. (In a box layout the blocks were squeezed
// into the old height and back, every row moved and resized twice, each time
// a block joined: a cost that grew with the list.)
class MeetingTranslationBlockStack final : public QWidget {
public:
    // Takes ownership of the block. Changing a widget's parent hides it, hence show(); with no
    // layout to do it, place() sets the geometry, and updateGeometry() tells the layout around the
    // stack that its height has changed.
    void append(QWidget *block)
    {
        block->setParent(this);
        block->show();
        place();
        updateGeometry();
    }

    bool hasHeightForWidth() const override { return true; }

    // Adds up the same blockHeight() values that place() uses, so the height asked for and the
    // height filled agree: blocks of 120 and 80 give 200, and are placed at 0 and 120. Without
    // blocks it is 0.
    int heightForWidth(int width) const override
    {
        int height = 0;
        for (const QWidget *block : blocks())
            height += blockHeight(block, width);
        return height;
    }

    // The width it has and the height for it: the blocks' own hints are
    // heights for their rows' unwrapped width, and a block keeps one width's
    // heights, so asking for them would lay out every row twice.
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, 0}; }

protected:
    // Does the work a layout would do. When a block's size hint changes, Qt posts a LayoutRequest
    // to a parent that has no layout, and the blocks are then placed again and the new height is
    // passed on.
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest) {
            place();
            updateGeometry();
        } else if (event->type() == QEvent::ChildRemoved) {
            // Posted, not handled on the spot: the notice can come from within a block's
            // destruction, and when syncAll() deletes all blocks in a row the placing then runs
            // after the last one is gone.
            QCoreApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
        }
        return QWidget::event(event);
    }

    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        // A new width changes how the text wraps, and with it each block's height and the position
        // of those below.
        place();
    }

private:
    // Wrapped text makes a block's height depend on its width; the plain size hint serves just for
    // blocks that report no such dependence.
    static int blockHeight(const QWidget *block, int width)
    {
        return block->hasHeightForWidth() ? block->heightForWidth(width) : block->sizeHint().height();
    }

    // The child list is the order on screen: append() adds at the end, so blocks stand in the
    // order they joined. Calling raise() or lower() on a block would change that list and so its
    // place, and any other direct child widget would be stacked as if it were a block.
    QList<QWidget *> blocks() const { return findChildren<QWidget *>(Qt::FindDirectChildrenOnly); }

    void place()
    {
        int y = 0;
        for (QWidget *block : blocks()) {
            const int height = blockHeight(block, width());
            block->setGeometry(0, y, width(), height);
            y += height;
        }
    }
};

// Keeps a reference to the controller, which therefore has to outlive this body. The feedback
// prompt may be null; otherwise it is placed below the stack and belongs to this widget tree. The
// last line builds the first rows before the constructor returns.
MeetingDetailTranslationBilingualBody::MeetingDetailTranslationBilingualBody(
    MeetingDetailTranslationController &controller, MeetingTranslationTarget target, QWidget *feedbackPrompt,
    QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_target(target)
    , m_feedback(feedbackPrompt)
{
    setObjectName(u"meeting-detail-translation"_s);
    const NolkSpaceMetrics space = nolkSpace(this);
    // One width limit for the whole stack: every row has the same one.
    m_stack = new MeetingTranslationBlockStack;
    auto *content = new QWidget;
    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(0, 0, 0, int(space.sectionDefault()));
    outer->setSpacing(0);
    outer->addWidget(new MeetingDetailWidthLimit(m_stack, true));
    if (m_feedback) {
        outer->addSpacing(int(space.sectionDefault()));
        outer->addWidget(new MeetingDetailWidthLimit(m_feedback, true));
    }
    // Takes up the spare height, so a short transcript stays at the top.
    outer->addStretch(1);
    m_scroll = verticalScroll(content, S::of(this).meetingTranslationLabel());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    // A zero interval fires on each pass of the event loop, so input and painting get their turn
    // between two steps. The timer repeats until buildStep() reports that no rows are left.
    m_building.setInterval(0);
    connect(&m_building, &QTimer::timeout, this, [this] {
        if (!buildStep())
            m_building.stop();
    });
    syncAll();
}

// Just stores the target. A row reads it as the fallback for its label when it is next synced, so
// flush() calls this ahead of the syncing.
void MeetingDetailTranslationBilingualBody::setTarget(MeetingTranslationTarget target)
{
    m_target = target;
}

// Brings the rows in line with the controller's current items. With 40 rows and 45 items, the 40
// are refreshed in place and five are added; with 40 rows and 30 items, everything is dropped and
// built anew. Existing rows are refreshed first, since buildStep() syncs the ones it adds.
void MeetingDetailTranslationBilingualBody::syncAll()
{
    // Rows are kept by position: a transcript of the same length only changes texts.
    if (m_rows.size() > m_controller.items().size()) {
        // The rows are children of the blocks and go with them, so both lists have to be emptied
        // together or m_rows would keep dangling pointers.
        qDeleteAll(m_blocks);
        m_blocks.clear();
        m_rows.clear();
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        syncRow(int(i));
    // The first step runs at once, so there is something to show without waiting for the timer,
    // which is started just for what remains.
    if (buildStep())
        m_building.start();
    else
        m_building.stop();
}

bool MeetingDetailTranslationBilingualBody::isBuilding() const
{
    return m_rows.size() < m_controller.items().size();
}

// Adds at most kRowsPerStep rows after those already built and returns whether more are to come.
// If the step were 10, 20 rows and 25 items would give rows 20 to 24 and then false. The item
// count is read again on each call, so a list that grew in the meantime is picked up by the next
// step.
bool MeetingDetailTranslationBilingualBody::buildStep()
{
    const qsizetype count = m_controller.items().size();
    const qsizetype end = std::min(count, m_rows.size() + kRowsPerStep);
    for (qsizetype i = m_rows.size(); i < end; ++i) {
        // A new block begins at each multiple of kRowsPerBlock, so the last block is the one that
        // row i belongs to.
        if (i % kRowsPerBlock == 0) {
            auto *block = new QWidget;
            // Opaque: a paint looks for covering widgets down to the blocks, not to every row.
            block->setAutoFillBackground(true);
            auto *blockColumn = new QVBoxLayout(block);
            blockColumn->setContentsMargins(0, 0, 0, 0);
            blockColumn->setSpacing(0);
            m_blocks.append(block);
            // The first block shows as it fills, so the first screen comes at once.
            if (m_blocks.size() == 1)
                placeBlock(block);
        }
        auto *turn = new NolkTranslationTurn;
        m_blocks.last()->layout()->addWidget(new LineBreakSelectionContainer(turn, true));
        m_rows.append(turn);
        // Has to follow the append: syncRow() ignores an index that has no row yet.
        syncRow(int(i));
    }
    // A later block joins the list whole: filling it lays out nothing on screen.
    if (!m_blocks.isEmpty() && !m_blocks.last()->parentWidget()
        && (m_rows.size() % kRowsPerBlock == 0 || m_rows.size() == count))
        placeBlock(m_blocks.last());
    return isBuilding();
}

void MeetingDetailTranslationBilingualBody::placeBlock(QWidget *block)
{
    m_stack->append(block);
}

void MeetingDetailTranslationBilingualBody::syncRows(const QSet<int> &indexes)
{
    for (const int index : indexes)
        syncRow(index);
}

// Copies one item's current state from the controller into its row. An index outside the items, or
// of a row not built yet, is ignored; nothing is lost by that, because buildStep() syncs the row
// from the same source when it creates it.
void MeetingDetailTranslationBilingualBody::syncRow(int index)
{
    const QList<MeetingTranslationTurnItem> &items = m_controller.items();
    if (index < 0 || index >= items.size() || index >= m_rows.size())
        return;
    const MeetingTranslationTurnItem &item = items.at(index);
    const S s = S::current();
    NolkTranslationTurn::Content content;
    content.speaker = item.speakerName;
    content.source = item.sourceText;
    // The displayed text comes from the controller and need not be the stored translation. The
    // tone below goes by the stored one, so whatever is displayed while that is still blank
    // appears in the paler tertiary tone.
    content.translation = m_controller.translationDisplayText(index, s);
    const std::optional<MeetingTranslationTarget> own = meeting_translation_target::tryParse(item.targetLanguage);
    // An item's own language wins over the body's target, so turns translated into different
    // languages keep their own labels; the body's target is used when the item's code cannot be
    // parsed.
    content.label = meetingTranslationLabeled(s, own.value_or(m_target));
    content.translationTone
        = isBlankMeetingTranslation(item.translation) ? NolkTextTone::tertiary : NolkTextTone::primary;
    m_rows.at(index)->setContent(content);
}

// Without a controller the tab is a single message: no header, banner or connections are made, and
// flush() returns early for the same case. Otherwise the final flush() creates the first body
// directly, without waiting for a signal.
MeetingDetailTranslationTab::MeetingDetailTranslationTab(Params params, QWidget *parent)
    : QWidget(parent)
    , m_params(std::move(params))
{
    setObjectName(u"meeting-translation-content"_s);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    const S s = S::of(this);
    if (!m_params.controller) {
        m_bodyKind = u"unavailable"_s;
        auto *text = new NolkText(s.meetingTranslationUnavailable(), NolkTextVariant::body, NolkTextTone::secondary,
                                  NolkTextWeight::regular);
        text->setObjectName(u"meeting-detail-translation-unavailable"_s);
        text->setTextAlign(Qt::AlignCenter);
        m_layout->addWidget(text, 1);
        return;
    }
    const NolkSpaceMetrics space = nolkSpace(this);
    m_languageBox = new QWidget;
    auto *languageRow = new QHBoxLayout(m_languageBox);
    languageRow->setContentsMargins(0, 0, 0, int(space.insetControl()));
    // The label is left empty here and filled in by syncHeader(). The callback is looked up at
    // each press, so an unset one simply does nothing.
    m_languageButton = meetingArtifactGhostButton(
        {},
        [this] {
            if (m_params.onOpenLanguageDialog)
                m_params.onOpenLanguageDialog();
        },
        u"meeting-detail-translation-language"_s, u"assets/icons/nolk/globe.svg"_s,
        u"assets/icons/nolk/chevron-down.svg"_s);
    m_languageButton->setExpandedState(false);
    languageRow->addWidget(m_languageButton);
    languageRow->addStretch(1);
    m_layout->addWidget(new MeetingDetailWidthLimit(m_languageBox, true));
    m_bannerBox = new QWidget;
    auto *bannerColumn = new QVBoxLayout(m_bannerBox);
    bannerColumn->setContentsMargins(0, 0, 0, int(space.insetControl()));
    m_layout->addWidget(new MeetingDetailWidthLimit(m_bannerBox, true));

    // Fires once for each start, so a tab whose controller is quiet causes no wake-ups.
    m_frame.setSingleShot(true);
    m_frame.setTimerType(Qt::PreciseTimer);
    m_frame.setInterval(kFrameMs);
    connect(&m_frame, &QTimer::timeout, this, &MeetingDetailTranslationTab::flush);
    MeetingDetailTranslationController *controller = m_params.controller;
    connect(controller, &MeetingDetailTranslationController::changed, this,
            &MeetingDetailTranslationTab::scheduleFrame);
    // Dirty indexes form a set: a turn that receives many pieces of text within one frame is
    // synced once.
    connect(controller, &MeetingDetailTranslationController::itemChanged, this, [this](int index) {
        m_dirty.insert(index);
        scheduleFrame();
    });
    // After a reset the single indexes no longer say enough, so the flag makes flush() go through
    // the whole body.
    connect(controller, &MeetingDetailTranslationController::itemsReset, this, [this] {
        m_reset = true;
        scheduleFrame();
    });
    flush();
}

MeetingDetailTranslationTab::~MeetingDetailTranslationTab() = default;

MeetingDetailTranslationPickTargetBody *MeetingDetailTranslationTab::pickBody() const
{
    return qobject_cast<MeetingDetailTranslationPickTargetBody *>(m_body.data());
}

MeetingDetailTranslationBilingualBody *MeetingDetailTranslationTab::bilingualBody() const
{
    return qobject_cast<MeetingDetailTranslationBilingualBody *>(m_body.data());
}

// A running timer is left alone; restarting it would put the frame off for as long as changes kept
// coming. The delay also lets a button's callback that causes a change return before flush()
// deletes the body or banner holding that button.
void MeetingDetailTranslationTab::scheduleFrame()
{
    // Every change until the next frame lands in it: the stream's pace does not set the repaint's.
    if (!m_frame.isActive())
        m_frame.start();
}

// Chooses the body from the controller, which must not be null. The order of the tests matters:
// before a start it is the pick list, whatever else holds. While loading, twelve blank items give
// the spinner, and the first one with text switches to the bilingual list although loading goes
// on. Once loading has ended the list shows even if all translations are blank.
QString MeetingDetailTranslationTab::currentBodyKind() const
{
    const MeetingDetailTranslationController &controller = *m_params.controller;
    if (!controller.hasStarted())
        return u"pick"_s;
    if (controller.loading()) {
        const QList<MeetingTranslationTurnItem> &items = controller.items();
        const bool any = std::any_of(items.begin(), items.end(), [](const MeetingTranslationTurnItem &item) {
            return !isBlankMeetingTranslation(item.translation);
        });
        if (!any)
            return u"spinner"_s;
    }
    return u"bilingual"_s;
}

void MeetingDetailTranslationTab::syncHeader()
{
    const MeetingDetailTranslationController &controller = *m_params.controller;
    const std::optional<MeetingTranslationTarget> target = controller.effectiveTarget();
    m_languageBox->setVisible(target.has_value());
    if (!target)
        return;
    const QString label = meetingTranslationDirectionLabel(S::of(this), *target, controller.sourceLanguage());
    // flush() runs for each frame of the stream; comparing first leaves the button alone while its
    // text is the same.
    if (label != m_languageLabel) {
        m_languageLabel = label;
        m_languageButton->setLabel(label);
        m_languageButton->setSemanticLabel(label);
    }
}

// Rebuilds the banner when something it depends on has changed, so a retry button that has the
// focus keeps it while other parts of the tab update. The key holds the message, a separator and
// two digits: an error with a message before a start ends in "10". No message means an empty key
// and no banner, even if the controller reports an error.
void MeetingDetailTranslationTab::syncBanner()
{
    const MeetingDetailTranslationController &controller = *m_params.controller;
    const QString message = controller.errorMessage().value_or(QString());
    const bool hasTarget = controller.hasStarted();
    const QString key = message.isEmpty()
        ? QString()
        : message + u'\x1f' + QString::number(controller.hasError()) + QString::number(hasTarget);
    if (key == m_bannerKey)
        return;
    m_bannerKey = key;
    delete m_banner;
    m_banner = nullptr;
    // The button was handed to the banner, so its pointer is dropped along with the banner's.
    m_retry = nullptr;
    if (!key.isEmpty()) {
        const S s = S::of(this);
        // A message can be present without hasError(); the banner then appears without a retry
        // button.
        if (controller.hasError()) {
            m_retry = new NolkButton(s.meetingTranslationRetry());
            m_retry->setObjectName(u"meeting-detail-translation-retry"_s);
            m_retry->setVariant(NolkButtonVariant::secondary);
            m_retry->setSize(NolkControlSize::xs);
            m_retry->setFocusPolicy(Qt::StrongFocus);
            // The press looks at a guarded pointer and does nothing once the controller has been
            // destroyed.
            m_retry->setOnPressed([controller = QPointer(m_params.controller)] {
                if (controller)
                    spawn(kMeetingDetailTranslationTabTag, u"retry"_s, controller->retry());
            });
        }
        m_banner = new NolkBanner(meetingTranslationErrorBannerTitle(s, message), NolkTone::danger, std::nullopt,
                                  u"assets/icons/nolk/warning.svg"_s, m_retry);
        m_banner->setObjectName(u"meeting-detail-translation-error"_s);
        m_bannerBox->layout()->addWidget(m_banner);
        // Over the pick list it stands apart from the top.
        const int above = hasTarget ? 0 : int(nolkSpace(this).sectionDefault());
        m_bannerBox->layout()->setContentsMargins(0, above, 0, int(nolkSpace(this).insetControl()));
    }
    m_bannerBox->setVisible(m_banner != nullptr);
}

// Brings the whole tab up to date with the controller in one go. It works from the current state
// plus the marks collected since the last run, so a single call covers any number of signals.
void MeetingDetailTranslationTab::flush()
{
    if (!m_params.controller)
        return;
    // A direct call does the pending frame's work as well, so that frame is cancelled.
    m_frame.stop();
    MeetingDetailTranslationController &controller = *m_params.controller;
    syncHeader();
    syncBanner();
    const QString kind = currentBodyKind();
    const std::optional<MeetingTranslationTarget> target = controller.effectiveTarget();
    const std::optional<int> waiting = controller.waitingSegmentIndex();
    // Apart from a change of kind or a missing body, a reset rebuilds the pick list, because it
    // copied its items when built. A spinner shows no items and is kept, and the bilingual list is
    // updated in place below, which keeps its widgets and scroll area.
    if (kind != m_bodyKind || !m_body || (kind == u"pick"_s && m_reset)) {
        m_bodyKind = kind;
        delete m_body.data();
        QWidget *body = nullptr;
        if (kind == u"pick"_s) {
            body = new MeetingDetailTranslationPickTargetBody(controller.items(), m_params.onSelectTarget,
                                                              controller.sourceLanguage());
        } else if (kind == u"spinner"_s) {
            body = new QWidget;
            body->setObjectName(u"meeting-detail-translation-loading"_s);
            auto *column = new QVBoxLayout(body);
            auto *spinner = new NolkSpinner;
            spinner->setColor(nolk(this).actionAccent);
            column->addStretch(1);
            column->addWidget(spinner, 0, Qt::AlignHCenter);
            column->addStretch(1);
        } else {
            // A prompt is deleted together with the body that holds it, so each new bilingual body
            // asks for a fresh one.
            QWidget *feedback = m_params.makeFeedbackPrompt ? m_params.makeFeedbackPrompt() : nullptr;
            // Dereferencing the target here and in the branch below relies on the controller
            // having an effective target whenever hasStarted() is true, as currentBodyKind()
            // answers bilingual only then.
            body = new MeetingDetailTranslationBilingualBody(controller, *target, feedback);
        }
        m_body = body;
        m_layout->addWidget(body, 1);
        body->show();
    } else if (auto *bilingual = bilingualBody()) {
        bilingual->setTarget(*target);
        if (m_reset) {
            bilingual->syncAll();
        } else {
            // The rows that took a translation, and the ones the waiting text left and reached.
            QSet<int> rows = m_dirty;
            // With row 7 dirty and the wait moving from 6 to 8, rows 6, 7 and 8 are synced.
            if (m_waiting)
                rows.insert(*m_waiting);
            if (waiting)
                rows.insert(*waiting);
            bilingual->syncRows(rows);
        }
    }
    m_bodyTarget = target;
    // Cleared on each path: a body just built has read the current items, so older marks have
    // nothing more to tell it. The waiting index is kept, as the next flush needs to know which
    // row the wait left.
    m_reset = false;
    m_dirty.clear();
    m_waiting = waiting;
}

// Picks the target the dialog opens with: the one in effect, or else the default for the given
// language, in both cases adjusted to the detected source.
MeetingTranslationTarget
MeetingDetailTranslationTab::languageDialogInitial(const MeetingDetailTranslationController &controller,
                                                   const QString &languageCode)
{
    const MeetingTranslationTarget initial
        = controller.effectiveTarget().value_or(MeetingTranslationLanguagePrefs::defaultsForLocale(languageCode));
    return meetingTranslationResolvedTarget(controller.sourceLanguage(), initial);
}

// Guarded pointers are taken before the first wait, because the page may be closed or the
// controller destroyed while the dialog is open; the raw parameters must not be used after it.
QCoro::Task<> openMeetingDetailTranslationLanguageDialog(QWidget *context,
                                                         MeetingDetailTranslationController *controller)
{
    if (!context || !controller)
        co_return;
    const QPointer<QWidget> page(context);
    const QPointer<MeetingDetailTranslationController> guard(controller);
    // Only the language part of the locale name is used: "de_DE" becomes "de".
    const MeetingTranslationTarget initial = MeetingDetailTranslationTab::languageDialogInitial(
        *controller, intl::canonicalLanguageCode(QLocale().name().section(u'_', 0, 0)));
    const std::optional<MeetingTranslationTarget> source = controller->sourceLanguage();
    QCoro::Task<std::optional<MeetingTranslationTarget>> asking
        = MeetingTranslationLanguageDialog::show(context, initial, source);
    const std::optional<MeetingTranslationTarget> choice = co_await std::move(asking);
    // No choice leaves the target as it was. The controller may also still exist but be disposed
    // already, so its pointer alone does not settle the matter.
    if (!choice || !page || !guard || guard->isDisposed())
        co_return;
    QCoro::Task<> confirming = guard->confirmTarget(*choice);
    co_await std::move(confirming);
}

} // namespace nolk
