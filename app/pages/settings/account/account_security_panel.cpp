/*
 * Runs the account settings panel: one widget that swaps its body between home, account deletion,
 * the data export form and the export's done view. The _go methods set m_view, then rebuild() the
 * body and report the matching header to the host through syncHeader(). Rows and buttons spawn
 * static coroutines that open a dialog or start a request and write profile changes through
 * _updateField(). The panel can be destroyed while one waits, so they hold it in a QPointer and
 * check it after a wait before touching it. m_saving keeps a second profile edit from starting
 * during a write, and m_exporting does the same for exports.
 */
#include "app/pages/settings/account/account_security_panel.h"

#include "app/common/environment/app_constant.h"
#include "app/generated/l10n/l10n.h"
#include "app/pages/settings/account/account_security_panel_internal.h"
#include "app/pages/settings/panels/data_export_submit.h"
#include "app/pages/settings/panels/settings_panel_body.h"
#include "app/pages/settings/panels/system_permissions_panel.h"
#include "app/providers/settings/profile_avatar_upload.h"
#include "app/providers/settings/settings_providers.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/media/desktop_camera_service.h"
#include "app/services/media/upload_service.h"
#include "app/services/settings/settings_service.h"
#include "app/theme/nolk_theme_context.h"
#include "app/utils/profile_avatar_url.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_text.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/base/nolk_widget_metrics.h"
#include "app/widgets/base/overlays/nolk_dialogs.h"
#include "app/widgets/business/nolk_cached_avatar.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/async/spawn.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QEvent>
#include <QtWidgets/QVBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {

// Shared by the home row and the avatar dialog, which differ in size. The address is normalized
// before the avatar widget gets it, so callers pass the profile's value as it is.
QWidget *accountAvatarView(const QString &url, qreal size, QWidget *parent)
{
    auto *placeholder = new NolkIcon(u"assets/icons/nolk/person.svg"_s);
    // The placeholder takes 60 % of the avatar's size: 24 inside an avatar of 40.
    placeholder->setIconSize(size * 0.6);
    placeholder->setColorRole(&NolkColors::textSecondary);
    auto *avatar = new NolkCachedAvatar(normalizeProfileAvatarUrl(url), size, placeholder, parent);
    avatar->setObjectName(kAccountAvatarKey.toString());
    return avatar;
}

// The upload service is made from m_host and not from host, which has been moved from by then.
// This needs m_host to be declared before m_uploadService, since members are initialized in the
// order of their declaration.
AccountSecurityPanel::AccountSecurityPanel(SettingsPanelHost host, QWidget *parent)
    : QWidget(parent)
    , m_host(std::move(host))
    , m_uploadService(std::make_shared<UploadService>(m_host.authService))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"account-security-panel"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    ProviderContainer &container = *m_host.container;
    // Just the home view shows the profile and the account. The other views skip the rebuild, so a
    // provider change does not replace a form while the user types in it.
    const auto changed = [this](const auto &, const auto &) {
        if (m_view == View::home)
            rebuild();
    };
    m_subscriptions.push_back(container.listen(profileSettingsProvider, changed));
    m_subscriptions.push_back(container.listen(accountSettingsProvider, changed));
    rebuild();
}

AccountSecurityPanel::~AccountSecurityPanel() = default;

QString AccountSecurityPanel::deletePhrase() const
{
    return S::of(this).settingsSecurityDeletePhrase();
}

void AccountSecurityPanel::tip(const QString &text)
{
    showSettingsTip(this, text);
}

// An error wins over a value: a provider in error gives nothing, even if it still carries an older
// profile.
std::optional<ProfileSettings> AccountSecurityPanel::profile() const
{
    const AsyncValue<ProfileSettings> value = m_host.container->read(profileSettingsProvider);
    if (value.hasError() || !value.value())
        return std::nullopt;
    return *value.value();
}

// The e-mail, else the mobile number; nothing while the account is unknown.
std::optional<QString> AccountSecurityPanel::currentAccountSubtitle() const
{
    const AsyncValue<AccountSettings> account = m_host.container->read(accountSettingsProvider);
    if (account.hasError() || !account.value())
        return std::nullopt;
    // Blank counts as missing: an e-mail of "  " with a mobile of " 555 " shows 555, and if both
    // are blank the subtitle is left out.
    QString shown = account.value()->email.trimmed();
    if (shown.isEmpty())
        shown = account.value()->userMobile.trimmed();
    if (shown.isEmpty())
        return std::nullopt;
    return S::of(this).settingsSecurityCurrentAccount(shown);
}

