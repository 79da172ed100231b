// Precompiled for the views and executables: the core set plus Qt Gui and
// Widgets; never project headers.
#pragma once
#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

// Found through the include path, not beside this file: GCC names a file
// beside its includer by its real path, which differs from checkout to
// checkout behind the test script's link, and the cache then misses.
#include <nolk_pch_core.h>
