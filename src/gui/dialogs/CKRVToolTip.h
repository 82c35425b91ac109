#pragma once

#include <QString>

class QFormLayout;
class QLineEdit;
class QWidget;

// Tool tips of the dialogs: a text with <b> and <br> mark-up beside the
// information icon. Qt shows rich text in tool tips itself, so the tips are
// plain widget tool tips built as a small HTML table.
namespace CKRVToolTip {
// The rich text for a tip text.
QString Html(const QString &text);
// Gives widget the tip; every widget of a compound control (a spin box's
// line edit, a combo's editor) shows it too.
void Set(QWidget *widget, const QString &text);
// Adds a form row: label and a line edit named objectName with the tip.
QLineEdit *AddEdit(QFormLayout *form, const QString &label, const char *objectName, const QString &tip);
} // namespace CKRVToolTip