// A new body for the view; the keyboard stays on the control of the same name.
void AccountSecurityPanel::rebuild()
{
    // The done view names its back button as the fallback for the keyboard, because the form's
    // controls have no counterpart there. The other views name none.
    const QString fallback = m_view == View::exportDone ? kAccountBackToDeleteKey.toString() : QString();
    replaceSettingsBody(
        m_layout, m_body,
        [this]() -> QWidget * {
            switch (m_view) {
            case View::home: return buildHome();
            case View::deleteAccount: return buildDeleteAccount();
            case View::exportData: return buildExportData();
            case View::exportDone: return buildExportDone();
            }
            // Reached just for a value outside the enum, as each view returns its own body above.
            return nullptr;
        },
        fallback);
}

// Picks one of three bodies, testing the error first: an error with a retry, a loading view while
// there is no value, or the rows. The rows' handlers capture values of this profile; the listener
// in the constructor rebuilds the view on a change, which renews them.
QWidget *AccountSecurityPanel::buildHome()
{
    const S s = S::of(this);
    const AsyncValue<ProfileSettings> loaded = m_host.container->read(profileSettingsProvider);
    if (loaded.hasError()) {
        const QPointer<AccountSecurityPanel> self(this);
        return new SettingsPanelError(
            [self] {
                // Retrying just invalidates the provider. The new state comes back through the
                // listener, which rebuilds this view.
                if (self)
                    self->m_host.container->invalidate(profileSettingsProvider);
            },
            s.settingsProfileLoadFailed());
    }
    if (!loaded.value())
        return new SettingsPanelLoading;
    const ProfileSettings profile = *loaded.value();
    const QPointer<AccountSecurityPanel> self(this);
    const auto row = [](SettingsValueTileParams params, QStringView key) {
        auto *tile = new SettingsValueTile(std::move(params));
        tile->setObjectName(key.toString());
        return tile;
    };

    SettingsValueTileParams avatar;
    avatar.title = s.settingsSecurityAvatar();
    avatar.value = s.settingsSecurityChangeAction();
    avatar.showChevron = true;
    avatar.leading
        = [url = profile.avatarUrl](QWidget *parent) { return accountAvatarView(url, kAccountRowAvatarSize, parent); };
    // The handler passes self on unchecked, since the coroutine tests it first thing.
    avatar.onTap
        = [self, url = profile.avatarUrl] { spawn(kAccountSecurityTag, u"edit avatar"_s, _editAvatar(self, url)); };
    // The resolved name is both shown and handed to the editor, so _editName() compares against
    // what the user saw and not against the stored nickname.
    const QString displayName = AppConstant::resolveDisplayNickname(profile.nickname);
    SettingsValueTileParams name;
    name.title = s.settingsSecurityName();
    name.value = displayName;
    name.showChevron = true;
    name.onTap = [self, displayName] { spawn(kAccountSecurityTag, u"edit name"_s, _editName(self, displayName)); };
    SettingsValueTileParams gender;
    gender.title = s.settingsSecurityGender();
    gender.value = accountGenderLabel(s, profile.gender);
    gender.showChevron = true;
    gender.onTap = [self, current = profile.gender] {
        spawn(kAccountSecurityTag, u"edit gender"_s, _editGender(self, current));
    };

    SettingsValueTileParams signOut;
    signOut.title = s.settingsSecuritySignOut();
    signOut.subtitle = currentAccountSubtitle();
    signOut.destructive = true;
    signOut.showChevron = true;
    signOut.onTap = [self] { spawn(kAccountSecurityTag, u"sign out"_s, _confirmSignOut(self)); };
    SettingsValueTileParams remove;
    remove.title = s.settingsSecurityDeleteAccount();
    remove.subtitle = s.settingsSecurityDeleteAccountSubtitle();
    remove.destructive = true;
    remove.showChevron = true;
    // This is a plain member call and not a coroutine, so the handler has to check self itself.
    remove.onTap = [self] {
        if (self)
            self->_goDeleteAccount();
    };

    auto *view = new SettingsPanelScrollView({
        new NolkSectionLabel(s.settingsSecurityProfileSection()),
        new SettingsPanelSection(std::nullopt,
                                 {row(std::move(avatar), kAccountAvatarRowKey),
                                  row(std::move(name), kAccountNameRowKey),
                                  row(std::move(gender), kAccountGenderRowKey)}),
        new SettingsPanelSection(
            std::nullopt,
            {row(std::move(signOut), kAccountSignOutRowKey), row(std::move(remove), kAccountDeleteRowKey)}),
    });
    view->column()->setSpacing(int(nolkSpace(this).sectionDefault()));
    view->column()->addSpacing(int(nolkSpace(this).sectionDefault()));
    return view;
}

