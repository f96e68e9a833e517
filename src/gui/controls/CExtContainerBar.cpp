/*
 * Builds a pane with an 18-pixel caption strip on top and a single hosted child below it. The
 * strip holds a bold caption label and a close button, and a click on the button is passed on as
 * CloseClicked. SetChild swaps the hosted widget, and the old one is scheduled for deletion.
 */
#include "gui/controls/CExtContainerBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

CExtContainerBar::CExtContainerBar(const QString& caption, QWidget* parent)
    : QWidget(parent),
      caption_(new QLabel(caption)),
      close_(new QToolButton),
      layout_(new QVBoxLayout(this)) {
    auto* strip = new QWidget;
    strip->setFixedHeight(18);
    strip->setAutoFillBackground(true);
    strip->setBackgroundRole(QPalette::Mid);
    auto* stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(5, 0, 0, 0);
    stripLayout->setSpacing(0);
    QFont bold = caption_->font();
    bold.setBold(true);
    caption_->setFont(bold);
    // Plain text, so a caption that looks like markup is shown as the characters it holds.
    caption_->setTextFormat(Qt::PlainText);
    stripLayout->addWidget(caption_, 1);
    close_->setAutoRaise(true);
    close_->setFixedSize(18, 18);
    close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    close_->setIconSize(QSize(12, 12));
    stripLayout->addWidget(close_);
    // The bar only signals; closing or hiding is left to whoever listens.
    connect(close_, &QToolButton::clicked, this, &CExtContainerBar::CloseClicked);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(strip);
}

void CExtContainerBar::SetCaption(const QString& caption) {
    caption_->setText(caption);
}

void CExtContainerBar::SetChild(QWidget* child) {
    if (child_) {
        layout_->removeWidget(child_);
        // deleteLater rather than delete, so the old child is freed once control returns to the
        // event loop.
        child_->deleteLater();
    }
    child_ = child;
    if (child_) {
        // Stretch 1 lets the child take all of the height below the fixed strip.
        layout_->addWidget(child_, 1);
    }
}
