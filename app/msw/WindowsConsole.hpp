#pragma once
// The Windows program is a GUI program: started from a console it has no
// standard output of its own. Windows only.

namespace lumvara {

// Sends standard output and standard error that lead nowhere to the console
// of the program that started this one, if it has one. Output redirected to
// a file or a pipe stays where it goes.
void reachParentConsole();

}  // namespace lumvara
