/*
 * Writes small JSON packages into a temporary folder, points the catalogue at it, loads, and
 * checks what can be read back and what was printed. The order in the tests that use the folder is
 * write, resetForTesting, ensureLoaded, then peek. Packages that fail to load are reported on
 * standard output, so each load runs inside a StdoutCapture. The last test writes nothing and
 * loads the packages that ship with the app.
 */
#include "tests/support/coro_wait.h"
#include "tests/unit/design_system/design_system_test_support.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nolk::test {
namespace {

class DesignStyleCatalogTest : public DesignSystemTest {
protected:
    void write(const QString &id, const QByteArray &content)
    {
        // mkpath also succeeds when the folder exists, so a test can write several packages in a
        // row.
        QDir().mkpath(m_dir.path() + u"/assets/design_styles"_s);
        QFile file(m_dir.path() + u"/assets/design_styles/"_s + id + u".json"_s);
        // A failed assertion returns from this helper only; the calling test records the failure
        // and carries on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The file is closed and flushed when it goes out of scope, so the content is on disk
        // before the catalogue reads it.
        file.write(content);
    }
    QTemporaryDir m_dir;
};

// Captures what the catalogue prints on standard output.
class StdoutCapture {
public:
    // Redirects the descriptor itself, not just the stdio stream. Standard output stays redirected
    // until take(), which must be called exactly once because it closes both handles.
    StdoutCapture()
    {
        // Text still buffered from earlier would otherwise end up in the temporary file and pass
        // for catalogue output.
        std::fflush(stdout);
        m_saved = dup(STDOUT_FILENO);
        m_file = std::tmpfile();
        dup2(fileno(m_file), STDOUT_FILENO);
    }
    QString take()
    {
        // Must come before the descriptor is put back, or buffered text would go to the real
        // output and be missing from the result.
        std::fflush(stdout);
        dup2(m_saved, STDOUT_FILENO);
        close(m_saved);
        // Writing left the file position at the end, so reading has to start over from the
        // beginning.
        std::rewind(m_file);
        QByteArray text;
        char buffer[512];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            text.append(buffer, static_cast<qsizetype>(n));
        std::fclose(m_file);
        // Decoded in one go, since a multi-byte character may straddle two 512-byte reads.
        return QString::fromUtf8(text);
    }

private:
    int m_saved = -1;
    FILE *m_file = nullptr;
};

TEST_F(DesignStyleCatalogTest, LoadsGoodPackagesAndReportsBadOnes)
{
    ASSERT_TRUE(m_dir.isValid());
    write(u"dawn"_s, R"J({"schemes": {"light": {"semantic": {"color": {"background": {"canvas": "#010203"}}}}}})J");
    // Valid JSON with the wrong root type, whereas paper below is not JSON at all; the two fail at
    // different stages.
    write(u"ink"_s, "[1, 2]");
    write(u"paper"_s, "{ not json");
    NolkDesignStyleCatalog::resetForTesting(m_dir.path() + u'/');

    StdoutCapture out;
    ASSERT_TRUE(test::waitFor(NolkDesignStyleCatalog::ensureLoaded()));
    const QString printed = out.take();

    ASSERT_TRUE(NolkDesignStyleCatalog::peek(NolkDesignStyleId::dawn));
    EXPECT_EQ(NolkDesignStyleCatalog::peek(NolkDesignStyleId::dawn)
                  ->resolveColor(u"color.background.canvas"_s, BrightnessScheme::light)
                  ->rgba(),
              0xFF010203u);
    EXPECT_FALSE(NolkDesignStyleCatalog::peek(NolkDesignStyleId::ink));
    EXPECT_FALSE(NolkDesignStyleCatalog::peek(NolkDesignStyleId::paper));
    // No file was written for gold: a missing package is reported like a broken one and does not
    // stop dawn from loading.
    EXPECT_FALSE(NolkDesignStyleCatalog::peek(NolkDesignStyleId::gold));
    EXPECT_TRUE(printed.contains(u"NolkDesignStyleCatalog: failed to load ink: "_s)) << printed.toStdString();
    EXPECT_TRUE(printed.contains(u"design-style root must be object"_s)) << printed.toStdString();
    EXPECT_TRUE(printed.contains(u"NolkDesignStyleCatalog: failed to load paper: "_s));
    EXPECT_TRUE(printed.contains(u"NolkDesignStyleCatalog: failed to load gold: "_s));
}

TEST_F(DesignStyleCatalogTest, ConcurrentCallersShareOneLoad)
{
    write(u"classic"_s, "{}");
    NolkDesignStyleCatalog::resetForTesting(m_dir.path() + u'/');
    EXPECT_FALSE(NolkDesignStyleCatalog::peek(NolkDesignStyleId::classic)) << "nothing before loading";
    StdoutCapture out;
    // QCoro tasks start when they are created, so the second call is made before the first has
    // been waited for. The third call comes after loading has finished.
    QCoro::Task<> first = NolkDesignStyleCatalog::ensureLoaded();
    QCoro::Task<> second = NolkDesignStyleCatalog::ensureLoaded();
    ASSERT_TRUE(test::waitFor(std::move(first)));
    ASSERT_TRUE(test::waitFor(std::move(second)));
    ASSERT_TRUE(test::waitFor(NolkDesignStyleCatalog::ensureLoaded()));
    out.take();
    // Ten reads is one pass over the packages, though only classic exists on disk, so failed reads
    // count too. A repeated load would push the number higher.
    EXPECT_EQ(NolkDesignStyleCatalog::readCountForTesting(), 10);
    EXPECT_TRUE(NolkDesignStyleCatalog::peek(NolkDesignStyleId::classic));
}

TEST_F(DesignStyleCatalogTest, WeightsKeepTheTextFormOfTheirNumber)
{
    // 600.0 and 6e2 both equal 600, but their text is not a plain integer, so they fall back to
    // 400. The unquoted 500 and the quoted "700" are taken as written.
    write(u"gold"_s, R"J({"schemes": {"light": {"semantic": {"type": {
        "bodyDefault": {"fontSize": 14, "fontWeight": 600.0},
        "bodyLarge": {"fontWeight": 500 },
        "uiLabel": {"fontWeight": 6e2, "fontSize": 12},
        "controlLabel": {"fontWeight": "700"}}}}}})J");
    NolkDesignStyleCatalog::resetForTesting(m_dir.path() + u'/');
    StdoutCapture out;
    ASSERT_TRUE(test::waitFor(NolkDesignStyleCatalog::ensureLoaded()));
    out.take();
    const NolkDesignStylePackage *gold = NolkDesignStyleCatalog::peek(NolkDesignStyleId::gold);
    ASSERT_TRUE(gold);
    const auto light = BrightnessScheme::light;
    EXPECT_EQ(gold->resolveTypeStyle(u"bodyDefault"_s, light)->fontWeight, 400);
    EXPECT_EQ(gold->resolveTypeStyle(u"bodyDefault"_s, light)->fontSize, 14.0);
    EXPECT_EQ(gold->resolveTypeStyle(u"bodyLarge"_s, light)->fontWeight, 500);
    EXPECT_EQ(gold->resolveTypeStyle(u"uiLabel"_s, light)->fontWeight, 400);
    EXPECT_EQ(gold->resolveTypeStyle(u"controlLabel"_s, light)->fontWeight, 700);
}

TEST_F(DesignStyleCatalogTest, EveryShippedPackageLoads)
{
    StdoutCapture out;
    // The fixture's SetUp has already reset the catalogue without a folder, so this load uses the
    // default location.
    ASSERT_TRUE(test::waitFor(NolkDesignStyleCatalog::ensureLoaded()));
    const QString printed = out.take();
    // Failures are printed, so silence means that no package was rejected.
    EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
    for (const NolkDesignStyleId id : NolkDesignStyleIds::values()) {
        const NolkDesignStylePackage *package = NolkDesignStyleCatalog::peek(id);
        ASSERT_TRUE(package) << NolkDesignStyleIds::id(id).toStdString();
        EXPECT_EQ(package->stylePackId(), NolkDesignStyleIds::id(id));
        EXPECT_FALSE(package->lightSemantic().isEmpty());
        EXPECT_FALSE(package->darkSemantic().isEmpty());
    }
}

} // namespace
} // namespace nolk::test
