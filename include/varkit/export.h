// What the shared library shows to its users.  It is built with every symbol
// hidden; each public header puts its declarations between these two marks,
// so exactly the public interface is exported and nothing of the private
// headers (the formats' on-disk layouts and internal helpers) is.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define VARKIT_PUBLIC_BEGIN _Pragma("GCC visibility push(default)")
#define VARKIT_PUBLIC_END _Pragma("GCC visibility pop")
#else
#define VARKIT_PUBLIC_BEGIN
#define VARKIT_PUBLIC_END
#endif
