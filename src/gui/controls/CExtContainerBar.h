#pragma once

#include <QWidget>

class QLabel;
class QToolButton;
class QVBoxLayout;

// A pane with a caption strip and a close button across its top, hosting one child.
class CExtContainerBar : public QWidget {
    Q_OBJECT
public:
    explicit CExtContainerBar(const QString& caption, QWidget* parent = nullptr);

    void SetCaption(const QString& caption);
    void SetChild(QWidget* child);
    QWidget* Child() const { return child_; }

signals:
    void CloseClicked();

private:
    QLabel* caption_;
    QToolButton* close_;
    QVBoxLayout* layout_;
    QWidget* child_ = nullptr;
};
