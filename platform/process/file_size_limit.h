#pragma once
// A write past the process's file size limit (RLIMIT_FSIZE, `ulimit -f`) raises SIGXFSZ, whose default
// action ends the whole process. A program that writes files for others (the core saving a person's file,
// copying a folder) takes it as the failed write it also is: with a handler in place the write that goes
// past the limit fails with EFBIG, and the operation answers its error. The handler is a function, not
// SIG_IGN, so programs started from here get the default action back when they exec.
namespace qv::process {

void fail_writes_past_the_file_size_limit();

}  // namespace qv::process
