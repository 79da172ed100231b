#pragma once

#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace nolk {

enum class PrivacySubpage { home, exportForm, exportDone };

// The Data controls & privacy entry: the agreements and the data export by
// e-mail. Keyed "privacy-panel".
class PrivacyPanel final : public QWidget {
    Q_OBJECT
public:
    explicit PrivacyPanel(std::function<void(std::optional<SettingsSubpageHeader>)> onHeaderChanged,
                          QWidget *parent = nullptr);

    // A non-empty local part, one at-sign and a domain with a dot that has
    // something on both sides; no white space or second at-sign anywhere.
    static bool isValidEmail(const QString &address);

    PrivacySubpage subpage() const { return m_subpage; }
    bool exporting() const { return m_exporting; }
    const QString &emailText() const { return m_email; }
    NolkTextField *emailField() const { return m_field; }
    NolkButton *exportButton() const { return m_exportButton; }

    void _openExport();
    void _goHome();
    [[nodiscard]] QCoro::Task<> _submitExport();
    [[nodiscard]] QCoro::Task<> _openTerms();
    [[nodiscard]] QCoro::Task<> _openPolicy();

protected:
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] static QCoro::Task<> submitIn(QPointer<PrivacyPanel> self);
    void build();
    QWidget *buildHome();
    QWidget *buildExport();
    QWidget *buildExportDone();
    void setHeader();
    void syncExporting();

    std::function<void(std::optional<SettingsSubpageHeader>)> m_onHeaderChanged;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
    QPointer<NolkTextField> m_field;
    QPointer<NolkButton> m_exportButton;
    PrivacySubpage m_subpage = PrivacySubpage::home;
    QString m_email;
    bool m_exporting = false;
};

} // namespace nolk
