#pragma once

#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_text_field.h"
#include "app/widgets/business/settings_panel_widgets.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace nolk {

enum class FeedbackSubpage { home, detail, contact };

// One sent feedback on the home list: status, time and the first lines.
class FeedbackCard final : public SettingsRowBase {
    Q_OBJECT
public:
    FeedbackCard(const QJsonObject &item, std::function<void()> onTap, QWidget *parent = nullptr);
};

// Adds one card per item from `from` on to the list, a few per turn of
// the event loop, so that no frame builds a whole page of cards.
void appendFeedbackCards(SettingsPanelScrollView *view, QList<QJsonObject> items, qsizetype from,
                         std::function<void(const QJsonObject &)> onOpen);

// The My feedback entry: the list of sent feedback with support's replies,
// one item's detail and the contact view that sends new feedback. Each
// subpage publishes its title bar. Keyed "feedback-panel".
class FeedbackPanel final : public QWidget {
    Q_OBJECT
public:
    FeedbackPanel(ProviderContainer &container,
                  std::function<void(std::optional<SettingsSubpageHeader>)> onHeaderChanged, QWidget *parent = nullptr);
    ~FeedbackPanel() override;

    FeedbackSubpage subpage() const { return m_subpage; }
    bool submitting() const { return m_submitting; }
    bool submitted() const { return m_submitted; }
    // The address the contact view shows: the server's, else the build's.
    QString supportAddress() const;
    NolkTextArea *textArea() const { return m_area; }
    NolkButton *submitButton() const { return m_submit; }

    void _openDetail(const QJsonObject &item);
    void _openContact();
    void _goHome();
    [[nodiscard]] QCoro::Task<> _submit();

protected:
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] static QCoro::Task<> submitIn(QPointer<FeedbackPanel> self);
    void build();
    QWidget *buildHome();
    QWidget *buildDetail();
    QWidget *buildContact();
    void syncHomeHeader();
    void publishHeader();
    void syncSubmit();

    ProviderContainer &m_container;
    std::function<void(std::optional<SettingsSubpageHeader>)> m_onHeaderChanged;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
    QPointer<NolkTextArea> m_area;
    QPointer<NolkButton> m_submit;
    ProviderSubscription m_subscription;
    FeedbackSubpage m_subpage = FeedbackSubpage::home;
    std::optional<QJsonObject> m_selected;
    QString m_text;
    bool m_submitting = false;
    bool m_submitted = false;
};

} // namespace nolk
