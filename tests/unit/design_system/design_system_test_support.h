#pragma once

#include "app/theme/design_style/nolk_design_style_catalog.h"
#include "app/theme/nolk_theme.h"

#include <QtCore/QByteArray>
#include <QtCore/QJsonDocument>

#include <gtest/gtest.h>

namespace nolk::test {

// Every design-system test starts and ends with no packages loaded and no cached themes.
class DesignSystemTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset()
    {
        NolkDesignStyleCatalog::resetForTesting();
        NolkTheme::clearCacheForTesting();
    }
    static void install(NolkDesignStyleId id, const char *json)
    {
        NolkDesignStyleCatalog::installForTesting(
            NolkDesignStylePackage::fromJson(id, QJsonDocument::fromJson(QByteArray(json)).object()));
        NolkTheme::clearCacheForTesting();
    }
};

} // namespace nolk::test
