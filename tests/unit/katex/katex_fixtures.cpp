/*
 * Supplies the TeX samples, the recorded layouts and the blocking call that the KaTeX tests share.
 * The samples' source text ties the parts together: a test lays each one out through
 * laidOutFormula and looks up the expected description in the hash from readKatexFixtures under
 * the same string. The renderer answers through a callback, so laidOutFormula turns that into a
 * plain return value by waiting.
 */
#include "tests/unit/katex/katex_fixtures.h"

#include "tests/support/coro_wait.h"

#include <QtCore/QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace nolk::test {

const QStringList &katexFixtureFormulas()
{
    // Each string is also its section's heading in the fixture file, so a changed or added formula
    // has no recorded layout until the file is written again. The list's order is the order of the
    // sections.
    static const QStringList formulas {
        u"x^2 + y_i"_s,
        u"\\frac{a}{b}"_s,
        u"\\frac{1}{1+\\frac{1}{x}}"_s,
        u"\\sum_{i=1}^{n} i = \\frac{n(n+1)}{2}"_s,
        u"\\int_0^1 f(x)\\,dx"_s,
        u"\\oint_C \\vec{F}\\cdot d\\vec{r}"_s,
        u"\\lim_{x\\to 0} \\frac{\\sin x}{x} = 1"_s,
        u"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}"_s,
        u"\\begin{bmatrix} 1 & 0 & 0 \\\\ 0 & 1 & 0 \\\\ 0 & 0 & 1 \\end{bmatrix}"_s,
        u"\\begin{aligned} a &= b + c \\\\ d &= e \\end{aligned}"_s,
        u"f(x) = \\begin{cases} 1 & x > 0 \\\\ 0 & \\text{otherwise} \\end{cases}"_s,
        u"\\text{area } = \\pi r^2"_s,
        u"\\mathbb{R}^n \\subset \\mathbb{C}"_s,
        u"\\boldsymbol{\\alpha} + \\mathbf{v}"_s,
        u"\\mathcal{L} \\mathfrak{g} \\mathrm{d}"_s,
        u"\\left( \\frac{a}{b} \\right)"_s,
        u"\\Bigg( \\bigg[ \\Big\\{ \\big| x \\big| \\Big\\} \\bigg] \\Bigg)"_s,
        u"\\left( \\begin{array}{c} 1 \\\\ 2 \\\\ 3 \\\\ 4 \\end{array} \\right)"_s,
        u"\\hat{x} \\bar{y} \\tilde{z} \\vec{v} \\dot{a}"_s,
        u"\\widehat{abc} \\overline{xy}"_s,
        u"\\sqrt{x} + \\sqrt[3]{y}"_s,
        u"\\sqrt{\\frac{a^2+b^2}{c}}"_s,
        u"a \\to b \\Rightarrow c \\leftrightarrow d"_s,
        u"\\xrightarrow{f} \\overrightarrow{AB}"_s,
        u"\\overbrace{a+b+c}^{n} \\underbrace{x+y}_{m}"_s,
        u"\\binom{n}{k} = \\frac{n!}{k!(n-k)!}"_s,
        u"e^{i\\pi} + 1 = 0"_s,
        u"\\alpha\\beta\\gamma\\Delta\\Omega"_s,
        u"\\ce{H2O + CO2 -> H2CO3}"_s,
        u"\\pu{123 kJ/mol}"_s,
        u"\\color{red}{x} + \\boxed{y}"_s,
        u"\\text{面积} = a \\times b"_s,
        u"a \\\\ b"_s,
        u"\\cancel{x} + \\underline{ab} \\not= c"_s,
        u"\\begin{array}{|c|c|}\\hline a & b \\\\ \\hline c & d \\\\ \\hline\\end{array}"_s,
        u"\\colorbox{yellow}{$x$} \\dfrac{1}{2} \\sum_{\\substack{i<n \\\\ j<m}} a_{ij}"_s,
    };
    return formulas;
}

MathFormulaRenderer::Formula laidOutFormula(const QString &tex)
{
    MathFormulaRenderer &renderer = MathFormulaRenderer::instance();
    QObject receiver;
    // A formula that is already settled skips the wait. Otherwise the second request below leaves
    // the callback that ends it.
    bool done = renderer.formula(tex, &receiver, [] {}).status != MathFormulaRenderer::Status::pending;
    if (!done) {
        renderer.formula(tex, &receiver, [&done] { done = true; });
        EXPECT_TRUE(waitUntil([&] { return done; }, 30s)) << tex.toStdString();
    }
    // Asked once more because the answer from before the wait was still pending. A wait that times
    // out fails the test without ending it, so callers check the status before they use the
    // layout.
    return renderer.formula(tex);
}

QHash<QString, QString> readKatexFixtures()
{
    QHash<QString, QString> out;
    QFile file(QStringLiteral(NOLK_KATEX_FIXTURES));
    // A file that cannot be opened gives an empty hash, so every lookup yields an empty string and
    // the comparison fails there. A first recording can therefore run before the file exists.
    if (!file.open(QIODevice::ReadOnly))
        return out;
    // The separator takes the heading mark off each section but the first. "## a\nA\n\n##
    // b\nB\n\n" splits into "## a\nA\n" and "b\nB\n\n", hence the removal of three characters
    // below.
    const QStringList sections = QString::fromUtf8(file.readAll()).split(u"\n## "_s, Qt::SkipEmptyParts);
    for (QString section : sections) {
        if (section.startsWith(u"## "_s))
            section.remove(0, 3);
        // The key ends at the first newline, so a formula has to stay on one line; the description
        // may span several and loses its outer blank space.
        const qsizetype newline = section.indexOf(u'\n');
        out.insert(section.first(newline), section.sliced(newline + 1).trimmed());
    }
    return out;
}

} // namespace nolk::test
