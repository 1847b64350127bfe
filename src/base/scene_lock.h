// One writer per output file (the scene, the points, the statistics; see output_file.h): an
// exclusive advisory lock (flock) on the opened file, taken before anything in it changes, so
// that a run which is refused leaves the other run's file as it is. The lock is on the file, not
// its name, so another name for it (a hard or symbolic link, "./") finds it held.
// The kernel drops the lock when the file is closed or its holder ends, however it ends, so a
// run killed outright leaves no stale lock behind.
#pragma once

namespace dla {

enum class lock_outcome {
    taken,           // this run holds the lock
    held_elsewhere,  // another open of the file holds it
    not_locked,      // not a regular file (a device, a pipe) or no lock to be had there: go on unlocked
};

// Tries once, without waiting, to lock the file open on fd for this run alone.
lock_outcome lockForWriting(int fd);

// The process holding a lock on the file open on fd, as the kernel lists it in /proc/locks;
// 0 when that cannot be told.
long lockHolder(int fd);

}  // namespace dla
