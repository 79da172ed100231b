#pragma once

#include "app/pages/settings/panels/settings_panel_host.h"
#include "app/providers/settings/settings_providers.h"

#include <QtCore/QPointer>

#include <QtWidgets/QWidget>

#include <functional>
#include <vector>

class QVBoxLayout;

namespace nolk {

// The panel of an entry whose own panel is not built yet: it names what the
// entry will manage. Keyed "<entry>-stand-in-panel".
class SettingsStandInPanel final : public QWidget {
    Q_OBJECT
public:
    using Text = std::function<QString(const QWidget *context)>;

    // `id` names the entry in its object name.
    SettingsStandInPanel(const QString &id, Text title, Text capability, QWidget *parent = nullptr);

    QString capabilityText() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();

    Text m_titleOf;
    Text m_capabilityOf;
    SettingsValueTile *m_tile = nullptr;
    QVBoxLayout *m_layout;
};

} // namespace nolk
