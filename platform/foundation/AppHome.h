#pragma once
// The app home: the one folder that stands for the phone's sandbox.
// $KALVERNO_HOME, else ~/.local/share/kalverno; it holds Documents/, Library/Preferences/ and
// tmp/, created private to the user (0700) on first use. Tests point it at a temporary folder.
#include <string>

namespace core {

class AppHome {
public:
    static std::string path();
    // The same path without making the folder, for reading what may be in it (a look-up that
    // finds no home finds nothing, and costs no stat of the folder).
    static std::string pathForReading();
    static std::string documents();    // <home>/Documents
    static std::string library();      // <home>/Library
    static std::string preferences();  // <home>/Library/Preferences
    static std::string tmp();          // <home>/tmp

    // Uses dir as the home for this process (tests); an empty text returns to the default.
    static void setPath(const std::string& dir);
};

}  // namespace core
