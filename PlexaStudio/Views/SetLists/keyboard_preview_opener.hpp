#pragma once
// keyboard_preview_opener: hands the Set Lists page the way to open its keyboard-screen preview.
// Called once at start-up (and by tests that open previews); the page itself knows only
// `KeyboardPreviewOpener`.
namespace plexa::views {

// Registers the opener: the preview goes over the anchor's window, owns the host and is deleted
// once the user closes it.
void registerKeyboardPreview();

}  // namespace plexa::views
