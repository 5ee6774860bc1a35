#pragma once
// helper_programs: the programs the app starts beside the engine (xdg-open, the audio players) and
// those its libraries would start. Each is judged as the engine is (EngineLocator): a program
// another account could have put on the search path, or could change, is passed over for the next
// one there; and a library is kept from starting a session bus (dbus-launch, found on the search
// path) when the desktop gives none.
#include <QString>

namespace plexa::engine {

class HelperPrograms {
public:
    // The full path of the first program called `name` on the search path that is this user's or
    // root's, reached through folders nobody else may write in (as the engine is judged); "" when
    // there is none.
    static QString find(const QString& name);
    // Before the application object: with no session bus named, the libraries are given the one in
    // this user's runtime folder, else an address that starts nothing, so neither D-Bus library
    // auto-launches a bus through the search path.
    static void keepLibrariesFromStartingPrograms();
};

}  // namespace plexa::engine
