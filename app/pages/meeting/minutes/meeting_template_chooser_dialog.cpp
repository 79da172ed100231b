/*
 * Shows a dialog for picking a minutes template: a sidebar of categories, a pane of cards for the
 * selected one, and an overlay with a spinner while work runs. What is on screen follows from a
 * few members (loading, submitting, error, catalog, category), and each change to them is followed
 * by rebuild(), which throws the body away and builds a new one. The constructor starts the
 * catalog load. A tapped card spawns a coroutine that may ask for confirmation, marks the dialog
 * as submitting and awaits the caller's action. That action is wrapped in runChoice, which closes
 * the route on success or shows the error and leaves the chooser open for another try.
 */
#include "app/pages/meeting/minutes/meeting_template_chooser_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kChooserTag = u"MeetingTemplateChooser";
// The alpha of the overlay's fill, so 28 percent of the body beneath still shows through.
constexpr qreal kOverlayOpacity = 0.72;
constexpr qreal kBusyOpacity = 0.5;

// Installs the column as the widget's own layout, so call it once per widget. The margins are
// zeroed because a new layout otherwise takes them from the style; callers that want an inset set
// it afterwards.
QVBoxLayout *plainColumn(QWidget *widget, int spacing = 0)
{
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// The label lets the mouse through, so that hovering and presses land on the tile or card that
// holds it. It is returned without a parent and gets one from the layout it is added to.
NolkText *textOf(const QString &text, NolkTextVariant variant, NolkTextTone tone, NolkTextWeight weight)
{
    auto *label = new NolkText(text, variant, tone, weight);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

// A category of the sidebar: its label, on the accent's soft fill when selected.
class MeetingTemplateCategoryTile final : public NolkPressable {
public:
    // The selection is fixed for the life of the tile: text tone, weight and fill all come from
    // this argument. Another selection is shown by building new tiles in rebuild().
    MeetingTemplateCategoryTile(const MeetingTemplateCategory &category, bool selected)
        : m_selected(selected)
    {
        setObjectName(u"meeting-template-category-"_s + category.id);
        setSemanticLabel(category.label);
        setSemanticRole(QAccessible::PageTab);
        setSelectedState(selected);
        setFocusPolicy(Qt::StrongFocus);
        const int inset = int(nolkSpace(this).insetControl());
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(inset, inset, inset, inset);
        row->addWidget(textOf(category.label, NolkTextVariant::body,
                              selected ? NolkTextTone::primary : NolkTextTone::secondary,
                              selected ? NolkTextWeight::semibold : NolkTextWeight::regular));
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool) override
    {
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = nolkShape(this).controlDefault();
        const NolkColors colors = nolk(this);
        // Selection wins over hover, so the fill of a selected tile does not change under the
        // pointer.
        if (m_selected || hovered) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_selected ? colors.actionAccentSoft : colors.backgroundSubtle);
            painter.drawRoundedRect(box, radius, radius);
        }
        paintFocusRing(painter, box, radius);
    }

private:
    bool m_selected;
};

