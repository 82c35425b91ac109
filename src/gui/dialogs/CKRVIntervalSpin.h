#pragma once

#include <QAbstractSpinBox>

// The minutes between two checks: a digits-only, right-aligned edit whose
// arrows step through CKRVDvxFile::kMinInterval..kMaxInterval and wrap at the
// ends. 0 shows as "every tick". Typing is not clamped, so that a value out of
// range can be refused with a message on OK instead of silently vanishing
// while the user types.
class CKRVIntervalSpin : public QAbstractSpinBox {
    Q_OBJECT
public:
    explicit CKRVIntervalSpin(QWidget *parent = nullptr);

    // The typed number; ok is false when the text is not an integer.
    int Value(bool *ok) const;
    void SetValue(int minutes);

    QValidator::State validate(QString &input, int &pos) const override;
    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
};
