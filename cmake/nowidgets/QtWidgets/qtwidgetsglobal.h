// Placed before Qt's own headers on the include path of every library under
// src/core/. Every Qt Widgets header includes this one first, so a widget
// include in the core stops the build here instead of linking by accident.
#error "src/core/ must not use Qt Widgets: move the widget code to src/gui/"