// A card of the grid: a title over a two-line body; a generated template
// lies flat on the subtle fill with its badge. Busy, it is faded and inert.
class MeetingTemplateCard final : public NolkPressable {
public:
    // A card never changes between busy and idle. When submitting starts or ends, rebuild() makes
    // new cards, so neither the fading nor the unusable state has to be undone here.
    MeetingTemplateCard(const QString &title, const QString &body, bool generated, bool busy,
                        std::function<void()> onTap)
        : m_generated(generated)
    {
        setSemanticLabel(title);
        setFocusPolicy(Qt::StrongFocus);
        setOnPressed(std::move(onTap));
        setUsable(!busy);
        const NolkSpaceMetrics space = nolkSpace(this);
        const int inset = int(space.insetCard());
        QVBoxLayout *column = plainColumn(this, int(space.stackRelated()));
        column->setContentsMargins(inset, inset, inset, inset);
        auto *titleRow = new QHBoxLayout;
        titleRow->setSpacing(int(space.stackRelated()));
        NolkText *heading
            = textOf(title, NolkTextVariant::body, generated ? NolkTextTone::secondary : NolkTextTone::primary,
                     NolkTextWeight::semibold);
        heading->setMaxLines(1);
        heading->setEllipsis(true);
        // The heading takes the spare width and is cut with an ellipsis, which leaves the badge
        // its own width at the end of the row.
        titleRow->addWidget(heading, 1);
        if (generated) {
            NolkText *badge = textOf(S::of(this).meetingTemplateGenerated(), NolkTextVariant::caption,
                                     NolkTextTone::tertiary, NolkTextWeight::regular);
            badge->setObjectName(u"meeting-template-card-generated"_s);
            titleRow->addWidget(badge, 0, Qt::AlignVCenter);
        }
        column->addLayout(titleRow);
        NolkText *text = textOf(body, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
        // Two lines is also what cardHeight() reckons with; change both together, or the text no
        // longer fits the fixed height.
        text->setMaxLines(2);
        text->setEllipsis(true);
        column->addWidget(text);
        column->addStretch(1);
        if (busy) {
            auto *faded = new QGraphicsOpacityEffect(this);
            faded->setOpacity(kBusyOpacity);
            // The widget takes ownership of the effect.
            setGraphicsEffect(faded);
        }
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool) override
    {
        const NolkColors colors = nolk(this);
        // Half a pixel in on each side keeps the one-wide border inside the widget: at a width of
        // 100 the box runs from 0.5 to 99.5, and its stroke covers 0 to 1 and 99 to 100.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = nolkShape(this).containerCard();
        // A generated card is already on the subtle fill, so hovering changes only the others.
        QColor fill = m_generated ? colors.backgroundSubtle : colors.backgroundSurface;
        if (hovered && !m_generated)
            fill = colors.backgroundSubtle;
        painter.setPen(QPen(colors.borderDefault, 1));
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
        paintFocusRing(painter, box, radius);
    }

private:
    bool m_generated;
};

// Over the body while loading or submitting: it takes every press and shows the spinner.
class MeetingTemplateChooserOverlay final : public QWidget {
public:
    // The parent may be null: the dialog creates the overlay without one, and the stacked layout
    // adopts it in the first rebuild().
    explicit MeetingTemplateChooserOverlay(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"meeting-template-chooser-overlay"_s);
        auto *spinner = new NolkSpinner(this);
        spinner->setSpinnerSize(nolkSpace(this).regionDefault());
        spinner->setColor(nolk(this).actionAccent);
        plainColumn(this)->addWidget(spinner, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QColor fill = nolk(this).backgroundElevated;
        fill.setAlphaF(kOverlayOpacity);
        painter.fillRect(rect(), fill);
    }
    // The cards are siblings and are covered just by lying below. Accepting the events also keeps
    // them from travelling on to the parent widgets. Keys do not pass through here, which is why
    // cards and tiles are made unusable while submitting and the handlers check the flags
    // themselves.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent *event) override { event->accept(); }
    void wheelEvent(QWheelEvent *event) override { event->accept(); }
};

// The sidebar's right edge.
class MeetingTemplateSidebar final : public QWidget {
public:
    MeetingTemplateSidebar() { setFixedWidth(MeetingTemplateChooserDialog::kSidebarWidth); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // Never thinner than one unit: a stroke of 0.5 is drawn as 1. buildSidebar() keeps a
        // matching margin free on this side.
        const qreal stroke = std::max<qreal>(1, nolkStroke(this).dividerSubtle());
        painter.fillRect(QRectF(width() - stroke, 0, stroke, height()), nolk(this).borderDefault);
    }
};

// A choice handed on to the caller: none closes the chooser, an error shows as a toast.
QCoro::Task<std::optional<QString>> runChoice(QPointer<NolkDialogRoute> route,
                                              QCoro::Task<std::optional<QString>> choosing)
{
    // The route can be gone by the time the choice ends, hence the QPointer. The result is then
    // still returned, but there is nothing left to close or to show a toast on.
    const std::optional<QString> result = co_await std::move(choosing);
    if (!route)
        co_return result;
    // Only an absent value counts as success. A string, even an empty one, is taken as an error
    // and leaves the chooser open.
    if (!result)
        route->dismiss();
    else
        showNolkToast(route, *result);
    co_return result;
}

} // namespace

