/*
 * Declares the small widgets that report state: some paint themselves, others arrange child
 * widgets. The self-painting ones pair a size hint with a paint override, and except for the
 * progress bar, strip and empty state, the widgets also report semantics for assistive use. The
 * composed ones keep pointers to their layout or children and declare a private applyMetrics
 * beside an event override. Parts that may be absent are held as null pointers or empty optionals,
 * so callers have to test for them.
 */
#pragma once

#include "app/theme/design_style/nolk_colors.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_text.h"

// Forward declarations are enough because the classes below only hold pointers; code that calls
// through those pointers needs the full headers.
class QHBoxLayout;
class QVBoxLayout;

namespace nolk {

class NolkIcon;

// These two enums share names but not positions: value 0 is inactive here and accent in the
// progress tone. Map between them by name, since a cast would turn one into the other.
enum class NolkStatusDotStatus { inactive, success, warning, danger };
enum class NolkProgressTone { accent, success, warning, danger };
enum class NolkEmptyStateLayout { page, list };

// A small tone-filled label.
class NolkBadge final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    NolkBadge(QString label, NolkTone tone, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    NolkTextStyle textStyle() const;
    QString m_label;
    NolkTone m_tone;
};

// An 8 px status dot, with its label beside it or only announced.
class NolkStatusDot final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    NolkStatusDot(QString label, NolkStatusDotStatus status, bool showLabel, QWidget *parent = nullptr);
    QColor dotColor() const;
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_label;
    NolkStatusDotStatus m_status;
    bool m_showLabel;
};

// An icon centred in a tone-filled circle.
class NolkStatusGlyph final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    NolkStatusGlyph(QString icon, NolkTone tone, bool large, QString semanticLabel = {}, QWidget *parent = nullptr);
    // Large gives a 72 px circle, otherwise 48.
    qreal circleEdge() const { return m_large ? 72 : 48; }
    qreal iconEdge() const;
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_icon;
    NolkTone m_tone;
    bool m_large;
    QString m_semanticLabel;
};

// The always-warning strip across the top of a region.
class NolkStatusStrip final : public QWidget {
    Q_OBJECT
public:
    // The trailing optionals tell "not given" apart from an empty string, so passing an empty
    // QString is a different request from passing std::nullopt.
    NolkStatusStrip(QString title, std::optional<QString> detail = std::nullopt,
                    std::optional<QString> actionLabel = std::nullopt, QWidget *parent = nullptr);
    QString shownText() const;
    // Null when the strip has no action, so test it before connecting to it.
    NolkPressable *action() const { return m_action; }

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyMetrics();
    QString m_title;
    std::optional<QString> m_detail;
    QHBoxLayout *m_row;
    NolkIcon *m_icon;
    NolkText *m_text;
    NolkPressable *m_action = nullptr;
};

// A tone box with a bold title, an optional message, icon and action view;
// announced as a live region.
class NolkBanner : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    NolkBanner(QString title, NolkTone tone, std::optional<QString> message = std::nullopt,
               std::optional<QString> icon = std::nullopt, QWidget *action = nullptr, QWidget *parent = nullptr);
    NolkText *titleText() const { return m_title; }
    // Null when there is no message, as the member starts null; the same holds for icon() below.
    // The title member has no such default.
    NolkText *messageText() const { return m_message; }
    NolkIcon *icon() const { return m_icon; }
    NolkSemantics semantics() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyMetrics();
    NolkTone m_tone;
    QHBoxLayout *m_row;
    QVBoxLayout *m_column;
    NolkIcon *m_icon = nullptr;
    NolkText *m_title;
    NolkText *m_message = nullptr;
};

// The same banner under the name inline alerts use.
class NolkInlineAlert final : public NolkBanner {
    Q_OBJECT
public:
    using NolkBanner::NolkBanner;
};

// A determinate bar with an optional label and percentage.
class NolkProgress final : public QWidget {
    Q_OBJECT
public:
    NolkProgress(double value, NolkProgressTone tone, std::optional<QString> label = std::nullopt,
                 QWidget *parent = nullptr);
    // The value is the one constructor argument that can be changed later; the tone is fixed once
    // the bar is built.
    void setValue(double value);
    double fraction() const;
    QString percentText() const;
    QColor barColor() const;
    QRectF barRect() const;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void applyMetrics();
    double m_value;
    NolkProgressTone m_tone;
    QVBoxLayout *m_column;
    // Stays null unless a percentage text is made, so code that updates the value has to check it
    // first.
    NolkText *m_percent = nullptr;
    QWidget *m_bar;
};

// A still placeholder box while content loads.
class NolkSkeleton final : public QWidget, public NolkSemanticsSource {
    Q_OBJECT
public:
    explicit NolkSkeleton(std::optional<qreal> width = std::nullopt, std::optional<qreal> height = std::nullopt,
                          QWidget *parent = nullptr);
    QSize sizeHint() const override;
    NolkSemantics semantics() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Each extent is optional on its own, so a caller can fix the height and leave the width open,
    // or the reverse.
    std::optional<qreal> m_width, m_height;
};

// An icon circle, a title, an optional message and action, in a page or list layout.
class NolkEmptyState final : public QWidget {
    Q_OBJECT
public:
    // An aggregate with defaults, so a caller names just the fields it needs. Designated
    // initialisers must follow the order written here, and reordering the fields breaks such
    // callers.
    struct Params {
        QString icon;
        QString title;
        std::optional<QString> message;
        QWidget *action = nullptr;
        // For layout, compact and fill, an empty optional means the caller made no choice, which
        // differs from an explicit false. Read the results through isCompact() and fills() instead
        // of these fields.
        std::optional<NolkEmptyStateLayout> layout;
        std::optional<bool> compact;
        std::optional<bool> fill;
        qreal messageMaxWidth = 240;
    };
    explicit NolkEmptyState(Params params, QWidget *parent = nullptr);

    bool isCompact() const;
    bool fills() const;
    qreal circleEdge() const;
    qreal iconEdge() const;
    int outerPadding() const;
    NolkTextVariant titleVariant() const;
    QWidget *content() const { return m_content; }
    // Null when no message was given; content() has no null default.
    NolkText *messageText() const { return m_message; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();
    Params m_params;
    QWidget *m_content;
    QWidget *m_circle;
    NolkIcon *m_icon;
    NolkText *m_title;
    NolkText *m_message = nullptr;
    QWidget *m_texts;
};

} // namespace nolk
