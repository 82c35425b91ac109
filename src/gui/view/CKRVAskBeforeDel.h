#pragma once

#include <QDialog>

class QCheckBox;

// "Delete from monitor list": Yes / No, and a box that stops the question
// for good (askBeforeDelete) when ticked and answered with Yes.
class CKRVAskBeforeDel : public QDialog {
    Q_OBJECT
public:
    explicit CKRVAskBeforeDel(QWidget *parent = nullptr);

    bool DontAskAgain() const;

public slots:
    void accept() override;

private:
    QCheckBox *m_dontAskAgain;
};
