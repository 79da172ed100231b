#pragma once

#include <QtCore/QVariantMap>
#include <QtWidgets/QWidget>

#include <optional>

class QVBoxLayout;

namespace nolk {

class NolkButton;
class NolkIconButton;
class ProviderContainer;

// The diagnostics of the Windows push channel. This desktop has none: the
// page says so and shows the channel's rows empty.
class FeatureTestWnsPage final : public QWidget {
    Q_OBJECT
public:
    explicit FeatureTestWnsPage(ProviderContainer *container, QWidget *parent = nullptr);

    void reloadDiagnostics();
    const QVariantMap &diagnostics() const { return m_diagnostics; }
    // The text a row shows; none without such a row.
    std::optional<QString> shownValue(const QString &label) const;

private:
    void rebuild();
    void copy(const QString &value, const QString &emptyMessage);

    ProviderContainer *m_container;
    QVariantMap m_diagnostics;
    QVBoxLayout *m_cards;
};

} // namespace nolk
