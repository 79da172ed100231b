// The add-terms dialog's file tab: the upload area, the upload and extraction
// progress with their stops, and the re-upload of a finished result.
#include "app/generated/l10n/l10n.h"
#include "app/pages/personal_terms/add_personal_terms_dialog.h"
#include "app/services/core/desktop_file_picker.h"
#include "app/services/personal_terms/add_personal_terms_controller.h"
#include "app/services/personal_terms/term_file_extraction.h"
#include "app/theme/nolk_theme_context.h"
#include "app/widgets/base/nolk_button.h"
#include "app/widgets/base/nolk_icon.h"
#include "app/widgets/base/nolk_pressable.h"
#include "app/widgets/base/nolk_surface.h"
#include "app/widgets/base/nolk_text.h"
#include "runtime/async/spawn.h"

#include <QtCore/QFileInfo>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QBoxLayout>

using namespace Qt::StringLiterals;

namespace nolk {
namespace {

// Turns the file controller's phase into one of four bodies: the upload area, the upload card, the
// extraction card or the shared results body. Each builder reads the controller once and returns a
// fresh widget tree, while the coroutines started by its buttons change the controller's state.
// The usual path is a pick, then the upload, then the extraction, then results. A coroutine that
// waits on the user can outlive the dialog, so it holds a QPointer to the dialog and tests it
// before touching any member again.
constexpr QStringView kAddPersonalTermsFileTabTag = u"AddPersonalTermsFileTab";
const QString kDocIcon = u"assets/icons/nolk/doc.svg"_s;

// Gives both stop buttons the same look; the caller attaches the press handler, so a button
// returned from here does nothing yet. The key becomes the object name, which tells the two stops
// apart.
NolkButton *stopButton(const QString &label, const QString &key)
{
    auto *button = new NolkButton(label);
    button->setObjectName(key);
    button->setVariant(NolkButtonVariant::secondary);
    button->setSize(NolkControlSize::sm);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

// Lays out the spinner, a column of texts and the stop button in one outlined row. self only
// supplies the theme spacing and does not become the parent; the widgets get their parent through
// the layouts.
QWidget *spinnerCard(QWidget *self, QList<QWidget *> texts, NolkButton *stop)
{
    auto *inner = new QWidget;
    auto *row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(nolkSpace(self).stackRelated()));
    auto *spinner = new NolkSpinner;
    spinner->setSpinnerSize(20);
    row->addWidget(spinner);
    auto *textColumn = new QVBoxLayout;
    textColumn->setSpacing(0);
    for (QWidget *text : texts)
        textColumn->addWidget(text);
    // The stretch of 1 gives the texts all the spare width, which pushes the stop button to the
    // far end. Adding the column to the row is also what parents its texts to inner, since the
    // column had no widget of its own until then.
    row->addLayout(textColumn, 1);
    row->addWidget(stop);
    return new NolkSurface(NolkSurfaceVariant::outline, inner);
}

// The upload area takes the press; it shades while hovered.
class TermUploadArea final : public NolkPressable {
public:
    // Strong focus lets the area be reached by Tab as well as by a click, like the stop buttons.
    TermUploadArea()
    {
        setFocusPolicy(Qt::StrongFocus);
        setIsButton(true);
    }

protected:
    void paintControl(QPainter &painter, bool hovered, bool pressed) override
    {
        // At rest nothing is painted, so the area shows only the outlined surface around it.
        if (!hovered && !pressed)
            return;
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, nolk(this).backgroundSubtle);
    }
};

} // namespace

// Picks the body for the current phase. A finished extraction that left no results breaks out of
// the switch and lands on the upload area, just as idle does, so the user can pick another file.
// The switch has no default, which lets the compiler warn when a new phase is not handled.
QWidget *AddPersonalTermsDialog::buildFileBody()
{
    switch (m_controller->file().phase()) {
    case TermExtractPhase::uploading: return buildUploading();
    case TermExtractPhase::analyzing: return buildAnalyzing();
    case TermExtractPhase::ready:
        if (m_controller->hasFileResults())
            return buildResultsBody(true);
        break;
    case TermExtractPhase::idle: break;
    }
    return buildUploadArea();
}

