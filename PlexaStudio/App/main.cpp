// The Plexa Studio program: the application object, the unhandled-error hooks, the main window,
// and the picture switch (PLEXA_PICTURE=<page>:<png path> renders a page and quits).
#include "App/picture_pages.hpp"
#include "Shell/Controls/accessible_buttons.hpp"
#include "Shell/crash_reporter.hpp"
#include "Shell/dialog.hpp"
#include "Shell/plexa_application.hpp"
#include "Shell/window_placement.hpp"
#include "Audio/Formats/ffmpeg_audio_decoder.hpp"
#include "Duderu.UI/Themes/app_theme.hpp"
#include "Engine/engine_locator.hpp"
#include "Engine/helper_programs.hpp"
#include "Views/MainWindow/MainWindow.hpp"
#include "Views/Placing/combination_parts_picture.hpp"
#include "Views/Pages/design_system_gallery.hpp"
#include "Views/Pages/multisamples_view.hpp"
#include "Views/Placing/destination_picker_picture.hpp"
#include "Views/Cleanup/cleanup_window_picture.hpp"
#include "Views/EditMySet/edit_set_window_picture.hpp"
#include "Views/SampleEditor/sample_editor_picture.hpp"
#include "Views/SampleEditor/sample_editor_window.hpp"
#include "Views/SetLists/keyboard_preview_opener.hpp"
#include "Views/MainWindow/main_window_flows.hpp"
#include "Views/MainWindow/main_window_pictures.hpp"
#include "Views/MainWindow/multisamples_view_picture.hpp"
#include "Views/MainWindow/picture_samples.hpp"
#include "Views/SampleIntake/sample_intake_folders.hpp"
#include "Views/SampleIntake/sample_intake_picture.hpp"
#include "Views/SampleIntake/sample_intake_window.hpp"
#include "Views/Placing/silent_parts_picture.hpp"
#include "Duderu.TouchView/touchview_pictures.hpp"

#include <QFontDatabase>

