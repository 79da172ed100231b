#pragma once

#include "app/services/connector/connector_models.h"
#include "app/theme/design_style/nolk_colors.h"
#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QGridLayout;
class QVBoxLayout;

namespace nolk {

class NolkText;
struct NolkFoundationMetrics;

// The columns of the catalogue grid for the width inside its margins.
int connectorCatalogColumns(qreal gridWidth);
// The master list's width beside a detail: the region spacing plus 236, and
// the region spacing once more from a page width of 1180.
qreal connectorMasterWidth(qreal pageWidth, qreal regionSpacing);
// The detail's primary label for an app that is not connected.
QString connectorAuthorizePrimaryLabel(const QWidget *view, const ConnectorApp &app);

using ConnectorAppHandler = std::function<void(const ConnectorApp &)>;

// A page heading over a centred note: the catalogue failed to load or is empty.
class ConnectorUnavailableView final : public QWidget {
    Q_OBJECT
public:
    explicit ConnectorUnavailableView(QWidget *parent = nullptr);
};

// One catalogue entry: the brand mark, its name, its status and two lines of description.
class ConnectorCatalogCard final : public NolkPressable {
    Q_OBJECT
public:
    ConnectorCatalogCard(const ConnectorApp &app, std::function<void()> onTap, QWidget *parent = nullptr);
    const ConnectorApp &app() const { return m_app; }
    NolkText *description() const { return m_description; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    ConnectorApp m_app;
    NolkText *m_description = nullptr;
};

// Every app as a card, in the catalogue's order, 2 to 4 to a row by the width.
class ConnectorCatalogGrid final : public QWidget {
    Q_OBJECT
public:
    ConnectorCatalogGrid(const QList<ConnectorApp> &apps, ConnectorAppHandler onTap, QWidget *parent = nullptr);
    int columns() const { return m_columns; }
    QList<ConnectorCatalogCard *> cards() const { return m_cards; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void relayout();

    QList<ConnectorCatalogCard *> m_cards;
    QWidget *m_gridHost = nullptr;
    QGridLayout *m_grid = nullptr;
    int m_columns = 0;
};

// One row of the master list: the mark, the name and the status; the open app is marked.
class ConnectorMasterCard final : public NolkPressable {
    Q_OBJECT
public:
    ConnectorMasterCard(const ConnectorApp &app, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);
    const ConnectorApp &app() const { return m_app; }
    bool isSelectedCard() const { return m_selected; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    ConnectorApp m_app;
    bool m_selected;
};

class ConnectorMasterList final : public QWidget {
    Q_OBJECT
public:
    ConnectorMasterList(const QList<ConnectorApp> &apps, const QString &selectedCode, ConnectorAppHandler onTap,
                        QWidget *parent = nullptr);
    QList<ConnectorMasterCard *> cards() const { return m_cards; }

private:
    QList<ConnectorMasterCard *> m_cards;
};

// A notice of the detail in a tone, announced to screen readers when it shows.
class ConnectorPageBanner final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    struct Params {
        NolkTone tone = NolkTone::accent;
        QString key; // its object name
        QString title;
        QString message;
        QString icon;
        std::optional<QString> actionLabel;
        std::function<void()> action;
    };
    explicit ConnectorPageBanner(Params params, QWidget *parent = nullptr);
    const Params &params() const { return m_params; }
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    Params m_params;
};

// The app's mark, name, optional badge and description, in a card.
class ConnectorIdentityCard final : public QWidget {
    Q_OBJECT
public:
    ConnectorIdentityCard(const ConnectorApp &app, std::optional<QString> badge, std::optional<NolkTone> badgeTone,
                          QWidget *parent = nullptr);
};

// What a detail shows and does; the page fills it from its state.
struct ConnectorDetailParams {
    ConnectorApp app;
    bool authorizing = false;
    bool disconnecting = false;
    bool justConnected = false;
    bool disconnectError = false;
    std::optional<QString> banner; // "authorizing", "cancelled", "error", ...
    std::function<void()> authorize;
    std::function<void()> cancel;
    std::function<void()> disconnect;
    std::function<void()> retry;
};

// The detail of a selected app, centred and at most 760 wide: the connected
// one (connected or partial) or the one to connect.
class ConnectorDetailView final : public QWidget {
    Q_OBJECT
public:
    explicit ConnectorDetailView(ConnectorDetailParams params, QWidget *parent = nullptr);
    bool isConnectedDetail() const { return m_connected; }

private:
    void addBanners(QVBoxLayout *column);
    void addSkills(QVBoxLayout *column);
    void addActions(QVBoxLayout *column);

    ConnectorDetailParams m_params;
    bool m_connected;
};

} // namespace nolk
