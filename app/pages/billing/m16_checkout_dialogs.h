#pragma once

#include "app/pages/billing/billing_dialog_parts.h"
#include "app/services/billing/checkout_offers.h"
#include "app/widgets/base/nolk_pressable.h"
#include "runtime/state/provider_container.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

class QVariantAnimation;
class QVBoxLayout;

namespace nolk {

class NolkButton;
class NolkDesktopDialogPanel;
class NolkProgress;
class NolkText;

// What the usage card of a checkout shows.
struct CheckoutUsage {
    QString label;
    QString value;
    QString unit; // the unit, or "/ total"
    QString meta; // right of the label; none when empty
    double ratio = 0; // 0..1
    QString tip;
};

// The user's usage: label and meta, the value and its unit, a bar toned by
// the ratio, and the tip; read as one text.
class CheckoutUsageCard final : public QWidget {
    Q_OBJECT
public:
    explicit CheckoutUsageCard(CheckoutUsage usage, QWidget *parent = nullptr);

    NolkProgress *progress() const { return m_progress; }
    NolkText *valueText() const { return m_value; }
    NolkText *metaText() const { return m_meta; }

private:
    NolkProgress *m_progress = nullptr;
    NolkText *m_value = nullptr;
    NolkText *m_meta = nullptr;
};

// A 24-unit ring whose accent dot grows to 10 units when selected.
class CheckoutRadioIndicator final : public QWidget {
    Q_OBJECT
public:
    explicit CheckoutRadioIndicator(bool selected, QWidget *parent = nullptr);

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // 0 (not selected) to 1 (selected), as drawn now.
    qreal selection() const { return m_selection; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_selected;
    qreal m_selection;
    QVariantAnimation *m_animation;
};

// One offer as a radio item: the indicator, title and badge, subtitle and
// price. Without a tap action it is dimmed and cannot be chosen.
class CheckoutOfferTile final : public NolkPressable {
    Q_OBJECT
public:
    CheckoutOfferTile(CheckoutOffer offer, bool selected, std::function<void()> onTap, QWidget *parent = nullptr);

    void setSelected(bool selected);
    // A new tap action; none dims the tile.
    void setOnTap(std::function<void()> onTap);
    bool isSelected() const { return m_selected; }
    bool isDimmed() const;
    const CheckoutOffer &offer() const { return m_offer; }
    CheckoutRadioIndicator *indicator() const { return m_indicator; }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    void applyDimming();

    CheckoutOffer m_offer;
    bool m_selected;
    qreal m_selection;
    QVariantAnimation *m_animation;
    CheckoutRadioIndicator *m_indicator;
};

struct CheckoutDialogPanelParams {
    QString title;
    CheckoutUsage usage;
    QList<CheckoutOffer> offers;
    std::optional<QString> selectedId;
    std::function<void(const QString &id)> onSelect; // none while paying
    std::function<void()> onClose;
    std::function<void()> onPay; // none when paying is not possible
    bool paying = false;
    QString key; // objectName of the dialog panel
};

// The checkout panel both dialogs share: the usage card, one tile per offer
// (or the no-offers text), the total and the pay button.
class CheckoutDialogPanel final : public QWidget {
    Q_OBJECT
public:
    explicit CheckoutDialogPanel(CheckoutDialogPanelParams params, QWidget *parent = nullptr);

    // Shows a new pick, pay action or paying state in place, so that the
    // tiles animate and the keyboard stays where it was.
    void update(std::optional<QString> selectedId, std::function<void(const QString &)> onSelect,
                std::function<void()> onPay, bool paying);
    // The offer of the selected id, else the first offer, else none.
    std::optional<CheckoutOffer> shownSelection() const;

    NolkDesktopDialogPanel *panel() const { return m_panel; }
    CheckoutUsageCard *usageCard() const { return m_usage; }
    QList<CheckoutOfferTile *> tiles() const { return m_tiles; }
    NolkButton *payButton() const { return m_pay; }
    NolkText *totalText() const { return m_total; }

private:
    void apply();

    CheckoutDialogPanelParams m_params;
    NolkDesktopDialogPanel *m_panel = nullptr;
    CheckoutUsageCard *m_usage = nullptr;
    QList<CheckoutOfferTile *> m_tiles;
    NolkText *m_total = nullptr;
    NolkButton *m_pay = nullptr;
};

enum class CheckoutKind { recordingPack, creditsTopup };

// One consumable checkout: follows its billing holders, shows loading, the
// load failure with a retry, or the offers, keeps the user's pick and pays
// one offer at a time.
class ConsumableCheckoutBody final : public QWidget {
    Q_OBJECT
public:
    ConsumableCheckoutBody(CheckoutKind kind, ProviderContainer *container, std::function<void()> close,
                           QWidget *parent = nullptr);

    CheckoutKind kind() const { return m_kind; }
    const QString &selectedId() const { return m_selectedId; }
    bool isPaying() const { return m_paying; }
    // Null while loading or after a failed load.
    CheckoutDialogPanel *checkout() const { return m_checkout; }
    NolkDesktopDialogPanel *panel() const;

private:
    void rebuild();
    QWidget *buildState(const QString &title, QWidget *inner);
    CheckoutUsage recordingUsage() const;
    CheckoutUsage creditsUsage() const;
    std::optional<CheckoutOffer> resolveSelected(const QList<CheckoutOffer> &offers) const;
    void select(const QString &id);
    void showState();
    void retry();
    [[nodiscard]] static QCoro::Task<> onPay(QPointer<ConsumableCheckoutBody> self, CheckoutOffer offer);

    CheckoutKind m_kind;
    QPointer<ProviderContainer> m_container;
    std::function<void()> m_close;
    std::vector<ProviderSubscription> m_watching;
    BillingRebuiltContent m_content;
    QList<CheckoutOffer> m_offers;
    QPointer<CheckoutDialogPanel> m_checkout;
    QPointer<NolkDesktopDialogPanel> m_panel;
    QString m_selectedId;
    bool m_paying = false;
};

// Pays the SKU through the one purchase flow (its amount is the checkout's,
// not the tile's); true, with the dialog closed by `onClose`, only when paid.
[[nodiscard]] QCoro::Task<bool> payCheckoutThenClose(QWidget *context, ProviderContainer *container, QString skuCode,
                                                     std::function<void()> onClose);

// The recording-time and credits checkouts as modal dialogs over the
// context's window; each completes when its dialog closes.
[[nodiscard]] QCoro::Task<> showRecordingPackDialog(QWidget *context, ProviderContainer *container);
[[nodiscard]] QCoro::Task<> showCreditsTopupDialog(QWidget *context, ProviderContainer *container);
// The same, started from a view without waiting; without a state container,
// the one the view's window holds.
void openRecordingPackDialog(QWidget *context, ProviderContainer *container = nullptr);
void openCreditsTopupDialog(QWidget *context, ProviderContainer *container = nullptr);

} // namespace nolk