namespace {

// The windows and pages the picture switch can open; each view adds its own line here.
void registerPicturePages() {
    // The first argument is the page name that PLEXA_PICTURE gives before its colon. The factory
    // runs only when render looks that name up, so registering builds no widget. Names have to be
    // distinct, since a later registration under the same name would take the place of the earlier
    // one.
    plexa::app::PicturePages::instance().add(QStringLiteral("main"), plexa::views::main_window_pictures::mainWindowPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("sources"), plexa::views::main_window_pictures::sourcesPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("programs"), plexa::views::main_window_pictures::programsPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("combis"), plexa::views::main_window_pictures::combisPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("import-progress"),
                                             plexa::views::main_window_pictures::importProgressPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("crash-offer"), plexa::views::main_window_pictures::crashOfferPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("builder"), plexa::views::main_window_pictures::builderPicture);
    // The factory's two results differ here: the gallery is returned, and so is shown and later
    // deleted by render, while the inner page is what ready receives and what gets grabbed.
    plexa::app::PicturePages::instance().add(QStringLiteral("gallery"), [](const auto& ready) {
        auto* gallery = new plexa::views::DesignSystemGallery;
        // This sets the size of the outer window only; the pictured page gets its own size below.
        gallery->resize(1100, 900);
        // The whole page, not only what a window would show of it.
        QWidget* page = gallery->widget();
        // Qt answers -1 when a widget's height does not depend on its width, and the size hint
        // decides then. If the page answers 2400 for a width of 1100, it becomes 1100 by 2400, far
        // taller than the 900 of its window.
        page->resize(1100, page->heightForWidth(1100) > 0 ? page->heightForWidth(1100) : page->sizeHint().height());
        // May be called before the factory returns, because ready only starts a timer, and that
        // timer cannot fire until render runs the event loop with the gallery already shown.
        ready(page);
        return gallery;
    });
    // The shared dialog pattern, as the question before removing an imported set shows it.
    plexa::app::PicturePages::instance().add(QStringLiteral("dialog"), [](const auto& ready) {
        // The first argument is null because a picture run ends before a main window is created.
        // The dialog is therefore held only by the pointer returned below, which render takes
        // over.
        QWidget* dialog = plexa::shell::Dialog::create(
            nullptr, QStringLiteral("Remove set"),
            plexa::shell::Dialog::messageBody(QStringLiteral(
                "Remove 'LIVE 2024' from the library?\n\nOnly the library entry is removed — the files on disk are not "
                "touched. You can re-import the folder at any time.")),
            QStringLiteral("Remove"), std::nullopt, QStringLiteral("Cancel"), 0);
        // Here the widget to grab and the widget to delete are the same one.
        ready(dialog);
        return dialog;
    });
    namespace samples = plexa::views::picture_samples;
    plexa::app::PicturePages::instance().add(QStringLiteral("export-progress"), samples::exportProgressPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("list-window"), samples::listWindowPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("load-guide"), samples::loadGuidePicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("audit"), samples::auditPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("keyboard-question"), samples::keyboardQuestionPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("about"), samples::aboutPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("export-name"), samples::exportNamePicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("export-result"), samples::exportResultPicture);
    // Two factories serve the destination picker: the plain name leads to the one that works from
    // the engine, and the name ending in "-banks" to the other. Keep the pairing when renaming
    // either, as the names alone do not show it.
    plexa::app::PicturePages::instance().add(QStringLiteral("destination-picker"),
                                             plexa::views::destination_picker_picture::destinationPickerFromEngine);
    plexa::app::PicturePages::instance().add(QStringLiteral("destination-picker-banks"),
                                             plexa::views::destination_picker_picture::destinationPicker);
    plexa::app::PicturePages::instance().add(QStringLiteral("silent-parts"),
                                             plexa::views::silent_parts_picture::silentParts);
    plexa::app::PicturePages::instance().add(QStringLiteral("combination-parts"),
                                             plexa::views::combination_parts_picture::combinationParts);
    plexa::app::PicturePages::instance().add(QStringLiteral("combination-parts-picker"),
                                             plexa::views::combination_parts_picture::combinationPartsPicker);
    // The names that begin with "preview-" lead to functions of plexa::touchview, so a new picture
    // of that part belongs in this group.
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-duderu"), plexa::touchview::duderuPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-duderu-edit"), plexa::touchview::duderuEditPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-duderu-surface"), plexa::touchview::duderuSurfacePicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-duderu-color"), plexa::touchview::duderuColorPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-duderu-text"), plexa::touchview::duderuTextPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-nautilus"), plexa::touchview::nautilusPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-nautilus-edit"), plexa::touchview::nautilusEditPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-nautilus-eq"), plexa::touchview::nautilusEqPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-nautilus-color"), plexa::touchview::nautilusColorPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-nautilus-setlists"), plexa::touchview::nautilusSetListsPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-nautilus-text"), plexa::touchview::nautilusTextPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("preview-overlay"), plexa::touchview::previewOverlayPicture);
    // The bare name stands for the set lists page; the other pages of this window carry a suffix.
    plexa::app::PicturePages::instance().add(QStringLiteral("edit-my-set"), plexa::views::edit_set_window_picture::setLists);
    plexa::app::PicturePages::instance().add(QStringLiteral("edit-my-set-programs"), plexa::views::edit_set_window_picture::programs);
    plexa::app::PicturePages::instance().add(QStringLiteral("edit-my-set-samples"), plexa::views::edit_set_window_picture::samples);
    plexa::app::PicturePages::instance().add(QStringLiteral("edit-my-set-changes"), plexa::views::edit_set_window_picture::changes);
    plexa::app::PicturePages::instance().add(QStringLiteral("start"), plexa::views::main_window_pictures::startPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("checks"), plexa::views::main_window_pictures::checksPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("engine-stopped"),
                                             plexa::views::main_window_pictures::engineStoppedPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("settings"), plexa::views::main_window_pictures::settingsPicture);
    plexa::app::PicturePages::instance().add(QStringLiteral("sample-intake"), plexa::views::sample_intake_picture::sampleIntake);
    // As above, the bare name pictures the sample page, and the loop and multisample pages have
    // suffixes.
    plexa::app::PicturePages::instance().add(QStringLiteral("sample-editor"), plexa::views::sample_editor_picture::samplePage);
    plexa::app::PicturePages::instance().add(QStringLiteral("sample-editor-loop"), plexa::views::sample_editor_picture::loopPage);
    plexa::app::PicturePages::instance().add(QStringLiteral("sample-editor-multisample"),
                                             plexa::views::sample_editor_picture::multisamplePage);
    plexa::app::PicturePages::instance().add(QStringLiteral("multisamples"), plexa::views::multisamples_view_picture::multisamples);
    plexa::app::PicturePages::instance().add(QStringLiteral("cleanup"), plexa::views::cleanup_window_picture::cleanup);
    plexa::app::PicturePages::instance().add(QStringLiteral("cleanup-inspector"), plexa::views::cleanup_window_picture::inspector);
}

// The look: light unless the user's saved choice says dark.
void applyTheme(QApplication& application) {
    // Installed first so that the saved choice can be applied over it. When nothing was saved, the
    // variant stays as install left it.
    plexa::ui::AppTheme::install(application);
    // Two questions in one value: whether a choice was saved at all, and whether it was light. A
    // saved false selects dark, while an empty result skips the call, so the two must not be
    // merged into a plain bool.
    if (auto light = plexa::shell::ThemePreference::load())
        plexa::ui::Theme::instance().setVariant(*light ? plexa::ui::ThemeVariant::Light : plexa::ui::ThemeVariant::Dark);
}

}  // namespace

