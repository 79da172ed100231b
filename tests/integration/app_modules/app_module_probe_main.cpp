// Says which of the libraries opened on first use are mapped at the start and
// after one first use (its argument), as App's own processes are.
#include "app/services/audio/capture/audio_recorder.h"
#include "app/services/audio/playback/local_wav_preview_player.h"
#include "app/services/audio/playback/pcm_stream_player.h"
#include "app/services/code/code_highlighter.h"
#include "app/services/core/desktop_log_export.h"
#include "app/services/location/desktop_geolocation.h"
#include "app/services/math/math_formula_renderer.h"
#include "app/services/media/chat_podcast_playback_controller.h"
#include "app/services/meeting/recordings/meeting_audio_player_controller.h"
#include "app/widgets/desktop/desktop_qt_views.h"
#include "runtime/secrets/secret_store.h"
#include "tests/support/process_maps.h"

#include <QtCore/QDir>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

using namespace Qt::StringLiterals;

namespace {

// The tag of each library the probe looks for, by the start of its file name.
const std::map<std::string, QString> kProbedLibraries {
    {"app", u"libApp.so"_s},
    {"keychain", u"libqt6keychain.so"_s},
    {"multimedia", u"libQt6Multimedia.so"_s},
    {"positioning", u"libQt6Positioning.so"_s},
    {"quazip", u"libquazip"_s},
    {"qml", u"libQt6Qml.so"_s},
    {"tree-sitter", u"libtree-sitter.so"_s},
};

QString mappedLibraries()
{
    const QStringList names = nolk::test::mappedFileNames();
    QStringList tags;
    for (const auto &[tag, library] : kProbedLibraries) {
        const QString &prefix = library;
        if (std::any_of(names.cbegin(), names.cend(), [&](const QString &name) { return name.startsWith(prefix); }))
            tags.append(QString::fromStdString(tag));
    }
    return tags.join(u' ');
}

bool useFirst(const QString &use)
{
    if (use == u"recorder")
        return nolk::AudioRecorder::create() != nullptr;
    if (use == u"podcast")
        return nolk::createDefaultChatPodcastAudioPlayer() != nullptr;
    if (use == u"meeting-player") {
        nolk::MeetingAudioPlayerController controller;
        return controller.backend()->player() != nullptr;
    }
    if (use == u"pcm-player") {
        // Without a sound server the start fails, after the engine's library was opened.
        QCoro::waitFor(nolk::PcmStreamPlayer::instance().start(u"probe"_s));
        return true;
    }
    if (use == u"preview-player")
        return nolk::createDefaultPreviewAudioFilePlayer() != nullptr;
    if (use == u"location")
        return nolk::DesktopGeolocation::create() != nullptr;
    if (use == u"secret") {
        // Whether a service or the file answers, the keychain was asked first.
        QCoro::waitFor(nolk::SecretStore::instance().read(u"probe"_s));
        return true;
    }
    if (use == u"formula") {
        nolk::MathFormulaRenderer &renderer = nolk::MathFormulaRenderer::instance();
        QEventLoop loop;
        if (renderer.formula(u"x^2"_s, &loop, [&loop] { loop.quit(); }).status
            == nolk::MathFormulaRenderer::Status::pending) {
            loop.exec();
        }
        return renderer.formula(u"x^2"_s).status == nolk::MathFormulaRenderer::Status::ready;
    }
    if (use == u"highlight") {
        // Without a fetched grammar nothing is highlighted, but the library was opened to ask.
        if (!nolk::codeHighlightAvailable(u"python"_s))
            return true;
        QEventLoop loop;
        bool highlighted = false;
        nolk::highlightCodeBlock(&loop, u"python"_s, u"print(1)\n"_s,
                                 [&](std::optional<QList<nolk::CodeHighlightSpan>> spans) {
                                     highlighted = spans.has_value();
                                     loop.quit();
                                 });
        loop.exec();
        return highlighted;
    }
    if (use == u"archive") {
        const QString log = QDir::tempPath() + u"/probe.log"_s;
        QFile file(log);
        if (!file.open(QIODevice::WriteOnly) || file.write("a line\n") != 7)
            return false;
        file.close();
        const QString archive = QDir::tempPath() + u"/probe.zip"_s;
        const nolk::DesktopLogZipResult zipped
            = nolk::DesktopLogExport::writeZip({{u"main/probe.log"_s, log}}, archive);
        return zipped && zipped.value() == archive;
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"Nolk"_s);
    if (argc != 2) {
        std::fputs(
            "usage: nolk_app_module_probe "
            "recorder|podcast|meeting-player|pcm-player|preview-player|location|archive|formula|highlight|secret\n",
            stderr);
        return 64;
    }
    // What every window's start installs, so that App is mapped as it is there.
    nolk::installDesktopQtViews();
    std::printf("start: %s\n", qPrintable(mappedLibraries()));
    const bool used = useFirst(QString::fromLocal8Bit(argv[1]));
    std::printf("%s\n", used ? "used" : "not used");
    std::printf("after: %s\n", qPrintable(mappedLibraries()));
    return 0;
}
