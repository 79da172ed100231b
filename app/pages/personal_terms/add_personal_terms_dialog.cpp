/*
 * Lets the user collect terms from typed text or a file, edit or remove them and save them. The
 * controller holds the state; the dialog draws it and sends the user's actions back as coroutines
 * started with spawn(). On the controller's changed signal, a key of the state is compared with
 * the one last drawn: a different key rebuilds the panel, an equal one updates a few controls in
 * place. Saving closes the route with the number of terms added, which
 * showAddPersonalTermsDialog() returns to its caller.
 */
#include "app/pages/personal_terms/add_personal_terms_dialog.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/personal_terms/add_personal_terms_controller.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_segmented_control.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "runtime/async/spawn.h"

#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QScrollArea>

#include <utility>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kAddPersonalTermsDialogTag = u"AddPersonalTermsDialog";
const QString kFileIcon = u"assets/icons/nolk/doc.svg"_s;
// The editor's answer for "Remove"; a text answer replaces the term.
constexpr bool kEditRemove = true;

// The key becomes the object name, by which rebuildPanel() finds the control again to give the
// focus back, so it has to be the same in the next build.
NolkButton *dialogButton(const QString &label, const QString &key, NolkButtonVariant variant, NolkControlSize size)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key);
    button->setVariant(variant);
    button->setSize(size);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// The kit draws a button without an action as disabled.
void setAction(NolkButton *button, bool enabled, std::function<void()> action)
{
    button->setOnPressed(enabled ? std::move(action) : std::function<void()>());
}

// A row's icon button, read out with its term.
NolkIconButton *rowButton(const QString &icon, const QString &label, const QString &term, const QString &key,
                          bool usable, std::function<void()> action)
{
    auto *button = new NolkIconButton(icon, label + u' ' + term);
    button->setObjectName(key);
    button->setToolTip(label);
    button->setSize(NolkControlSize::xs);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setUsable(usable);
    button->setOnPressed(std::move(action));
    return button;
}

QWidget *column(int spacing, QWidget **out = nullptr)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    if (out)
        *out = box;
    return box;
}

// The cast is unchecked: it holds for boxes from column(), and a widget with another kind of
// layout or none must not be passed.
QVBoxLayout *vbox(QWidget *box)
{
    return static_cast<QVBoxLayout *>(box->layout());
}

// The compact term editor: the field, its error, Save and Remove.
class PersonalTermEditor final : public QWidget {
public:
    // The editor changes no term itself. It answers through the route, with a bool for removal or
    // the checked text for a new term, and runEditResult() applies the answer. Route and
    // controller are kept as QPointers, since either may be gone by the time a button is pressed.
    // The index is the term's position in the results when the editor opened.
    PersonalTermEditor(NolkDialogRoute &route, const AddPersonalTermsController *controller, qsizetype index,
                       const QString &term)
        : m_route(&route)
        , m_controller(controller)
        , m_index(index)
    {
        setObjectName(u"personal-term-editor"_s);
        const S s = S::of(this);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        NolkTextField::Params field;
        field.label = s.settingsTranscriptionTermLabel();
        field.text = term;
        field.autofocus = true;
        field.onChanged = [this](const QString &) {
            // The callback is handed over before m_field is assigned, so it must allow for null
            // while the field is being built. Typing clears the error of the last attempt to save.
            if (m_field)
                m_field->setErrorText(std::nullopt);
        };
        field.onSubmitted = [this](const QString &) { save(); };
        m_field = new NolkTextField(std::move(field));
        m_field->setObjectName(u"personal-term-editor-field"_s);
        NolkDesktopDialogPanelParams params;
        params.title = new NolkDesktopDialogPanelTitle(s.settingsTranscriptionDetail());
        params.closeLabel = s.commonCloseDialog();
        params.onClose = [this] {
            if (m_route)
                m_route->dismiss();
        };
        params.body = m_field;
        params.width = NolkDesktopDialogWidth::compact;
        params.fitContent = true;
        params.primaryAction = NolkDesktopDialogAction {
            .label = s.settingsTranscriptionSave(), .onPressed = [this] { save(); }, .key = u"personal-term-save"_s};
        params.secondaryAction = NolkDesktopDialogAction {.label = s.settingsTranscriptionRemove(),
                                                          .onPressed =
                                                              [this] {
                                                                  if (m_route)
                                                                      m_route->popWith(kEditRemove);
                                                              },
                                                          .variant = NolkButtonVariant::danger,
                                                          .key = u"personal-term-remove"_s};
        auto *panel = new NolkDesktopDialogPanel(std::move(params), this);
        panel->setAccessibleName(s.settingsTranscriptionDetail());
        layout->addWidget(panel);
    }

