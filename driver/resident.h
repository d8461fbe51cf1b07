// Making reserved memory resident ahead of its first writes.
#pragma once

// Makes the memory pages wholly inside [from, to), reserved but not yet
// written, resident in one system call where the system offers one, in
// place of a page fault per page; otherwise does nothing.
void populate_storage(const void* from, const void* to);
