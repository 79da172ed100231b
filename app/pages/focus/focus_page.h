#pragma once

#include <QtWidgets/QWidget>

namespace nolk {

class NolkText;

// The focus module: an app bar with its title over an empty body (keyed
// "focus-empty-content").
class FocusPage final : public QWidget {
    Q_OBJECT
public:
    explicit FocusPage(QWidget *parent = nullptr);

    QString titleText() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void applyTexts();

    NolkText *m_title = nullptr;
};

} // namespace nolk
