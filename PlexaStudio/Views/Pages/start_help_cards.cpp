// start_help_cards: the two cards under the start page's choices: HOW IT WORKS, its five
// numbered steps, and WHAT A SET IS, what the app reads.
#include "Views/Pages/start_view.hpp"

#include "Views/Pages/start_view_parts.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace plexa::views {

namespace {

// Builds the start page's two help cards out of fixed text. Each card comes from its own free
// function, which fills the body layout that startCard hands back, and buildHelpCards sets the two
// side by side. They read no state of the page and store no member, so nothing has to refresh them
// when the mode or the keyboard changes.
QFrame* startHowItWorks(QWidget* content) {
    QVBoxLayout* howBody = nullptr;
    QFrame* how = startCard(QStringLiteral("HOW IT WORKS"), content, &howBody);
    // Sets the card's spacing here, before the steps go in, so the gaps between them are equal.
    howBody->setSpacing(12);
    howBody->addWidget(startStep(1, QStringLiteral("Import your sets"),
                                 QStringLiteral("Import a set, above or under Sets: the .PCG file the keyboard saved, its folder, or "
                                                "a folder holding several."),
                                 how));
    howBody->addWidget(startStep(2, QStringLiteral("Find sounds"),
                                 // Each keyboard names the same bank its own way: both, as the window is for both.
                                 QStringLiteral("Browser: Programs, Combinations or Set List slots, by bank and number "
                                                "as the keyboard shows them (USER-A 000 on a DUDERU, G 000 on a "
                                                "NAUTILUS). You do not need a Set List."),
                                 how));
    howBody->addWidget(startStep(3, QStringLiteral("Add them"),
                                 QStringLiteral("Into a bank, or into a Set List slot. A whole Set List goes in one step."),
                                 how));
    howBody->addWidget(startStep(4, QStringLiteral("Check, then export"),
                                 QStringLiteral("Checks lists anything to look at. Export writes your set's folder with "
                                                "a read-me."),
                                 how));
    howBody->addWidget(startStep(5, QStringLiteral("Load it on the keyboard"),
                                 QStringLiteral("The read-me in the folder says how, step by step."), how));
    // Keeps the steps together at the top: both cards share one grid row, and the shorter would
    // otherwise spread its contents over the taller one's height.
    howBody->addStretch(1);
    return how;
}

// Like the card beside it, it belongs to content as its parent; the caller only has to place it.
QFrame* startWhatASetIs(QWidget* content) {
    QVBoxLayout* whatBody = nullptr;
    QFrame* what = startCard(QStringLiteral("WHAT A SET IS"), content, &whatBody);
    whatBody->addWidget(startLabel(
        QStringLiteral("A set is a folder with one .PCG file and, if its sounds play their own samples, the .KSC file "
                       "and the sample folder beside it: the way the keyboard saves it (Save All)."),
        QStringLiteral("lead"), what, true));
    whatBody->addWidget(startLabel(QStringLiteral("Plexa Studio reads"), QStringLiteral("step-title"), what));
    // One label for each line, so a line that wraps stays apart from the next. The bullet sign is
    // not ASCII and these are plain char strings, hence the fromUtf8 below; a new entry needs its
    // own bullet sign and spaces.
    for (const char* bullet :
         {"•  a folder the keyboard saved: .PCG, .KSC and sample folder",
          "•  a library with a .PCG for the Duderu and one for the Nautilus: it shows the one for your keyboard",
          "•  a .PCG whose Set Lists are kept in a second .PCG beside it",
          "•  a .PCG on its own: its sounds play ROM or EXs samples"})
        whatBody->addWidget(startLabel(QString::fromUtf8(bullet), QStringLiteral("lead"), what, true));
    whatBody->addWidget(startLabel(QStringLiteral("The sets you import are only read. Nothing in them is ever changed."),
                                   QStringLiteral("lead"), what, true));
    // The same filler as in the other card, for when this one is the shorter.
    whatBody->addStretch(1);
    return what;
}

}  // namespace

// The layout is returned without a parent: the constructor's addLayout takes it over. The cards
// are children of content, the widget that layout ends up in, so the two must stay the same.
QLayout* StartView::buildHelpCards(QWidget* content) {
    auto* help = new QGridLayout;
    help->setHorizontalSpacing(16);
    // Equal shares, with the same 16 between them as in the build card above, so the columns of
    // both line up.
    help->setColumnStretch(0, 1);
    help->setColumnStretch(1, 1);
    help->addWidget(startHowItWorks(content), 0, 0);
    help->addWidget(startWhatASetIs(content), 0, 1);
    return help;
}

}  // namespace plexa::views
