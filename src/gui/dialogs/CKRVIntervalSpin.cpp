/*
 * A minutes edit that keeps its own text instead of a numeric value. SetValue writes the text and
 * Value reads it back, with the special text standing for 0. validate lets through only the
 * special text or up to nine ASCII digits. stepBy moves through CKRVDvxFile's interval range and
 * wraps at either end.
 */
#include "CKRVIntervalSpin.h"

#include "core/storage/CKRVDvxFile.h"

#include <QLineEdit>

CKRVIntervalSpin::CKRVIntervalSpin(QWidget *parent) : QAbstractSpinBox(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setWrapping(true);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    // A stored 0 means "at every scheduler tick"; it is shown as what it does.
    setSpecialValueText(tr("every tick"));
}

int CKRVIntervalSpin::Value(bool *ok) const
{
    const QString shown = text().trimmed();
    if (shown == specialValueText()) {
        if (ok)
            *ok = true;
        return 0;
    }
    return shown.toInt(ok);
}

void CKRVIntervalSpin::SetValue(int minutes)
{
    lineEdit()->setText(minutes == 0 ? specialValueText() : QString::number(minutes));
}

QValidator::State CKRVIntervalSpin::validate(QString &input, int &) const
{
    if (input.isEmpty())
        return QValidator::Intermediate;
    if (input == specialValueText())
        return QValidator::Acceptable;
    // Nine digits always fit an int, so Value() never overflows.
    if (input.size() > 9)
        return QValidator::Invalid;
    for (const QChar c : input)
        if (!c.isDigit() || c.unicode() > 0x7f)
            return QValidator::Invalid;
    return QValidator::Acceptable;
}

void CKRVIntervalSpin::stepBy(int steps)
{
    bool ok = false;
    int value = Value(&ok);
    constexpr int lowest = CKRVDvxFile::kMinInterval;
    constexpr int highest = CKRVDvxFile::kMaxInterval;
    if (!ok || value < lowest || value > highest)
        value = steps > 0 ? lowest - 1 : highest + 1;
    constexpr int span = highest - lowest + 1;
    // The double modulo keeps the result in range even for a negative sum. For example, highest
    // plus one step gives span % span = 0, which is lowest.
    value = lowest + (((value - lowest + steps) % span) + span) % span;
    SetValue(value);
    selectAll();
}

QAbstractSpinBox::StepEnabled CKRVIntervalSpin::stepEnabled() const
{
    // Because of the wrap, neither arrow is ever greyed out at the ends.
    return StepUpEnabled | StepDownEnabled;
}
