// ProgramStart: the process from the first line to the last. The version
// check decides which one window opens; closing it ends the process after
// every worker has stopped.
#pragma once

#include <QString>
#include <memory>

#include "app/update_check.h"

namespace quillark::ui {

class MainWindow;
class UpdateWindow;

struct OpenWindows {
  std::unique_ptr<MainWindow> main;
  std::unique_ptr<UpdateWindow> update;
};

// Where the update puts the new program and its shortcut, and the program
// to start again after a failed check.
struct UpdatePlaces {
  QString programDir;
  QString desktopDir;
  QString ownProgram;
  bool programDirAway = false;  // programDir is not the program's folder
};
// The running program's directory when it can be written (else the user's
// download folder), the user's desktop, this executable.
UpdatePlaces DefaultUpdatePlaces();

// Opens exactly one window for the decision (the other is never created)
// and shows it; the update window also starts its download.
void OpenFirstWindow(FirstWindow which, OpenWindows& windows, const UpdatePlaces& places = DefaultUpdatePlaces());

// Looks and feel: Fusion style and a font that has the Chinese glyphs.
void SetUpLook();

// The PumpingWait hook: a short local event loop on the window thread.
void InstallPumpingWait();

// What follows the closing of the last window: stops every worker and the
// update transfer, waits up to `waitMs` for them, saves the session's
// unsaved changes, then destroys the windows and the global state. Returns false, destroying nothing, when a worker was
// still running at the end of the wait.
bool EndProgram(OpenWindows& windows, int waitMs = 5000);

int ProgramStart(int argc, char** argv);

}  // namespace quillark::ui
