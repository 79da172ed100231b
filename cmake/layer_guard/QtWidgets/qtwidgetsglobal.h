// First on the include path of the layers below the views: every Qt Widgets
// header includes this one, so a widget in a core layer stops the build here.
#error "Qt Widgets in a layer below the views: see docs/architecture.md, Layers"
