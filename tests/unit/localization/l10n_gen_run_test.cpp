// The generator as the build runs it: on a fixture data folder it writes the
// sources and exits 0, and a broken catalogue fails it with its reason.

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// One plain key and two with parameters, three in all: the numbers that runGenerator passes with
// --expect. Adding a key here means changing that argument too.
const QString kRunDefaults = uR"(demoTitle = "标题"
demoCount(int count) = "共 {0} 项"
demoPair(text first, text second) = "{0} / {1}"
)"_s;

const QString kRunEnglish = uR"(demoTitle = "Title"
demoCount = "{0} items"
demoPair = "{0}: {1}"
)"_s;

// demoCount is left unpinned, so the rows that remove it or change its slot are about that fault
// and not about a changed pin.
const QString kRunPinned = uR"(demoTitle = "Title"
demoPair = "{0}: {1}"
)"_s;

struct RunResult {
    // Stays -1 when the generator hangs or crashes, which matches neither the 0 nor the 1 that the
    // rows expect.
    int exitCode = -1;
    QString errors;
};

// Writes the files into a fresh folder, runs the real generator as a separate process and returns
// its exit code and stderr. The folder is deleted on return.
RunResult runGenerator(const QList<std::pair<QString, QString>> &files)
{
    QTemporaryDir dir;
    EXPECT_TRUE(dir.isValid());
    const QString data = dir.filePath(u"data"_s);
    for (const auto &[path, content] : files) {
        const QString full = QDir(data).filePath(path);
        // Opening a QFile for writing does not create folders, so zh_CN and en_US must be made
        // first.
        QDir().mkpath(QFileInfo(full).absolutePath());
        QFile file(full);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // The QFile is destroyed at the end of each pass, which flushes and closes it before the
        // generator starts to read.
        file.write(content.toUtf8());
    }
    QProcess generator;
    generator.setProgram(QString::fromUtf8(NOLK_L10N_GEN_PATH));
    generator.setArguments(
        {u"--data"_s, data, u"--out"_s, dir.filePath(u"out"_s), u"--expect"_s, u"keys=3,plain=1,parameterised=2"_s});
    generator.start();
    // A bound against a hung generator only; it finishes in well under a second.
    const bool finished = generator.waitForFinished(120000);
    EXPECT_TRUE(finished) << "the generator did not finish";
    if (!finished) {
        // Kills the process and waits for its end, so that it is no longer running when the
        // QProcess and the folder are destroyed.
        generator.kill();
        generator.waitForFinished();
        return {};
    }
    // exitCode() means something only after a normal exit, so a crash is mapped to -1.
    RunResult result {generator.exitStatus() == QProcess::NormalExit ? generator.exitCode() : -1,
                      QString::fromUtf8(generator.readAllStandardError())};
    // The output can only be checked here, while the temporary folder still exists.
    if (result.exitCode == 0) {
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"out/intl/messages_en_US.cpp"_s)));
        EXPECT_TRUE(QFileInfo::exists(dir.filePath(u"out/l10n/l10n_members.inc"_s)));
    }
    return result;
}

TEST(L10nGenRun, FailsTheBuildOnABrokenCatalogue)
{
    struct Case {
        const char *name;
        QString english; // en_US/demo.txt
        QString error; // part of stderr; empty: the run succeeds
    };
    // The broken rows edit kRunEnglish by exact text. If that constant changes, the searched text
    // must change with it, or the row runs the unbroken catalogue.
    const Case cases[] = {
        {"complete and pinned texts kept", kRunEnglish, {}},
        {"missing key", QString(kRunEnglish).remove(u"demoCount = \"{0} items\"\n"_s),
         u"l10n_gen: error: en_US: 1 keys missing: demoCount"_s},
        {"slot the key does not have", QString(kRunEnglish).replace(u"{0} items"_s, u"{2} items"_s),
         u"l10n_gen: error: en_US/demo.txt:2: demoCount has no argument {2}"_s},
        {"pinned text changed", QString(kRunEnglish).replace(u"\"Title\""_s, u"\"Heading\""_s),
         u"l10n_gen: error: en_US/demo.txt:1: demoTitle must read \"Title\" (en_US.pinned:1), not \"Heading\""_s},
        {"pinned formatter reordered", QString(kRunEnglish).replace(u"{0}: {1}"_s, u"{1}: {0}"_s),
         u"l10n_gen: error: en_US/demo.txt:3: demoPair must read \"{0}: {1}\""_s},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.name);
        const RunResult result = runGenerator(
            {{u"zh_CN/demo.txt"_s, kRunDefaults}, {u"en_US/demo.txt"_s, row.english}, {u"en_US.pinned"_s, kRunPinned}});
        if (row.error.isEmpty()) {
            EXPECT_EQ(result.exitCode, 0) << result.errors.toStdString();
        } else {
            EXPECT_EQ(result.exitCode, 1);
            EXPECT_TRUE(result.errors.contains(row.error)) << result.errors.toStdString();
        }
    }
}

} // namespace
