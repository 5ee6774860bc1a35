#include "Views/SetLists/keyboard_preview_opener.hpp"

#include "Duderu.TouchView/keyboard_preview.hpp"
#include "Engine/set_list_render_source.hpp"
#include "Views/SetLists/builder_view.hpp"

namespace plexa::views {

void registerKeyboardPreview() {
    KeyboardPreviewOpener::setOpener([](QWidget* anchor, std::unique_ptr<engine::SetListRenderSource> model) -> QWidget* {
        if (!model) return nullptr;
        touchview::KeyboardPreviewView* view = touchview::KeyboardPreview::open(anchor, *model);
        if (!view) return nullptr;  // the model goes with this call
        // The host lives as long as the view; its messages go to the view's status line.
        model->setParent(view);
        model->view = view;
        engine::SetListRenderSource* host = model.release();
        QObject::connect(view, &touchview::KeyboardPreviewView::closed, view, [view, host] {
            host->view = nullptr;
            view->deleteLater();
        });
        return view;
    });
}

}  // namespace plexa::views