// Start-up goes through process-wide preparation, then the registrations, and then takes one of
// two ways: render a single picture and quit, or create the main window and run the event loop.
// The result is render's exit code in the first case and the event loop's in the second.
int main(int argc, char** argv) {
    // Before Qt loads its platform and theme, which may ask for a session bus.
    plexa::engine::HelperPrograms::keepLibrariesFromStartingPrograms();
    // Must exist before any widget, font or pixmap is made. It is declared ahead of the main
    // window, so it is also destroyed after it, as Qt requires of widgets and their application.
    // Qt keeps a reference to argc, which has to live as long as this object.
    plexa::shell::PlexaApplication application(argc, argv);
    // Held from here on: the app's files there are read and written through this folder alone.
    plexa::engine::EngineLocator::holdDataDirectory(plexa::engine::EngineLocator::defaultDataDirectory());
    // PLEXA_VERSION must expand to a string literal, because QStringLiteral builds its data at
    // compile time.
    QApplication::setApplicationVersion(QStringLiteral(PLEXA_VERSION));
    // Set before the first widget is made, so that widgets start out with it. Qt picks a
    // substitute when the family is not installed.
    QApplication::setFont(QFont(QStringLiteral("Inter")));
    applyTheme(application);
    plexa::shell::AccessibleButtons::install();
    // The callback that shows messages has to wait for the window and is set further down, so a
    // failure between here and there has no window to appear in.
    plexa::shell::UnhandledErrors::install();
    // This and the following registrations come ahead of the picture branch, so a pictured page
    // meets the same openers and decoder as a page in a normal run.
    plexa::views::registerKeyboardPreview();
    registerPicturePages();
    plexa::views::SampleIntakeWindow::registerWithHandOff();
    // The Multisamples page opens an imported set's Sample Editor.
    plexa::views::MultisamplesView::setEditorOpener(
        [](QWidget* owner, plexa::engine::EngineClient& client, QString packageId, QString label) {
            // The client is passed on by address and not copied, so it stays the caller's object.
            // The two strings arrive by value and are moved on. What showForAsync returns goes
            // back to the view that asked.
            return plexa::views::SampleEditorWindow::showForAsync(owner, &client, std::move(packageId), std::move(label));
        });
    // Compressed audio of the sample import (AAC and ALAC in M4A, ADTS and CAF) goes through it.
    plexa::audio::SystemAudio::setDecoder(std::make_shared<plexa::audio::FfmpegAudioDecoder>());
    // Taken before the sweep, the settings folder and the main window, so a picture run does none
    // of these. A value that does not parse, such as "main" without a colon and path, gives no
    // request, and the app starts normally.
    if (auto picture = plexa::app::PictureRequest::fromEnvironment())
        return plexa::app::PicturePages::instance().render(*picture);
    // Working folders of sample imports that ended with their app (the engine no longer reads them).
    try {
        // Runs before the main window exists, and so before the user can begin an import in this
        // run. A standard exception is dropped, because leftover folders are no reason to refuse
        // to start.
        plexa::views::SampleIntakeFolders::sweepLeftovers();
    } catch (const std::exception&) {
    }
    // The file dialogs keep their settings there: made private before the first dialog writes them.
    plexa::engine::EngineLocator::makeSettingsHome();
    // Held by main itself until it returns, so the window still exists, though perhaps closed,
    // after the event loop has ended.
    const std::unique_ptr<plexa::views::MainWindow> window = plexa::views::MainWindowFlows::createWindow();
    // The Sample Editor's windows close with the main window, and the engine's WAV folder of this run
    // they played from goes once that engine has ended.
    QObject::connect(window.get(), &plexa::views::MainWindow::closingWindowsBeside,
                     [] { plexa::views::SampleEditorWindow::closeAll(); });
    // Kept on a signal separate from the closing one because the order matters: the editor windows
    // go first, and the folder they played from only after the engine has ended.
    QObject::connect(window.get(), &plexa::views::MainWindow::engineEndedAtClose,
                     [] { plexa::views::SampleEditorWindow::deleteEngineSessionFolder(); });
    // The callback keeps a reference to the local window pointer, so it is valid only while main
    // is running. It is set once the window is built and taken away before main returns.
    plexa::shell::UnhandledErrors::setShowUnexpectedError(
        [&window](const QString& message, const std::optional<QString>& bundlePath) {
            window->showUnexpectedError(message, bundlePath);
        });
    // Shown last, when the connections and the error callback are in place, so that the first
    // events already find them.
    window->show();
    // The code is kept in a variable so that the callback can be removed between the end of the
    // loop and the return.
    const int code = QApplication::exec();
    // The window is destroyed as main returns. Without this line a failure reported during that
    // time could call into a window that is already going away.
    plexa::shell::UnhandledErrors::setShowUnexpectedError(nullptr);
    return code;
}
