#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QList>

#include <functional>

class QHBoxLayout;

namespace nolk {

enum class NolkSegmentedSize { standard, compact, auth };

// One segment of a segmented control.
class NolkSegment final : public NolkPressable {
    Q_OBJECT
public:
    NolkSegment(QString label, QString leadingIcon, NolkSegmentedSize size, QWidget *parent = nullptr);
    void setSelected(bool selected);
    // A new language relabels the segments in place.
    void setLabel(const QString &label);
    const QString &label() const { return m_label; }
    bool isSelected() const { return m_selected; }
    qreal segmentHeight() const;
    QColor currentFill() const;
    qreal currentOpacity() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QString m_label;
    QString m_leading;
    NolkSegmentedSize m_size;
    bool m_selected = false;
};

// The segments by index; the typed control below maps options onto it.
class NolkSegmentedControlBase : public QWidget {
    Q_OBJECT
public:
    struct Item {
        QString label;
        bool enabled = true;
        QString leadingIcon; // an icon asset path, or empty
    };

    explicit NolkSegmentedControlBase(NolkSegmentedSize size, QWidget *parent = nullptr);
    void setItems(const QList<Item> &items, int selectedIndex, std::function<void(int)> onChanged);
    NolkSegment *segment(int index) const { return m_segments.value(index); }
    int count() const { return static_cast<int>(m_segments.size()); }
    QSize sizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyMetrics();
    NolkSegmentedSize m_size;
    QHBoxLayout *m_row;
    QList<NolkSegment *> m_segments;
};

// Picks one of several options; the caller owns the value and rebuilds it
// after onChanged (which also fires for the selected option).
template<typename T>
class NolkSegmentedControl final : public NolkSegmentedControlBase {
public:
    struct Params {
        T value;
        QList<T> options;
        std::function<void(const T &)> onChanged;
        std::function<QString(const T &)> labelOf;
        std::function<bool(const T &)> enabledOf; // none: all enabled
        std::function<QString(const T &)> leadingOf; // an icon path per option, or none
        NolkSegmentedSize size = NolkSegmentedSize::standard;
    };

    explicit NolkSegmentedControl(Params params, QWidget *parent = nullptr)
        : NolkSegmentedControlBase(params.size, parent)
    {
        setParams(std::move(params));
    }

    void setParams(Params params)
    {
        m_params = std::move(params);
        QList<Item> items;
        int selected = -1;
        for (int i = 0; i < m_params.options.size(); ++i) {
            const T &option = m_params.options.at(i);
            items.append(Item {m_params.labelOf(option), m_params.enabledOf ? m_params.enabledOf(option) : true,
                               m_params.leadingOf ? m_params.leadingOf(option) : QString()});
            if (option == m_params.value)
                selected = i;
        }
        setItems(items, selected, [this](int index) {
            const auto onChanged = m_params.onChanged;
            const T option = m_params.options.at(index);
            if (onChanged)
                onChanged(option);
        });
    }
    void setValue(const T &value)
    {
        Params next = m_params;
        next.value = value;
        setParams(std::move(next));
    }

private:
    Params m_params;
};

} // namespace nolk