// Builds the form from m_exportEmailText and m_exporting, so that a rebuild, for instance after a
// language change, brings back the typed address and the running state.
QWidget *AccountSecurityPanel::buildExportData()
{
    const S s = S::of(this);
    const QPointer<AccountSecurityPanel> self(this);
    auto *hint = new NolkText(s.settingsSecurityExportHint(), NolkTextVariant::body, NolkTextTone::secondary,
                              NolkTextWeight::regular);
    NolkTextField::Params field;
    field.label = s.commonEmail();
    field.hint = s.settingsSecurityEmailHint();
    field.keyboardType = NolkInputType::emailAddress;
    field.autofocus = true;
    field.enabled = !m_exporting;
    field.text = m_exportEmailText;
    // Mirrors each edit into the panel: the field goes with its body, but the address has to
    // survive, and _submitExport() reads it from there.
    field.onChanged = [self](const QString &text) {
        if (self)
            self->m_exportEmailText = text;
    };
    field.onSubmitted = [self](const QString &) {
        if (self && !self->m_exporting)
            spawn(kAccountSecurityTag, u"export"_s, _submitExport(self));
    };
    m_emailField = new NolkTextField(std::move(field));
    m_emailField->setObjectName(kAccountExportEmailKey.toString());
    m_exportButton = new NolkButton(s.commonExport());
    m_exportButton->setObjectName(kAccountExportButtonKey.toString());
    m_exportButton->setFullWidth(true);
    m_exportButton->setVariant(NolkButtonVariant::primary);
    auto *view = new SettingsPanelScrollView({hint, m_emailField, m_exportButton});
    view->column()->setSpacing(int(nolkSpace(this).groupDefault()));
    // The button has no press handler until this call, so it must come after both controls are
    // stored in their members.
    syncExportControls();
    return view;
}

// Brings the existing controls in line with m_exporting without a rebuild, so the field stays the
// same widget while a request starts and ends.
void AccountSecurityPanel::syncExportControls()
{
    // Without both controls there is no form to update.
    if (!m_exportButton || !m_emailField)
        return;
    const S s = S::of(this);
    m_emailField->setEnabledState(!m_exporting);
    m_exportButton->setLabel(m_exporting ? s.commonExporting() : s.commonExport());
    m_exportButton->setLoading(m_exporting);
    const QPointer<AccountSecurityPanel> self(this);
    // While an export runs the button gets an empty function and so has no handler at all; when it
    // ends the handler is put back.
    m_exportButton->setOnPressed(m_exporting ? std::function<void()>() : std::function<void()>([self] {
        spawn(kAccountSecurityTag, u"export"_s, _submitExport(self));
    }));
}

