#pragma once

#include "app/theme/design_style/nolk_theme_style.h"
#include "app/theme/design_style/nolk_theme_types.h"

#include <QtCore/QHash>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

namespace nolk {

// How a style is presented: only the two glass styles are "liquidGlass".
class NolkStylePresentation final {
public:
    NolkStylePresentation() = default;
    explicit NolkStylePresentation(std::optional<QString> kind)
        : m_kind(std::move(kind))
    {
    }

    static NolkStylePresentation forId(NolkDesignStyleId id);

    const std::optional<QString> &kind() const { return m_kind; }
    bool isLiquidGlass() const { return m_kind == u"liquidGlass"; }

private:
    std::optional<QString> m_kind;
};

// One style's token overrides, per brightness, as read from its package file.
class NolkDesignStylePackage final {
public:
    static NolkDesignStylePackage fromJson(NolkDesignStyleId id, const QJsonObject &root);

    NolkDesignStyleId id() const { return m_id; }
    const QString &stylePackId() const { return m_stylePackId; }
    const QJsonObject &lightSemantic() const { return m_light; }
    const QJsonObject &darkSemantic() const { return m_dark; }
    const QHash<QString, QString> &family() const { return m_family; }
    const NolkStylePresentation &presentation() const { return m_presentation; }

    // The value at a dotted path of one scheme's tree; undefined when absent.
    QJsonValue semanticAt(const QString &path, BrightnessScheme scheme) const;
    std::optional<QColor> resolveColor(const QString &path, BrightnessScheme scheme) const;
    std::optional<double> resolveDouble(const QString &path, BrightnessScheme scheme) const;
    std::optional<NolkTextStyle> resolveTypeStyle(const QString &role, BrightnessScheme scheme) const;
    QString resolvePrimaryFontFamily(bool mono) const;

private:
    NolkDesignStyleId m_id = NolkDesignStyleId::classic;
    QString m_stylePackId;
    QJsonObject m_light;
    QJsonObject m_dark;
    QHash<QString, QString> m_family;
    NolkStylePresentation m_presentation;
};

} // namespace nolk
