#pragma once

#include <QScrollArea>

class QFormLayout;

// A page that scrolls instead of squeezing: its content keeps at least its own minimum
// height, and where the page is lower than that a vertical scroll bar takes over, so rows
// of fields never overlap or get cut. The content is as wide as the page.
class CExtScrollableDialog : public QScrollArea {
    Q_OBJECT
public:
    // Takes ownership of `content`.
    explicit CExtScrollableDialog(QWidget* content, QWidget* parent = nullptr);

    // The least height the page may be given: enough for the content's first lines.
    void SetMinimumVisible(int height) {
        minimumVisible_ = height;
        updateGeometry();
    }

    QSize minimumSizeHint() const override;

private:
    int minimumVisible_ = 0;
};

// The height of the first `rows` rows of a form whose fields are like `field`, with the
// form's top margin: what a scrolling page of that form shows at least.
int FirstRowsHeight(const QFormLayout& form, const QWidget& field, int rows);

// A scrolling page made of a form: it shows at least the form's first two rows (fields
// like `firstField`) and scrolls the rest. Takes ownership of the form.
CExtScrollableDialog* ScrollingForm(QFormLayout* form, const QWidget& firstField);