QWidget *AddPersonalTermsDialog::buildUploading()
{
    const S s = S::of(this);
    auto *box = new QWidget;
    box->setObjectName(u"add-terms-uploading"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    // Starts empty, because the progress is written later through this member without rebuilding
    // the panel. The label belongs to this box, so the pointer is good only while the box lives.
    m_progressText = new NolkText(QString(), NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::semibold);
    m_progressText->setObjectName(u"add-terms-upload-progress"_s);
    auto *name = new NolkText(m_controller->file().fileName().value_or(QString()), NolkTextVariant::caption,
                              NolkTextTone::tertiary, NolkTextWeight::regular);
    name->setEllipsis(true);
    name->setMaxLines(1);
    NolkButton *stop = stopButton(s.settingsTranscriptionStopTask(), u"add-terms-stop-upload"_s);
    stop->setOnPressed([this] { spawn(kAddPersonalTermsFileTabTag, u"stop upload"_s, runConfirmStopUpload()); });
    layout->addWidget(spinnerCard(this, {m_progressText, name}, stop));
    // Takes up the spare height so that the card stays at the top.
    layout->addStretch(1);
    return box;
}

QWidget *AddPersonalTermsDialog::buildAnalyzing()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    const TermFileExtractionController &file = m_controller->file();
    auto *box = new QWidget;
    box->setObjectName(u"add-terms-analyzing"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(space.stackRelated()));
    // Trimmed before the test, so a missing name and one made only of spaces both leave out the
    // whole source row instead of showing an icon beside nothing.
    const QString fileName = file.fileName().value_or(QString()).trimmed();
    if (!fileName.isEmpty()) {
        auto *source = new QWidget;
        auto *row = new QHBoxLayout(source);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(int(space.inlineTight()));
        row->addWidget(new NolkIcon(kDocIcon));
        auto *name = new NolkText(fileName, NolkTextVariant::body, NolkTextTone::primary, NolkTextWeight::regular);
        name->setEllipsis(true);
        name->setMaxLines(1);
        row->addWidget(name, 1);
        row->addWidget(new NolkText(s.settingsTranscriptionFileUploaded(), NolkTextVariant::caption,
                                    NolkTextTone::tertiary, NolkTextWeight::regular));
        layout->addWidget(source);
    }
    auto *extracting = new NolkText(s.settingsTranscriptionExtractingValidTerms(), NolkTextVariant::body,
                                    NolkTextTone::primary, NolkTextWeight::semibold);
    NolkButton *stop = stopButton(s.settingsTranscriptionStopTask(), u"add-terms-stop-extraction"_s);
    // While a stop is under way the button shows loading and gets no handler, so a second press
    // cannot ask again. Both are read at build time, so a change of isStopping shows only once
    // this body is built again.
    if (!file.isStopping())
        stop->setOnPressed(
            [this] { spawn(kAddPersonalTermsFileTabTag, u"stop extraction"_s, runConfirmStopExtraction()); });
    stop->setLoading(file.isStopping());
    layout->addWidget(spinnerCard(this, {extracting}, stop));
    auto *hint = new NolkText(s.settingsTranscriptionBackgroundHint(), NolkTextVariant::caption, NolkTextTone::tertiary,
                              NolkTextWeight::regular);
    layout->addWidget(hint);
    layout->addStretch(1);
    return box;
}

QWidget *AddPersonalTermsDialog::buildUploadArea()
{
    const S s = S::of(this);
    const NolkSpaceMetrics space = nolkSpace(this);
    auto *box = new QWidget;
    box->setObjectName(u"add-terms-file-start"_s);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(int(space.stackRelated()));
    auto *area = new TermUploadArea;
    area->setObjectName(u"add-terms-upload"_s);
    area->setSemanticLabel(s.settingsTranscriptionFileUpload());
    // Sampled once, like the rest of the body; runPickAndExtract makes its own checks when the
    // press arrives.
    area->setUsable(!m_controller->isBusy());
    area->setOnPressed([this] { spawn(kAddPersonalTermsFileTabTag, u"pick"_s, runPickAndExtract()); });
    auto *areaColumn = new QVBoxLayout(area);
    areaColumn->setContentsMargins(0, int(space.sectionDefault()), 0, int(space.sectionDefault()));
    areaColumn->setSpacing(int(space.inlineTight()));
    auto *icon = new NolkIcon(kDocIcon);
    icon->setIconSize(24);
    areaColumn->addWidget(icon, 0, Qt::AlignHCenter);
    auto *label = new NolkText(s.settingsTranscriptionFileUpload(), NolkTextVariant::body, NolkTextTone::primary,
                               NolkTextWeight::semibold);
    label->setTextAlign(Qt::AlignHCenter);
    areaColumn->addWidget(label);
    layout->addWidget(new NolkSurface(NolkSurfaceVariant::outline, area));
    const QStringList notes {s.settingsTranscriptionFileCost(), s.settingsTranscriptionFileFormats(),
                             s.settingsTranscriptionFileHint()};
    for (qsizetype i = 0; i < notes.size(); ++i) {
        // Numbers start at 1 in both the text and the object name: i = 0 gives "1. " and
        // add-terms-file-note-1, i = 2 gives "3. " and add-terms-file-note-3.
        auto *note = new NolkText(QString::number(i + 1) + u". "_s + notes.at(i), NolkTextVariant::caption,
                                  NolkTextTone::tertiary, NolkTextWeight::regular);
        note->setObjectName(u"add-terms-file-note-"_s + QString::number(i + 1));
        layout->addWidget(note);
    }
    layout->addStretch(1);
    return box;
}