// The stretches above and below the column centre it vertically, and its maximum width keeps the
// texts narrow in a wide window.
QWidget *AccountSecurityPanel::buildExportDone()
{
    const S s = S::of(this);
    auto *view = new QWidget;
    view->setObjectName(kAccountExportDoneKey.toString());
    auto *outer = new QVBoxLayout(view);
    outer->addStretch(1);
    auto *column = new QWidget;
    column->setMaximumWidth(nolkPx(kAccountExportDoneWidth));
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(nolkSpace(this).stackRelated()));
    auto *icon = new NolkIcon(u"assets/icons/nolk/mail-envelope.svg"_s);
    icon->setIconSize(kAccountExportDoneIconSize);
    icon->setColorRole(&NolkColors::actionAccent);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    auto *title = new NolkText(s.settingsSecurityExportSuccessTitle(), NolkTextVariant::titleSmall,
                               NolkTextTone::primary, NolkTextWeight::semibold);
    title->setTextAlign(Qt::AlignHCenter);
    title->setHeading(true);
    layout->addWidget(title);
    auto *message = new NolkText(s.settingsSecurityExportSuccessMessage(), NolkTextVariant::body,
                                 NolkTextTone::secondary, NolkTextWeight::regular);
    message->setTextAlign(Qt::AlignHCenter);
    layout->addWidget(message);
    auto *back = new NolkButton(s.settingsSecurityBackToDelete());
    back->setObjectName(kAccountBackToDeleteKey.toString());
    back->setVariant(NolkButtonVariant::secondary);
    back->setSize(NolkControlSize::sm);
    const QPointer<AccountSecurityPanel> self(this);
    back->setOnPressed([self] {
        if (self)
            self->_goDeleteAccount();
    });
    layout->addSpacing(int(nolkSpace(this).stackRelated()));
    layout->addWidget(back, 0, Qt::AlignHCenter);
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addStretch(1);
    return view;
}

// The host draws the header, so each change of view has to be reported here. Home reports none.
// The deletion view leads back to home, and both export views lead back to the deletion view. A
// host without a callback is skipped.
void AccountSecurityPanel::syncHeader()
{
    if (!m_host.onHeaderChanged)
        return;
    const S s = S::of(this);
    const QPointer<AccountSecurityPanel> self(this);
    // Wraps a member function as a back handler that does nothing once the panel is gone.
    const auto back = [self](void (AccountSecurityPanel::*go)()) {
        return std::function<void()>([self, go] {
            if (self)
                (self.data()->*go)();
        });
    };
    switch (m_view) {
    case View::home: m_host.onHeaderChanged(std::nullopt); break;
    case View::deleteAccount:
        // An empty back function while the deletion runs leaves the user no way back from this
        // view. A change of m_deleting shows in the header after the next syncHeader().
        m_host.onHeaderChanged(
            SettingsSubpageHeader {s.settingsSecurityDeleteAccount(),
                                   m_deleting ? std::function<void()>() : back(&AccountSecurityPanel::_goHome),
                                   {}});
        break;
    case View::exportData:
    case View::exportDone:
        m_host.onHeaderChanged(
            SettingsSubpageHeader {s.settingsSecurityExportData(), back(&AccountSecurityPanel::_goDeleteAccount), {}});
        break;
    }
}

// m_view and m_deleting are set before the two calls, because rebuild() and syncHeader() read
// them. Clearing m_deleting gives the deletion view its back handler again on the next visit.
void AccountSecurityPanel::_goHome()
{
    m_view = View::home;
    m_deleting = false;
    rebuild();
    syncHeader();
}

// The address typed earlier is not cleared, so the form opens with it.
void AccountSecurityPanel::_goExportData()
{
    m_view = View::exportData;
    rebuild();
    syncHeader();
}

void AccountSecurityPanel::_goExportDone()
{
    m_view = View::exportDone;
    rebuild();
    syncHeader();
    // The form's button lost the keyboard while it ran; it lands on the done view's button.
    if (QWidget *back = m_body ? m_body->findChild<QWidget *>(kAccountBackToDeleteKey.toString()) : nullptr)
        back->setFocus(Qt::OtherFocusReason);
}

// Body and header both carry texts fixed at the time they were made, so a new language needs both
// built again. The view itself does not change.
void AccountSecurityPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange) {
        rebuild();
        syncHeader();
    }
    QWidget::changeEvent(event);
}

// Writes one profile field and tells the user the outcome. Returns false without a request when
// the panel is already gone; if it goes during the write, the result is still returned but no tip
// is shown.
QCoro::Task<bool> AccountSecurityPanel::_updateField(QPointer<AccountSecurityPanel> self, QString field, QString value)
{
    if (!self)
        co_return false;
    // Held up until the answer is in; the editors test it before they open and return at once.
    self->m_saving = true;
    ProfileSettingsNotifier *notifier = self->m_host.container->notifier(profileSettingsProvider);
    QCoro::Task<bool> saving = notifier->setValue(field, value);
    const bool saved = co_await std::move(saving);
    if (!self)
        co_return saved;
    self->m_saving = false;
    // The texts are looked up after the wait, so the tip is in the language the panel has now.
    const S s = S::of(self);
    self->tip(saved ? s.commonUpdateSuccess() : s.commonUpdateFailed());
    co_return saved;
}

