#pragma once

#include <QtWidgets/QWidget>

namespace nolk::test {

// Every core control in its variants, sizes and states, for view tests,
// screenshots and the painting benchmark.
class DesignGallery final : public QWidget {
    Q_OBJECT
public:
    explicit DesignGallery(QWidget *parent = nullptr);
};

// A flat grid of `count` mixed controls (buttons, chips, switches, badges, ...).
QWidget *makeMixedControls(int count, QWidget *parent = nullptr);

} // namespace nolk::test
