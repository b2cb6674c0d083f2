#pragma once
// GTK brought up once for the whole process, as the window and the web engine need it: the
// program's name and class (which the desktop matches to its entry), and no GL in this
// process where the Cairo renderer draws everything.

namespace web {

// Initialises GTK on the default display; false when no display can be opened. Safe to
// call again. Main thread.
bool openGtkDisplay();

}  // namespace web
