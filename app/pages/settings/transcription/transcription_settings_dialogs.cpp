/*
 * Builds the three transcription dialogs: the language choice, the category choice of one type,
 * and the editor of a single personal term. Each dialog is a host widget whose rebuild() makes a
 * whole new panel from the member state, so a change of state is written to the members first and
 * drawn by rebuild() after. A user action sets m_busy, rebuilds and spawns a static coroutine that
 * awaits the save; the coroutine holds the dialog through a QPointer and looks at it again after
 * the wait. Success closes the language and term dialogs, while the category dialog stays open;
 * failure puts the earlier state back or keeps the typed text. The show functions at the end
 * present the dialogs on a route and wait until it closes.
 */
#include "app/pages/settings/transcription/transcription_settings_dialogs.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/personal_terms/personal_term_rules.h"
#include "app/services/personal_terms/transcription_settings_repository.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/overlays/nolk_desktop_dialog.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/base/overlays/nolk_toast.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kTranscriptionDialogsTag = u"TranscriptionSettingsDialogs";
// The one code that gets a subtitle row in the language dialog, as it stands for following the
// system and not for a fixed language.
const QString kSystemCode = u"system"_s;

void transcriptionDangerToast(QWidget *context, const QString &text)
{
    NolkToastOptions options;
    options.tone = NolkTone::danger;
    showNolkToast(context, text, std::move(options));
}

// The dialog's widget holds one panel and builds it anew on every change;
// the keyboard stays on the control of the same name.
NolkDesktopDialogPanel *replacePanel(QWidget *host, NolkDesktopDialogPanel *old, const QString &title,
                                     NolkDesktopDialogPanelParams params)
{
    // Focus has to be read before the old panel is hidden, because hiding a widget that holds the
    // focus makes Qt move it elsewhere. The name is kept as a string since the control itself goes
    // away with its panel.
    QWidget *focus = QApplication::focusWidget();
    const QString focused = focus && old && old->isAncestorOf(focus) ? focus->objectName() : QString();
    const bool hadFocus = focus && old && old->isAncestorOf(focus);
    // The old panel may be running the tap that asked for the new one.
    if (old) {
        // Hiding takes effect at once, so the host's layout gives the old panel no room beside the
        // new one while it waits for deferred deletion.
        old->hide();
        old->deleteLater();
    }
    params.title = new NolkDesktopDialogPanelTitle(title);
    params.fitContent = true;
    auto *panel = new NolkDesktopDialogPanel(std::move(params), host);
    panel->setAccessibleName(title);
    host->layout()->addWidget(panel);
    panel->show();
    if (hadFocus) {
        // The search is limited to the new panel, so the old control of the same name, still alive
        // until the event loop runs, can't be found by mistake. A control without a name, or one
        // the new panel lacks, leaves the focus on the panel itself. If the old panel did not hold
        // the focus, none is taken.
        QWidget *again = focused.isEmpty() ? nullptr : panel->findChild<QWidget *>(focused);
        (again ? again : panel)->setFocus(Qt::OtherFocusReason);
    }
    return panel;
}

// Must run before the first rebuild(), because replacePanel() adds the panel to the layout made
// here and does not check that the host has one.
void setUpHost(QWidget *host, const QString &key)
{
    host->setObjectName(key);
    auto *layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
}

// The returned callback keeps its own QPointer, so it may outlive both the dialog and the route;
// once the route is gone it does nothing.
std::function<void()> dismissOf(const QPointer<NolkDialogRoute> &route)
{
    return [route] {
        if (route)
            route->dismiss();
    };
}

// Common frame and width for the dialogs of this file. The caller's barrierDismissible decides
// whether a click beside the dialog may close it: the two choice dialogs allow it, the term editor
// does not, since it can hold unsaved text.
NolkDialogAwaiter presentDialog(QWidget *context, const NolkDialogBuilder &build, NolkDesktopDialogWidth width,
                                bool barrierDismissible)
{
    NolkDialogRoute::Setup setup;
    setup.barrierDismissible = barrierDismissible;
    setup.frame = NolkDialogRoute::Frame::padded;
    setup.maxWidth = resolveNolkDialogPanelLayout(width).width;
    return NolkDialogRoute::present(context, build, setup);
}

