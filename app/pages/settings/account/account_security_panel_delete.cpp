// The account panel's deletion view: the typed phrase, the check for a shop
// subscription and the deletion's progress dialog.

#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/account/account_delete_dialogs.h"
#include "app/pages/settings/account/account_security_panel.h"
#include "app/pages/settings/account/account_security_panel_internal.h"
#include "app/services/settings/account_delete_confirmation.h"
#include "app/services/settings/settings_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/spawn.h"

#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

// Being inline, the namespace lets code in nolk use these names unqualified. Unlike an unnamed
// namespace it leaves the functions with external linkage, so the same signature defined in this
// namespace elsewhere would clash at link time.
inline namespace account_security_delete_internal {

// The locale the texts are shown in: the accessor makes it the default.
UiLocale accountDeleteCurrentLocale()
{
    const QLocale locale;
    UiLocale ui;
    ui.languageCode = QLocale::languageToCode(locale.language());
    // AnyTerritory stands for no particular country, so countryCode then keeps its initial value.
    // German as used in Austria gives "de" and "AT".
    if (locale.territory() != QLocale::AnyTerritory)
        ui.countryCode = QLocale::territoryToCode(locale.territory());
    return ui;
}

// The instruction with the phrase in the danger colour, in the title style.
class AccountDeleteInstruction final : public QLabel {
public:
    AccountDeleteInstruction()
    {
        setWordWrap(true);
        // One label shows two colours, which takes markup; plain text would allow a single colour
        // only.
        setTextFormat(Qt::RichText);
        setTextInteractionFlags(Qt::NoTextInteraction);
        applyTexts();
    }

protected:
    bool event(QEvent *event) override
    {
        // The colours and the translated words are baked into the markup, so a change of theme or
        // of language has to compose it again. The event still goes on to QLabel for its own
        // handling.
        if (nolkIsThemeEvent(event) || event->type() == QEvent::LanguageChange)
            applyTexts();
        return QLabel::event(event);
    }

private:
    void applyTexts()
    {
        const S s = S::of(this);
        const NolkColors colors = nolkColors(this);
        setFont(nolkVariantStyle(nolkType(this), NolkTextVariant::title).font());
        const QString prefix = s.settingsSecurityDeleteInstructionPrefix();
        const QString phrase = s.settingsSecurityDeletePhrase();
        const QString suffix = s.settingsSecurityDeleteInstructionSuffix();
        // The five values are filled in by one arg() call, which replaces in a single pass: a "%1"
        // inside a translation stays as it is. Chained calls would substitute into text inserted
        // earlier. Escaping keeps a "<" or "&" in a translation from being read as markup.
        setText(u"<div style=\"line-height:32px; color:%1\">%2<span style=\"color:%3\">%4</span>%5</div>"_s.arg(
            colors.textPrimary.name(), prefix.toHtmlEscaped(), colors.actionDanger.name(), phrase.toHtmlEscaped(),
            suffix.toHtmlEscaped()));
        // Set from the unescaped parts, so that assistive tools get the sentence without tags or
        // entities.
        setAccessibleName(prefix + phrase + suffix);
    }
};

NolkText *accountDeleteNote(const QString &text)
{
    return new NolkText(text, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular);
}

} // namespace account_security_delete_internal

