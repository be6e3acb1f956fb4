// Built into every program of an AddressSanitizer tree: options the
// sanitizer takes before those of ASAN_OPTIONS (which may still set them).
//
// intercept_tls_get_addr=0: the runtime of GCC up to 13 takes a block of
// dynamic thread-local storage (a loaded module's, here the in-process
// service's) whose address lies 16 bytes past a page boundary for a block
// of a glibc older than 2.25, and reads the two words before it as the
// block's address and size. Since glibc 2.25 those words are whatever the
// heap put there, so the leak check at exit scans a wild range and its
// tracer dies of a segmentation fault ("Tracer caught signal 11"), failing
// a program that leaked nothing. The blocks are heap blocks all the same,
// reached from the thread's vector of blocks, so the leak check still sees
// what they point to.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
