/*
 * Offers a single-choice list in two layers: a base that knows only labels and indexes, and a
 * template that adds typed values. The template turns the current value into an index on the way
 * in and a pressed index back into a value on the way out. Keeping the widget code in the base
 * also keeps Q_OBJECT out of the template, which moc does not support.
 */
#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <functional>

class QVBoxLayout;

namespace nolk {

enum class NolkSingleSelectDensity { standard, compact };

template<typename T>
struct NolkSingleSelectOption {
    // T needs to be copyable and comparable with ==, which setValue() uses to find the selected
    // option.
    T value;
    QString label;
    bool disabled = false;
};

// One row: a radio mark and the label.
class NolkSingleSelectRow final : public NolkPressable {
    Q_OBJECT
public:
    NolkSingleSelectRow(QString label, bool first, QWidget *parent = nullptr);
    void setState(bool selected, bool disabled);
    bool isFirst() const { return m_first; }
    QColor currentFill() const;
    qreal currentOpacity() const;
    QSize sizeHint() const override;

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override;

private:
    QString m_label;
    // Fixed at construction; the first row has no dividing line above it.
    bool m_first;
    bool m_selected = false;
    bool m_disabled = false;
};

class NolkSingleSelectListBase : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    struct Item {
        QString label;
        bool disabled = false;
    };
    explicit NolkSingleSelectListBase(QString semanticLabel, QWidget *parent = nullptr);
    void setItems(const QList<Item> &items, int selectedIndex, std::function<void(int)> onSelected);
    // Null for an index outside the list, not an assertion.
    NolkSingleSelectRow *row(int index) const { return m_rows.value(index); }
    NolkSemantics semantics() const override;

protected:
    // A row's unused arrow keys come here.
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool moveFocus(int step);

    QString m_semanticLabel;
    QVBoxLayout *m_column;
    // In display order, so a position here is the index given to onSelected. The rows are children
    // of the list, which deletes them.
    QList<NolkSingleSelectRow *> m_rows;
};

// A list of options of which one is selected; the caller owns the value.
template<typename T>
class NolkSingleSelectList final : public NolkSingleSelectListBase {
public:
    NolkSingleSelectList(QList<NolkSingleSelectOption<T>> options, std::optional<T> value,
                         std::function<void(const T &)> onSelected, QString semanticLabel,
                         NolkSingleSelectDensity density, QWidget *parent = nullptr)
        : NolkSingleSelectListBase(std::move(semanticLabel), parent)
        , m_options(std::move(options))
        , m_onSelected(std::move(onSelected))
        , m_density(density)
    {
        setValue(std::move(value));
    }

    void setValue(std::optional<T> value)
    {
        QList<Item> items;
        // Stays -1 when there is no value or no option equals it. Should several options be equal,
        // the last one is marked: for values 4, 7, 4 and value 4 that is index 2.
        int selected = -1;
        for (int i = 0; i < m_options.size(); ++i) {
            items.append(Item {m_options.at(i).label, m_options.at(i).disabled});
            if (value && m_options.at(i).value == *value)
                selected = i;
        }
        setItems(items, selected, [this](int index) {
            // The callback and the value are copied before the call, so a callback that changes or
            // deletes the list does not pull either away while it runs.
            const auto onSelected = m_onSelected;
            const T v = m_options.at(index).value;
            if (onSelected)
                onSelected(v);
        });
    }

private:
    QList<NolkSingleSelectOption<T>> m_options;
    std::function<void(const T &)> m_onSelected;
    NolkSingleSelectDensity m_density; // one layout serves both densities
};

} // namespace nolk
