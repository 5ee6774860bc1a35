#pragma once
// main_window_pictures: the picture switch's main window pages: the window after start-up at
// its design size, on its Sets, Programs and Combinations pages with sample sets listed and under
// an import's progress, and start-up's offer of a crash bundle an earlier run left. Each runs on
// a fresh data folder of its own, so the pictures do not depend on the user's files.
#include <QWidget>

#include <functional>

namespace plexa::views::main_window_pictures {

using Ready = std::function<void(QWidget*)>;

// Points the app at a fresh data folder kept while `owner` lives (the user's theme choice comes
// along) and gives its "Plexa Studio" folder.
QString usePictureDataFolder(QObject* owner);

// The main window at 1280 × 830 once start-up has ended.
QWidget* mainWindowPicture(const Ready& ready);
// The Sets page with two sets listed, the first one chosen and its files shown.
QWidget* sourcesPicture(const Ready& ready);
// The Programs and Combinations pages with the first imported set chosen and its first row selected.
QWidget* programsPicture(const Ready& ready);
QWidget* combisPicture(const Ready& ready);
// The Sets page under the busy overlay at one snapshot of an import's progress.
QWidget* importProgressPicture(const Ready& ready);
// The Set Lists page once its first load has ended, over a real engine: an imported set whose
// Set List plays twelve sounds, six of them placed in the new set, a source and a target slot
// chosen.
QWidget* builderPicture(const Ready& ready);
// The crash offer dialog over a started window; the program ends with code 3 when start-up
// offers nothing.
QWidget* crashOfferPicture(const Ready& ready);

// The start page over a real engine: a DUDERU set and a NAUTILUS set imported, sounds added to the
// DUDERU one with its Set Lists offered.
QWidget* startPicture(const Ready& ready);
// The Checks page after one run of the engine's checks over a set with six placed sounds.
QWidget* checksPicture(const Ready& ready);
// The settings page once it has read what the engine says about itself.
QWidget* settingsPicture(const Ready& ready);
// That Checks page once its engine was killed: the window's notice, its footer and the page as a
// stopped engine leaves them.
QWidget* engineStoppedPicture(const Ready& ready);

}  // namespace plexa::views::main_window_pictures
