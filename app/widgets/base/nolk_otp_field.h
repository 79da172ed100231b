#pragma once

#include "app/widgets/base/nolk_pressable.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QVariantAnimation;

namespace nolk {

class NolkText;
class NolkOtpCells;

// The input of a numeric one-time code as a row of digit cells. Typing and
// pasting go into one hidden edit (digits only, at most `length`); the cells
// show `value` as the owner passes it back.
class NolkOtpField final : public QWidget {
    Q_OBJECT
public:
    struct Params {
        QString value;
        std::function<void(const QString &)> onChanged;
        int length = 6;
        std::optional<QString> errorText;
        bool autofocus = false;
        bool large = false;
    };
    explicit NolkOtpField(Params params, QWidget *parent = nullptr);
    ~NolkOtpField() override;

    // The owner's code; replaces the edit's text when it differs.
    void setValue(const QString &value);
    const QString &value() const { return m_params.value; }
    void setErrorText(std::optional<QString> errorText);
    // Both at once, as an owner rebuilding after a failed check does.
    void setState(const QString &value, std::optional<QString> errorText);
    const std::optional<QString> &errorText() const { return m_params.errorText; }
    int length() const { return m_params.length; }

    // What a cell shows, by index.
    QChar cellCharacter(int index) const;
    bool isCellCurrent(int index) const;
    bool showsCaret(int index) const;
    QColor cellBorderColor(int index) const;
    QSize cellSize() const;
    int cellSpacing() const;
    bool isCaretBlinking() const;
    qreal caretOpacity() const;

    QLineEdit *hiddenEdit() const { return m_edit; }
    NolkPressable *tapTarget() const;
    NolkText *errorLine() const { return m_error; }
    bool hasCodeFocus() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onEdited(const QString &text);
    void onFocusChanged();
    void refresh();
    void applyMetrics();

    Params m_params;
    QLineEdit *m_edit;
    NolkOtpCells *m_cells;
    NolkText *m_error;
    QVariantAnimation *m_caret;
    QString m_editText;
    bool m_autofocusDone = false;
};

} // namespace nolk
