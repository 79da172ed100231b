/*
 * Builds a still page of composite widgets from fixed sample data, plus a column of shadowed
 * cards. The constructor fills a grid: the identity column on the left beside the share sheet and
 * offline banner, then a row of voice sheets and a row of media across both columns. Overlay
 * widgets sit inside fixed-size frames that stand in for a window, and the Qt parent or layout
 * takes ownership of what is created. Callbacks do nothing or report success, so clicking changes
 * no outside data. The link share dialog is kept apart and opens only through openLinkShare().
 */
#include "tests/views/design_system/design_composite_gallery.h"

#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/composite/nolk_connectivity_overlay.h"
#include "app/widgets/composite/nolk_identity.h"
#include "app/widgets/composite/nolk_link_share_dialog.h"
#include "app/widgets/composite/nolk_share_sheet.h"
#include "app/widgets/composite/nolk_voice_recording_sheet.h"
#include "app/widgets/media/nolk_image_preview.h"
#include "app/widgets/media/nolk_network_image.h"
#include "app/widgets/media/nolk_style_media.h"

#include <QtCore/QDir>
#include <QtCore/QStandardPaths>
#include <QtGui/QPainter>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QGridLayout>

#include <qcoro/qcorotask.h>

using namespace Qt::StringLiterals;

namespace nolk::test {

namespace {

// A fixed-size frame that child overlays (sheets, the preview) fill.
QWidget *galleryFrame(int width, int height, const QString &name)
{
    // Made without a parent; the layout it is later added to supplies one. The fixed size is
    // needed because a widget without a layout has no size hint, so its cell could collapse.
    auto *frame = new QWidget;
    frame->setObjectName(name);
    frame->setFixedSize(width, height);
    return frame;
}

// Draws the sample picture once in the temp folder and reuses it afterwards. A file already there
// under this name is taken as it is, so a change to the drawing shows only after that file is
// deleted.
QString galleryPicturePath()
{
    const QString path = QDir::temp().filePath(u"nolk-gallery-picture.png"_s);
    if (!QFileInfo::exists(path)) {
        QImage picture(1600, 1000, QImage::Format_RGB32);
        QPainter painter(&picture);
        QLinearGradient sky(0, 0, 0, 1000);
        sky.setColorAt(0, QColor(90, 140, 210));
        sky.setColorAt(1, QColor(240, 200, 150));
        painter.fillRect(picture.rect(), sky);
        painter.setBrush(QColor(60, 90, 60));
        painter.setPen(Qt::NoPen);
        // The centre lies 100 px below the picture and the vertical radius is 400, so the ellipse
        // reaches up to y = 700 and only its top shows, as a hill.
        painter.drawEllipse(QPoint(500, 1100), 900, 400);
        // Painting is ended before the image is saved, so the painter no longer holds it.
        painter.end();
        picture.save(path);
    }
    return path;
}

QWidget *identityColumn()
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(10);
    layout->addWidget(new NolkPageHeader(u"会议纪要"_s, u"DOC-12"_s, u"assets/icons/nolk/doc.svg"_s));
    auto *avatars = new QHBoxLayout;
    const NolkAvatarTone tones[] = {NolkAvatarTone::brand, NolkAvatarTone::neutral, NolkAvatarTone::soft};
    const NolkAvatarSize sizes[] = {NolkAvatarSize::sm, NolkAvatarSize::md, NolkAvatarSize::lg};
    // Three tones by three sizes give nine avatars, grouped by tone.
    for (NolkAvatarTone tone : tones)
        for (NolkAvatarSize size : sizes)
            avatars->addWidget(new NolkAvatar(nolkAvatarInitial(u"王小明"_s), size, tone));
    avatars->addStretch(1);
    layout->addLayout(avatars);
    // The rows cover a plain contact, a selected one, one with empty detail and meta, and a
    // disabled one with no name. The family emoji is a single visible character made of several
    // joined code points.
    const struct {
        QString name, detail, meta;
        bool selected, disabled;
    } rows[] = {
        {u"林青"_s, u"产品经理"_s, u"12:30"_s, false, false},
        {u"Ada Lovelace"_s, u"Engineering"_s, u"Yesterday"_s, true, false},
        {u"👨‍👩‍👧 Family"_s, u""_s, u""_s, false, false},
        {u""_s, u"(no name)"_s, u"—"_s, false, true},
    };
    for (const auto &r : rows) {
        NolkCompactContactRow::Params params;
        params.name = r.name;
        params.detail = r.detail;
        params.meta = r.meta;
        params.selected = r.selected;
        params.disabled = r.disabled;
        params.showDivider = true;
        params.onTap = [] {};
        layout->addWidget(new NolkCompactContactRow(params));
    }
    auto *links = new QHBoxLayout;
    links->addWidget(new NolkTextLink(u"服务条款"_s, [] {}));
    links->addWidget(new NolkTextLink(
        u"删除账号"_s, [] {}, NolkTextLinkTone::danger, NolkTextLinkAppearance::underline));
    // This link gets an empty callback instead of a lambda that does nothing, which sets it apart
    // from the two before it.
    links->addWidget(new NolkTextLink(u"不可用"_s, {}, NolkTextLinkTone::meta));
    links->addStretch(1);
    layout->addLayout(links);
    layout->addWidget(new NolkDesktopActionGroup({u"保存"_s, [] {}, NolkButtonVariant::primary, false, u"取消"_s, [] {},
                                                  NolkButtonVariant::secondary, false, std::nullopt}));
    NolkDesktopDialogAction busy {u"正在提交"_s, [] {}};
    busy.loading = true;
    NolkDesktopDialogAction off {u"不可用"_s, [] {}, NolkButtonVariant::secondary};
    off.disabled = true;
    // Puts a ready, a loading and a disabled action side by side in one bar.
    layout->addWidget(new NolkBottomActionBar({{u"继续"_s, [] {}}, busy, off}));
    auto *drawerRow = new QHBoxLayout;
    auto *list = new QWidget;
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->addWidget(
        new NolkText(u"周会"_s, NolkTextVariant::body, NolkTextTone::secondary, NolkTextWeight::regular));
    listLayout->addStretch(1);
    auto *drawer = new NolkDrawer(
        true, [] {}, u"会话"_s, list);
    // Keeps the drawer to a short sample; the stretch below it takes the column's spare height.
    drawer->setFixedHeight(150);
    drawerRow->addWidget(drawer);
    drawerRow->addStretch(1);
    layout->addLayout(drawerRow);
    layout->addStretch(1);
    return column;
}

} // namespace

