#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>
#include <vector>

namespace nolk {

// One node of KaTeX's HTML output: an element with its classes, inline style
// and attributes, or a run of text.
struct KatexNode {
    bool isText = false;
    QString tag; // "span", "svg", "path", "line"; empty for text
    QStringList classes;
    QHash<QString, QString> style; // declarations of the style attribute
    QHash<QString, QString> attributes; // the rest (svg's viewBox, a path's d)
    QString text;
    std::vector<KatexNode> children;

    bool hasClass(QStringView name) const { return classes.contains(name); }
};

// Reads the subset of HTML that KaTeX writes (span, svg, path and line
// elements, quoted attributes, its five entities and numeric ones) into a
// tree under a nameless root; nothing when the text is not of that form.
std::optional<KatexNode> parseKatexHtml(QStringView html);

} // namespace nolk
