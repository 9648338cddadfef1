// The start-up of the desktop program, shared by `quarnel` and the test
// program that drives it end to end: the Qt application, the document and
// dialog hosts, the page factories, the shell's start-up, the event loop
// and shutdown.
//
// Threads: the process's main thread only.

#ifndef QUARNEL_CLIENT_KD_APP_KDPROGRAM_H_
#define QUARNEL_CLIENT_KD_APP_KDPROGRAM_H_

#include <functional>

class CKDApp;

// Runs the program and answers the code the process ends with.
// before_start runs once the application object exists, before the
// shell's start-up (which may already ask questions); after_start once
// start-up succeeded, before the event loop. NULL for none.
int RunQuarnel(int argc, char** argv,
               const std::function<void(CKDApp&)>& before_start = {},
               const std::function<void(CKDApp&)>& after_start = {});

#endif  // QUARNEL_CLIENT_KD_APP_KDPROGRAM_H_
