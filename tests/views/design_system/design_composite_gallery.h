#pragma once

#include <QtWidgets/QWidget>

namespace nolk::test {

// The composite pieces in their states: identity rows and links, the share
// sheet, voice recording sheets, the offline banner, the picture preview,
// media images and the window backgrounds. For screenshots and benchmarks.
class DesignCompositeGallery final : public QWidget {
    Q_OBJECT
public:
    explicit DesignCompositeGallery(QWidget *parent = nullptr);

    // Opens the link share dialog over the page (it stays until dismissed).
    void openLinkShare();
};

// A column of `count` cards with shadows, each a surface with an avatar row.
QWidget *makeShadowCards(int count);

} // namespace nolk::test
