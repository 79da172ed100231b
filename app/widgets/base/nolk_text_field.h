#pragma once

#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QVariantAnimation;

namespace nolk {

class NolkText;

enum class NolkTextFieldSize { standard, compact, auth };
enum class NolkTextFieldShape { standard, rectangular };

// The platform text input types a field may ask for.
enum class NolkInputType {
    text,
    multiline,
    phone,
    emailAddress,
    number,
    numberSigned,
    numberDecimal,
    url,
    visiblePassword
};

// The writing direction of an input from what is typed into it: a
// left-to-right interface never flips; a right-to-left one turns
// left-to-right while the first strong character is left-to-right.
Qt::LayoutDirection nolkAdaptiveInputTextDirection(Qt::LayoutDirection ambient, const QString &text);

// Keeps an edit (QLineEdit or QPlainTextEdit) in the direction of its text
// under the ambient direction of `ambientOf`; `adjust` may override the
// computed direction (a pinned left-to-right field).
class NolkAdaptiveInputDirection final : public QObject {
    Q_OBJECT
public:
    NolkAdaptiveInputDirection(QWidget *edit, QWidget *ambientOf,
                               std::function<Qt::LayoutDirection(Qt::LayoutDirection)> adjust = {});
    Qt::LayoutDirection direction() const { return m_direction; }
    void recompute();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QString currentText() const;
    void apply(Qt::LayoutDirection direction);

    QPointer<QWidget> m_edit;
    QPointer<QWidget> m_ambientOf;
    std::function<Qt::LayoutDirection(Qt::LayoutDirection)> m_adjust;
    Qt::LayoutDirection m_direction = Qt::LeftToRight;
};

class NolkTextFieldBox;

// The one boxed input of the kit: optional label above, caption or error
// under, a box with leading and trailing views around a single- or
// multi-line edit. The edit holds the text and takes the focus.
class NolkTextField : public QWidget {
    Q_OBJECT
public:
    struct Params {
        std::optional<QString> label;
        std::optional<QString> hint;
        // The name read out for a field without a visible label (else the label, then the hint).
        std::optional<QString> semanticLabel;
        std::optional<int> fontWeight;
        std::optional<QString> supportingText;
        std::optional<QString> errorText;
        QWidget *leading = nullptr;
        QWidget *trailing = nullptr;
        NolkTextFieldSize size = NolkTextFieldSize::standard;
        NolkTextFieldShape shape = NolkTextFieldShape::standard;
        bool enabled = true;
        std::optional<NolkInputType> keyboardType;
        // None: unbounded.
        std::optional<int> maxLines = 1;
        std::optional<int> minLines;
        bool expands = false;
        std::function<void(const QString &)> onChanged;
        std::function<void(const QString &)> onSubmitted;
        bool autofocus = false;
        std::optional<QColor> fillColor;
        std::optional<qreal> radius;
        // Applied to every edit, in order: (old text, new text) -> text kept.
        QList<std::function<QString(const QString &, const QString &)>> inputFormatters;
        bool forceLtr = false;
        QString text;
    };
    explicit NolkTextField(Params params, QWidget *parent = nullptr);
    ~NolkTextField() override;

    // True for a pinned left-to-right field: forced, or a phone, e-mail,
    // plain number or visible-password input.
    static bool pinnedLtr(bool forceLtr, std::optional<NolkInputType> keyboardType);

    QString text() const;
    void setText(const QString &text);
    void setErrorText(std::optional<QString> errorText);
    void setSupportingText(std::optional<QString> supportingText);
    void setEnabledState(bool enabled);

    bool isSingleLine() const;
    bool isCompactSingleLine() const;
    bool hasEditFocus() const;
    // The box's border colour for the current state, and its metrics.
    QColor borderColor() const;
    qreal boxRadius() const;
    int boxMinimumHeight() const;
    QMargins boxPadding() const;
    QColor fillColor() const;
    Qt::LayoutDirection editDirection() const;

    QWidget *edit() const;
    QLineEdit *lineEdit() const { return m_line; }
    QPlainTextEdit *plainTextEdit() const { return m_plain; }
    QWidget *box() const;
    NolkText *labelText() const { return m_label; }
    NolkText *captionText() const { return m_caption; }
    const Params &params() const { return m_params; }

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildEdit();
    void applyMetrics();
    void refreshCaption();
    void refreshBorder();
    void fitMultiline();
    void applyFormatters();
    QString accessibleNameOf() const;

    Params m_params;
    NolkText *m_label = nullptr;
    NolkTextFieldBox *m_box = nullptr;
    NolkText *m_caption = nullptr;
    QLineEdit *m_line = nullptr;
    QPlainTextEdit *m_plain = nullptr;
    NolkAdaptiveInputDirection *m_direction = nullptr;
    QString m_lastText;
    bool m_formatting = false;
    bool m_autofocusDone = false;
};

// A multi-line field, `minLines` high unless it expands.
class NolkTextArea final : public NolkTextField {
    Q_OBJECT
public:
    struct AreaParams {
        std::optional<QString> label;
        std::optional<QString> hint;
        int minLines = 4;
        std::optional<int> maxLines;
        bool expands = false;
        bool enabled = true;
        // The keyboard goes to the area when it is first shown.
        bool autofocus = false;
        std::function<void(const QString &)> onChanged;
    };
    explicit NolkTextArea(AreaParams params, QWidget *parent = nullptr);

private:
    static Params fieldParams(AreaParams params);
};

// A one-line field with the search icon; it keeps what is typed to itself.
class NolkSearchField final : public NolkTextField {
    Q_OBJECT
public:
    explicit NolkSearchField(std::optional<QString> hint = std::nullopt,
                             NolkTextFieldSize size = NolkTextFieldSize::standard,
                             NolkTextFieldShape shape = NolkTextFieldShape::standard, bool enabled = true,
                             QWidget *parent = nullptr);
};

// A labelled, borderless row of a form: the label in a fixed column, then the edit.
class NolkInlineTextField final : public QWidget {
    Q_OBJECT
public:
    NolkInlineTextField(QString label, std::optional<QString> hint = std::nullopt, bool enabled = true,
                        QWidget *parent = nullptr);

    QString text() const;
    void setText(const QString &text);
    QLineEdit *lineEdit() const { return m_edit; }
    NolkText *labelText() const { return m_label; }
    bool isEnabledState() const { return m_enabled; }

protected:
    bool event(QEvent *event) override;

private:
    void applyMetrics();

    QString m_labelText;
    std::optional<QString> m_hint;
    bool m_enabled;
    NolkText *m_label;
    QLineEdit *m_edit;
    NolkAdaptiveInputDirection *m_direction;
};

// The style sheet of a bare edit inside a kit control: no frame, no fill,
// the given text role, colours and content padding.
QString nolkBareEditStyleSheet(const QString &className, const NolkTextStyle &style, const QColor &text,
                               const QColor &selection, const QColor &selectionText, const QMargins &padding);

} // namespace nolk
