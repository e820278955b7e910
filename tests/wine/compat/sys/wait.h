// Nothing from <sys/wait.h> is used under Windows: death tests run the
// statement in a new process and report its exit code themselves.
#pragma once
