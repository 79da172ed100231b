/*
 * Lets the user open the agreements and ask for a data export by e-mail, on three views that take
 * turns in one widget. m_subpage names the view and build makes it anew, so a change of view sets
 * m_subpage, calls build and then reports through m_onHeaderChanged which title and back action
 * apply. m_email and m_exporting belong to the panel rather than to the form and so survive each
 * rebuild. submitIn runs the export: it checks the address, turns a second run away, waits for the
 * service and ends on the done view or with a tip.
 */
#include "app/pages/settings/privacy/privacy_panel.h"

#include "app/services/settings/settings_data_export.h"

#include "app/generated/l10n/l10n.h"
#include "app/services/core/protocol_agreement.h"
#include "app/services/settings/settings_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/composite/nolk_identity.h"
#include "runtime/async/spawn.h"

#include <QtCore/QEvent>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

constexpr QStringView kPrivacyPanelTag = u"PrivacyPanel";
// Keeps the done message to a narrow, centred block; it goes through nolkPx like the other
// measures.
constexpr qreal kDoneMessageWidth = 280;

// The scroll view takes its contents as a list of widgets, so a gap has to be a widget too. It is
// made without a parent, and the caller has to place it.
QWidget *privacyGap(qreal height)
{
    auto *spacer = new QWidget;
    spacer->setFixedHeight(nolkPx(height));
    return spacer;
}

} // namespace

PrivacyPanel::PrivacyPanel(std::function<void(std::optional<SettingsSubpageHeader>)> onHeaderChanged, QWidget *parent)
    : QWidget(parent)
    , m_onHeaderChanged(std::move(onHeaderChanged))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"privacy-panel"_s);
    // A subpage whose control went keeps the keyboard here, so that Escape reaches the page.
    setFocusPolicy(Qt::ClickFocus);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // m_subpage still has its initial value, so this shows the home view. No header is sent, as
    // home has none.
    build();
}

// The rule itself lives with the export code. White space fails it, so callers trim first, as
// submitIn does.
bool PrivacyPanel::isValidEmail(const QString &address)
{
    return isDataExportEmailAddress(address);
}

// The old view goes before the new one is made, and its controls go with it. m_field and
// m_exportButton are QPointers and turn null by themselves, which is how syncExporting can tell
// that no form is up.
void PrivacyPanel::build()
{
    delete m_body.data();
    QWidget *body = nullptr;
    switch (m_subpage) {
    case PrivacySubpage::home: body = buildHome(); break;
    case PrivacySubpage::exportForm: body = buildExport(); break;
    case PrivacySubpage::exportDone: body = buildExportDone(); break;
    }
    m_body = body;
    m_layout->addWidget(body);
    body->show();
}

QWidget *PrivacyPanel::buildHome()
{
    const S s = S::of(this);
    // The callbacks below test this pointer first, so one that is called after the panel has gone
    // does nothing.
    const QPointer<PrivacyPanel> self(this);
    auto *heading = new NolkText(s.settingsPrivacyDataRights(), NolkTextVariant::body, NolkTextTone::secondary,
                                 NolkTextWeight::semibold);
    heading->setHeading(true);

    SettingsValueTileParams exportTile;
    exportTile.title = s.settingsPrivacyExport();
    exportTile.subtitle = s.settingsPrivacyExportSubtitle();
    exportTile.onTap = [self] {
        if (self)
            self->_openExport();
    };
    auto *exportRow = new SettingsValueTile(std::move(exportTile));
    exportRow->setObjectName(u"privacy-export"_s);

    SettingsValueTileParams terms;
    terms.title = s.settingsPrivacyTerms();
    terms.onTap = [self] {
        if (self)
            spawn(kPrivacyPanelTag, u"opening the terms"_s, self->_openTerms());
    };
    auto *termsRow = new SettingsValueTile(std::move(terms));
    termsRow->setObjectName(u"privacy-terms"_s);
    SettingsValueTileParams policy;
    policy.title = s.settingsPrivacyPolicy();
    policy.onTap = [self] {
        if (self)
            spawn(kPrivacyPanelTag, u"opening the policy"_s, self->_openPolicy());
    };
    auto *policyRow = new SettingsValueTile(std::move(policy));
    policyRow->setObjectName(u"privacy-policy"_s);

    auto *view = new SettingsPanelScrollView({heading, new SettingsPanelSection(std::nullopt, {exportRow}),
                                              privacyGap(nolkSpace(this).sectionDefault()),
                                              new SettingsPanelSection(std::nullopt, {termsRow, policyRow})});
    view->setObjectName(u"privacy-home"_s);
    return view;
}