// The content, stack, overlay and panel are made once and stay; only the body is replaced later.
// All of them must exist before rebuild(), which uses the stack, the overlay and the panel, and
// the load comes last because it calls rebuild() itself.
MeetingTemplateChooserDialog::MeetingTemplateChooserDialog(NolkDialogRoute &route, Params params, QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_params(std::move(params))
{
    setObjectName(u"meeting-template-chooser"_s);
    const S s = S::of(&route);
    m_content = new QWidget;
    m_stack = new QStackedLayout(m_content);
    // All the stacked widgets stay visible in this mode. With the default one, making the overlay
    // current would hide the body instead of dimming it.
    m_stack->setStackingMode(QStackedLayout::StackAll);
    m_overlay = new MeetingTemplateChooserOverlay(nullptr);
    m_panel = new NolkDesktopWorkspaceDialogPanel(new NolkDesktopDialogPanelTitle(s.meetingTemplateChooserTitle()),
                                                  m_content, [this] {
                                                      // Checked when pressed, not when built, so the
                                                      // callback holds for every later state.
                                                      if (!m_submitting)
                                                          closeWithoutResult();
                                                  });
    m_panel->setObjectName(u"meeting-template-chooser-panel"_s);
    m_panel->setOfferedHeight(route.offeredHeight());
    plainColumn(this)->addWidget(m_panel);
    // Needed for eventFilter() to see the route's key and mouse events before the route does.
    route.installEventFilter(this);
    rebuild();
    spawn(kChooserTag, u"load templates"_s, _loadCatalog());
}

bool MeetingTemplateChooserDialog::eventFilter(QObject *watched, QEvent *event)
{
    // While a choice runs, neither Escape nor a press on the barrier closes the chooser.
    if (watched == m_route && m_submitting) {
        // Returning true swallows the event before the route can act on it. Only submitting blocks
        // closing; during a load the user may still leave, and _loadCatalog() allows for that.
        // Keys other than Escape pass through.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MeetingTemplateChooserDialog::changeEvent(QEvent *event)
{
    // The body's texts are read while its widgets are built, so a new language needs a new body.
    if (event->type() == QEvent::LanguageChange)
        rebuild();
    QWidget::changeEvent(event);
}

// The default category comes first and is there even before a catalog has loaded, so the list is
// never empty. The catalog's own default entry is skipped to avoid showing it twice: a catalog of
// default, A and B gives default, A, B.
QList<MeetingTemplateCategory> MeetingTemplateChooserDialog::sidebarCategories() const
{
    const S s = S::of(this);
    QList<MeetingTemplateCategory> out {{MeetingTemplateCategory::kDefault.toString(), s.meetingTemplateDefault()}};
    if (m_catalog)
        for (const MeetingTemplateCategory &category : m_catalog->categories(s))
            if (category.id != MeetingTemplateCategory::kDefault)
                out.append(category);
    return out;
}

// Falls back to the first entry, the default, when the stored id is not in the list, as when a
// reloaded catalog lacks it. The stored id is left as it is, so the choice returns if a later
// catalog has it again.
QString MeetingTemplateChooserDialog::selectedCategoryId() const
{
    const QList<MeetingTemplateCategory> categories = sidebarCategories();
    for (const MeetingTemplateCategory &category : categories)
        if (category.id == m_categoryId)
            return m_categoryId;
    return categories.constFirst().id;
}

// Adds up a card from top to bottom: inset, one title line at 1.4 times the font size, gap, two
// body lines, inset. With the fallbacks 14 and 1.6, an inset of 16 and a gap of 8, that is 32 +
// 19.6 + 8 + 44.8 = 104.4, which buildPane() rounds up to 105.
qreal MeetingTemplateChooserDialog::cardHeight(const QWidget *themeSource)
{
    const NolkTextStyle body = nolkText(themeSource).bodyMedium;
    const qreal size = body.fontSize.value_or(14);
    const qreal lineHeight = body.height.value_or(1.6);
    const NolkSpaceMetrics space = nolkSpace(themeSource);
    return 2 * space.insetCard() + 1.4 * size + space.stackRelated() + 2 * lineHeight * size;
}

// Runs from the press handler of a tile that rebuild() is about to discard. The id refers to that
// handler's captured copy, which lasts because the old body is deleted later, not at once.
void MeetingTemplateChooserDialog::selectCategory(const QString &id)
{
    if (m_submitting)
        return;
    m_categoryId = id;
    rebuild();
}

void MeetingTemplateChooserDialog::closeWithoutResult()
{
    if (m_route)
        m_route->dismiss();
}

QCoro::Task<> MeetingTemplateChooserDialog::_loadCatalog()
{
    // Without a loader there is no spinner and no error, and the sidebar offers just the default
    // category.
    if (!m_params.loadTemplates)
        co_return;
    m_loading = true;
    // Clearing the old error before rebuilding takes the retry button away, so a reload shows the
    // spinner over a blank body.
    m_errorMessage.reset();
    rebuild();
    const QPointer<MeetingTemplateChooserDialog> guard(this);
    QCoro::Task<MeetingTemplateCatalogResult> loading = m_params.loadTemplates(m_params.meetingId);
    const MeetingTemplateCatalogResult result = co_await std::move(loading);
    // The dialog may have been closed during the wait, so no member may be touched before this
    // check.
    if (!guard)
        co_return;
    m_loading = false;
    // The presence of a message marks the failure, whatever its text. A blank one such as "  " is
    // replaced by the general load error, and the old catalog is dropped so that none of its
    // templates can be picked.
    if (result.resMessage) {
        m_catalog.reset();
        m_errorMessage = result.resMessage->trimmed().isEmpty() ? S::of(this).meetingTemplateCatalogLoadFailed()
                                                                : *result.resMessage;
    } else {
        m_catalog = result.catalog;
        m_errorMessage.reset();
    }
    rebuild();
}

// The definition is taken by value because it must outlive the card it came from, which rebuild()
// discards while this coroutine is still waiting.
QCoro::Task<> MeetingTemplateChooserDialog::_handleTemplateSelected(MeetingTemplateDefinition definition)
{
    if (m_submitting || m_loading)
        co_return;
    // Picking what is already in use just closes the chooser; the caller's action is not run.
    if (isSameMeetingTemplateSelection(definition.id, m_params.currentSelectionId)) {
        closeWithoutResult();
        co_return;
    }
    const QPointer<MeetingTemplateChooserDialog> guard(this);
    // Asks only when the catalog recommends something and the pick is neither among it nor
    // generated. With A and B recommended, C asks first, while A or a generated template goes
    // straight on; with no recommendations nothing asks.
    const bool confirm = m_catalog && m_catalog->hasRecommendedTemplates()
        && !m_catalog->isRecommendedTemplate(definition.id) && !definition.generated;
    if (confirm) {
        const S s = S::of(this);
        NolkConfirmationDialogOptions options;
        options.title = s.meetingTemplateMismatchConfirmTitle();
        options.message = s.meetingTemplateMismatchConfirmMessage();
        options.confirmLabel = s.meetingTemplateMismatchContinue();
        options.cancelLabel = s.commonCancel();
        options.fitContent = true;
        // Asked over the chooser, in its window.
        QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(m_route, std::move(options));
        const std::optional<bool> answer = co_await std::move(asking);
        // Both a "no" and a question closed without an answer stop here, since an empty optional
        // also differs from true. Submitting is checked again because the flag is not yet set
        // while the question is open, so another choice could have started meanwhile.
        if (!guard || answer != true || m_submitting)
            co_return;
    }
    if (!m_params.onTemplateSelected)
        co_return;
    // Set before rebuild(), which reads it to make the new cards unusable, remove the close
    // handler and show the overlay.
    m_submitting = true;
    rebuild();
    QCoro::Task<std::optional<QString>> choosing = m_params.onTemplateSelected(definition);
    // The result is not needed here: runChoice has already closed the route or shown the error.
    // Closing may destroy this dialog, so the guard comes before the flag is reset; after an error
    // the dialog lives on and can be used again.
    co_await std::move(choosing);
    if (!guard)
        co_return;
    m_submitting = false;
    rebuild();
}

// Takes the same path as a template choice, but never asks for confirmation.
QCoro::Task<> MeetingTemplateChooserDialog::_handleDefaultSelected()
{
    if (m_submitting || m_loading)
        co_return;
    if (isSameMeetingTemplateSelection(MeetingTemplateCategory::kDefault.toString(), m_params.currentSelectionId)) {
        closeWithoutResult();
        co_return;
    }
    if (!m_params.onDefaultSelected)
        co_return;
    const QPointer<MeetingTemplateChooserDialog> guard(this);
    m_submitting = true;
    rebuild();
    QCoro::Task<std::optional<QString>> choosing = m_params.onDefaultSelected();
    co_await std::move(choosing);
    if (!guard)
        co_return;
    m_submitting = false;
    rebuild();
}

// Must follow every change to the state that the body, the overlay or the close button depends on.
void MeetingTemplateChooserDialog::rebuild()
{
    if (m_body) {
        m_stack->removeWidget(m_body);
        // Deletion is put off because this often runs inside a press handler of a widget in the
        // old body, which must survive until the handler returns. Hiding it keeps it from showing
        // through the new body until then.
        m_body->deleteLater();
        m_body->hide();
    }
    m_body = buildBody();
    m_stack->addWidget(m_body);
    // True only the first time; after that the overlay stays in the stack while bodies come and
    // go.
    if (m_stack->indexOf(m_overlay) < 0)
        m_stack->addWidget(m_overlay);
    // The current widget lies on top, so the overlay has to be it. Making it current can also show
    // it, which is why its visibility is set afterwards.
    m_stack->setCurrentWidget(m_overlay);
    m_overlay->setVisible(m_loading || m_submitting);
    m_body->show();
    if (NolkIconButton *close = m_panel->closeButton()) {
        // The button loses its handler while a choice runs and gets it back in the rebuild() that
        // follows.
        if (m_submitting)
            close->setOnPressed({});
        else
            close->setOnPressed([this] { closeWithoutResult(); });
    }
}

// Returns a widget without a parent, which the stack then adopts. An error takes the place of the
// whole body, sidebar included; the normal view also serves when there is no loader and so no
// catalog.
QWidget *MeetingTemplateChooserDialog::buildBody()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *body = new QWidget;
    body->setObjectName(u"meeting-template-chooser-body"_s);
    // Left blank on the first load and on a retry, with only the overlay's spinner to be seen.
    if (m_loading && !m_catalog && !m_errorMessage)
        return body;
    if (m_errorMessage) {
        QVBoxLayout *column = plainColumn(body, int(space.stackRelated()));
        const int gutter = int(space.pageGutter());
        column->setContentsMargins(gutter, 0, gutter, 0);
        column->addStretch(1);
        auto *message
            = new NolkText(*m_errorMessage, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
        message->setObjectName(u"meeting-template-chooser-error"_s);
        message->setTextAlign(Qt::AlignHCenter);
        column->addWidget(message);
        auto *retry = new NolkButton(s.commonRetry());
        retry->setObjectName(u"meeting-template-chooser-retry"_s);
        retry->setVariant(NolkButtonVariant::primary);
        retry->setSize(NolkControlSize::sm);
        retry->setWeight(NolkTextWeight::semibold);
        retry->setFocusPolicy(Qt::StrongFocus);
        retry->setUsable(!m_submitting);
        retry->setOnPressed([this] {
            // Keeps a second press from starting a load alongside one that is still running.
            if (!m_submitting && !m_loading)
                spawn(kChooserTag, u"reload templates"_s, _loadCatalog());
        });
        column->addWidget(retry, 0, Qt::AlignHCenter);
        column->addStretch(1);
        return body;
    }
    const QString selected = selectedCategoryId();
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildSidebar(selected));
    row->addWidget(buildPane(selected), 1);
    return body;
}

QWidget *MeetingTemplateChooserDialog::buildSidebar(const QString &selected)
{
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *sidebar = new MeetingTemplateSidebar;
    sidebar->setObjectName(u"meeting-template-chooser-sidebar"_s);
    QVBoxLayout *outer = plainColumn(sidebar);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *list = new QWidget;
    list->setAutoFillBackground(false);
    QVBoxLayout *column = plainColumn(list, int(space.inlineTight()));
    const int inset = int(space.insetCard());
    column->setContentsMargins(inset, inset, inset, inset);
    for (const MeetingTemplateCategory &category : sidebarCategories()) {
        auto *tile = new MeetingTemplateCategoryTile(category, category.id == selected);
        tile->setUsable(!m_submitting);
        // The id is copied into the handler, since the category belongs to a temporary list that
        // ends with the loop.
        tile->setOnPressed([this, id = category.id] { selectCategory(id); });
        column->addWidget(tile);
    }
    column->addStretch(1);
    scroll->setWidget(list);
    // Clear of the divider on the right edge.
    outer->setContentsMargins(0, 0, std::max(1, int(nolkStroke(this).dividerSubtle())), 0);
    outer->addWidget(scroll);
    return sidebar;
}

// Gives one of three panes: the single default card, a note when the category has no templates or
// no catalog is there, or a scrolling grid of cards.
QWidget *MeetingTemplateChooserDialog::buildPane(const QString &selected)
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const int gutter = int(space.pageGutter());
    const int cardHeight = int(std::ceil(MeetingTemplateChooserDialog::cardHeight(this)));
    if (selected == MeetingTemplateCategory::kDefault) {
        auto *pane = new QWidget;
        pane->setObjectName(u"meeting-template-chooser-default"_s);
        QVBoxLayout *column = plainColumn(pane);
        column->setContentsMargins(gutter, gutter, gutter, gutter);
        auto *card
            = new MeetingTemplateCard(s.meetingTemplateDefault(), s.meetingTemplateDefaultBody(), false, m_submitting,
                                      [this] { spawn(kChooserTag, u"choose default"_s, _handleDefaultSelected()); });
        card->setObjectName(u"meeting-template-card-default"_s);
        card->setFixedHeight(cardHeight);
        column->addWidget(card);
        column->addStretch(1);
        return pane;
    }
    const QList<MeetingTemplateDefinition> templates
        = m_catalog ? m_catalog->templatesForCategory(selected) : QList<MeetingTemplateDefinition>();
    if (templates.isEmpty()) {
        auto *pane = new QWidget;
        pane->setObjectName(u"meeting-template-chooser-empty"_s);
        auto *empty
            = new NolkText(s.commonEmpty(), NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
        empty->setTextAlign(Qt::AlignHCenter);
        plainColumn(pane)->addWidget(empty, 0, Qt::AlignCenter);
        return pane;
    }
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"meeting-template-chooser-grid-"_s + selected);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    auto *grid = new QWidget;
    grid->setObjectName(u"meeting-template-chooser-grid"_s);
    grid->setAutoFillBackground(false);
    auto *cells = new QGridLayout(grid);
    cells->setContentsMargins(gutter, gutter, gutter, gutter);
    cells->setSpacing(int(space.insetCard()));
    for (qsizetype i = 0; i < templates.size(); ++i) {
        const MeetingTemplateDefinition &definition = templates.at(i);
        const QString description = definition.displayDescription();
        auto *card
            = new MeetingTemplateCard(definition.displayName(), description.isEmpty() ? s.commonEmpty() : description,
                                      definition.generated, m_submitting, [this, definition] {
                                          // Captures the definition by value, as the template list
                                          // is local to this method and the card is pressed long
                                          // after it returns.
                                          spawn(kChooserTag, u"choose template"_s, _handleTemplateSelected(definition));
                                      });
        card->setObjectName(u"meeting-template-card-"_s + definition.id);
        card->setFixedHeight(cardHeight);
        // Fills two columns row by row: five cards land at (0,0), (0,1), (1,0), (1,1) and (2,0).
        cells->addWidget(card, int(i / 2), int(i % 2));
    }
    cells->setColumnStretch(0, 1);
    cells->setColumnStretch(1, 1);
    // Gives the spare height to the first row after the cards, so that they stay at the top: five
    // cards use rows 0 to 2 and (5 + 1) / 2 = 3 stretches; four use rows 0 and 1, and row 2
    // stretches.
    cells->setRowStretch(int((templates.size() + 1) / 2), 1);
    scroll->setWidget(grid);
    return scroll;
}

QCoro::Task<> showMeetingTemplateChooserDialog(QWidget *context, QString currentSelectionId,
                                               MeetingTemplateChooserDialog::Loader loadTemplates, QString meetingId,
                                               MeetingTemplateChooserDialog::DefaultAction onDefault,
                                               MeetingTemplateChooserDialog::TemplateAction onTemplate)
{
    // Everything is captured by copy, so the builder does not depend on the arguments staying
    // alive.
    const NolkDialogBuilder build = [=](NolkDialogRoute &route) -> QWidget * {
        // Held weakly because a choice may still be running when the route is destroyed; runChoice
        // checks it after its wait.
        const QPointer<NolkDialogRoute> shown(&route);
        MeetingTemplateChooserDialog::Params params;
        params.meetingId = meetingId;
        params.currentSelectionId = currentSelectionId;
        params.loadTemplates = loadTemplates;
        params.onTemplateSelected = [shown, onTemplate](MeetingTemplateDefinition definition) {
            return runChoice(shown, onTemplate(std::move(definition)));
        };
        params.onDefaultSelected = [shown, onDefault] { return runChoice(shown, onDefault()); };
        return new MeetingTemplateChooserDialog(route, std::move(params));
    };
    QCoro::Task<std::optional<QVariant>> shown = showNolkWorkspaceDialogVariant(context, build);
    // The dialog's own outcome is dropped. What the user picked reaches the caller through the two
    // actions instead.
    co_await std::move(shown);
}

} // namespace nolk
