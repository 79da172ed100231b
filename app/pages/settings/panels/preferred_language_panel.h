/*
 * Declares a settings panel that reads the stored interface language, lists the choices as rows
 * and stores a new one when a row is tapped. Loading and selecting follow one pattern: a member
 * function wraps this in a QPointer and hands it to a static coroutine, which may outlive the
 * panel. What build and syncRows show depends on m_loading and m_selection.
 */
#pragma once

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

class QVBoxLayout;

namespace nolk {

class ProviderContainer;
class SettingsCheckableRow;

// The Language entry: the interface language among eleven, or the
// operating system's. Keyed "preferred-language-panel".
class PreferredLanguagePanel final : public QWidget {
    Q_OBJECT
public:
    explicit PreferredLanguagePanel(ProviderContainer &container, QWidget *parent = nullptr);

    // The choices in display order, "system" first.
    static const QStringList &choices();
    static QString labelFor(const QWidget *context, const QString &languageId);
    const QString &selection() const { return m_selection; }
    bool loading() const { return m_loading; }
    // Null while loading, and for an id that is not in choices().
    SettingsCheckableRow *row(const QString &languageId) const { return m_rows.value(languageId); }

    [[nodiscard]] QCoro::Task<> _loadSelection();
    [[nodiscard]] QCoro::Task<> _onSelect(QString languageId);

protected:
    void changeEvent(QEvent *event) override;

private:
    [[nodiscard]] static QCoro::Task<> loadIn(QPointer<PreferredLanguagePanel> self);
    [[nodiscard]] static QCoro::Task<> selectIn(QPointer<PreferredLanguagePanel> self, QString languageId);
    void build();
    void syncRows();

    ProviderContainer &m_container;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_body;
    QString m_selection = QStringLiteral("system");
    bool m_loading = true;
    // Points at the rows of the current body; empty while the loading body shows.
    QHash<QString, SettingsCheckableRow *> m_rows;
};

} // namespace nolk