// Starts from the panel's state instead of a blank form: an address typed earlier comes back, and
// the field is disabled while an export runs.
QWidget *PrivacyPanel::buildExport()
{
    const S s = S::of(this);
    const QPointer<PrivacyPanel> self(this);
    auto *hint = new NolkText(s.settingsPrivacyExportHint(), NolkTextVariant::body, NolkTextTone::secondary,
                              NolkTextWeight::regular);
    NolkTextField::Params params;
    params.label = s.commonEmail();
    params.keyboardType = NolkInputType::emailAddress;
    params.text = m_email;
    params.enabled = !m_exporting;
    params.autofocus = true;
    // The text is kept exactly as typed; the trimming is left to submitIn, so the field never
    // changes under the user's hands.
    params.onChanged = [self](const QString &text) {
        if (self)
            self->m_email = text;
    };
    // Enter submits just as the button does. The test of m_exporting only spares a run that
    // submitIn would end at once.
    params.onSubmitted = [self](const QString &) {
        if (self && !self->m_exporting)
            spawn(kPrivacyPanelTag, u"export"_s, self->_submitExport());
    };
    m_field = new NolkTextField(std::move(params));
    m_field->setObjectName(u"privacy-export-email"_s);
    auto *actions = new NolkDesktopActionGroup({.primaryLabel = s.commonExport(), .onPrimary = [self] {
                                                    if (self)
                                                        spawn(kPrivacyPanelTag, u"export"_s, self->_submitExport());
                                                }});
    m_exportButton = actions->primaryButton();
    m_exportButton->setObjectName(u"privacy-export-submit"_s);
    auto *view = new SettingsPanelScrollView({hint, m_field, actions});
    view->setObjectName(u"privacy-export-form"_s);
    // Needed for a form that is built while an export runs, for example after a language change:
    // the button was made with its idle label and action.
    syncExporting();
    return view;
}

// Has no button of its own; the way out is the back action that setHeader gives the title bar. The
// page carries the title as its accessible name because the keyboard is put on the page itself.
QWidget *PrivacyPanel::buildExportDone()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *page = new QWidget;
    page->setObjectName(u"privacy-export-done"_s);
    page->setFocusPolicy(Qt::ClickFocus);
    page->setAccessibleName(s.settingsPrivacyExportCreatedTitle());
    auto *outer = new QVBoxLayout(page);
    // This stretch and the one at the end share the spare height and so keep the block in the
    // middle.
    outer->addStretch(1);
    auto *glyph = new NolkStatusGlyph(u"assets/icons/nolk/check.svg"_s, NolkTone::success, true,
                                      s.settingsPrivacyExportCreatedTitle());
    outer->addWidget(glyph, 0, Qt::AlignHCenter);
    outer->addSpacing(nolkPx(space.sectionDefault()));
    auto *title = new NolkText(s.settingsPrivacyExportCreatedTitle(), NolkTextVariant::bodyLarge, NolkTextTone::primary,
                               NolkTextWeight::semibold);
    title->setTextAlign(Qt::AlignHCenter);
    title->setHeading(true);
    outer->addWidget(title, 0, Qt::AlignHCenter);
    outer->addSpacing(nolkPx(space.stackRelated()));
    auto *message = new NolkText(s.settingsPrivacyExportCreatedMessage(), NolkTextVariant::body,
                                 NolkTextTone::secondary, NolkTextWeight::regular);
    message->setTextAlign(Qt::AlignHCenter);
    message->setMaximumWidth(nolkPx(kDoneMessageWidth));
    outer->addWidget(message, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return page;
}