// Creates the controls and stores the ones that change later in members. The button and the export
// link get their handlers from syncDeleteControls(), not here, so the rule for when they act is
// kept in one place.
QWidget *AccountSecurityPanel::buildDeleteAccount()
{
    const S s = S::of(this);
    const QPointer<AccountSecurityPanel> self(this);
    const NolkSpaceMetrics space = nolkSpace(this);

    NolkTextField::Params field;
    field.hint = deletePhrase();
    // Named by the instruction, which says what to type.
    field.semanticLabel
        = s.settingsSecurityDeleteInstructionPrefix() + deletePhrase() + s.settingsSecurityDeleteInstructionSuffix();
    field.enabled = !m_deleting;
    // Seeds the new field from the mirrored text, so building the view again while it is open
    // keeps what was typed.
    field.text = m_deletePhraseText;
    field.onChanged = [self](const QString &text) {
        if (!self)
            return;
        // Stored before the sync, which decides from this member and not from the field whether
        // the button is armed.
        self->m_deletePhraseText = text;
        self->syncDeleteControls();
    };
    // Submitting from the field goes past the button and its armed state, which is why
    // _submitDelete() tests the phrase itself.
    field.onSubmitted = [self](const QString &) { spawn(kAccountSecurityTag, u"delete"_s, _submitDelete(self)); };
    m_phraseField = new NolkTextField(std::move(field));
    m_phraseField->setObjectName(kAccountDeletePhraseKey.toString());

    m_deleteButton = new NolkButton(s.settingsSecurityDeleteAccount());
    m_deleteButton->setObjectName(kAccountDeleteButtonKey.toString());
    m_deleteButton->setVariant(NolkButtonVariant::danger);
    m_deleteButton->setFullWidth(true);

    auto *notes = new QWidget;
    auto *noteColumn = new QVBoxLayout(notes);
    noteColumn->setContentsMargins(0, 0, 0, 0);
    noteColumn->setSpacing(int(space.inlineTight()));
    noteColumn->addWidget(accountDeleteNote(s.settingsSecurityDeleteIrreversible()));
    noteColumn->addSpacing(int(space.stackRelated()));
    for (const QString &text : {s.settingsSecurityDeleteOnceTitle(), s.settingsSecurityDeleteOnceItem1(),
                                s.settingsSecurityDeleteOnceItem2(), s.settingsSecurityDeleteOnceItem3()})
        noteColumn->addWidget(accountDeleteNote(text));
    noteColumn->addSpacing(int(space.stackRelated()));
    for (const QString &text : {s.settingsSecurityDeleteOtherTitle(), s.settingsSecurityDeleteOtherItem1(),
                                s.settingsSecurityDeleteOtherItem2()})
        noteColumn->addWidget(accountDeleteNote(text));

    auto *exportRow = new QWidget;
    auto *exportLine = new QHBoxLayout(exportRow);
    exportLine->setContentsMargins(0, 0, 0, 0);
    exportLine->setSpacing(int(space.inlineTight()));
    exportLine->addWidget(new NolkText(s.settingsSecurityDeleteExportLead(), NolkTextVariant::caption,
                                       NolkTextTone::secondary, NolkTextWeight::regular));
    m_exportLink = new NolkTextLink(s.settingsSecurityExportData());
    m_exportLink->setObjectName(kAccountExportLinkKey.toString());
    exportLine->addWidget(m_exportLink);
    // Takes up the spare width, so the link stays right beside its lead text instead of drifting
    // apart from it.
    exportLine->addStretch(1);

    auto *view
        = new SettingsPanelScrollView({new AccountDeleteInstruction, m_phraseField, m_deleteButton, notes, exportRow});
    view->column()->setSpacing(int(space.sectionDefault()));
    // Has to come after the field, the button and the link are all assigned; with one of them null
    // the sync returns early and no handler is set.
    syncDeleteControls();
    return view;
}

// The button acts only on the exact phrase; nothing acts while deleting.
void AccountSecurityPanel::syncDeleteControls()
{
    // The sync also runs after the progress dialog has been awaited, when the deletion view's
    // controls may already be gone.
    if (!m_deleteButton || !m_phraseField || !m_exportLink)
        return;
    const QPointer<AccountSecurityPanel> self(this);
    const bool armed = !m_deleting && isDeletePhraseTyped(m_deletePhraseText, deletePhrase());
    m_deleteButton->setLoading(m_deleting);
    // An empty function is the off state. With the last character of the phrase typed, armed turns
    // true and the handler is set; with one character removed again, the next sync takes the
    // handler away.
    m_deleteButton->setOnPressed(
        armed ? std::function<void()>([self] { spawn(kAccountSecurityTag, u"delete"_s, _submitDelete(self)); })
              : std::function<void()>());
    m_phraseField->setEnabledState(!m_deleting);
    m_exportLink->setOnPressed(m_deleting ? std::function<void()>() : std::function<void()>([self] {
        if (self)
            self->_goExportData();
    }));
}