// Asks for a file and hands it to the file controller, which takes over from there. Reached from
// the upload area and from runResetFile, so it refuses by itself while an analysis, a save or file
// work is running.
QCoro::Task<> AddPersonalTermsDialog::runPickAndExtract()
{
    if (m_controller->isAnalysing() || m_controller->isSaving() || m_controller->file().isWorking())
        co_return;
    const QPointer<AddPersonalTermsDialog> self(this);
    DesktopFilePicker::Options options;
    options.type = DesktopFileType::custom;
    options.allowedExtensions = QStringList {u"txt"_s, u"md"_s, u"pdf"_s, u"doc"_s, u"docx"_s};
    QCoro::Task<std::optional<DesktopFilePickerResult>> picking = DesktopFilePicker::pickFiles(std::move(options));
    const std::optional<DesktopFilePickerResult> picked = co_await std::move(picking);
    // self comes first, because the dialog may have been destroyed while the picker was open. A
    // cancelled picker, an empty list or an empty path ends here quietly, leaving the controller
    // as it was.
    if (!self || !picked || picked->files.isEmpty() || picked->files.constFirst().path.isEmpty())
        co_return;
    // Only the first file counts, even if more come back. The copy lives in the coroutine frame,
    // so its name and path stay valid until pickedFile has finished.
    const DesktopPickedFile file = picked->files.constFirst();
    // The picker gives no size: the file's length on disk.
    const qint64 size = QFileInfo(file.path).size();
    QCoro::Task<> starting = m_controller->file().pickedFile(file.name, file.path, size);
    co_await std::move(starting);
}

QCoro::Task<> AddPersonalTermsDialog::runConfirmStopUpload()
{
    // A press that arrives after the upload has ended must not open a question about stopping it.
    if (m_controller->file().phase() != TermExtractPhase::uploading)
        co_return;
    const QPointer<AddPersonalTermsDialog> self(this);
    const S s = S::of(this);
    QCoro::Task<bool> asking
        = confirm(s.settingsTranscriptionStopUploadTitle(), s.settingsTranscriptionStopUploadBody(),
                  s.settingsTranscriptionStopTask(), s.commonCancel(), true);
    const bool confirmed = co_await std::move(asking);
    // The answer may come after the dialog is gone, so self is tested before m_controller is read.
    if (self && confirmed)
        m_controller->file().stopUpload();
}

QCoro::Task<> AddPersonalTermsDialog::runConfirmStopExtraction()
{
    // This reference points into the controller and is used only before the first wait; afterwards
    // the controller is fetched again, once self is known to be alive.
    const TermFileExtractionController &file = m_controller->file();
    if (file.phase() != TermExtractPhase::analyzing || file.isStopping())
        co_return;
    const QPointer<AddPersonalTermsDialog> self(this);
    const S s = S::of(this);
    QCoro::Task<bool> asking
        = confirm(s.settingsTranscriptionStopExtractionTitle(), s.settingsTranscriptionStopExtractionBody(),
                  s.settingsTranscriptionStopTask(), s.commonCancel(), true);
    const bool confirmed = co_await std::move(asking);
    // The job may have finished meanwhile: then there is nothing to stop.
    if (!self || !confirmed || m_controller->file().phase() != TermExtractPhase::analyzing)
        co_return;
    QCoro::Task<> stopping = m_controller->file().stopExtraction();
    co_await std::move(stopping);
}

// Starts the file tab over in a fixed order: confirm, discard the result, clear the draft, open
// the picker. Each step runs only if the one before it succeeded, so a declined question changes
// nothing.
QCoro::Task<> AddPersonalTermsDialog::runResetFile()
{
    const QPointer<AddPersonalTermsDialog> self(this);
    QCoro::Task<bool> asking = confirmRestart();
    const bool confirmed = co_await std::move(asking);
    if (!self || !confirmed)
        co_return;
    QCoro::Task<bool> discarding = m_controller->file().discard();
    const bool discarded = co_await std::move(discarding);
    // When the discard reports failure the draft is kept and no picker opens.
    if (!self || !discarded)
        co_return;
    m_controller->file().clearDraft();
    // By now the old draft is cleared, so cancelling this picker does not bring it back. Nothing
    // touches the dialog after the wait, hence no further self test.
    QCoro::Task<> picking = runPickAndExtract();
    co_await std::move(picking);
}

} // namespace nolk
