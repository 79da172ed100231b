/*
 * Declares a widget that shows one of four views, picked by m_view, and runs its longer work as
 * coroutines. Those are static and take the panel as a QPointer by value, because the panel can be
 * destroyed while they are suspended; the deletion ones test the pointer again after an await
 * before touching members. Text typed into a field is mirrored in a QString member, so it does not
 * depend on the field widget. The sync methods carry the busy flags over to the controls, so a
 * change of flag has to be followed by the matching sync call.
 */
#pragma once

#include "app/pages/settings/account/account_profile_dialogs.h"
#include "app/pages/settings/panels/settings_panel_host.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/composite/nolk_identity.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace nolk {

class ProviderSubscription;
class UploadService;
struct ProfileSettings;

// The account entry of the settings: the profile (picture, nickname,
// gender), signing out, and the road to deleting the account with the data
// export on the way. Keyed "account-security-panel".
class AccountSecurityPanel final : public QWidget {
    Q_OBJECT
public:
    enum class View { home, deleteAccount, exportData, exportDone };

    explicit AccountSecurityPanel(SettingsPanelHost host, QWidget *parent = nullptr);
    // Defined out of line because m_subscriptions holds a type that is only forward-declared here;
    // destroying the vector needs the complete type.
    ~AccountSecurityPanel() override;

    View view() const { return m_view; }
    bool saving() const { return m_saving; }
    bool exporting() const { return m_exporting; }
    // True while the deletion's progress dialog is awaited, but still false during the
    // subscription check that precedes it.
    bool deleting() const { return m_deleting; }
    // The locale's phrase that turns the delete button on.
    QString deletePhrase() const;
    // Null until the deletion view is first built, and again once the field is destroyed, since
    // the member is a QPointer.
    NolkTextField *deletePhraseField() const { return m_phraseField; }
    NolkButton *deleteButton() const { return m_deleteButton; }
    NolkTextField *exportEmailField() const { return m_emailField; }
    NolkButton *exportButton() const { return m_exportButton; }

    void _goHome();
    void _goDeleteAccount();
    void _goExportData();
    void _goExportDone();

    [[nodiscard]] static QCoro::Task<> _editName(QPointer<AccountSecurityPanel> self, QString displayName);
    [[nodiscard]] static QCoro::Task<> _editGender(QPointer<AccountSecurityPanel> self, QString current);
    [[nodiscard]] static QCoro::Task<> _editAvatar(QPointer<AccountSecurityPanel> self, QString avatarUrl);
    [[nodiscard]] static QCoro::Task<> _changeAvatar(QPointer<AccountSecurityPanel> self, AccountAvatarSource source);
    [[nodiscard]] static QCoro::Task<> _confirmSignOut(QPointer<AccountSecurityPanel> self);
    [[nodiscard]] static QCoro::Task<> _submitExport(QPointer<AccountSecurityPanel> self);
    [[nodiscard]] static QCoro::Task<> _submitDelete(QPointer<AccountSecurityPanel> self);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *buildHome();
    QWidget *buildDeleteAccount();
    QWidget *buildExportData();
    QWidget *buildExportDone();
    void syncHeader();
    void syncDeleteControls();
    void syncExportControls();
    void tip(const QString &text);
    std::optional<ProfileSettings> profile() const;
    std::optional<QString> currentAccountSubtitle() const;

    [[nodiscard]] static QCoro::Task<bool> _updateField(QPointer<AccountSecurityPanel> self, QString field,
                                                        QString value);
    [[nodiscard]] static QCoro::Task<std::optional<QString>> _pickAvatarSource(QPointer<AccountSecurityPanel> self,
                                                                               AccountAvatarSource source);
    [[nodiscard]] static QCoro::Task<>
    _runAccountDeleteCheckAndMaybeShowDisclaimer(QPointer<AccountSecurityPanel> self);
    // Yields true only if a fresh check allows the deletion and the panel still exists. A refusal
    // shows its dialog first and then yields false.
    [[nodiscard]] static QCoro::Task<bool>
    _ensureSubscriptionCancelledBeforeDelete(QPointer<AccountSecurityPanel> self);
    // The confirmation is taken by value so that it lives in the coroutine frame; a reference
    // could dangle after the first suspension.
    [[nodiscard]] static QCoro::Task<> _presentDeleteAccountDialog(QPointer<AccountSecurityPanel> self,
                                                                   QString confirmation);

    SettingsPanelHost m_host;
    View m_view = View::home;
    bool m_deleting = false;
    bool m_exporting = false;
    bool m_saving = false;
    // Follows the phrase field through its onChanged and is what the submit reads. Cleared on
    // every entry to the deletion view.
    QString m_deletePhraseText;
    // Kept while the panel lives, across the views.
    QString m_exportEmailText;
    std::shared_ptr<UploadService> m_uploadService;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
    QPointer<NolkTextField> m_phraseField;
    QPointer<NolkButton> m_deleteButton;
    QPointer<NolkTextLink> m_exportLink;
    QPointer<NolkTextField> m_emailField;
    QPointer<NolkButton> m_exportButton;
    std::vector<ProviderSubscription> m_subscriptions;
};

} // namespace nolk
