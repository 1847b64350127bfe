// What must still be written when a terminating signal ends the run: a file written whole at the
// end (the VTK points file) is then written whole too. The signal handler calls it; the file's
// writer registers it. Apart from the handler so that a writer of a lower layer can register.
#pragma once

namespace dla {

// From now on runLastWrites() calls write(context), which must do nothing a signal handler may
// not (open(2), write(2), pwrite(2), ftruncate(2), rename(2), flock(2) and plain arithmetic). Null
// ends it. One at a time.
void lastWritesOnSignal(void (*write)(void* context), void* context);

// Calls what was registered, if anything; safe in a signal handler, keeps errno.
void runLastWrites();

}  // namespace dla
