#pragma once
// visibility_follower: a box that shows and hides with the widget it watches, so that a closed
// bar takes no room, its margins included.
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace plexa::shell {

class VisibilityFollower : public QObject {
public:
    VisibilityFollower(QWidget* box, QObject* parent) : QObject(parent), m_box(box) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent) m_box->show();
        if (event->type() == QEvent::HideToParent) m_box->hide();
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* m_box;
};

}  // namespace plexa::shell
