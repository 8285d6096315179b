#pragma once

namespace fp {

// Makes a request to stop the tool from outside end it cleanly: on SIGINT, SIGTERM or SIGHUP
// (POSIX), Ctrl-C, Ctrl-Break or the console closed (Windows), and when the program exits from
// within (a toolkit that lost its display), the emulator of a run is ended and the files the run
// had not finished are removed; then `report` is called with the request's name (not on an exit
// from within) and the tool ends as the request asks. To be called at start-up, before any
// thread is started.
void EndCleanlyOnStopRequests(void (*report)(const char* request));

}  // namespace fp
