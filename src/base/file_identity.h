// Which file a name or a descriptor leads to: its device and inode. Two names of one file (a hard
// link, a symbolic link, "./" in front) have one identity, so that the program can tell that an
// output would overwrite the variable file or another output.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

namespace dla {

struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    friend bool operator==(const file_identity&, const file_identity&) = default;
};

// The identity of the open descriptor fd; false when it cannot be told.
inline bool identityOf(int fd, file_identity& id) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// The identity of the file name leads to, through symbolic links; false when there is none.
inline bool identityOf(const std::string& name, file_identity& id) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

// Whether name leads to the file of identity id.
inline bool namesFile(const std::string& name, const file_identity& id) {
    file_identity other;
    return identityOf(name, other) && other == id;
}

}  // namespace dla
