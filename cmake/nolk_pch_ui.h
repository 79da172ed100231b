// Precompiled for the views and executables: the core set plus Qt Gui and
// Widgets; never project headers.
#pragma once
#include "nolk_pch_core.h"
#include <QtGui/QColor>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>
