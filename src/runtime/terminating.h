// The application-wide terminating flag.
//
// Set once when the main message loop has ended; every background loop tests
// it beside its own terminate request and stops. Any thread may read it.
#pragma once

namespace runtime {

bool ApplicationTerminating();
void SetApplicationTerminating();

// Clears the flag again. Only for tests that set it and must leave the process
// as they found it; the program never clears it.
void ClearApplicationTerminatingForTest();

}  // namespace runtime