// The returned column has no parent, so the caller must place it or delete it. Names count from 1,
// and a count of zero or less gives an empty column.
QWidget *makeShadowCards(int count)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setSpacing(12);
    for (int i = 0; i < count; ++i) {
        NolkCompactContactRow::Params params;
        params.name = u"联系人 "_s + QString::number(i + 1);
        params.detail = u"detail"_s;
        params.meta = u"09:00"_s;
        params.onTap = [] {};
        auto *card = new NolkSurface(NolkSurfaceVariant::elevated, new NolkCompactContactRow(params));
        layout->addWidget(card);
    }
    return column;
}

DesignCompositeGallery::DesignCompositeGallery(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(u"design-composite-gallery"_s);
    setAutoFillBackground(true);
    // The local variable hides the method of the same name, hence this-> in its initialiser. The
    // canvas colour is read once here, so the page keeps it if the theme changes later. Auto fill
    // makes the colour show even when the page is a child widget.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, nolkColors(this).backgroundCanvas);
    setPalette(palette);
    auto *grid = new QGridLayout(this);
    grid->setSpacing(16);
    grid->addWidget(identityColumn(), 0, 0, 2, 1);

    auto *shareFrame = galleryFrame(620, 460, u"gallery-share-sheet"_s);
    NolkShareSheet::Params share;
    share.link = u"https://share.nolk.example/s/demo-share"_s;
    share.onClose = [] {};
    share.onCopyLink = [](const QString &) { return true; };
    // No pointer is kept because the frame is the parent and deletes the sheet. The copy callback
    // returns true without touching the clipboard.
    new NolkShareSheet(share, shareFrame);
    grid->addWidget(shareFrame, 0, 1);

    auto *bannerFrame = galleryFrame(620, 60, u"gallery-offline-banner"_s);
    auto *banner = new NolkConnectivityOfflineBanner(
        u"网络已断开，请检查网络连接"_s, u"重试"_s, u"关闭"_s, [] {}, [] {}, bannerFrame);
    // The frame has no layout, so the banner is placed by hand: 10 px in from each side of 620
    // leaves 600, and the height follows its own hint.
    banner->setGeometry(10, 10, 600, banner->sizeHint().height());
    grid->addWidget(bannerFrame, 1, 1);

    auto *voices = new QHBoxLayout;
    const NolkVoiceRecordingState states[] = {NolkVoiceRecordingState::recording, NolkVoiceRecordingState::complete,
                                              NolkVoiceRecordingState::processingError};
    // Each state gets its own frame, because a sheet covers the frame it is in. Three frames of
    // 470 px are too wide for one grid column, so the row spans both.
    for (NolkVoiceRecordingState state : states) {
        auto *frame = galleryFrame(470, 470, u"gallery-voice-sheet"_s);
        NolkVoiceRecordingSheet::Params params;
        params.state = state;
        params.elapsedText = u"00:42"_s;
        params.onClose = [] {};
        params.onStop = [] {};
        params.onUse = [] {};
        params.onRerecord = [] {};
        new NolkVoiceRecordingSheet(params, frame);
        voices->addWidget(frame);
    }
    grid->addLayout(voices, 2, 0, 1, 2);

    auto *media = new QHBoxLayout;
    auto *previewFrame = galleryFrame(520, 330, u"gallery-image-preview"_s);
    ImagePreviewItem picture;
    picture.localPath = galleryPicturePath();
    // The first item has a real file and the second has no source. The preview is sized by hand,
    // since the frame has no layout to do it.
    auto *preview = new ImagePreview({picture, ImagePreviewItem {}}, 0, previewFrame);
    preview->setGeometry(previewFrame->rect());
    media->addWidget(previewFrame);
    auto *failedFrame = galleryFrame(300, 330, u"gallery-image-preview-failed"_s);
    // A lone item without a source brings up the failed state.
    auto *failed = new ImagePreview({ImagePreviewItem {}}, 0, failedFrame);
    failed->setGeometry(failedFrame->rect());
    media->addWidget(failedFrame);
    NolkMediaImage::Params thumb;
    thumb.localPath = galleryPicturePath();
    auto *image = new NolkMediaImage(thumb);
    image->setFixedSize(160, 120);
    media->addWidget(image);
    // Empty parameters name no picture, so this shows the media image with nothing to load.
    auto *missing = new NolkMediaImage({});
    missing->setFixedSize(160, 120);
    media->addWidget(missing);
    auto *ambient = new NolkAmbientBackground(
        true, new NolkText(u"Ambient"_s, NolkTextVariant::title, NolkTextTone::primary, NolkTextWeight::semibold));
    ambient->setFixedSize(300, 200);
    media->addWidget(ambient);
    media->addStretch(1);
    grid->addLayout(media, 3, 0, 1, 2);
}

void DesignCompositeGallery::openLinkShare()
{
    // The outer lambda is not a coroutine; it returns the task of an inner one that captures
    // nothing. The inner coroutine therefore holds no reference to a closure that is gone by the
    // time it is awaited.
    const NolkLinkCopy copy
        = [](QString) -> QCoro::Task<bool> { return []() -> QCoro::Task<bool> { co_return true; }(); };
    // Starts the dialog and lets it run on alone, so openLinkShare() returns while it is still
    // open. The context and callback are parameters rather than captures: a coroutine copies its
    // parameters into its own frame, whereas captures would die with this temporary lambda at the
    // end of the statement.
    [](QWidget *context, NolkLinkCopy onCopy) -> QCoro::Task<> {
        QCoro::Task<std::optional<NolkLinkShareResult>> shown = showNolkLinkShareDialog(
            context, u"分享回复"_s, u"链接 7 天内有效"_s, u"https://share.nolk.example/s/demo-share"_s, onCopy);
        // The result is dropped. Waiting for it still matters, as it keeps the callback alive in
        // the coroutine frame until the dialog is dismissed.
        co_await std::move(shown);
    }(this, copy);
}

} // namespace nolk::test
