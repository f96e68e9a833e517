#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

// The about box: title, version, notice, web and support links, and the licences of the
// libraries and data files the program ships with.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);

    static QString WebAddress();
    static QString SupportAddress();
    // The licence notices shown in the box.
    static QString Licences();
};