// The one place that shows the busy state on the form. During an export the button gets an empty
// action, so a press does nothing; when it ends, the submitting action is put back. Controls that
// are not there, as on the home view, are skipped.
void PrivacyPanel::syncExporting()
{
    if (m_field)
        m_field->setEnabledState(!m_exporting);
    if (!m_exportButton)
        return;
    const QPointer<PrivacyPanel> self(this);
    m_exportButton->setLabel(m_exporting ? S::of(this).commonExporting() : S::of(this).commonExport());
    m_exportButton->setLoading(m_exporting);
    m_exportButton->setOnPressed(m_exporting ? std::function<void()>() : [self] {
        if (self)
            spawn(kPrivacyPanelTag, u"export"_s, self->_submitExport());
    });
}

// The form and the done view share this header, so back leads home from both.
void PrivacyPanel::setHeader()
{
    const QPointer<PrivacyPanel> self(this);
    if (m_onHeaderChanged)
        m_onHeaderChanged(SettingsSubpageHeader {S::of(this).settingsPrivacyExport(),
                                                 [self] {
                                                     if (self)
                                                         self->_goHome();
                                                 },
                                                 {}});
}

// m_email is left as it is, so an address from an earlier visit is offered again.
void PrivacyPanel::_openExport()
{
    m_subpage = PrivacySubpage::exportForm;
    build();
    setHeader();
}

void PrivacyPanel::_goHome()
{
    m_subpage = PrivacySubpage::home;
    build();
    // The view that build deleted may have held the keyboard, so the panel itself takes it. The
    // empty header sent next ends the subpage's title and back action.
    setFocus(Qt::OtherFocusReason);
    if (m_onHeaderChanged)
        m_onHeaderChanged(std::nullopt);
}

// Not a coroutine itself: it only passes a QPointer on, so the code that waits does not depend on
// this.
QCoro::Task<> PrivacyPanel::_submitExport()
{
    return submitIn(QPointer<PrivacyPanel>(this));
}

QCoro::Task<> PrivacyPanel::submitIn(QPointer<PrivacyPanel> self)
{
    // The button, Enter and outside callers all come through here, so a second run is stopped here
    // whatever state the controls are in.
    if (!self || self->m_exporting)
        co_return;
    const QString address = self->m_email.trimmed();
    // A bad address returns before m_exporting is set, so the form stays usable and the text can
    // be corrected.
    if (!isValidEmail(address)) {
        showSettingsTip(self, S::of(self).settingsPrivacyExportInvalidEmail());
        co_return;
    }
    // Set before the wait, so a submit that comes during the export meets the check at the top.
    self->m_exporting = true;
    self->syncExporting();
    // A local of the coroutine lives in its frame, so the service lasts until its answer is there.
    const SettingsService service;
    QCoro::Task<std::optional<QJsonObject>> exporting = service.exportData(address);
    const std::optional<QJsonObject> accepted = co_await std::move(exporting);
    if (!self)
        co_return;
    self->m_exporting = false;
    // No object means the export failed: the controls are released and the address stays for
    // another try.
    if (!accepted) {
        self->syncExporting();
        showSettingsTip(self, S::of(self).settingsPrivacyExportFailed());
        co_return;
    }
    self->m_subpage = PrivacySubpage::exportDone;
    self->build();
    self->setHeader();
    // The form's controls lost the keyboard while it ran; it lands on the done view, which reads its title.
    if (self->m_body)
        self->m_body->setFocus(Qt::OtherFocusReason);
}

// The panel serves only to start the opening and is not used after the wait, so no guard follows.
// The result is dropped.
QCoro::Task<> PrivacyPanel::_openTerms()
{
    QCoro::Task<bool> opening = openProtocolAgreement(this, ProtocolAgreementSlug::user);
    co_await std::move(opening);
}

QCoro::Task<> PrivacyPanel::_openPolicy()
{
    QCoro::Task<bool> opening = openProtocolAgreement(this, ProtocolAgreementSlug::privacy);
    co_await std::move(opening);
}

// The texts are set while a view is built, so a new language needs a new view; m_email brings the
// typed address back. The header's title is finished text too and is sent again, except on home,
// which has no header.
void PrivacyPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        build();
        if (m_subpage != PrivacySubpage::home)
            setHeader();
    }
    QWidget::changeEvent(event);
}

} // namespace nolk
