#pragma once
// bank_tab_strip: the bank tabs of the Programs and Combinations pages, in a list view laid out
// left to right. The tabs wrap onto more lines when they do not fit; the strip asks for the
// height of the lines it needs at the width it has (one line until it is laid out, so a narrow
// first layout never makes the window taller).
#include <QListView>
#include <QSize>

class QResizeEvent;
class QWidget;

namespace plexa::views {

class BankTabStrip : public QListView {
public:
    explicit BankTabStrip(QWidget* parent);

    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace plexa::views
