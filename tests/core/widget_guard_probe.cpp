// Compiled only by the core_rejects_widgets test, which expects it to fail.
#include <QtWidgets/QWidget>