// Opens the editor with the shown name and writes the nickname only if it differs from that name.
QCoro::Task<> AccountSecurityPanel::_editName(QPointer<AccountSecurityPanel> self, QString displayName)
{
    if (!self || self->m_saving)
        co_return;
    QCoro::Task<std::optional<QString>> editing = showAccountNicknameDialog(self, displayName);
    const std::optional<QString> typed = co_await std::move(editing);
    if (!self || !typed)
        co_return;
    // An empty text falls back to the shown name, which then counts as unchanged. With "Ann"
    // shown, saving "" or "Ann" sends nothing and saving "Bob" sends "Bob".
    const QString name = typed->isEmpty() ? displayName : *typed;
    if (name == displayName)
        co_return;
    QCoro::Task<bool> saving = _updateField(self, u"nickname"_s, name);
    co_await std::move(saving);
}

QCoro::Task<> AccountSecurityPanel::_editGender(QPointer<AccountSecurityPanel> self, QString current)
{
    if (!self || self->m_saving)
        co_return;
    QCoro::Task<std::optional<QString>> choosing = showAccountGenderDialog(self, current);
    const std::optional<QString> chosen = co_await std::move(choosing);
    // Compared with the stored value and not with the marked row: for a profile with no gender the
    // dialog marks "0", yet choosing that row still writes "0", as it differs from the empty
    // value.
    if (!self || !chosen || *chosen == current)
        co_return;
    QCoro::Task<bool> saving = _updateField(self, u"gender"_s, *chosen);
    co_await std::move(saving);
}

QCoro::Task<> AccountSecurityPanel::_editAvatar(QPointer<AccountSecurityPanel> self, QString avatarUrl)
{
    if (!self || self->m_saving)
        co_return;
    QCoro::Task<std::optional<AccountAvatarSource>> choosing = showAccountAvatarDialog(self, avatarUrl);
    const std::optional<AccountAvatarSource> source = co_await std::move(choosing);
    if (!self || !source)
        co_return;
    QCoro::Task<> changing = _changeAvatar(self, *source);
    co_await std::move(changing);
}

// Picks a picture, uploads it and stores the uploaded address in the profile, stopping at the
// first step that yields nothing. m_saving is tested again here because the source dialog was open
// since _editAvatar() tested it.
QCoro::Task<> AccountSecurityPanel::_changeAvatar(QPointer<AccountSecurityPanel> self, AccountAvatarSource source)
{
    if (!self || self->m_saving)
        co_return;
    QCoro::Task<std::optional<QString>> picking = _pickAvatarSource(self, source);
    const std::optional<QString> path = co_await std::move(picking);
    if (!self || !path || path->isEmpty())
        co_return;
    // Raised after the picking, so a cancelled picker leaves nothing to reset.
    self->m_saving = true;
    QCoro::Task<Result<std::optional<QString>, QString>> uploading
        = ProfileAvatarUpload::upload(self->m_uploadService, *path);
    const Result<std::optional<QString>, QString> uploaded = co_await std::move(uploading);
    if (!self)
        co_return;
    // Lowered before the results are judged, so that both failure branches leave it down.
    // _updateField() raises it again for its own write.
    self->m_saving = false;
    const S s = S::of(self);
    if (!uploaded) {
        self->tip(s.commonOperationFailed(uploaded.error()));
        co_return;
    }
    // An upload can succeed without giving an address; that is reported as a failed upload and the
    // profile stays as it was.
    if (!uploaded.value()) {
        self->tip(s.settingsProfileAvatarUploadFailed());
        co_return;
    }
    QCoro::Task<bool> saving = _updateField(self, u"avatar"_s, *uploaded.value());
    co_await std::move(saving);
}

