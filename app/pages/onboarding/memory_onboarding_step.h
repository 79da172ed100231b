#pragma once

#include "app/pages/onboarding/onboarding_step_support.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <optional>

class QVBoxLayout;

namespace nolk {

// Which kinds of memory Nolk may keep: each switch is saved at once, shows
// its new state while the server answers and goes back with a warning when
// it refuses.
class MemoryOnboardingStep final : public QWidget {
    Q_OBJECT
public:
    // The kinds in the order shown.
    static const QStringList &kinds();

    MemoryOnboardingStep(ProviderContainer &container, OnboardingStepParams params, QWidget *parent = nullptr);

    // None until loaded.
    const std::optional<QMap<QString, bool>> &selection() const { return m_selection; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    bool isPending(const QString &kind) const { return m_pending.contains(kind); }
    // A kind's label; any other key as it is.
    static QString labelFor(const QString &kind);

    void toggleKind(const QString &kind);

protected:
    void changeEvent(QEvent *event) override;

private:
    void loadSelection();
    void rebuild();
    QWidget *buildContent();
    [[nodiscard]] QCoro::Task<> saveKind(QString kind, bool value, bool old);

    ProviderContainer &m_container;
    OnboardingStepParams m_params;
    std::optional<QMap<QString, bool>> m_selection;
    std::optional<QString> m_loadError;
    QSet<QString> m_pending;
    QVBoxLayout *m_host;
    QWidget *m_view = nullptr;
    ProviderSubscription m_loading;
};

} // namespace nolk
