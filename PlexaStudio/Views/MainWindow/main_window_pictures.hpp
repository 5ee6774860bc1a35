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
QWidget* mainWindow(const Ready& ready);
// The Sets page with two sets listed, the first one chosen and its files shown.
QWidget* sources(const Ready& ready);
// The Programs and Combinations pages with the first imported set chosen and its first row selected.
QWidget* programs(const Ready& ready);
QWidget* combis(const Ready& ready);
// The Sets page under the busy overlay at one snapshot of an import's progress.
QWidget* importProgress(const Ready& ready);
// The Set Lists page once its first load has ended, over a real engine: an imported set whose
// Set List plays twelve sounds, six of them placed in the new set, a source and a target slot
// chosen.
QWidget* builder(const Ready& ready);
// The crash offer dialog over a started window; the program ends with code 3 when start-up
// offers nothing.
QWidget* crashOffer(const Ready& ready);

// The start page over a real engine: a DUDERU set and a NAUTILUS set imported, sounds added to the
// DUDERU one with its Set Lists offered.
QWidget* start(const Ready& ready);
// The Checks page after one run of the engine's checks over a set with six placed sounds.
QWidget* checks(const Ready& ready);
// The settings page once it has read what the engine says about itself.
QWidget* settings(const Ready& ready);
// That Checks page once its engine was killed: the window's notice, its footer and the page as a
// stopped engine leaves them.
QWidget* engineStopped(const Ready& ready);

}  // namespace plexa::views::main_window_pictures