// The chosen row (else the first) takes the keyboard when the dialog opens.
void focusFirst(QWidget *panel, const QString &key)
{
    // Queued, so the focus is set from the event loop after the constructor and the route's
    // builder have returned. The panel may have been replaced by then, hence the guard. A key that
    // matches no row leaves the focus alone.
    QMetaObject::invokeMethod(
        panel,
        [guard = QPointer<QWidget>(panel), key] {
            if (!guard)
                return;
            if (QWidget *row = guard->findChild<QWidget *>(key))
                row->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

} // namespace

// The dialog builds one row for each entry and names it after the code. The first entry is also
// the row that gets the focus when the current selection is not in the list.
QStringList transcriptionLanguageCodes()
{
    return {u"system"_s, u"en-US"_s, u"ja-JP"_s,  u"ko-KR"_s, u"zh-CN"_s, u"zh-HK"_s,
            u"th-TH"_s,  u"vi-VN"_s, u"fil-PH"_s, u"id-ID"_s, u"es-MX"_s, u"ar-AE"_s};
}

// Language.

TranscribeLanguageDialog::TranscribeLanguageDialog(NolkDialogRoute &route, QString current,
                                                   std::function<QString(QString)> label,
                                                   TranscribeLanguageSelect select, QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_selection(std::move(current))
    , m_label(std::move(label))
    , m_select(std::move(select))
{
    setUpHost(this, u"transcribe-language-dialog"_s);
    rebuild();
    const QStringList codes = transcriptionLanguageCodes();
    // A stored code outside the list has no row to focus. With the selection "fr-FR", for example,
    // the key becomes "transcribe-language-system".
    focusFirst(m_panel, u"transcribe-language-"_s + (codes.contains(m_selection) ? m_selection : codes.constFirst()));
}

// Draws the rows from m_selection and m_busy, so callers must set both before calling it.
void TranscribeLanguageDialog::rebuild()
{
    const S s = S::of(this);
    const QPointer<TranscribeLanguageDialog> self(this);
    const QStringList codes = transcriptionLanguageCodes();
    QList<QWidget *> rows;
    for (qsizetype i = 0; i < codes.size(); ++i) {
        const QString code = codes.at(i);
        SettingsCheckableRowParams row;
        row.title = m_label(code);
        if (code == kSystemCode)
            row.subtitle = s.settingsTranscriptionLanguageAutoDesc();
        row.selected = code == m_selection;
        row.enabled = !m_busy;
        // The divider stands between rows, not after the last: of twelve rows, index 10 gives 11 <
        // 12 and gets one, index 11 gives 12 < 12 and gets none.
        row.showDivider = i + 1 < codes.size();
        // The row belongs to a panel that is deleted later than it is replaced, so its callback
        // holds a guarded pointer and its own copy of the code.
        row.onTap = [self, code] {
            if (self)
                self->choose(code);
        };
        auto *view = new SettingsCheckableRow(std::move(row));
        view->setObjectName(u"transcribe-language-"_s + code);
        rows.append(view);
    }
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(int(nolkSpace(this).groupDefault()));
    column->addWidget(new SettingsPanelSection(std::nullopt, rows));
    auto *scope = new NolkText(s.settingsTranscriptionScope(), NolkTextVariant::caption, NolkTextTone::secondary,
                               NolkTextWeight::regular);
    column->addWidget(scope);
    NolkDesktopDialogPanelParams params;
    params.message = s.settingsTranscriptionLanguageHint();
    params.closeLabel = s.commonCloseDialog();
    // While a save runs the panel gets an empty close callback, so it cannot dismiss the route
    // before the answer is in.
    params.onClose = m_busy ? std::function<void()>() : dismissOf(m_route);
    params.body = body;
    m_panel = replacePanel(this, m_panel, s.settingsTranscriptionLanguage(), std::move(params));
}

// Shows the new choice at once and then saves it. The previous code travels with the coroutine, as
// m_selection is overwritten before the save starts.
void TranscribeLanguageDialog::choose(QString code)
{
    if (m_busy)
        return;
    // Choosing the current language again counts as a confirmation: the dialog closes and no
    // request is sent.
    if (code == m_selection) {
        if (m_route)
            m_route->dismiss();
        return;
    }
    const QString previous = m_selection;
    m_selection = code;
    m_busy = true;
    rebuild();
    spawn(kTranscriptionDialogsTag, u"select language"_s, run(this, code, previous));
}

// Static, with the dialog passed as a QPointer, because the dialog may be destroyed while the save
// is awaited. A QCoro task starts running when it is called, so the code before the first co_await
// still runs inside choose() with a live dialog.
QCoro::Task<> TranscribeLanguageDialog::run(QPointer<TranscribeLanguageDialog> self, QString code, QString previous)
{
    QCoro::Task<bool> selecting = self->m_select(code);
    const bool saved = co_await std::move(selecting);
    if (!self)
        co_return;
    // m_busy stays set on success, so a tap that arrives while the route is closing starts no
    // second save.
    if (saved) {
        if (self->m_route)
            self->m_route->dismiss();
        co_return;
    }
    // Both members are restored before rebuild(), which reads them to unlock the rows and move the
    // check mark back. No toast is shown here; the settings panel's select callback reports a
    // failed save.
    self->m_busy = false;
    self->m_selection = previous;
    self->rebuild();
}

// Categories.

HotwordCategoryDialog::HotwordCategoryDialog(NolkDialogRoute &route, QString type, AsrHotwordCatalog catalog,
                                             HotwordCategoryApply apply, QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_type(std::move(type))
    , m_catalog(catalog)
    , m_committed(std::move(catalog))
    , m_apply(std::move(apply))
{
    // The initializers copy the catalog into m_catalog and then move it into m_committed. This
    // relies on m_catalog being declared first in the class, since members are initialized in
    // declaration order; swapped, the copy would be taken from a moved-from object.
    setUpHost(this, u"hotword-category-dialog"_s);
    rebuild();
    const QList<qint64> chosen = selectedIds();
    focusFirst(m_panel,
               chosen.isEmpty() ? u"hotword-category-none"_s
                                : u"hotword-category-"_s + QString::number(chosen.constFirst()));
}

// The selection is not stored on its own but read from the catalog's flags, so replacing m_catalog
// is enough to change it.
QList<qint64> HotwordCategoryDialog::selectedIds() const
{
    QList<qint64> ids;
    for (const AsrHotwordCategory &category : m_catalog.categoriesOf(m_type)) {
        if (category.selected)
            ids.append(category.id);
    }
    return ids;
}

// Unlike the language dialog, the rows are not disabled during a save; toggle() drops taps while
// m_busy is set.
void HotwordCategoryDialog::rebuild()
{
    const S s = S::of(this);
    const QPointer<HotwordCategoryDialog> self(this);
    const QList<AsrHotwordCategory> &items = m_catalog.categoriesOf(m_type);
    const QList<qint64> selected = selectedIds();
    QList<QWidget *> rows;
    const auto addRow = [&](const QString &title, bool checked, std::optional<qint64> id, const QString &key) {
        SettingsCheckableRowParams row;
        row.title = title;
        row.selected = checked;
        // Evaluated before the row is appended, with the "None" row counted in rows but not in
        // items. With 3 categories the sizes seen are 0, 1, 2 and 3, so the last row, 3 < 3, has
        // no divider; with no categories the single "None" row has none either.
        row.showDivider = rows.size() < items.size();
        row.onTap = [self, id] {
            if (self)
                self->toggle(id);
        };
        auto *view = new SettingsCheckableRow(std::move(row));
        view->setObjectName(key);
        rows.append(view);
    };
    addRow(s.settingsTranscriptionNone(), selected.isEmpty(), std::nullopt, u"hotword-category-none"_s);
    for (const AsrHotwordCategory &category : items)
        addRow(category.name, category.selected, category.id, u"hotword-category-"_s + QString::number(category.id));
    NolkDesktopDialogPanelParams params;
    params.message = s.settingsTranscriptionCategoryHint();
    params.closeLabel = s.commonCloseDialog();
    // Closing stays possible during a save. The request then goes on, and run() finds out
    // afterwards whether the dialog still exists.
    params.onClose = dismissOf(m_route);
    params.body = new SettingsPanelSection(std::nullopt, rows);
    const QString title = m_type == kTranscriptionFunctionType ? s.settingsTranscriptionFunctions()
                                                               : s.settingsTranscriptionIndustries();
    m_panel = replacePanel(this, m_panel, title, std::move(params));
}

// Sends nothing when the tap would not change the selection. If a catalog comes with 3 and 7 both
// selected, tapping 3 is still a change: {3, 7} differs from {3}, so apply({3}) reduces the choice
// to one.
void HotwordCategoryDialog::toggle(std::optional<qint64> id)
{
    if (m_busy)
        return;
    const QList<qint64> selected = selectedIds();
    if (id) {
        if (selected == QList<qint64> {*id})
            return;
        apply({*id});
    } else if (!selected.isEmpty()) {
        apply({});
    }
}

// Shows the new selection at once and spawns the save. An empty list clears the type.
void HotwordCategoryDialog::apply(QList<qint64> ids)
{
    if (m_busy)
        return;
    // Has to be computed from the catalog as it stood before the change. The sent list covers both
    // types, so that replacing the ids on the server keeps the choice of the other type, while ids
    // holds this type's choice alone.
    const QList<qint64> sent = m_catalog.categoryIdsReplacing(m_type, ids);
    AsrHotwordCatalog next = m_catalog.withSelection(m_type, ids);
    m_busy = true;
    m_catalog = next;
    rebuild();
    spawn(kTranscriptionDialogsTag, u"apply categories"_s, run(this, sent, ids, std::move(next)));
}

// The new catalog is carried along as a parameter, so it can become the committed one when the
// save succeeds.
QCoro::Task<> HotwordCategoryDialog::run(QPointer<HotwordCategoryDialog> self, QList<qint64> sent, QList<qint64> ids,
                                         AsrHotwordCatalog next)
{
    QCoro::Task<bool> applying = self->m_apply(std::move(sent), std::move(ids));
    const bool saved = co_await std::move(applying);
    if (!self)
        co_return;
    // Cleared on both outcomes, because the dialog stays open and must accept the next tap.
    self->m_busy = false;
    if (saved) {
        // From here on a later failure returns to this selection. No rebuild is needed: apply()
        // has already drawn it and the rows were never locked.
        self->m_committed = std::move(next);
        co_return;
    }
    self->m_catalog = self->m_committed;
    self->rebuild();
    transcriptionDangerToast(self, S::of(self).settingsTranscriptionCategorySaveFailed());
}

// Term detail.

PersonalTermDetailDialog::PersonalTermDetailDialog(NolkDialogRoute &route, QSet<QString> existingTerms,
                                                   std::shared_ptr<const TranscriptionSettingsRepository> repository,
                                                   PersonalTermItem item, QString userId, QWidget *parent)
    : QWidget(parent)
    , m_route(&route)
    , m_existing(std::move(existingTerms))
    , m_repository(std::move(repository))
    , m_item(std::move(item))
    , m_userId(std::move(userId))
    , m_text(m_item.termText)
{
    setUpHost(this, u"personal-term-detail-dialog"_s);
    rebuild();
    // Reads m_field when the call runs instead of capturing it now, because a rebuild in between
    // would have put a new field in its place.
    QMetaObject::invokeMethod(
        this,
        [self = QPointer<PersonalTermDetailDialog>(this)] {
            if (self && self->m_field)
                self->m_field->lineEdit()->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

// Makes a new text field too, filled from m_text and m_error. The old field's content would be
// lost with its panel if edits were not copied into m_text as they happen.
void PersonalTermDetailDialog::rebuild()
{
    const S s = S::of(this);
    const QPointer<PersonalTermDetailDialog> self(this);
    NolkTextField::Params field;
    field.label = s.settingsTranscriptionTermLabel();
    field.text = m_text;
    field.errorText = m_error;
    field.enabled = !m_busy;
    field.autofocus = true;
    m_field = new NolkTextField(std::move(field));
    m_field->setObjectName(u"personal-term-field"_s);
    // An edit clears a shown error.
    connect(m_field->lineEdit(), &QLineEdit::textEdited, this, [this](const QString &text) {
        // textEdited is emitted for the user's edits and not for text set by code, so filling a
        // new field does not pass through here and cannot clear the error.
        m_text = text;
        if (m_error) {
            m_error.reset();
            m_field->setErrorText(std::nullopt);
        }
    });
    // Return takes the same path as the save button, including its check of m_busy. The line edit
    // survives the rebuild that save() causes, since the old panel is deleted later.
    connect(m_field->lineEdit(), &QLineEdit::returnPressed, this, [self] {
        if (self)
            self->save();
    });
    NolkDesktopDialogPanelParams params;
    params.width = NolkDesktopDialogWidth::compact;
    params.closeLabel = s.commonCloseDialog();
    params.onClose = m_busy ? std::function<void()>() : dismissOf(m_route);
    params.body = m_field;
    params.secondaryAction = NolkDesktopDialogAction {
        .label = s.settingsTranscriptionRemove(),
        .onPressed =
            [self] {
                if (self)
                    self->remove();
            },
        .variant = NolkButtonVariant::danger,
        .disabled = m_busy,
        .key = u"personal-term-remove"_s,
    };
    params.primaryAction = NolkDesktopDialogAction {
        .label = s.settingsTranscriptionSave(),
        .onPressed =
            [self] {
                if (self)
                    self->save();
            },
        .variant = NolkButtonVariant::primary,
        .disabled = m_busy,
        .loading = m_busy,
        .key = u"personal-term-save"_s,
    };
    m_panel = replacePanel(this, m_panel, s.settingsTranscriptionDetail(), std::move(params));
}

// Entering the busy state drops a shown error, as the text has passed the check or is about to be
// removed. The rebuild follows last, so the new panel has the right locks.
void PersonalTermDetailDialog::setBusy(bool busy)
{
    m_busy = busy;
    if (busy)
        m_error.reset();
    rebuild();
}

// Checks the text locally before sending it. A finding stays in the field, an unchanged term
// closes the dialog, and anything else goes to runSave().
void PersonalTermDetailDialog::save()
{
    if (m_busy)
        return;
    const QString stored = PersonalTermRules::normalize(m_item.termText);
    QSet<QString> others = m_existing;
    // The existing terms include the one being edited, which would otherwise be checked against
    // itself. With {"alpha", "beta"} and "alpha" open, others is {"beta"}.
    others.remove(stored);
    const PersonalTermCheck check = PersonalTermRules::check(m_text, others);
    if (check.issue) {
        // Kept in m_error for the next rebuild and set on the live field directly, so the panel is
        // not replaced and the cursor stays where it is.
        m_error = PersonalTermRules::message(*check.issue);
        m_field->setErrorText(m_error);
        return;
    }
    // Compared in normalized form, so an edit that normalizes to the stored term needs no request.
    // The caller still gets saved as the result.
    if (check.term == stored) {
        if (m_route)
            m_route->popWith(int(PersonalTermDetailResult::saved));
        return;
    }
    setBusy(true);
    spawn(kTranscriptionDialogsTag, u"save term"_s, runSave(this, check.term));
}

// The repository answers with no value on success and with an error text on failure. An empty
// error text is replaced by the general message.
QCoro::Task<> PersonalTermDetailDialog::runSave(QPointer<PersonalTermDetailDialog> self, QString term)
{
    QCoro::Task<std::optional<QString>> updating
        = self->m_repository->updatePersonalTerm(self->m_item.id, term, self->m_userId);
    const std::optional<QString> error = co_await std::move(updating);
    if (!self)
        co_return;
    if (!error) {
        if (self->m_route)
            self->m_route->popWith(int(PersonalTermDetailResult::saved));
        co_return;
    }
    // Rebuilds the panel with the text from m_text, so the user can correct it and save again.
    self->setBusy(false);
    transcriptionDangerToast(self, error->isEmpty() ? S::of(self).settingsTranscriptionSaveFailedRetained() : *error);
}

// Removes the stored term by its id without asking again; text typed into the field plays no part.
void PersonalTermDetailDialog::remove()
{
    if (m_busy)
        return;
    setBusy(true);
    spawn(kTranscriptionDialogsTag, u"remove term"_s, runRemove(this));
}

// Sends a batch of one. The answer is a plain bool, so a failure has no server text to show and
// uses the general message.
QCoro::Task<> PersonalTermDetailDialog::runRemove(QPointer<PersonalTermDetailDialog> self)
{
    QCoro::Task<bool> removing = self->m_repository->batchDeletePersonalTerms({self->m_item.id}, self->m_userId);
    const bool removed = co_await std::move(removing);
    if (!self)
        co_return;
    if (removed) {
        if (self->m_route)
            self->m_route->popWith(int(PersonalTermDetailResult::removed));
        co_return;
    }
    self->setBusy(false);
    transcriptionDangerToast(self, S::of(self).settingsTranscriptionSaveFailedRetained());
}

// Presenting.

QCoro::Task<> showTranscribeLanguageDialog(QWidget *context, QString current, std::function<QString(QString)> label,
                                           TranscribeLanguageSelect select)
{
    // The builder copies what the dialog needs, so it does not depend on the arguments of this
    // coroutine.
    const NolkDialogBuilder build = [current, label, select](NolkDialogRoute &route) -> QWidget * {
        return new TranscribeLanguageDialog(route, current, label, select);
    };
    // The route's result is dropped, because the outcome has already gone through the select
    // callback.
    co_await presentDialog(context, build, NolkDesktopDialogWidth::standard, true);
}

QCoro::Task<> showHotwordCategoryDialog(QWidget *context, QString type, AsrHotwordCatalog catalog,
                                        HotwordCategoryApply apply)
{
    const NolkDialogBuilder build = [type, catalog, apply](NolkDialogRoute &route) -> QWidget * {
        return new HotwordCategoryDialog(route, type, catalog, apply);
    };
    co_await presentDialog(context, build, NolkDesktopDialogWidth::standard, true);
}

// Waits for the dialog and turns the route's result back into the enum. The dialog passes it as an
// int through popWith(), so both sides must keep to that type.
QCoro::Task<std::optional<PersonalTermDetailResult>>
showPersonalTermDetailDialog(QWidget *context, QSet<QString> existingTerms,
                             std::shared_ptr<const TranscriptionSettingsRepository> repository, PersonalTermItem item,
                             QString userId)
{
    const NolkDialogBuilder build = [existingTerms, repository, item, userId](NolkDialogRoute &route) -> QWidget * {
        return new PersonalTermDetailDialog(route, existingTerms, repository, item, userId);
    };
    const std::optional<QVariant> result
        = co_await presentDialog(context, build, NolkDesktopDialogWidth::compact, false);
    // A route that was dismissed brings no int, which the caller sees as closed without a change.
    const std::optional<int> chosen = nolkDialogResultAs<int>(result);
    if (!chosen)
        co_return std::nullopt;
    co_return PersonalTermDetailResult(*chosen);
}

} // namespace nolk
