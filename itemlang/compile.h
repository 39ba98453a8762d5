/*
 * compile.h: the item compiler, the handler of the job state that prepares
 * an item (js_prepareitem).
 *
 * Main thread only; called by the job step.
 */
#ifndef ITEMLANG_COMPILE_H
#define ITEMLANG_COMPILE_H

/* Compiles the item in item_buf from its cursor into frames and queues
   them (state 5), or moves the job on when the item shows nothing. */
void itemcompile(void);

#endif
