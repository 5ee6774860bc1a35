#pragma once
// touchview_pictures: picture pages of the keyboard screens for the app's picture viewer. Each
// shows the same sample Set List ("005: Live Set", sixteen Programs, slot 0 selected and
// commented) held by an editing host without a catalogue; nothing asks the engine.
#include <QWidget>

#include <functional>

namespace plexa::touchview {

// The DUDERU screen alone at one screen pixel per point (800 × 600): the Play page, the Edit
// page, the Control Surface page, the Slot Color dialog, and the text entry of slot 0's comment.
// `ready` is called with the control once it is set up.
QWidget* duderuPicture(const std::function<void(QWidget*)>& ready);
QWidget* duderuEditPicture(const std::function<void(QWidget*)>& ready);
QWidget* duderuSurfacePicture(const std::function<void(QWidget*)>& ready);
QWidget* duderuColorPicture(const std::function<void(QWidget*)>& ready);
QWidget* duderuTextPicture(const std::function<void(QWidget*)>& ready);
// The NAUTILUS screen alone, Native (800 × 480): the Home page, the Edit page, the graphic EQ,
// the Slot Color dialog, the Set List select (20 rows a page) and the text entry of slot 0's comment.
QWidget* nautilusPicture(const std::function<void(QWidget*)>& ready);
QWidget* nautilusEditPicture(const std::function<void(QWidget*)>& ready);
QWidget* nautilusEqPicture(const std::function<void(QWidget*)>& ready);
QWidget* nautilusColorPicture(const std::function<void(QWidget*)>& ready);
QWidget* nautilusSetListsPicture(const std::function<void(QWidget*)>& ready);
QWidget* nautilusTextPicture(const std::function<void(QWidget*)>& ready);
// The whole preview overlay over a 1280 × 800 window.
QWidget* previewOverlayPicture(const std::function<void(QWidget*)>& ready);

}  // namespace plexa::touchview
