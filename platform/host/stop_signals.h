// Interrupt, termination and hang-up as a request to stop at the next safe point, instead of a
// process that dies wherever it is: the caller looks at PendingStopSignal between two steps and
// ends the run in order (files written, terminal restored).
#pragma once

namespace host {

class StopSignals {
 public:
  StopSignals();   // catches SIGINT, SIGTERM and SIGHUP from now on
  ~StopSignals();  // and gives them their former handlers back
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The first of those signals that arrived while a StopSignals was in force; 0 when none did.
int PendingStopSignal();

// A descriptor that becomes readable when such a signal arrives, for a server that waits in
// poll for its client: a signal between its look at PendingStopSignal and its wait would
// otherwise be noticed only at the client's next message. -1 without a StopSignals in force.
int StopSignalDescriptor();

// "SIGINT", "SIGTERM" or "SIGHUP"; "a signal" for any other.
const char* StopSignalName(int signal);

}  // namespace host