// Returns the path of a local picture, or nothing if the user cancelled, the source failed or the
// panel went away. Failures are told to the user here, so the caller just stops.
QCoro::Task<std::optional<QString>> AccountSecurityPanel::_pickAvatarSource(QPointer<AccountSecurityPanel> self,
                                                                            AccountAvatarSource source)
{
    if (source == AccountAvatarSource::gallery) {
        DesktopFilePicker::Options options;
        options.type = DesktopFileType::custom;
        options.allowedExtensions = accountAvatarExtensions();
        QCoro::Task<std::optional<DesktopFilePickerResult>> picking = DesktopFilePicker::pickFiles(std::move(options));
        const std::optional<DesktopFilePickerResult> picked = co_await std::move(picking);
        // The path of the first file is used, whatever number the picker returned.
        if (!self || !picked || picked->files.isEmpty())
            co_return std::nullopt;
        co_return picked->files.first().path;
    }
    QCoro::Task<bool> asking = DesktopCameraService::isAvailable();
    const bool available = co_await std::move(asking);
    if (!self)
        co_return std::nullopt;
    // Asked before the capture, so that a missing camera ends in a tip and no capture is started.
    if (!available) {
        self->tip(S::of(self).cameraConnectRequired());
        co_return std::nullopt;
    }
    QCoro::Task<Result<std::optional<QString>, DesktopCameraException>> capturing
        = DesktopCameraService::capturePhoto();
    const Result<std::optional<QString>, DesktopCameraException> photo = co_await std::move(capturing);
    if (!self)
        co_return std::nullopt;
    // Success can still hold nothing, and the caller treats that as no picture chosen.
    if (photo)
        co_return photo.value();
    const S s = S::of(self);
    // A camera lost between the check and the capture gets the same tip as a missing one. A
    // permanent denial gets a dialog instead of a tip, and the other failures get their own
    // localized message.
    switch (photo.error().failure) {
    case DesktopCameraFailure::unavailable: self->tip(s.cameraConnectRequired()); break;
    case DesktopCameraFailure::permissionPermanentlyDenied: {
        QCoro::Task<> explaining = showCameraPermissionDialog(self, s.cameraPurposeAvatar());
        co_await std::move(explaining);
        break;
    }
    default: self->tip(DesktopCameraExceptionMessage::localizedMessage(photo.error(), s)); break;
    }
    co_return std::nullopt;
}

QCoro::Task<> AccountSecurityPanel::_confirmSignOut(QPointer<AccountSecurityPanel> self)
{
    if (!self)
        co_return;
    const S s = S::of(self);
    NolkConfirmationDialogOptions options;
    options.title = s.settingsSecuritySignOutTitle();
    options.message = s.settingsSecuritySignOutMessage();
    options.confirmLabel = s.settingsSecuritySignOutConfirm();
    options.cancelLabel = s.commonCancel();
    QCoro::Task<std::optional<bool>> asking = showNolkConfirmationDialog(self, std::move(options));
    const std::optional<bool> confirmed = co_await std::move(asking);
    // An optional compared with true covers both ways out: a dialog closed without an answer and
    // an explicit cancel each differ from true and stop here.
    if (!self || confirmed != true)
        co_return;
    // The host does the signing out; without a callback the confirmation has no effect.
    if (self->m_host.signOut)
        self->m_host.signOut();
}

// Hands the address and three hooks to submitDataExport() and moves to the done view once the
// request was accepted. The button and the field's submit both lead here, so the m_exporting test
// at the top keeps a second request from starting.
QCoro::Task<> AccountSecurityPanel::_submitExport(QPointer<AccountSecurityPanel> self)
{
    if (!self || self->m_exporting)
        co_return;
    DataExportSubmit submit;
    // Switches the form between idle and running. The request can end after the panel is gone,
    // hence the check.
    submit.setRunning = [self](bool running) {
        if (!self)
            return;
        self->m_exporting = running;
        self->syncExportControls();
    };
    // Captures nothing, so the coroutine does not depend on the lambda object staying alive; the
    // address and the service are kept in its own frame. Any answer counts as accepted, whatever
    // it contains.
    submit.request = [](QString address) -> QCoro::Task<bool> {
        const SettingsService service;
        QCoro::Task<std::optional<QJsonObject>> requesting = service.exportData(address);
        const std::optional<QJsonObject> accepted = co_await std::move(requesting);
        co_return accepted.has_value();
    };
    // Looked up before the start, so the failure text keeps the language of the moment the user
    // submitted.
    submit.failed = S::of(self).settingsSecurityExportRequestFailed();
    QCoro::Task<bool> submitting = submitDataExport(self.data(), self->m_exportEmailText, std::move(submit));
    const bool accepted = co_await std::move(submitting);
    if (self && accepted)
        self->_goExportDone();
}

} // namespace nolk
