#pragma once

#include <QComboBox>
#include <QString>
#include <QVariant>

// A combo box that shows "Please Select" while no entry is chosen (index -1);
// entry 0 is an ordinary entry. GUI thread.
class CustomComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit CustomComboBox(QWidget *parent = nullptr);

    // The chosen entry's data for the role; invalid when none is chosen.
    QVariant currentItemData(int role = Qt::UserRole) const;
    QString placeholder() const { return placeholderText; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString placeholderText;
};