    NolkTextField *field() const { return m_field; }

private:
    // Submitting the field and the Save button both come here. An issue is shown on the field and
    // the editor stays open; otherwise the answer is the term returned by the check, not the raw
    // text of the field.
    void save()
    {
        if (!m_route || !m_controller)
            return;
        const PersonalTermCheck check = m_controller->checkEdit(m_index, m_field->text());
        if (check.issue) {
            m_field->setErrorText(PersonalTermRules::message(*check.issue));
            return;
        }
        m_route->popWith(check.term);
    }

    QPointer<NolkDialogRoute> m_route;
    QPointer<const AddPersonalTermsController> m_controller;
    qsizetype m_index;
    NolkTextField *m_field = nullptr;
};

} // namespace

// The controller must exist before the first rebuildPanel(), which reads its state. It is a child
// of the dialog and is deleted with it.
AddPersonalTermsDialog::AddPersonalTermsDialog(NolkDialogRoute &route, QString userId,
                                               TermFileExtractionController::Hooks hooks, QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
{
    setObjectName(u"add-personal-terms-dialog"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Takes the place of a toast hook the caller may have set, so extraction messages go through
    // this dialog. The QPointer turns a late call into nothing once the dialog is gone.
    hooks.toast = [self = QPointer<AddPersonalTermsDialog>(this)](TermExtractToast kind, const QString &text) {
        if (self)
            self->showToast(kind, text);
    };
    m_controller = new AddPersonalTermsController(std::move(userId), std::move(hooks), this);
    connect(m_controller, &AddPersonalTermsController::changed, this, &AddPersonalTermsDialog::onControllerChanged);
    rebuildPanel();
    // After the first frame: a running or finished extraction of the user may open the file tab.
    QTimer::singleShot(0, this, [this] {
        // The dialog is the timer's context, so this call is dropped if the dialog is destroyed
        // before the timer fires.
        spawn(kAddPersonalTermsDialogTag, u"restore extraction"_s, m_controller->file().restore(false));
    });
}

AddPersonalTermsDialog::~AddPersonalTermsDialog() = default;

void AddPersonalTermsDialog::showToast(TermExtractToast kind, const QString &text)
{
    NolkToastOptions options;
    if (kind == TermExtractToast::danger)
        options.tone = NolkTone::danger;
    showNolkToast(this, text, std::move(options));
}

// Sums up, as one string, the state that decides which widgets the panel has. The typed text and
// the upload percentage are not part of it: they change often, and a rebuild for them would delete
// the text area while the user types. Such values belong in syncInPlace(); new state that changes
// the widgets belongs here, or the panel goes on showing the old ones.
QString AddPersonalTermsDialog::structureKey() const
{
    const TermFileExtractionController &file = m_controller->file();
    QStringList parts {QString::number(int(m_controller->tab())),     QString::number(int(file.phase())),
                       m_controller->isAnalysing() ? u"a"_s : u"-"_s, m_controller->isSaving() ? u"s"_s : u"-"_s,
                       file.isStopping() ? u"x"_s : u"-"_s,           m_controller->manualSummary().value_or(QString()),
                       file.fileName().value_or(QString()),           QString::number(file.costPoints().value_or(0))};
    parts.append(m_controller->manualResults());
    // Marks where the manual results end. One term x gives "x", "|" if it was typed and "|", "x"
    // if it came from the file, so the keys differ.
    parts.append(u"|"_s);
    parts.append(file.results());
    // The separator keeps neighbours apart: "ab", "c" and "a", "bc" would otherwise join to the
    // same key.
    return parts.join(QChar(0x1f));
}

void AddPersonalTermsDialog::onControllerChanged()
{
    // Example: typing a letter leaves the key as it was, and syncInPlace() looks at the start
    // button again; starting the analysis turns "-" into "a" and the panel is rebuilt.
    if (structureKey() != m_key)
        rebuildPanel();
    else
        syncInPlace();
}

// Deletes the panel and builds a new one for the current state, keeping the keyboard focus where
// it can. The old controls are gone at once, not later, which is why the tab switch goes back to
// the event loop before it changes the tab.
void AddPersonalTermsDialog::rebuildPanel()
{
    // Read before the delete, which takes the focused control away. With no focus widget, or one
    // outside the dialog, hadFocus is false and the focus is left alone.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    const QString focusedKey = hadFocus ? QApplication::focusWidget()->objectName() : QString();
    // Stored before the build, so that a change signalled while the widgets are made is compared
    // with the state being drawn and does not start a second rebuild for it.
    m_key = structureKey();
    // These point into the old panel. Null tells syncInPlace() that the body has no such control,
    // unless the build below sets them again.
    m_manualArea = nullptr;
    m_startButton = nullptr;
    m_progressText = nullptr;
    delete m_panel;
    m_panel = nullptr;
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    NolkDesktopDialogPanelParams params;
    params.title = new NolkDesktopDialogPanelTitle(s.settingsTranscriptionAddTerms());
    params.closeLabel = s.commonCloseDialog();
    params.onClose = [this] { spawn(kAddPersonalTermsDialogTag, u"close"_s, runRequestClose()); };
    params.bodyHeader = buildTabs();
    params.body = m_controller->tab() == AddTermsTab::manual ? buildManualBody() : buildFileBody();
    params.width = NolkDesktopDialogWidth::standard;
    params.height = AddPersonalTermsController::dialogHeight(m_controller->currentResults().size(), space.pageGutter(),
                                                             space.insetControl(), space.insetCard());
    params.expandBody = true;
    if (m_controller->showFinishAction()) {
        params.primaryAction = NolkDesktopDialogAction {
            .label = s.settingsTranscriptionFinishAdd(),
            .onPressed = [this] { spawn(kAddPersonalTermsDialogTag, u"finish"_s, runFinish()); },
            .disabled = m_controller->isBusy(),
            .loading = m_controller->isSaving(),
            .key = u"add-terms-finish"_s};
    }
    m_panel = new NolkDesktopDialogPanel(std::move(params), this);
    m_panel->setAccessibleName(s.settingsTranscriptionAddTerms());
    if (NolkIconButton *close = m_panel->closeButton()) {
        close->setObjectName(u"add-terms-close"_s);
        close->setFocusPolicy(Qt::StrongFocus);
        // Closing is off while saving or analysing. A file job is not tested here, because
        // runRequestClose() has its own ways for it: ask about stopping the upload, or let the job
        // go on in the background.
        close->setUsable(!m_controller->isSaving() && !m_controller->isAnalysing());
    }
    if (NolkButton *finish = m_panel->primaryButton())
        finish->setFocusPolicy(Qt::StrongFocus);
    layout()->addWidget(m_panel);
    // The start button is built without an action and gets it here, in the same place that later
    // turns it on and off.
    syncInPlace();
    m_panel->show();
    if (hadFocus) {
        // The keyboard stays in the dialog: on the same control when it is still there.
        QWidget *target = focusedKey.isEmpty() ? nullptr : m_panel->findChild<QWidget *>(focusedKey);
        if (!target || !target->isEnabled())
            target = m_manualArea ? static_cast<QWidget *>(m_manualArea) : m_panel->closeButton();
        if (target)
            target->setFocus(Qt::OtherFocusReason);
    }
}

void AddPersonalTermsDialog::syncInPlace()
{
    if (m_startButton) {
        const bool enabled = !m_controller->manualText().trimmed().isEmpty() && !m_controller->isBusy();
        setAction(m_startButton, enabled, [this] { spawn(kAddPersonalTermsDialogTag, u"analyse"_s, runAnalyze()); });
    }
    if (m_progressText)
        m_progressText->setText(S::of(this).settingsTranscriptionUploadProgress(m_controller->file().uploadPercent()));
}

QWidget *AddPersonalTermsDialog::buildTabs()
{
    const S s = S::of(this);
    const bool locked = m_controller->isTabSwitchLocked();
    const bool working = m_controller->file().isWorking();
    NolkSegmentedControl<AddTermsTab>::Params params;
    params.value = m_controller->tab();
    params.options = {AddTermsTab::manual, AddTermsTab::file};
    params.labelOf = [s](const AddTermsTab &tab) {
        return tab == AddTermsTab::manual ? s.settingsTranscriptionManualEntry() : s.settingsTranscriptionAutoExtract();
    };
    params.enabledOf = [locked](const AddTermsTab &) { return !locked; };
    params.onChanged = [this](const AddTermsTab &tab) {
        // After the press: switching rebuilds the panel this control is in.
        QTimer::singleShot(0, this, [this, tab] { m_controller->switchTab(tab); });
    };
    auto *tabs = new NolkSegmentedControl<AddTermsTab>(std::move(params));
    tabs->setObjectName(u"add-terms-tabs"_s);
    for (int i = 0; i < tabs->count(); ++i) {
        // Index 0 is the manual tab because it comes first in params.options above; a change of
        // that order must be made here too.
        tabs->segment(i)->setObjectName(i == 0 ? u"add-terms-tab-manual"_s : u"add-terms-tab-file"_s);
        tabs->segment(i)->setFocusPolicy(Qt::StrongFocus);
        tabs->segment(i)->setSemanticRole(QAccessible::PageTab);
        tabs->segment(i)->setSemanticLabel(i == 0 ? s.settingsTranscriptionManualEntry()
                                                  : s.settingsTranscriptionAutoExtract());
    }
    if (!working)
        return tabs;
    // The file segment shows that its job runs.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(nolkSpace(this).inlineTight()));
    layout->addWidget(tabs, 1);
    auto *spinner = new NolkSpinner;
    spinner->setObjectName(u"add-terms-file-spinner"_s);
    spinner->setSpinnerSize(14);
    layout->addWidget(spinner);
    return row;
}

// Shows one of three bodies. A running analysis is tested first, so its spinner wins over results;
// then come results, if there are any, and otherwise the text input.
QWidget *AddPersonalTermsDialog::buildManualBody()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    if (m_controller->isAnalysing()) {
        QWidget *box = column(int(space.stackRelated()));
        box->setObjectName(u"add-terms-processing"_s);
        vbox(box)->addStretch(1);
        auto *spinner = new NolkSpinner;
        spinner->setSpinnerSize(24);
        vbox(box)->addWidget(spinner, 0, Qt::AlignHCenter);
        auto *text = new NolkText(s.settingsTranscriptionProcessing(), NolkTextVariant::body, NolkTextTone::secondary,
                                  NolkTextWeight::regular);
        text->setTextAlign(Qt::AlignHCenter);
        vbox(box)->addWidget(text);
        vbox(box)->addStretch(1);
        return box;
    }
    if (m_controller->hasManualResults())
        return buildResultsBody(false);
    QWidget *box = column(int(space.stackRelated()));
    box->setObjectName(u"add-terms-manual-input"_s);
    NolkTextArea::AreaParams area;
    area.hint = s.settingsTranscriptionPlaceholder();
    area.enabled = !m_controller->isBusy();
    area.autofocus = true;
    // Each edit goes straight to the controller, so the text outlives this widget when the panel
    // is rebuilt.
    area.onChanged = [this](const QString &text) { m_controller->setManualText(text); };
    m_manualArea = new NolkTextArea(std::move(area));
    m_manualArea->setObjectName(u"add-terms-manual-text"_s);
    m_manualArea->setAccessibleName(s.settingsTranscriptionManualEntry());
    // The text typed before an analysis comes back when its results are gone.
    m_manualArea->setText(m_controller->manualText());
    vbox(box)->addWidget(m_manualArea);
    auto *hint = new NolkText(s.settingsTranscriptionEntryHint(), NolkTextVariant::caption, NolkTextTone::tertiary,
                              NolkTextWeight::regular);
    vbox(box)->addWidget(hint);
    m_startButton = dialogButton(s.settingsTranscriptionStartAnalysis(), u"add-terms-start-analysis"_s,
                                 NolkButtonVariant::primary, NolkControlSize::sm);
    vbox(box)->addWidget(m_startButton, 0, Qt::AlignLeading);
    vbox(box)->addStretch(1);
    return box;
}

// Serves both tabs. The flag picks the header, the cost and what "replace" resets, while the rows
// come from currentResults(); the flag must therefore agree with the tab that is open.
QWidget *AddPersonalTermsDialog::buildResultsBody(bool fileTab)
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const bool busy = m_controller->isBusy();
    QWidget *box = column(int(space.stackRelated()));
    box->setObjectName(u"add-terms-results"_s);

    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(int(space.inlineTight()));
    if (fileTab)
        headerRow->addWidget(new NolkIcon(kFileIcon));
    const QString headerText = fileTab ? m_controller->file().fileName().value_or(QString())
                                       : m_controller->manualSummary().value_or(QString());
    auto *summary = new NolkText(headerText, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
    summary->setObjectName(u"add-terms-results-header"_s);
    summary->setEllipsis(true);
    summary->setMaxLines(1);
    headerRow->addWidget(summary, 1);
    auto *replace
        = dialogButton(fileTab ? s.settingsTranscriptionFileReplace() : s.settingsTranscriptionManualReplace(),
                       u"add-terms-replace"_s, NolkButtonVariant::secondary, NolkControlSize::xs);
    setAction(replace, !busy, [this, fileTab] {
        spawn(kAddPersonalTermsDialogTag, u"replace"_s, fileTab ? runResetFile() : runResetManual());
    });
    headerRow->addWidget(replace);
    auto *headerCard = new NolkSurface(NolkSurfaceVariant::outline, header);
    vbox(box)->addWidget(headerCard);

    // Typed text counts as cost 0 here. A file cost of 3 gives the title with the cost; 0 or no
    // cost gives the plain title.
    const qint64 cost = fileTab ? m_controller->file().costPoints().value_or(0) : 0;
    auto *title
        = new NolkText(cost >= 1 ? s.settingsTranscriptionResultCost(cost) : s.settingsTranscriptionExtractedTitle(),
                       NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::semibold);
    title->setObjectName(u"add-terms-results-title"_s);
    title->setHeading(true);
    vbox(box)->addWidget(title);

    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    rowsLayout->setSpacing(0);
    const QStringList results = m_controller->currentResults();
    for (qsizetype i = 0; i < results.size(); ++i) {
        if (i > 0)
            rowsLayout->addWidget(new NolkDivider(Qt::Horizontal));
        // The row number is fixed in the names and actions at build time. It stays right because a
        // change in the results changes the key and rebuilds the rows.
        const QString index = QString::number(i);
        auto *row = new QWidget;
        row->setObjectName(u"add-terms-row-"_s + index);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(int(space.insetControl()), int(space.inlineTight()), int(space.inlineTight()),
                                      int(space.inlineTight()));
        auto *term = new NolkText(results.at(i), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
        term->setEllipsis(true);
        term->setMaxLines(1);
        rowLayout->addWidget(term, 1);
        // Edit is off only while saving; remove whenever the dialog is busy.
        rowLayout->addWidget(rowButton(u"assets/icons/nolk/pencil.svg"_s, s.settingsTranscriptionEditTerm(),
                                       results.at(i), u"add-terms-edit-"_s + index, !m_controller->isSaving() && !busy,
                                       [this, i] { spawn(kAddPersonalTermsDialogTag, u"edit"_s, runEditResult(i)); }));
        rowLayout->addWidget(rowButton(u"assets/icons/nolk/close.svg"_s, s.settingsTranscriptionRemove(), results.at(i),
                                       u"add-terms-remove-"_s + index, !busy, [this, i] {
                                           spawn(kAddPersonalTermsDialogTag, u"remove"_s, runRemoveResult(i));
                                       }));
        rowsLayout->addWidget(row);
    }
    rowsLayout->addStretch(1);
    auto *scroll = new QScrollArea;
    scroll->setObjectName(u"add-terms-rows"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(rows);
    // The card draws the ground.
    scroll->viewport()->setAutoFillBackground(false);
    // Must come after setWidget(), which turns this property on for the widget it is given.
    rows->setAutoFillBackground(false);
    auto *card = new NolkSurface(NolkSurfaceVariant::outline, scroll);
    vbox(box)->addWidget(card, 1);
    return box;
}

// The texts are taken by value because the coroutine goes on after the caller's temporaries are
// gone. Cancel and a dialog closed without an answer both give false: an empty optional does not
// equal true.
QCoro::Task<bool> AddPersonalTermsDialog::confirm(QString title, QString body, QString confirmLabel,
                                                  QString cancelLabel, bool danger)
{
    NolkConfirmationDialogOptions options;
    options.title = std::move(title);
    options.message = std::move(body);
    options.confirmLabel = std::move(confirmLabel);
    options.cancelLabel = std::move(cancelLabel);
    options.confirmVariant = danger ? NolkButtonVariant::danger : NolkButtonVariant::primary;
    options.width = NolkDesktopDialogWidth::compact;
    options.fitContent = true;
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(this, std::move(options));
    const std::optional<bool> answer = co_await std::move(asking);
    co_return answer == true;
}

// The controller decides what closing means at the moment and this carries it out. After the
// discard question the QPointer is tested before the members, because the dialog may have been
// destroyed during the wait; m_route is tested as well, since the route can go on its own.
QCoro::Task<> AddPersonalTermsDialog::runRequestClose()
{
    const QPointer<AddPersonalTermsDialog> self(this);
    const S s = S::of(this);
    switch (m_controller->closeAction()) {
    case AddTermsClose::blocked: co_return;
    case AddTermsClose::confirmStopUpload: {
        QCoro::Task<> stopping = runConfirmStopUpload();
        co_await std::move(stopping);
        co_return;
    }
    case AddTermsClose::inBackground:
        // The toast is shown before the route is dismissed, while the dialog it is shown for is
        // still there.
        showToast(TermExtractToast::neutral, s.settingsTranscriptionBackgroundToast());
        if (m_route)
            m_route->dismiss();
        co_return;
    case AddTermsClose::confirmDiscard: {
        QCoro::Task<bool> asking
            = confirm(s.settingsTranscriptionDiscardTitle(), s.settingsTranscriptionDiscardBody(),
                      s.settingsTranscriptionDiscardConfirm(), s.settingsTranscriptionDiscardContinue(), true);
        const bool confirmed = co_await std::move(asking);
        if (!self || !confirmed)
            co_return;
        // The user's yes is not enough to close: the controller discards first and answers whether
        // the dialog may go. A false leaves it open.
        QCoro::Task<bool> discarding = m_controller->discardAndClose();
        const bool closable = co_await std::move(discarding);
        if (self && closable && m_route)
            m_route->dismiss();
        co_return;
    }
    case AddTermsClose::now:
        if (m_route)
            m_route->dismiss();
        co_return;
    }
}

QCoro::Task<> AddPersonalTermsDialog::runAnalyze()
{
    QCoro::Task<> analysing = m_controller->analyzeManual();
    co_await std::move(analysing);
}

// While saving, an analysis or a file job runs, the answer is false without a question, so
// runResetManual() clears nothing then. Otherwise the user's choice is passed on.
QCoro::Task<bool> AddPersonalTermsDialog::confirmRestart()
{
    if (m_controller->isSaving() || m_controller->isAnalysing() || m_controller->file().isWorking())
        co_return false;
    const S s = S::of(this);
    QCoro::Task<bool> asking
        = confirm(s.settingsTranscriptionManualReplace(), s.settingsTranscriptionRestartResultsBody(),
                  s.commonConfirm(), s.commonCancel(), false);
    co_return co_await std::move(asking);
}

QCoro::Task<> AddPersonalTermsDialog::runResetManual()
{
    const QPointer<AddPersonalTermsDialog> self(this);
    QCoro::Task<bool> asking = confirmRestart();
    const bool confirmed = co_await std::move(asking);
    if (self && confirmed)
        m_controller->clearManualDraft();
}

// Opens the editor for one term and applies its answer. The index comes from a row built earlier,
// so it is tested against the current list: with three results 2 is accepted, and 3 or -1 ends the
// call.
QCoro::Task<> AddPersonalTermsDialog::runEditResult(qsizetype index)
{
    const QStringList results = m_controller->currentResults();
    if (m_controller->isSaving() || index < 0 || index >= results.size())
        co_return;
    const QPointer<AddPersonalTermsDialog> self(this);
    const QPointer<AddPersonalTermsController> controller(m_controller);
    const QString term = results.at(index);
    const NolkDialogBuilder build = [controller, index, term](NolkDialogRoute &route) -> QWidget * {
        return new PersonalTermEditor(route, controller, index, term);
    };
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = true;
    setup.frame = NolkDialogRoute::Frame::padded;
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::compact).width;
    const std::optional<QVariant> answer = co_await NolkDialogRoute::present(this, build, setup);
    if (!self || !answer)
        co_return;
    // The types are compared before anything is converted, because QVariant also turns a bool into
    // text: toString() on the removal answer would give "true", and that would replace the term.
    if (answer->metaType() == QMetaType::fromType<bool>()) {
        QCoro::Task<> removing = runRemoveResult(index);
        co_await std::move(removing);
    } else if (answer->metaType() == QMetaType::fromType<QString>()) {
        m_controller->replaceResult(index, answer->toString());
    }
}

// Used by the row's button and by the editor's removal answer. It touches no member after the
// wait, so it needs no check that the dialog still exists.
QCoro::Task<> AddPersonalTermsDialog::runRemoveResult(qsizetype index)
{
    QCoro::Task<> removing = m_controller->removeResult(index);
    co_await std::move(removing);
}

// Closes the dialog when the controller returns a count. No count leaves it open; a count of 0
// still closes it, since the test is for a value being present.
QCoro::Task<> AddPersonalTermsDialog::runFinish()
{
    const QPointer<AddPersonalTermsDialog> self(this);
    QCoro::Task<std::optional<int>> saving = m_controller->finish();
    const std::optional<int> added = co_await std::move(saving);
    if (self && added && m_route)
        m_route->popWith(*added);
}

// Shows the dialog and waits for its route to end. The builder keeps its own copies of the user id
// and the hooks. The number comes from runFinish(); a dialog that was dismissed has none to give.
QCoro::Task<std::optional<int>> showAddPersonalTermsDialog(QWidget *context, QString userId,
                                                           TermFileExtractionController::Hooks hooks)
{
    const NolkDialogBuilder build = [userId, hooks](NolkDialogRoute &route) -> QWidget * {
        return new AddPersonalTermsDialog(route, userId, hooks);
    };
    NolkDialogRoute::Setup setup;
    // A click beside the dialog does not close it: its close button decides.
    setup.barrierDismissible = false;
    setup.frame = NolkDialogRoute::Frame::padded;
    setup.maxWidth = resolveNolkDialogPanelLayout(NolkDesktopDialogWidth::standard).width;
    const std::optional<QVariant> result = co_await NolkDialogRoute::present(context, build, setup);
    co_return nolkDialogResultAs<int>(result);
}

} // namespace nolk