void AccountSecurityPanel::_goDeleteAccount()
{
    // The state is reset before rebuild() because buildDeleteAccount() copies the flag and the
    // text into the new controls. Clearing the text also means that the phrase has to be typed
    // anew on each entry.
    m_view = View::deleteAccount;
    m_deleting = false;
    m_deletePhraseText.clear();
    rebuild();
    syncHeader();
    // After the view is on screen, so that a blocking dialog opens over it.
    const QPointer<AccountSecurityPanel> self(this);
    // A zero timer fires once control is back in the event loop. With the panel as its context
    // object, it is dropped if the panel is destroyed first.
    QTimer::singleShot(0, this, [self] {
        if (self)
            spawn(kAccountSecurityTag, u"delete check"_s, _runAccountDeleteCheckAndMaybeShowDisclaimer(self));
    });
}

// An early notice only: the result is not stored and leaves the controls as they are. An allowed
// deletion passes silently, and _submitDelete() asks again before it goes on.
QCoro::Task<> AccountSecurityPanel::_runAccountDeleteCheckAndMaybeShowDisclaimer(QPointer<AccountSecurityPanel> self)
{
    const SettingsService service;
    QCoro::Task<AccountDeleteCheckResult> checking = service.checkAccountDelete();
    const AccountDeleteCheckResult check = co_await std::move(checking);
    if (!self || check.allowed)
        co_return;
    QCoro::Task<> blocking = showCancelSubscriptionBeforeDeleteDialog(self, check.sourceChannel);
    co_await std::move(blocking);
}

// Asks the service anew instead of relying on the check made when the view opened, as the
// subscription may have changed since.
QCoro::Task<bool> AccountSecurityPanel::_ensureSubscriptionCancelledBeforeDelete(QPointer<AccountSecurityPanel> self)
{
    const SettingsService service;
    QCoro::Task<AccountDeleteCheckResult> checking = service.checkAccountDelete();
    const AccountDeleteCheckResult check = co_await std::move(checking);
    if (!self)
        co_return false;
    if (check.allowed)
        co_return true;
    QCoro::Task<> blocking = showCancelSubscriptionBeforeDeleteDialog(self, check.sourceChannel);
    co_await std::move(blocking);
    // False even if the subscription was cancelled from the dialog: the deletion does not resume
    // by itself, and the next submit runs the check again.
    co_return false;
}

// Goes through three gates in order: the phrase, the subscription check, then the progress dialog
// that carries out the deletion. Failing either of the first two ends it with m_deleting
// untouched.
QCoro::Task<> AccountSecurityPanel::_submitDelete(QPointer<AccountSecurityPanel> self)
{
    if (!self || self->m_deleting)
        co_return;
    // Copied before the await, so edits made to the field during the check do not change the
    // confirmation. Spaces around the phrase are dropped: "  abc " becomes "abc".
    const QString typed = self->m_deletePhraseText.trimmed();
    if (!isDeletePhraseTyped(typed, self->deletePhrase()))
        co_return;
    QCoro::Task<bool> checking = _ensureSubscriptionCancelledBeforeDelete(self);
    const bool allowed = co_await std::move(checking);
    if (!allowed || !self)
        co_return;
    QCoro::Task<> deleting
        = _presentDeleteAccountDialog(self, resolveDeleteAccountApiConfirmation(accountDeleteCurrentLocale(), typed));
    co_await std::move(deleting);
}

QCoro::Task<> AccountSecurityPanel::_presentDeleteAccountDialog(QPointer<AccountSecurityPanel> self,
                                                                QString confirmation)
{
    // Tested again here because m_deleting is set only below: a second submit can get past the
    // test in _submitDelete() while the first still awaits its check.
    if (!self || self->m_deleting)
        co_return;
    // Raised before the syncs, which read it to show the button as loading and to disable the
    // field and the link while the dialog is up.
    self->m_deleting = true;
    self->syncHeader();
    self->syncDeleteControls();
    const std::function<void()> onFailed = [self] {
        if (self)
            self->tip(S::of(self).settingsSecurityDeleteFailed());
    };
    // A copy held by this coroutine, so the callback does not depend on the panel's members while
    // the dialog runs.
    const std::function<void()> onDone = self->m_host.onAccountDeleted;
    QCoro::Task<> showing = showAccountDeleteProgressDialog(self, confirmation, onFailed, onDone);
    co_await std::move(showing);
    if (!self)
        co_return;
    // Lowered whatever the outcome, if the panel still exists. The typed text is kept, so after a
    // failure the sync arms the button again at once and the user can retry.
    self->m_deleting = false;
    self->syncHeader();
    self->syncDeleteControls();
}

} // namespace nolk
