#pragma once

#include "app/services/cloud_storage/cloud_file_groups.h"
#include "app/services/cloud_storage/cloud_storage_overview.h"
#include "app/widgets/base/nolk_status.h"
#include "app/widgets/business/settings_panel_widgets.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <functional>

class QHBoxLayout;

namespace nolk {

class NolkChip;
class NolkIconButton;
class NolkPopover;
class NolkPopoverController;
class NolkText;
class S;
struct NolkColors;

// The tone of the usage percentage: below 60 % success, below 80 % warning, else danger.
NolkProgressTone cloudStorageProgressTone(const CloudStorageOverview &overview);
// The label of a sort order in the sort control and its menu.
QString cloudFileSortChipLabel(const S &s, CloudFileSort sort);

// The category bar's segments in thousandths of the track: one weight per
// category (at least 1 for any used one), then the empty rest.
struct CloudUsageBarWeights {
    QList<int> weights;
    int rest = 0;

    friend bool operator==(const CloudUsageBarWeights &, const CloudUsageBarWeights &) = default;
};
CloudUsageBarWeights cloudUsageBarWeights(const QList<CloudUsageLegendItem> &items);

// The stacked bar of the usage categories on the track colour.
class CloudUsageCategoryBar final : public QWidget {
    Q_OBJECT
public:
    explicit CloudUsageCategoryBar(QList<CloudUsageLegendItem> items, QWidget *parent = nullptr);

    const CloudUsageBarWeights &weights() const { return m_weights; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<CloudUsageLegendItem> m_items;
    CloudUsageBarWeights m_weights;
};

// One legend entry: a small dot in the category's colour and its label.
class CloudLegendDot final : public QWidget {
    Q_OBJECT
public:
    CloudLegendDot(CloudUsageColorKey key, QString label, QWidget *parent = nullptr);

    CloudUsageColorKey key() const { return m_key; }
    QString label() const;

private:
    CloudUsageColorKey m_key;
    QWidget *m_dot;
    NolkText *m_label;
};

// The quota card: the used figure, the quota caption and the percentage on
// one line (mirrored for right-to-left, each text itself left to right), the
// category bar and the legend. It reads as one text.
class CloudUsageCard final : public QWidget {
    Q_OBJECT
public:
    explicit CloudUsageCard(const CloudStorageOverview &overview, QWidget *parent = nullptr);

    QString percentText() const;
    // The colour role of the percentage.
    QColor NolkColors::*percentColorRole() const;
    CloudUsageCategoryBar *bar() const { return m_bar; }
    QList<CloudLegendDot *> legend() const;
    // The three texts of the first line from the left, as drawn.
    QList<QWidget *> headerFromLeft() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyDirection();

    CloudStorageOverview m_overview;
    NolkText *m_figure;
    NolkText *m_caption;
    NolkText *m_percent;
    CloudUsageCategoryBar *m_bar;
};

// The sort control with its menu, then the four type filter chips.
class CloudFilterBar final : public QWidget {
    Q_OBJECT
public:
    CloudFilterBar(CloudTypeFilter filter, CloudFileSort sort, std::function<void(CloudTypeFilter)> onFilterChanged,
                   std::function<void(CloudFileSort)> onSortChanged, QWidget *parent = nullptr);
    ~CloudFilterBar() override;

    void setChoice(CloudTypeFilter filter, CloudFileSort sort);
    NolkChip *sortChip() const { return m_sortChip; }
    NolkPopover *sortMenu() const { return m_sortMenu; }
    NolkChip *filterChip(CloudTypeFilter filter) const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void apply();

    CloudTypeFilter m_filter;
    CloudFileSort m_sort;
    std::function<void(CloudTypeFilter)> m_onFilterChanged;
    std::function<void(CloudFileSort)> m_onSortChanged;
    NolkChip *m_sortChip;
    NolkPopoverController *m_sortController;
    NolkPopover *m_sortMenu;
    QList<NolkChip *> m_filterChips;
};

// The row's pressable part: icon, title and subtitle; dimmed while pressed.
class CloudFileRowBody final : public SettingsRowBase {
    Q_OBJECT
public:
    explicit CloudFileRowBody(const CloudFileGroupItem &item, QWidget *parent = nullptr);

    QString iconAsset() const { return m_icon; }

private:
    QString m_icon;
};

struct CloudFileRowActions {
    std::function<void()> onOpen;
    std::function<void()> onPreview;
    std::function<void()> onDownload;
    std::function<void()> onDelete;
};

// One file group: the pressable body that opens it and a "more" button with
// preview, download and delete. The menu key and Shift+F10 open the menu.
class CloudFileRow final : public QWidget {
    Q_OBJECT
public:
    CloudFileRow(const CloudFileGroupItem &item, CloudFileRowActions actions, QWidget *parent = nullptr);
    ~CloudFileRow() override;

    const CloudFileGroupItem &item() const { return m_item; }
    CloudFileRowBody *body() const { return m_body; }
    NolkIconButton *moreButton() const { return m_more; }
    NolkPopover *menu() const { return m_menu; }
    void openMenu();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CloudFileGroupItem m_item;
    CloudFileRowActions m_actions;
    CloudFileRowBody *m_body;
    NolkIconButton *m_more;
    NolkPopoverController *m_controller;
    NolkPopover *m_menu;
};

} // namespace nolk
