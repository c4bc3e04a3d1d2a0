#pragma once
// statx_batch: the statx records of many members of one directory in a few system calls.
//
// Each calling thread keeps one io_uring of its own, made on its first batch: the members' statx
// requests go in together and the kernel's workers run them side by side, so a folder of a
// hundred files costs a few ring entries instead of a hundred system calls, each of which is the
// larger part of a stat's price inside a virtual machine. Where the kernel has no io_uring, or
// refuses it (a sandbox, io_uring_disabled), or a ring call fails, the batch answers false and
// the caller stats the members one by one; a thread whose ring failed never tries again.
//
// Thread-safety: every thread uses only its own ring.

#include <sys/stat.h>

#include <cstddef>

// Fills records[i] with statx(dir_fd, names[i], flags, mask) for i < count and results[i] with 0
// or the negative errno of that member. Returns false, with records and results unspecified, when
// the batch could not be made; the caller then stats each member itself. The names must stay as
// they are until this returns.
bool statx_batch(int dir_fd, const char* const* names, size_t count, int flags, unsigned mask,
                 struct statx* records, int* results);

// The process-wide switch, off by default: off, statx_batch always answers false. Under heavy
// load the ring's kernel workers wait for cores of their own and a folder's scan waits for them,
// so the batches only pay on a machine with cores to spare; the folder scan bench times both.
void set_statx_batch_enabled(bool on);
