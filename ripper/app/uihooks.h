// Routes the message hooks of the components (the CD reader's load failure, the ACM and
// wave-input information boxes, the timer's notice, the application's exception display)
// through the user-interface seam, so that a program shows them as its message boxes and
// a test's scripted interface sees them. UI thread.
#pragma once

void InstallMessageHooks();
// Puts every hook back to unset.
void RemoveMessageHooks();
