/*
 * parsercheck.h: one input through every header parser of
 * present/mediafile.h, with the properties the loaders rely on checked:
 * whatever the parsers hand out lies inside the input.  Shared by the
 * native sanitizer run over the test corpus and by the fuzzer in bench/.
 * Built natively only (no Windows header); no state.
 */
#ifndef TESTS_NATIVE_PARSERCHECK_H
#define TESTS_NATIVE_PARSERCHECK_H

#include <stddef.h>
#include <stdint.h>

/* Runs the parsers over the size bytes at data, which must be a block of
   exactly that size (so the sanitizer sees any read past it).  A broken
   property aborts with a message. */
void checkmediaparsers(const uint8_t *data, size_t size);

#endif
